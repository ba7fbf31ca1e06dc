#pragma once

// The button family: the base with its checked flag and click event, the button that shows a
// caption through a child static text, and the check box that toggles when pressed.

#include <string>

#include <glm/vec2.hpp>

#include "gfx/ui/elements/ui_element.hpp"

namespace gfx {

class BaseButton : public UiElement {
public:
    BaseButton(std::string name, com::Folder* scene);
    BaseButton(std::string name, com::Folder* scene, glm::ivec2 pixel_size);
    BaseButton(std::string name, com::Folder* scene, bool toggle);
    BaseButton(std::string name, com::Folder* scene, glm::ivec2 pixel_size, bool toggle);
    ~BaseButton() noexcept(false) override;

    bool is_interactive() const override;
    // Tells the parent; the check box raises it through set_checked.
    virtual void on_clicked();

    // Raises the click also when the flag does not change.
    void set_checked(bool value);
    bool is_checked() const noexcept { return checked; }
    void set_toggle(bool value) noexcept { toggle = value; }

private:
    bool toggle = false;
    bool checked = false;
};

class Button : public BaseButton {
public:
    static inline const std::string caption_suffix = "_static_text";

    Button(std::string name, com::Folder* scene);
    Button(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string caption);
    ~Button() noexcept(false) override;

    // Builds (or finds again) the caption child once the button's fonts are there.
    void on_fonts_loaded() override;

    const std::string& get_text() const noexcept { return text; }
    // The caption child, null until the fonts loaded.
    UiElement* get_caption() const;

private:
    std::string text;
};

class CheckBox : public BaseButton {
public:
    CheckBox(std::string name, com::Folder* scene, glm::ivec2 pixel_size);
    ~CheckBox() noexcept(false) override;

    void initialize() override;
    // Toggles on entering the pressed state; hover and press do not change the look.
    void on_state_changed(State* state) override;
    // The look follows the flag: pressed pieces while checked, enabled ones otherwise.
    void on_clicked() override;
};

} // namespace gfx
