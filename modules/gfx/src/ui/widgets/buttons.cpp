// Buttons: the click of the base, the caption of the button and the toggle of the check box.

#include "gfx/ui/widgets/buttons.hpp"

#include <utility>

#include "gfx/index.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_system.hpp"

namespace gfx {

// The shorter constructors all delegate to the four-argument one, filling in a zero size and no
// toggle where these are not given.
BaseButton::BaseButton(std::string name, com::Folder* scene) : BaseButton(std::move(name), scene, glm::ivec2(0), false)
{
}

BaseButton::BaseButton(std::string name, com::Folder* scene, glm::ivec2 pixel_size)
    : BaseButton(std::move(name), scene, pixel_size, false)
{
}

BaseButton::BaseButton(std::string name, com::Folder* scene, bool toggle_flag)
    : BaseButton(std::move(name), scene, glm::ivec2(0), toggle_flag)
{
}

BaseButton::BaseButton(std::string name, com::Folder* scene, glm::ivec2 pixel_size, bool toggle_flag)
    : UiElement(std::move(name), scene, pixel_size), toggle(toggle_flag)
{
}

BaseButton::~BaseButton() noexcept(false) = default;

bool BaseButton::is_interactive() const { return true; }

// A click is reported to the direct parent; a button without one tells nobody.
void BaseButton::on_clicked()
{
    if (UiElement* owner = get_parent())
        owner->on_element_clicked(this);
}

// The value is stored before on_clicked() runs, because CheckBox's override reads it to choose its
// look. There is no test for an unchanged value: setting true twice reports two clicks.
void BaseButton::set_checked(bool value)
{
    checked = value;
    on_clicked();
}

Button::Button(std::string name, com::Folder* scene) : BaseButton(std::move(name), scene) {}

Button::Button(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string caption)
    : BaseButton(std::move(name), scene, pixel_size), text(std::move(caption))
{
}

Button::~Button() noexcept(false) = default;

// The caption is looked up by name on each call, so the name must stay the one on_fonts_loaded()
// inserts it under: a button "ok" looks for "ok" followed by caption_suffix.
UiElement* Button::get_caption() const { return get_foreground()->find<StaticText>(name() + caption_suffix); }

// The caption is created here and not in the constructor, so a button has none until its fonts
// have arrived.
void Button::on_fonts_loaded()
{
    BaseButton::on_fonts_loaded();
    UiSystem* ui = ui_system();
    com::Folder* scene = get_scene();
    auto* layer = dynamic_cast<com::Folder*>(ui->get_element_layer(scene, this));
    auto* caption =
        ui->insert_child_element<StaticText>(name() + caption_suffix, this, scene, layer, get_pixel_size(), text);
    // Captions may use the bold and italic markup.
    caption->request_fonts_to_load(get_font_family(), get_font_size(), true, true);
    set_anchor(caption->get_transform(), 0.0f, 0.0f, 0.0f, 0.0f);
    // The caption's objects are inserted at once if the button itself already has an object;
    // otherwise this step is left out.
    if (ui->get_object(this) != nullptr)
        ui->insert_objects(caption, false);
}

CheckBox::CheckBox(std::string name, com::Folder* scene, glm::ivec2 pixel_size)
    : BaseButton(std::move(name), scene, pixel_size, true)
{
}

CheckBox::~CheckBox() noexcept(false) = default;

void CheckBox::initialize()
{
    BaseButton::initialize();
    set_toggle(true);
}

// Just the change to PRESSED flips the box; other states are ignored, so one press toggles once.
// An unchecked box goes through set_checked(true), which calls the on_clicked() below and ends
// with the PRESSED look.
void CheckBox::on_state_changed(State* state)
{
    if (state->get_value() == State::PRESSED)
        set_checked(!is_checked());
}

// The parent is told first and the look is chosen afterwards, so a parent that changes the checked
// value in its handler sees that value drawn. Both sides get the same state.
void CheckBox::on_clicked()
{
    BaseButton::on_clicked();
    const std::int32_t look = is_checked() ? State::PRESSED : State::ENABLED;
    update_objects(get_foreground(), look);
    update_objects(get_background(), look);
}

} // namespace gfx
