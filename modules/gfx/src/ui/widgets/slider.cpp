// The slider: a thumb along one axis; pressing or dragging sets the value to the pointer's
// fraction of the slider's on-screen extent.

#include <algorithm>
#include <cmath>
#include <utility>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/widgets/interval.hpp"
#include "ui/widgets/buffer_paths.hpp"

namespace gfx {

Slider::Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size)
    : Slider(std::move(name), scene, pixel_size, 0.0f, Alignment::HORIZONTAL)
{
}

Slider::Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float initial)
    : Slider(std::move(name), scene, pixel_size, initial, Alignment::HORIZONTAL)
{
}

Slider::Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size, Alignment axis)
    : Slider(std::move(name), scene, pixel_size, 0.0f, axis)
{
}

Slider::Slider(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float initial, Alignment axis)
    : Interval(std::move(name), scene, pixel_size, initial), alignment(axis)
{
}

Slider::~Slider() noexcept(false) = default;

// Null until initialize has pushed the thumb; recalculate_objects and on_rect_changed return early
// in that case.
com::Folder* Slider::get_thumb() const { return get_foreground()->find<com::Folder>(thumb_name); }

void Slider::initialize()
{
    Interval::initialize();
    com::Folder* thumb = get_foreground()->push_back<com::Folder>(thumb_name);
    // The values below are half extents: a horizontal track of 2.0 by 0.3 gets 0.1 by 0.2, a thumb
    // 0.2 wide and 0.4 high.
    const glm::vec2 extent = get_size();
    // Across the track the first thumb reaches beyond it; along it, a tenth of the track.
    const glm::vec2 half =
        is_horizontal() ? glm::vec2(extent.x / 20.0f, extent.y / 1.5f) : glm::vec2(extent.x / 1.5f, extent.y / 20.0f);
    const std::vector<std::string> path = detail::own_buffer_path(*this, "");
    detail::empty_stale_buffer(path, name() + "_thumb_buffer");
    Buffer* buffer = buffer_generators()->insert_procedural_rectangle(half, name() + "_thumb_buffer", path);
    set_object(thumb, ui_system()->get_rect_material(), buffer);
    insert_frame(thumb, nullptr);
}

// Puts the thumb's centre at the value's place along the axis and leaves the other coordinates as
// they are. With the rectangle from -1 to 1, value 0.25 gives 2 * 1 * 0.25 - 1 = -0.5; values 0
// and 1 put the centre right on the ends.
void Slider::recalculate_objects()
{
    Interval::recalculate_objects();
    com::Folder* thumb = get_thumb();
    if (thumb == nullptr)
        return;
    com::Frame* frame = get_ui_object_frame(thumb);
    const AABB rect = get_rect();
    glm::vec3 origin = frame->origin();
    if (is_horizontal())
        origin.x = 2.0f * rect.max.x * get_value() + rect.min.x;
    else
        origin.y = 2.0f * rect.max.y * get_value() + rect.min.y;
    if (origin != frame->origin())
        frame->set_origin(origin);
}

// Follows the pointer only while the slider's state is PRESSED, so a pointer passing over with the
// press begun elsewhere changes nothing.
void Slider::on_dragged(glm::vec2 position)
{
    Interval::on_dragged(position);
    const State* state = get_state();
    if (state == nullptr || state->get_value() != State::PRESSED)
        return;
    // The pointer is compared with the transform's box, not with get_rect(), which is the slider's
    // own rectangle and says nothing about its place on screen.
    const AABB box = get_transform()->get_aabb();
    const float low = is_horizontal() ? box.min.x : box.min.y;
    const float high = is_horizontal() ? box.max.x : box.max.y;
    const float at = is_horizontal() ? position.x : position.y;
    // A box without extent on screen (zero size, or clipped away) has no fraction to give.
    const float extent = high - low;
    // The negated comparison also catches NaN, which clamp would hand on to set_value.
    if (!(extent > 0.0f) || !std::isfinite(extent))
        return;
    // With a box from 200 to 600, a pointer at 300 gives 0.25; one at 700 gives 1.25 and is held
    // at 1, so dragging past the end keeps the extreme value.
    set_value(std::clamp((at - low) / extent, 0.0f, 1.0f));
}

// A press is handled as a drag of no length, so the thumb jumps to the pointer. on_dragged checks
// the state, so it must read PRESSED by the time the base call returns.
void Slider::on_pressed(glm::vec2 position)
{
    Interval::on_pressed(position);
    on_dragged(position);
}

// Builds a new thumb mesh for the new rectangle instead of scaling the old one. It does not move
// the thumb; that is the work of recalculate_objects.
void Slider::on_rect_changed()
{
    Interval::on_rect_changed();
    com::Folder* thumb = get_thumb();
    if (thumb == nullptr)
        return;
    UiSystem* ui = ui_system();
    // The new mesh takes the same name and path, so the old one is emptied before it is inserted.
    Buffer* old = ui->get_enabled_buffer(thumb);
    if (old != nullptr)
        old->clear();
    const AABB rect = get_rect();
    // rect.max is already half the track, so a tenth of it is the half extent of a thumb a tenth
    // as long: max.x = 2.0 gives 0.2, a thumb of 0.4 on a track of 4.0. Across the track it now
    // ends flush with the edges.
    const glm::vec2 half =
        is_horizontal() ? glm::vec2(rect.max.x / 10.0f, rect.max.y) : glm::vec2(rect.max.x, rect.max.y / 10.0f);
    const std::vector<std::string> path = detail::own_buffer_path(*this, "");
    Buffer* buffer = buffer_generators()->insert_procedural_rectangle(half, name() + "_thumb_buffer", path);
    set_object(thumb, buffer, State::ENABLED);
}

} // namespace gfx
