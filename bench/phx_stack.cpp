// Stacks of unit boxes resting on a static ground: cubes of n x n x n boxes (half extents 0.5,
// mass 1, at (1.01 x, 0.5 + y, 1.01 z)) on a box of half extents (100, 1, 100) at (0, -1, 0),
// gravity (0, -9.81, 0), friction 0.5 combined by multiplying, no restitution, dt 1/60, 300 steps.
// Four cases per size: the solver's default stop test or 50 fixed sweeps, with sleeping as the
// bodies have it or disabled. One line per case: median ms per step (wall and thread CPU), mean sweeps per step, the
// drop of the top box of the middle column after 5 s and the largest drop in the top layer (mm),
// and the deepest penetration seen (mm). Optional arguments: the sizes to run (default 4 8 12);
// for profiling, --steps N runs fewer steps and --awake runs only 50 fixed sweeps, sleeping disabled;
// --sweeps N sets that fixed number of sweeps (to weigh sinking against sweeps) and --streams N has
// the solver sweep its rows as N interleaved streams. --hash adds, after each case, a line with one
// hash of every body's final pose and velocity: equal in every run of the same case. --pile N
// instead drops N unit boxes all placed at (0, 3, 0) and times the one step that finds them, then
// steps them on to 0.5 s: the fastest body's speed then and at most over that time, and how many
// left the ground (fell past its edge or under its top); the rest depth under the defaults follows.
// Unless --awake, --asleep, --pile or --cubes-only is given, three more lines follow: the rest depth of a unit
// box dropped from 0.5 m (its bottom's depth in the ground after 3 s, the deepest from 1 s on), with
// sleeping off and under the defaults (sleeping on, asleep at the end or not), and a
// 10-box column with sleeping off under the default stop test: after 10 s, the top box's distance
// from its place, the bottom box's depth in the ground and the mean sweeps per step.
// --asleep instead lets each cube settle for 60 steps, puts every body to sleep and times the
// steps after (median ms per step, bodies still asleep at the end, manifolds kept).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/world_system.hpp"

namespace {

using Clock = std::chrono::steady_clock;
int steps = 300;
std::uint64_t fixed_sweeps_count = 50;
std::uint32_t streams = 1;
constexpr double dt = 1.0 / 60.0;

// The thread's CPU time beside the wall clock: on a loaded machine the wall also counts waits.
double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
}

struct Result {
    double median_ms = 0.0;
    double median_cpu_ms = 0.0;
    double mean_sweeps = 0.0;
    double top_drop_mm = 0.0;
    double max_top_drop_mm = 0.0;
    double deepest_mm = 0.0;
    std::uint64_t state_hash = 0;
};

Result run(com::Folder* root, int n, bool fixed_sweeps, bool sleeping)
{
    phx::BodySystem* bodies = phx::get_body_system();
    com::Folder* world = phx::get_world_system()->insert_world({"stack"});
    auto* material = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
        "stack.material", 0.5f, 0.5f, 0.0f, phx::dyn::MULTIPLY, phx::dyn::MULTIPLY);
    auto make = [&](const std::string& name, const glm::vec3& at, const glm::vec3& half, float mass) {
        com::Folder* body = bodies->create_body({name}, mass, material, world);
        phx::BodySystem::frame_of(body)->set_origin(at);
        bodies->create_box_collider(body, half, 0);
        phx::dyn::RigidBody* rigid = phx::BodySystem::rigid_body(body);
        rigid->set_gravity(glm::vec3(0, -9.81f, 0));
        return rigid;
    };
    make("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    std::vector<phx::dyn::RigidBody*> top;
    phx::dyn::RigidBody* middle = nullptr;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
                const std::string name = "b" + std::to_string(x) + "_" + std::to_string(y) + "_" + std::to_string(z);
                phx::dyn::RigidBody* box = make(name, glm::vec3(1.01f * x, 0.5f + y, 1.01f * z), glm::vec3(0.5f), 1.0f);
                if (y == n - 1) {
                    top.push_back(box);
                    if (x == n / 2 && z == n / 2)
                        middle = box;
                }
            }
    phx::dyn::RigidBodySimulator* simulator = phx::get_rigid_body_simulator();
    simulator->constraints_solver(world).set_fixed_iterations(fixed_sweeps);
    if (fixed_sweeps)
        simulator->constraints_solver(world).set_max_iterations(fixed_sweeps_count);
    simulator->set_bodies_can_sleep(world, sleeping);
    simulator->constraints_solver(world).set_streams(streams);
    // The first step prepares every body; the heights are taken after it.
    simulator->step(world, dt);
    const float top_start = float(n) - 0.5f;
    std::vector<double> step_ms, step_cpu_ms;
    double sweeps = 0.0;
    float deepest = 0.0f;
    for (int s = 1; s < steps; ++s) {
        const auto t0 = Clock::now();
        const double cpu0 = cpu_ms();
        simulator->step(world, dt);
        step_cpu_ms.push_back(cpu_ms() - cpu0);
        step_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        sweeps += double(simulator->constraints_solver(world).statistics().iterations);
        simulator->contact_manifolds(world).for_each([&deepest](phx::dyn::ContactManifold& m) {
            for (int i = 0; i < m.count; ++i)
                deepest = std::min(deepest, m.contacts[i].depth);
        });
    }
    Result r;
    std::sort(step_ms.begin(), step_ms.end());
    std::sort(step_cpu_ms.begin(), step_cpu_ms.end());
    r.median_ms = step_ms[step_ms.size() / 2];
    r.median_cpu_ms = step_cpu_ms[step_cpu_ms.size() / 2];
    r.mean_sweeps = sweeps / double(step_ms.size());
    r.top_drop_mm = (top_start - middle->position().y) * 1000.0;
    for (phx::dyn::RigidBody* box : top)
        r.max_top_drop_mm = std::max(r.max_top_drop_mm, double(top_start - box->position().y) * 1000.0);
    r.deepest_mm = -deepest * 1000.0;
    r.state_hash = simulator->state_hash(world);
    phx::get_world_system()->erase_world(world);
    phx::get_material_system()->folder()->erase(material);
    (void)root;
    return r;
}

// n unit boxes in a column on the ground, the lowest `lift` above it, sleeping off.
struct Column {
    Column(int n, float lift)
    {
        phx::BodySystem* bodies = phx::get_body_system();
        world = phx::get_world_system()->insert_world({"column"});
        material = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
            "column.material", 0.5f, 0.5f, 0.0f, phx::dyn::MULTIPLY, phx::dyn::MULTIPLY);
        for (int i = -1; i < n; ++i) {
            const bool ground = i < 0;
            com::Folder* body =
                bodies->create_body({"c" + std::to_string(i + 1)}, ground ? 0.0f : 1.0f, material, world);
            const glm::vec3 at = ground ? glm::vec3(0, -1, 0) : glm::vec3(0, lift + 0.5f + float(i), 0);
            phx::BodySystem::frame_of(body)->set_origin(at);
            bodies->create_box_collider(body, ground ? glm::vec3(100, 1, 100) : glm::vec3(0.5f), 0);
            phx::dyn::RigidBody* rigid = phx::BodySystem::rigid_body(body);
            rigid->set_gravity(glm::vec3(0, -9.81f, 0));
            if (!ground)
                boxes.push_back(rigid);
        }
        simulator = phx::get_rigid_body_simulator();
        simulator->set_bodies_can_sleep(world, false);
    }
    ~Column() noexcept(false)
    {
        phx::get_world_system()->erase_world(world);
        phx::get_material_system()->folder()->erase(material);
    }
    void step() { simulator->step(world, dt); }

    com::Folder* world = nullptr;
    phx::dyn::Material* material = nullptr;
    phx::dyn::RigidBodySimulator* simulator = nullptr;
    std::vector<phx::dyn::RigidBody*> boxes;
};

// The co-located pile: one step, its time and the pairs it kept.
void run_pile(int n)
{
    phx::BodySystem* bodies = phx::get_body_system();
    com::Folder* world = phx::get_world_system()->insert_world({"pile"});
    auto* material = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
        "pile.material", 0.5f, 0.5f, 0.0f, phx::dyn::MULTIPLY, phx::dyn::MULTIPLY);
    for (int i = 0; i <= n; ++i) {
        const bool ground = i == n;
        com::Folder* body = bodies->create_body({"p" + std::to_string(i)}, ground ? 0.0f : 1.0f, material, world);
        phx::BodySystem::frame_of(body)->set_origin(ground ? glm::vec3(0, -1, 0) : glm::vec3(0, 3, 0));
        bodies->create_box_collider(body, ground ? glm::vec3(100, 1, 100) : glm::vec3(0.5f), 0);
        phx::BodySystem::rigid_body(body)->set_gravity(glm::vec3(0, -9.81f, 0));
    }
    phx::dyn::RigidBodySimulator* simulator = phx::get_rigid_body_simulator();
    const double cpu0 = cpu_ms();
    const auto t0 = Clock::now();
    simulator->step(world, dt);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = cpu_ms() - cpu0;
    std::size_t manifolds = 0;
    simulator->contact_manifolds(world).for_each([&manifolds](phx::dyn::ContactManifold&) { ++manifolds; });
    std::printf("phx_stack pile=%d ms_first_step=%.1f cpu_ms_first_step=%.1f manifolds=%zu\n", n, ms, cpu, manifolds);
    std::fflush(stdout);
    // On to 0.5 s: how fast the pile parts.
    float fastest = 0.0f, now = 0.0f;
    for (int s = 1; s < 30; ++s) {
        simulator->step(world, dt);
        now = 0.0f;
        simulator->rigid_bodies(world).for_each(
            [&now](phx::dyn::RigidBody*& body) { now = std::max(now, glm::length(body->velocity().linear)); });
        fastest = std::max(fastest, now);
    }
    std::size_t off = 0;
    simulator->rigid_bodies(world).for_each([&off](phx::dyn::RigidBody*& body) {
        const glm::vec3 p = body->position();
        if (!body->is_static() && (std::max(std::abs(p.x), std::abs(p.z)) > 100.0f || p.y < 0.0f))
            ++off;
    });
    std::printf("phx_stack pile=%d after_s=0.5 fastest_mps=%.2f fastest_mps_over_0.5s=%.2f off_ground=%zu\n", n, now,
                fastest, off);
    std::fflush(stdout);
    phx::get_world_system()->erase_world(world);
    phx::get_material_system()->folder()->erase(material);
}

// A unit box dropped from 0.5 m above the ground, sleeping off or as the defaults have it.
void run_rest_depth(bool sleeping)
{
    Column column(1, 0.5f);
    if (sleeping)
        column.simulator->set_bodies_can_sleep(column.world, true);
    phx::dyn::RigidBody* box = column.boxes[0];
    float deepest = 0.0f;
    for (int s = 0; s < 180; ++s) {
        column.step();
        if (s >= 60)
            deepest = std::max(deepest, 0.5f - box->position().y);
    }
    std::printf("phx_stack rest dropped_from_m=0.5 sleeping=%s depth_mm=%.2f deepest_mm=%.2f asleep=%s\n",
                sleeping ? "on" : "off", (0.5f - box->position().y) * 1e3f, deepest * 1e3f,
                box->is_sleeping() ? "yes" : "no");
}

// Ten unit boxes, one on another, sleeping off, under the default stop test.
void run_column()
{
    Column column(10, 0.0f);
    double sweeps = 0.0;
    const int count = 600;
    for (int s = 0; s < count; ++s) {
        column.step();
        sweeps += double(column.simulator->constraints_solver(column.world).statistics().iterations);
    }
    const glm::vec3 top = column.boxes.back()->position();
    std::printf("phx_stack column boxes=10 sleeping=off after_s=10 top_off_mm=%.2f bottom_depth_mm=%.2f "
                "mean_sweeps=%.1f\n",
                glm::distance(top, glm::vec3(0, 9.5f, 0)) * 1e3f, (0.5f - column.boxes[0]->position().y) * 1e3f,
                sweeps / count);
}

// Every body asleep: what a world at rest costs per step.
void run_asleep(int n)
{
    phx::BodySystem* bodies = phx::get_body_system();
    com::Folder* world = phx::get_world_system()->insert_world({"asleep"});
    auto* material = phx::get_material_system()->folder()->push_back<phx::dyn::Material>(
        "asleep.material", 0.5f, 0.5f, 0.0f, phx::dyn::MULTIPLY, phx::dyn::MULTIPLY);
    auto make = [&](const std::string& name, const glm::vec3& at, const glm::vec3& half, float mass) {
        com::Folder* body = bodies->create_body({name}, mass, material, world);
        phx::BodySystem::frame_of(body)->set_origin(at);
        bodies->create_box_collider(body, half, 0);
        phx::BodySystem::rigid_body(body)->set_gravity(glm::vec3(0, -9.81f, 0));
    };
    make("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z)
                make("b" + std::to_string(x) + "_" + std::to_string(y) + "_" + std::to_string(z),
                     glm::vec3(1.01f * x, 0.5f + y, 1.01f * z), glm::vec3(0.5f), 1.0f);
    phx::dyn::RigidBodySimulator* simulator = phx::get_rigid_body_simulator();
    simulator->constraints_solver(world).set_fixed_iterations(true);
    simulator->constraints_solver(world).set_max_iterations(fixed_sweeps_count);
    for (int s = 0; s < 60; ++s)
        simulator->step(world, dt);
    simulator->sleep_bodies(world);
    std::vector<double> step_ms;
    for (int s = 0; s < steps; ++s) {
        const auto t0 = Clock::now();
        simulator->step(world, dt);
        step_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(step_ms.begin(), step_ms.end());
    std::size_t asleep = 0;
    simulator->rigid_bodies(world).for_each([&asleep](phx::dyn::RigidBody*& body) {
        if (!body->is_static() && body->is_sleeping())
            ++asleep;
    });
    std::size_t manifolds = 0;
    simulator->contact_manifolds(world).for_each([&manifolds](phx::dyn::ContactManifold&) { ++manifolds; });
    std::printf("phx_stack boxes=%d asleep_ms_per_step=%.4f bodies_asleep_at_end=%zu manifolds=%zu\n", n * n * n,
                step_ms[step_ms.size() / 2], asleep, manifolds);
    std::fflush(stdout);
    phx::get_world_system()->erase_world(world);
    phx::get_material_system()->folder()->erase(material);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    bool awake_only = false;
    bool hash = false;
    bool cubes_only = false;
    bool asleep = false;
    int pile = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--awake")
            awake_only = true;
        else if (arg == "--hash")
            hash = true;
        else if (arg == "--cubes-only")
            cubes_only = true;
        else if (arg == "--asleep")
            asleep = true;
        else if (arg == "--sweeps" && a + 1 < argc)
            fixed_sweeps_count = std::uint64_t(std::max(1, std::atoi(argv[++a])));
        else if (arg == "--streams" && a + 1 < argc)
            streams = std::uint32_t(std::max(1, std::atoi(argv[++a])));
        else if (arg == "--pile" && a + 1 < argc)
            pile = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--steps" && a + 1 < argc)
            steps = std::max(2, std::atoi(argv[++a]));
        else
            sizes.push_back(std::max(1, std::atoi(argv[a])));
    }
    if (sizes.empty() && pile == 0)
        sizes = {4, 8, 12};
    auto* root = new com::Folder("root");
    com::set_root(root);
    phx::boot(root);
    if (pile > 0) {
        run_pile(pile);
        run_rest_depth(true);
    }
    if (asleep) {
        for (int n : sizes)
            run_asleep(n);
        sizes.clear();
    }
    for (int n : sizes)
        for (bool fixed : {false, true})
            for (bool sleeping : {true, false}) {
                if (awake_only && (!fixed || sleeping))
                    continue;
                const Result r = run(root, n, fixed, sleeping);
                std::string solver = fixed ? "fixed" + std::to_string(fixed_sweeps_count) : "default";
                if (streams > 1)
                    solver += "_streams" + std::to_string(streams);
                std::printf("phx_stack boxes=%d solver=%s sleeping=%s ms_per_step=%.3f cpu_ms_per_step=%.3f "
                            "mean_sweeps=%.1f top_drop_mm=%.2f max_top_drop_mm=%.2f deepest_mm=%.2f\n",
                            n * n * n, solver.c_str(), sleeping ? "on" : "off", r.median_ms, r.median_cpu_ms,
                            r.mean_sweeps, r.top_drop_mm, r.max_top_drop_mm, r.deepest_mm);
                if (hash)
                    std::printf("phx_stack boxes=%d solver=%s sleeping=%s state_hash=%016llx\n", n * n * n,
                                solver.c_str(), sleeping ? "on" : "off", static_cast<unsigned long long>(r.state_hash));
                std::fflush(stdout);
            }
    if (!awake_only && !cubes_only && !asleep && pile == 0) {
        run_rest_depth(false);
        run_rest_depth(true);
        run_column();
    }
    std::fflush(stdout);
    phx::shutdown(root);
    root->clear();
    com::set_root(nullptr);
    delete root;
    return 0;
}
