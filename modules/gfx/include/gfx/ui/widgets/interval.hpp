#pragma once

// Elements that carry one float value: the plain interval, the progress bar that fills its
// rectangle from the left edge, and the slider whose thumb the pointer drags along one axis.

#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include "gfx/ui/elements/ui_element.hpp"

namespace gfx {

// The slider's axis; every value but HORIZONTAL moves the thumb along y.
enum class Alignment : std::int32_t { HORIZONTAL = 0, VERTICAL = 1 };

class Interval : public UiElement {
public:
    Interval(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float value);
    ~Interval() noexcept(false) override;

    bool is_interactive() const override;
    // The parent hears of the value on every set, changed or not.
    virtual void on_value_changed(float new_value);

    void set_value(float new_value);
    float get_value() const noexcept { return value; }

private:
    float value;
};

class ProgressBar : public Interval {
public:
    static inline const std::string fill_name = "foreground_object";

    ProgressBar(std::string name, com::Folder* scene, glm::ivec2 pixel_size);
    ProgressBar(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float value);
    ~ProgressBar() noexcept(false) override;

    void initialize() override;
    bool is_interactive() const override;
    void on_rect_changed() override;
    void on_value_changed(float new_value) override;

    // Used from the next insert_objects on; the fill's buffers stay.
    void set_foreground_material(Material* material);
    // Looked up by name: a piece erased through the tree reads as none.
    com::Folder* get_fill() const;

private:
    void scale_fill(com::Folder* fill);
};

class Slider : public Interval {
public:
    static inline const std::string thumb_name = "thumb";

    Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size);
    Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float value);
    Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size, Alignment alignment);
    Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float value, Alignment alignment);
    ~Slider() noexcept(false) override;

    void initialize() override;
    void recalculate_objects() override;
    void on_dragged(glm::vec2 position) override;
    void on_pressed(glm::vec2 position) override;
    void on_rect_changed() override;

    Alignment get_alignment() const noexcept { return alignment; }
    bool is_horizontal() const noexcept { return alignment == Alignment::HORIZONTAL; }
    com::Folder* get_thumb() const;

private:
    Alignment alignment;
};

} // namespace gfx
