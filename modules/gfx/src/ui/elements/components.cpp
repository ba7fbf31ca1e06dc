/*
 * Implements the parts an element is built from: a state number, the insets of an anchor, and a
 * transform holding an anchor and a bounding box. State and Anchor are files that tell their
 * content subscribers when they are set. Transform is a folder that creates both of its children
 * in initialize() and erases them in release(), so its box may be used only between those calls.
 */
#include "gfx/ui/elements/components.hpp"

#include <algorithm>

#include "utils/assumptions.hpp"

namespace gfx {

State::State() : com::File(default_name) {}

State::~State() noexcept(false) = default;

void State::set_value(std::int32_t new_value)
{
    // Setting the same value again notifies nobody.
    if (new_value == value)
        return;
    value = new_value;
    notify_content_changed();
}

void State::initialize()
{
    com::File::initialize();
    value = ENABLED;
}

void State::release()
{
    value = CLEARED;
    com::File::release();
}

Anchor::Anchor(float bottom_inset, float left_inset, float top_inset, float right_inset)
    : com::File(default_name), bottom(bottom_inset), left(left_inset), top(top_inset), right(right_inset)
{
}

Anchor::~Anchor() noexcept(false) = default;

void Anchor::set(float bottom_inset, float left_inset, float top_inset, float right_inset)
{
    // Insets are fractions of the container: 1.2 is stored as 1.0 and -0.5 as 0.0. The element's
    // apply_anchor() ignores the anchor until active is true.
    bottom = std::clamp(bottom_inset, 0.0f, 1.0f);
    left = std::clamp(left_inset, 0.0f, 1.0f);
    top = std::clamp(top_inset, 0.0f, 1.0f);
    right = std::clamp(right_inset, 0.0f, 1.0f);
    active = true;
    notify_content_changed();
}

Transform::Transform() : com::Folder(default_name) {}

Transform::~Transform() noexcept(false) = default;

void Transform::initialize()
{
    com::Folder::initialize();
    push_back<Anchor>(0.0f, 0.0f, 0.0f, 0.0f);
    push_back<AabbFile>(aabb_name, AABB{});
}

void Transform::release()
{
    erase(Anchor::default_name);
    erase(aabb_name);
    com::Folder::release();
}

Anchor* Transform::get_anchor() const { return own_anchor.get(this); }

const AABB& Transform::get_aabb() const
{
    const AabbFile* file = own_aabb.get(this);
    ASSUMPTION(file != nullptr);
    return file->get();
}

void Transform::set_aabb(const AABB& box)
{
    AabbFile* file = own_aabb.get(this);
    ASSUMPTION(file != nullptr);
    file->set(box);
}

} // namespace gfx
