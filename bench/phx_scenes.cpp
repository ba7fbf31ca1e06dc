// Whole scenes on a static ground box of half extents (100, 1, 100) at (0, -1, 0), gravity
// (0, -9.81, 0), dt 1/60, the solver's default settings, friction 0.5 combined by multiplying,
// no restitution. One line each:
// - pour: 1,000 bodies, boxes of half extent 0.5 and spheres of radius 0.5 in turn, mass 1, in
//   a 10 x 10 x 10 lattice 1.5 apart from y = 2 with seeded jitter, 600 steps with sleeping on:
//   mean and median ms per step, the whole run in s, bodies asleep at the end, the fastest body's
//   speed after 0.5 s;
// - pile of 20, 100 and 300: unit boxes of mass 1 all made at (0, 3, 0), sleeping on: after 0.5 s,
//   the fastest body's speed, the fastest over that time and the bodies off the ground (past its
//   edge or under its top); after 5 s, the farthest body's distance from the spot in x and z;
// - rest: a unit box dropped from 0.5 m under the defaults (sleeping on): its bottom's depth in
//   the ground after 3 s and whether it sleeps;
// - pendulum from 45 and 90 degrees: a box of half extent 0.2 and mass 1 hinged about z to a
//   static post, its centre 1 m from the hinge, let go at rest, no damping; after 30 s, the
//   amplitude over the last 3 s and the largest distance of the bob's anchor from the post's;
// - rolling sphere: radius 0.5, mass 1, let go on a slope of 20 degrees, no damping: distance
//   travelled in 1.5 s beside 5/14 g sin(20) t^2 (a solid ball rolling without slipping).
// Optional arguments: the scene names to run (pour, pile, rest, pendulum, rolling; default all).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "math/constants.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/joint_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/world_system.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using phx::dyn::RigidBody;
constexpr double dt = 1.0 / 60.0;
constexpr float g = 9.81f;
using geometry::pi;

// A world with a ground and a material; bodies are made through the body system.
class Scene {
public:
    explicit Scene(const std::string& name)
    {
        world_ = phx::get_world_system()->insert_world({name});
        material_ = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
            name + ".material", 0.5f, 0.5f, 0.0f, phx::dyn::MULTIPLY, phx::dyn::MULTIPLY);
    }
    ~Scene() noexcept(false)
    {
        phx::get_world_system()->erase_world(world_);
        phx::get_material_system()->folder()->erase(material_);
    }

    RigidBody* box(const glm::vec3& at, const glm::vec3& half, float mass,
                   const glm::quat& turn = glm::quat(1, 0, 0, 0))
    {
        return body(at, mass, turn, [&](com::Folder* f) { phx::get_body_system()->create_box_collider(f, half, 0); });
    }
    RigidBody* sphere(const glm::vec3& at, float radius, float mass)
    {
        return body(at, mass, glm::quat(1, 0, 0, 0),
                    [&](com::Folder* f) { phx::get_body_system()->create_sphere_collider(f, radius, 0); });
    }
    RigidBody* ground() { return box(glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f); }
    void step() { phx::get_rigid_body_simulator()->step(world_, dt); }
    // The speed of the fastest body.
    float fastest() const
    {
        float top = 0.0f;
        phx::get_rigid_body_simulator()->rigid_bodies(world_).for_each(
            [&top](RigidBody*& b) { top = std::max(top, glm::length(b->velocity().linear)); });
        return top;
    }
    com::Folder* world() const { return world_; }

private:
    template <typename Shape>
    RigidBody* body(const glm::vec3& at, float mass, const glm::quat& turn, Shape&& shape)
    {
        com::Folder* folder =
            phx::get_body_system()->create_body({"b" + std::to_string(count_++)}, mass, material_, world_);
        phx::BodySystem::frame_of(folder)->set_frame(frame3(at, turn));
        shape(folder);
        RigidBody* rigid = phx::BodySystem::rigid_body(folder);
        rigid->set_gravity(glm::vec3(0, -g, 0));
        return rigid;
    }

    com::Folder* world_ = nullptr;
    phx::dyn::Material* material_ = nullptr;
    int count_ = 0;
};

void pour()
{
    Scene scene("pour");
    scene.ground();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
    std::vector<RigidBody*> bodies;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            for (int z = 0; z < 10; ++z) {
                const glm::vec3 at(1.5f * float(x - 5) + jitter(random), 2.0f + 1.5f * float(y) + jitter(random),
                                   1.5f * float(z - 5) + jitter(random));
                bodies.push_back(bodies.size() % 2 == 0 ? scene.box(at, glm::vec3(0.5f), 1.0f)
                                                        : scene.sphere(at, 0.5f, 1.0f));
            }
    std::vector<double> ms;
    float fastest = 0.0f;
    const auto start = Clock::now();
    for (int s = 0; s < 600; ++s) {
        const auto t0 = Clock::now();
        scene.step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // Read between the timed steps.
        if (s == 29)
            fastest = scene.fastest();
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    const auto asleep = std::count_if(bodies.begin(), bodies.end(), [](RigidBody* b) { return b->is_sleeping(); });
    std::sort(ms.begin(), ms.end());
    std::printf("phx_scenes pour bodies=%zu steps=600 ms_per_step=%.3f median_ms=%.3f total_s=%.2f asleep=%ld "
                "fastest_mps_at_0.5s=%.2f\n",
                bodies.size(), total * 1e3 / 600.0, ms[ms.size() / 2], total, static_cast<long>(asleep), fastest);
}

void pile(int n)
{
    Scene scene("pile" + std::to_string(n));
    scene.ground();
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < n; ++i)
        bodies.push_back(scene.box(glm::vec3(0, 3, 0), glm::vec3(0.5f), 1.0f));
    float fastest = 0.0f;
    for (int s = 0; s < 30; ++s) {
        scene.step();
        fastest = std::max(fastest, scene.fastest());
    }
    const float now = scene.fastest();
    const auto off = std::count_if(bodies.begin(), bodies.end(), [](RigidBody* b) {
        const glm::vec3 p = b->position();
        return std::max(std::abs(p.x), std::abs(p.z)) > 100.0f || p.y < 0.0f;
    });
    for (int s = 30; s < 300; ++s)
        scene.step();
    float spread = 0.0f;
    for (RigidBody* b : bodies)
        spread = std::max(spread, glm::length(glm::vec2(b->position().x, b->position().z)));
    std::printf("phx_scenes pile boxes=%d after_s=0.5 fastest_mps=%.2f fastest_mps_over_0.5s=%.2f off_ground=%ld "
                "spread_m_after_5s=%.1f\n",
                n, now, fastest, static_cast<long>(off), spread);
}

void rest()
{
    Scene scene("rest");
    scene.ground();
    RigidBody* box = scene.box(glm::vec3(0, 1.0f, 0), glm::vec3(0.5f), 1.0f);
    for (int s = 0; s < 180; ++s)
        scene.step();
    std::printf("phx_scenes rest dropped_from_m=0.5 sleeping=on after_s=3 depth_mm=%.2f asleep=%s\n",
                (0.5f - box->position().y) * 1e3f, box->is_sleeping() ? "yes" : "no");
}

void pendulum(float degrees)
{
    Scene scene("pendulum" + std::to_string(int(degrees)));
    const glm::vec3 hinge(0, 5, 0);
    const float theta0 = degrees * pi / 180.0f;
    RigidBody* post = scene.box(hinge, glm::vec3(0.2f), 0.0f);
    RigidBody* bob = scene.box(hinge + glm::vec3(std::sin(theta0), -std::cos(theta0), 0), glm::vec3(0.2f), 1.0f,
                               glm::angleAxis(theta0, glm::vec3(0, 0, 1)));
    scene.step();
    bob->set_damping(1.0f, 1.0f);
    bob->set_can_sleep(false);
    phx::get_joint_system()->insert_hinge_joint(scene.world(), post->body_folder(), bob->body_folder(),
                                                glm::vec3(0, 0, 1), hinge);
    const glm::vec3 local_anchor = glm::conjugate(bob->rotation()) * (hinge - bob->position());
    const int steps = 30 * 60;
    float amplitude = 0.0f, drift = 0.0f;
    for (int s = 0; s < steps; ++s) {
        scene.step();
        const glm::vec3 arm = bob->position() - hinge;
        if (s >= steps - 3 * 60)
            amplitude = std::max(amplitude, std::abs(std::atan2(arm.x, -arm.y)) * 180.0f / pi);
        drift = std::max(drift, glm::distance(bob->position() + bob->rotation() * local_anchor, hinge));
    }
    std::printf("phx_scenes pendulum from_deg=%.0f after_s=30 amplitude_deg=%.1f anchor_drift_mm=%.1f\n", degrees,
                amplitude, drift * 1e3f);
}

void rolling()
{
    Scene scene("rolling");
    const float slope = 20.0f * pi / 180.0f;
    const glm::quat tilt = glm::angleAxis(-slope, glm::vec3(0, 0, 1));
    scene.box(glm::vec3(0), glm::vec3(20, 0.5f, 2), 0.0f, tilt);
    const glm::vec3 up = tilt * glm::vec3(0, 1, 0);
    RigidBody* ball = scene.sphere(up * 1.0f, 0.5f, 1.0f);
    scene.step();
    ball->set_damping(1.0f, 1.0f);
    ball->set_can_sleep(false);
    ball->set_velocity(phx::dyn::LinearAngular());
    const glm::vec3 start = ball->position();
    const int steps = 90;
    for (int s = 0; s < steps; ++s)
        scene.step();
    const float t = float(steps) * float(dt);
    const float theory = 5.0f / 14.0f * g * std::sin(slope) * t * t;
    const float travelled = glm::distance(ball->position(), start);
    std::printf("phx_scenes rolling slope_deg=20 after_s=1.5 distance_m=%.3f theory_m=%.3f ratio=%.3f\n", travelled,
                theory, travelled / theory);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> chosen(argv + 1, argv + argc);
    auto wanted = [&chosen](const char* name) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    auto* root = new com::Folder("root");
    com::set_root(root);
    phx::boot(root);
    if (wanted("pour"))
        pour();
    if (wanted("pile"))
        for (int n : {20, 100, 300})
            pile(n);
    if (wanted("rest"))
        rest();
    if (wanted("pendulum"))
        for (float degrees : {45.0f, 90.0f})
            pendulum(degrees);
    if (wanted("rolling"))
        rolling();
    std::fflush(stdout);
    phx::shutdown(root);
    root->clear();
    com::set_root(nullptr);
    delete root;
    return 0;
}
