// The value every interval widget carries and the event that reports it.

#include "gfx/ui/widgets/interval.hpp"

#include <utility>

namespace gfx {

Interval::Interval(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float initial)
    : UiElement(std::move(name), scene, pixel_size), value(initial)
{
}

Interval::~Interval() noexcept(false) = default;

bool Interval::is_interactive() const { return true; }

void Interval::on_value_changed(float new_value)
{
    (void)new_value;
    if (UiElement* owner = get_parent())
        owner->on_element_value_changed(this, value);
}

void Interval::set_value(float new_value)
{
    value = new_value;
    // The value places the widget's pieces at the next layout.
    mark_layout_dirty();
    on_value_changed(value);
}

} // namespace gfx
