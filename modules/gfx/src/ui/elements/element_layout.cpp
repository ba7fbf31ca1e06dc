// Where an element sits: its anchored region, its origin seen from the scene frame and the clip
// rectangles of its two drawing sides.

#include <algorithm>
#include <cmath>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"

namespace gfx {

namespace {

// Yields hi when lo > hi, which keeps an oversized top element at P - H.
float clamp_low_first(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// One axis of a clip rectangle: a box reaching past the window's sides keeps only the part
// inside, and a box wholly outside gets no extent, never a wrapped-around unsigned one.
glm::uvec2 clip_span(float low_pixels, float extent_pixels, std::uint32_t window_extent)
{
    // Double holds every 32-bit window extent exactly, which float does not above 2^24.
    const double limit = static_cast<double>(window_extent);
    const double low = std::clamp(static_cast<double>(std::round(low_pixels)), 0.0, limit);
    const double high = std::clamp(static_cast<double>(std::round(low_pixels)) + std::round(extent_pixels), 0.0, limit);
    // In a window 800 wide, low -20 with extent 100 is cut to 0 and 80, giving (0, 80). Low 900
    // puts both ends at 800, giving (800, 0).
    return glm::uvec2(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(std::max(high - low, 0.0)));
}

} // namespace

// Turns the anchor's insets into the element's rectangle and frame origin. In a container 10 wide,
// left 0.5 and right 0 give a half width of 2.5 and a centre at 7.5, which under a parent becomes
// 2.5 from the parent's centre.
void UiElement::apply_anchor(Anchor* anchor)
{
    if (anchor == nullptr || !anchor->active)
        return;
    const float b = anchor->bottom;
    const float l = anchor->left;
    const float t = anchor->top;
    const float r = anchor->right;
    glm::vec2 container;
    // Twice the maximum is the parent's full size only because its rectangle is centred on its own
    // origin, as initialize() and this method make it.
    if (parent != nullptr)
        container = 2.0f * glm::vec2(parent->get_rect().max);
    else
        container = ui_system()->pixels_to_meters(glm::ivec2(viewport_system()->get_active_viewport()->get_size()));

    glm::vec2 half((1.0f - l - r) / 2.0f * container.x, (1.0f - b - t) / 2.0f * container.y);
    // Insets that add up to 1 or more leave no room between them, so the element falls back to its
    // own size on that axis.
    if (l + r >= 1.0f)
        half.x = size.x / 2.0f;
    if (b + t >= 1.0f)
        half.y = size.y / 2.0f;
    // The anchor can stretch an element but never shrink it below its own size.
    half = glm::max(half, size / 2.0f);

    glm::vec2 centre((1.0f - l - r) / 2.0f * container.x + l * container.x,
                     (1.0f - b - t) / 2.0f * container.y + b * container.y);
    // A child's origin counts from its parent's centre, so half the container is taken off. A top
    // element counts from the container's corner and is kept wholly inside where it fits.
    if (parent != nullptr) {
        centre.x = clamp_low_first(centre.x, 0.0f, container.x) - container.x / 2.0f;
        centre.y = clamp_low_first(centre.y, 0.0f, container.y) - container.y / 2.0f;
    } else {
        centre.x = clamp_low_first(centre.x, half.x, container.x - half.x);
        centre.y = clamp_low_first(centre.y, half.y, container.y - half.y);
    }

    const AABB rect = get_rect();
    // Written only on a difference: set_rect() and a change of the watched frame both mark the
    // layout, so writing equal values would ask for another layout with nothing moved.
    if (!(rect.max.x == half.x && rect.max.y == half.y && rect.min.x == -half.x && rect.min.y == -half.y))
        set_rect(glm::vec3(-half, 0.0f), glm::vec3(half, 0.0f));
    com::Frame* frame = get_frame();
    if (frame->origin().x != centre.x || frame->origin().y != centre.y)
        frame->set_origin(glm::vec3(centre, 0.0f));
}

glm::vec3 UiElement::get_origin_from_scene_frame_link() const
{
    ASSUMPTION(scene != nullptr && is_under(scene));
    return origin_below(ui_system()->get_scene_frame(scene));
}

glm::vec3 UiElement::origin_below(const com::Frame* scene_frame) const
{
    const com::Frame* frame = get_frame();
    glm::vec3 origin = frame->origin();
    // Adds up the origins of the frames between the element and the scene frame, whose own origin
    // stays out of the sum. If that frame is not on the way up, the walk ends at the root.
    for (const com::Frame* up = frame->parent(); up != nullptr && up != scene_frame; up = up->parent())
        origin += up->origin();
    return origin;
}

AABB UiElement::rect_below(const com::Frame* scene_frame) const
{
    const glm::vec3 origin = origin_below(scene_frame);
    const AABB rect = get_rect();
    return AABB(rect.min + origin, rect.max + origin);
}

void UiElement::write_scissor(ScissorFile* file, const glm::uvec4& value)
{
    // A side or drawn collection may have no scissor file, and then there is nothing to update.
    if (file != nullptr)
        file->set(value);
}

void UiElement::update_scissors()
{
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    ASSUMPTION(scene != nullptr && is_under(scene));
    const glm::vec2 pixel = window->get_pixel_size_in_meters();
    const com::Frame* scene_frame = ui_system()->get_scene_frame(scene);

    AABB box = rect_below(scene_frame);
    // Each ancestor's box cuts the element's box, so a nested element is never drawn outside any
    // of its parents.
    for (const UiElement* up = parent; up != nullptr; up = up->get_parent())
        box = up->rect_below(scene_frame).intersection(box);

    // The box is in metres; dividing by the size of one pixel gives the pixel values that
    // clip_span rounds and limits to the window.
    const glm::vec2 low = glm::vec2(box.min) / pixel;
    const glm::vec2 extent = glm::vec2(box.max - box.min) / pixel;
    const glm::uvec2 x = clip_span(low.x, extent.x, window->size().x);
    const glm::uvec2 y = clip_span(low.y, extent.y, window->size().y);
    // The order is low x, low y, width, height, while each span holds a low end and an extent.
    const glm::uvec4 clip(x.x, y.x, x.y, y.y);

    write_scissor(get_foreground_scissor(), clip);
    write_scissor(get_background_scissor(), clip);
    const com::Link* drawn = get_object_link();
    // The drawn collection has scissor files of its own, which must get the same clip as the
    // element's two sides. An element without such a link, or whose link leads to something other
    // than a folder, is done here.
    if (const auto* collection = drawn == nullptr ? nullptr : dynamic_cast<const com::Folder*>(drawn->target())) {
        write_scissor(own_drawn_foreground_scissor.get(own_drawn_foreground.get(collection)), clip);
        write_scissor(own_drawn_background_scissor.get(own_drawn_background.get(collection)), clip);
    }
}

// Finds only a scissor lying directly in the element; the ones made by initialize() are in the
// background and foreground folders.
UiElement::ScissorFile* UiElement::get_scissor() const { return find<ScissorFile>(scissor_name); }

UiElement::ScissorFile* UiElement::get_foreground_scissor() const
{
    return own_foreground_scissor.get(get_foreground());
}

UiElement::ScissorFile* UiElement::get_background_scissor() const
{
    return own_background_scissor.get(get_background());
}

} // namespace gfx
