/*
 * Builds and runs the server's physics world: a ground slab, the avatar's box, a cube-shaped pile
 * of boxes, and spheres thrown at the pile at fixed intervals. One list of specs fixes each body's
 * index, name and start, with the boxes first and the spheres after them. Boxes exist from
 * construction, while a sphere's slot stays null until throw_due() creates it, so every walk over
 * the bodies must allow for null.
 */
#include "game/phx_net/server_world.hpp"

#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "game/phx_net/avatar.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/step_runner.hpp"
#include "phx/world_system.hpp"

namespace gam::phx_net {

namespace {

constexpr float spacing = 1.1f;       // between box centres in the pile
constexpr float drop_height = 4.0f;   // of the lowest layer's bottom
constexpr float throw_radius = 14.0f; // from the pile's axis
constexpr float throw_height = 3.0f;
constexpr float throw_speed = 11.0f;
constexpr float throw_turn = 1.0471976f; // 60 degrees a throw
constexpr float box_mass = 1.0f;
constexpr float sphere_mass = 3.0f;
const glm::vec3 gravity(0.0f, -9.81f, 0.0f);
// Half extents: the slab is centred one unit below zero, which puts its top at y = 0.
const glm::vec3 ground_half(40.0f, 1.0f, 40.0f);

// Only whole intervals count: a run of 2.5 intervals has 2 throws.
int throws_in(float seconds) { return int(std::floor(seconds / throw_interval_s)); }

} // namespace

// The result depends on the arguments alone, so separate calls with the same ones agree on every
// index and name.
std::vector<BodySpec> body_specs(int pile_side, float seconds)
{
    std::vector<BodySpec> specs;
    // Centres the pile on the axis: a side of 4 gives 1.5, so x runs from -1.65 to 1.65.
    const float centre = 0.5f * float(pile_side - 1);
    int n = 0;
    for (int y = 0; y < pile_side; ++y)
        for (int x = 0; x < pile_side; ++x)
            for (int z = 0; z < pile_side; ++z) {
                // The extra 0.5 is a box's half height: the lowest centres lie at 4.5 and their
                // bottoms at 4.
                const glm::vec3 at(spacing * (float(x) - centre), drop_height + 0.5f + spacing * float(y),
                                   spacing * (float(z) - centre));
                specs.push_back({fmt::format("box_{:04}", n++), Shape::box, glm::vec3(0.5f), at});
            }
    for (int k = 0; k < throws_in(seconds); ++k)
        specs.push_back({fmt::format("sphere_{:02}", k), Shape::sphere, glm::vec3(sphere_radius), throw_start(k)});
    return specs;
}

// Starts lie on a circle, six to a turn, so throw 6 begins where throw 0 did.
glm::vec3 throw_start(int k)
{
    const float a = throw_turn * float(k);
    return {throw_radius * std::cos(a), throw_height, throw_radius * std::sin(a)};
}

glm::vec3 throw_velocity(int k)
{
    // Towards the pile's axis, a little upward so that it lands in the pile's upper half.
    const glm::vec3 in = -glm::normalize(glm::vec3(throw_start(k).x, 0.0f, throw_start(k).z));
    // Normalised again after the lift, so the speed stays 11: about 10.7 inwards and 2.7 up.
    return throw_speed * glm::normalize(in + glm::vec3(0.0f, 0.25f, 0.0f));
}

ServerWorld::ServerWorld(int pile_side, float seconds) : specs_(body_specs(pile_side, seconds))
{
    world_ = phx::get_world_system()->insert_world({"phx_net"});
    material_ = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
        "phx_net.material", 0.5f, 0.5f, 0.0f, phx::dyn::MULTIPLY, phx::dyn::MULTIPLY);
    // Neither the ground nor the avatar's box goes into bodies_, so asleep() and all_finite()
    // leave them out.
    add_body({"ground", Shape::box, ground_half, glm::vec3(0.0f, -ground_half.y, 0.0f)}, 0.0f);
    avatar_box_ =
        add_body({"avatar_box", Shape::box, glm::vec3(avatar_half_extent), glm::vec3(8.0f, 0.5f, 0.0f)}, 0.0f);
    for (const BodySpec& spec : specs_) {
        // Stopping at the first sphere relies on body_specs() listing all boxes first.
        if (spec.shape == Shape::sphere)
            break;
        bodies_.push_back(add_body(spec, box_mass));
    }
    first_sphere_ = bodies_.size();
    bodies_.resize(specs_.size(), nullptr);
    if (phx::StepRunner* runner = phx::get_step_runner())
        runner->add_world(world_);
}

// The runner lets go of the world before it is erased, and the material goes last, after the
// bodies made with it.
ServerWorld::~ServerWorld() noexcept(false)
{
    if (phx::StepRunner* runner = phx::get_step_runner())
        runner->remove_world(world_);
    phx::get_world_system()->erase_world(world_);
    phx::get_material_system()->folder()->erase(material_);
}

phx::dyn::RigidBody* ServerWorld::add_body(const BodySpec& spec, float mass)
{
    phx::BodySystem* bodies = phx::get_body_system();
    com::Folder* body = bodies->create_body({spec.name}, mass, material_, world_);
    phx::BodySystem::frame_of(body)->set_origin(spec.start);
    // A sphere's radius is carried in the x half extent.
    if (spec.shape == Shape::sphere)
        bodies->create_sphere_collider(body, spec.half_extents.x, 0);
    else
        bodies->create_box_collider(body, spec.half_extents, 0);
    phx::dyn::RigidBody* rigid = phx::BodySystem::rigid_body(body);
    rigid->set_gravity(gravity);
    return rigid;
}

void ServerWorld::throw_due(double seconds, std::vector<std::size_t>& thrown)
{
    // Throw k is due at k + 1 intervals. The loop catches up when several are due in one call.
    // Indices are appended to thrown, so the caller must clear it first.
    while (first_sphere_ + std::size_t(thrown_) < specs_.size() &&
           seconds >= double(throw_interval_s) * double(thrown_ + 1)) {
        const std::size_t index = first_sphere_ + std::size_t(thrown_);
        phx::dyn::RigidBody* sphere = add_body(specs_[index], sphere_mass);
        sphere->set_velocity({throw_velocity(thrown_), glm::vec3(0.0f)});
        bodies_[index] = sphere;
        thrown.push_back(index);
        ++thrown_;
    }
}

int ServerWorld::asleep() const
{
    int n = 0;
    for (const phx::dyn::RigidBody* body : bodies_)
        n += body && body->is_sleeping();
    return n;
}

bool ServerWorld::all_finite() const
{
    for (const phx::dyn::RigidBody* body : bodies_) {
        if (!body)
            continue;
        const glm::vec3 p = body->position();
        const glm::quat q = body->rotation();
        // A NaN or an infinity in any component makes the sum non-finite, so one test covers them
        // all.
        if (!std::isfinite(p.x + p.y + p.z) || !std::isfinite(q.w + q.x + q.y + q.z))
            return false;
    }
    return true;
}

} // namespace gam::phx_net
