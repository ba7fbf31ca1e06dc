/*
 * Exposes a position and rotation as named functions, filtering out small movements of an attached
 * body. The getters sample the body first, while the setters only store the pose and leave the
 * body alone.
 */
#include "game/phx_net/body_record.hpp"

#include <cmath>

#include "com/reflection/bind.hpp"
#include "phx/dyn/rigid_body.hpp"

namespace gam::phx_net {

BodyRecord::BodyRecord(std::string name) : com::File(std::move(name)) {}

BodyRecord::~BodyRecord() noexcept(false) = default;

void BodyRecord::register_functions()
{
    using com::Reflection::bind;
    com::File::register_functions();
    register_function(bind("get_position", [this]() {
        sample();
        return position_;
    }));
    register_function(bind("get_rotation", [this]() {
        sample();
        return rotation_;
    }));
    register_function(bind("set_position", [this](const glm::vec3& p) { show(p); }));
    register_function(bind("set_rotation", [this](const glm::quat& q) { show(q); }));
}

// Without a body the last stored pose stays. Differences are measured from that pose and not from
// the previous sample, so a slow drift adds up until it passes the deadband.
void BodyRecord::sample()
{
    if (!body_)
        return;
    const glm::vec3 position = body_->position();
    const glm::quat rotation = body_->rotation();
    if (glm::length(position - position_) > position_deadband)
        position_ = position;
    // |dot| of unit quaternions is cos(angle / 2): 1 - |dot| is about angle^2 / 8.
    const float turned = 1.0f - std::abs(glm::dot(rotation, rotation_));
    // A deadband of 0.02 rad gives a limit of 0.125 * 0.0004 = 0.00005.
    if (turned > 0.125f * rotation_deadband * rotation_deadband)
        rotation_ = rotation;
}

void BodyRecord::show(const glm::vec3& position) { position_ = position; }

void BodyRecord::show(const glm::quat& rotation) { rotation_ = rotation; }

} // namespace gam::phx_net
