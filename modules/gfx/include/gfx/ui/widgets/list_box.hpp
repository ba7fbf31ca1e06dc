#pragma once

// A column of equally tall items from the list box's top edge down, scrolled by a vertical
// slider on its right edge. Items that leave the tree are forgotten at the next use.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "com/item_ref.hpp"
#include "gfx/ui/elements/ui_element.hpp"

namespace gfx {

class Slider;

class ListBox : public UiElement {
public:
    static inline const std::string item_infix = "_item_";
    static inline const std::string slider_suffix = "_slider";

    ListBox(std::string name, com::Folder* scene, glm::ivec2 pixel_size, glm::ivec2 item_pixel_size);
    ~ListBox() noexcept(false) override;

    void initialize() override;
    void on_element_pressed(UiElement* child, glm::vec2 position) override;
    void on_element_value_changed(UiElement* child, float value) override;
    bool is_interactive() const override;
    void on_rect_changed() override;

    UiElement* insert_item();
    Slider* insert_slider(glm::ivec2 pixel_size);

    // The living items in the order they were added.
    std::vector<UiElement*> get_items();
    Slider* get_slider() const;
    std::uint64_t get_content_height() const noexcept { return content_height; }

private:
    struct Entry {
        com::ItemRef item;
        std::int32_t height; // pixels
    };

    void forget_erased_items();
    bool lies_in_an_item(const UiElement* element);
    void lay_out_items(float scroll);
    float item_height_in_meters() const;

    std::uint64_t item_counter = 0;
    glm::ivec2 item_size;
    glm::vec2 next_item_origin{0.0f};
    std::vector<Entry> items;
    com::ItemRef slider;
    std::uint64_t content_height = 0;
};

} // namespace gfx
