#pragma once

// The replicated face of one body: an item at the same path in the server's tree and the
// client's. On the server its getters read the rigid body, but let a new pose out only once it
// is off the last one by more than a deadband: replication sends what changed, and a body
// settling by fractions of a millimetre a step is not worth 60 messages a second. On the
// client its setters (called by interpolation) keep the pose to show.
//
// Reflected: "get_position" (VEC3), "get_rotation" (QUAT), "set_position" (VEC3),
// "set_rotation" (QUAT).

#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "com/file.hpp"

namespace phx::dyn {
class RigidBody;
}

namespace gam::phx_net {

class BodyRecord : public com::File {
public:
    static constexpr float position_deadband = 0.001f; // metres
    static constexpr float rotation_deadband = 0.002f; // radians, about

    explicit BodyRecord(std::string name);
    ~BodyRecord() noexcept(false) override;

    void register_functions() override;
    com::ContextItem* clone() override { return nullptr; }

    // Server: the body the getters read (null: they give the last pose).
    void set_body(phx::dyn::RigidBody* body) noexcept { body_ = body; }

    const glm::vec3& position() const noexcept { return position_; }
    const glm::quat& rotation() const noexcept { return rotation_; }
    // Server: takes the body's pose into the record where it left the deadband.
    void sample();
    void show(const glm::vec3& position);
    void show(const glm::quat& rotation);

private:
    phx::dyn::RigidBody* body_ = nullptr;
    glm::vec3 position_{0.0f};
    glm::quat rotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace gam::phx_net
