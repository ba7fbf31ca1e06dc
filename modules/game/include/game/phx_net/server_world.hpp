#pragma once

// The server's physics world: a static ground box, a pile of side^3 unit boxes dropped from a
// height, and a sphere thrown into the pile every 2 s from a direction that turns by a fixed
// angle each time. Made in the current tree, which must have physics booted; the step runner
// of that tree steps it.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace com {
class Folder;
}
namespace phx::dyn {
class Material;
class RigidBody;
} // namespace phx::dyn

namespace gam::phx_net {

enum class Shape { box, sphere };

struct BodySpec {
    std::string name;
    Shape shape = Shape::box;
    glm::vec3 half_extents{0.5f}; // a sphere's radius is its x
    glm::vec3 start{0.0f};
};

inline constexpr float throw_interval_s = 2.0f;
inline constexpr float sphere_radius = 0.4f;

// The pile's boxes ("box_0000", ...) and then the spheres ("sphere_00", ...) that `seconds`
// of throws give, in the order the records list them on both peers.
std::vector<BodySpec> body_specs(int pile_side, float seconds);
// Where the k-th throw starts and its velocity.
glm::vec3 throw_start(int k);
glm::vec3 throw_velocity(int k);

class ServerWorld {
public:
    // The world with ground and pile; spheres come with `throw_due`.
    ServerWorld(int pile_side, float seconds);
    ServerWorld(const ServerWorld&) = delete;
    ServerWorld& operator=(const ServerWorld&) = delete;
    ~ServerWorld() noexcept(false);

    com::Folder* world() const noexcept { return world_; }
    // Throws the spheres due by `seconds` of simulated time; the index of each thrown body
    // in `bodies()` goes to `thrown`.
    void throw_due(double seconds, std::vector<std::size_t>& thrown);
    // The moving bodies in body_specs order; a sphere not thrown yet is null.
    const std::vector<phx::dyn::RigidBody*>& bodies() const noexcept { return bodies_; }
    // The static box the client's avatar pushes around.
    phx::dyn::RigidBody* avatar_box() const noexcept { return avatar_box_; }
    int asleep() const;
    bool all_finite() const;

private:
    phx::dyn::RigidBody* add_body(const BodySpec& spec, float mass);

    com::Folder* world_ = nullptr;
    phx::dyn::Material* material_ = nullptr;
    std::vector<BodySpec> specs_;
    std::vector<phx::dyn::RigidBody*> bodies_;
    phx::dyn::RigidBody* avatar_box_ = nullptr;
    std::size_t first_sphere_ = 0;
    int thrown_ = 0;
};

} // namespace gam::phx_net
