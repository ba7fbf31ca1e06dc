// The broad phases on a gas of spheres: radius 0.5 in a 60 m cube, speeds up to 2 m/s, bouncing
// off the walls, dt 1/60, 300 steps (frames moved, then update_dirty and detect). One line per
// phase: registration (register_world and the first update_dirty), median and 95th percentile
// of the step (frame motion included, and its own median: the colliders follow their frames
// there), mean pairs per step and, for the tree, its cost after registration and at the
// end; then one line per phase for 10,000 random rays of length 20. Fixed seeds throughout.
// --insert N [phase] instead only registers N spheres with each incremental phase (or the one
// named), five times, and prints the median wall and thread CPU time of the registration (the
// first update_dirty included).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "phx/coll/broad/aabb_tree.hpp"
#include "phx/coll/broad/broad_brute.hpp"
#include "phx/coll/broad/sweep_and_prune.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/index.hpp"

namespace {

// Walls stand at 0 and 60 on each axis, so a sphere of radius 0.5 keeps its centre between 0.5 and
// 59.5.
constexpr float cube = 60.0f;
constexpr float radius = 0.5f;
constexpr float dt = 1.0f / 60.0f;
constexpr int steps = 300;
constexpr int ray_count = 10000;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Index i names the same sphere in all three vectors. The frames belong to the world folder, so a
// Gas must not be moved once that world is erased. Positions are kept here as well, so a step
// never has to read them back from the frames.
struct Gas {
    std::vector<com::Frame*> frames;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> velocities;

    Gas(com::Folder* world, int count)
    {
        // The fixed seed gives every phase with the same count the same spheres and the same
        // motion, which makes their timings comparable.
        std::mt19937 random(42);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            auto* body = world->push_back<com::Folder>("s" + std::to_string(i));
            auto* frame = body->push_back<com::Frame>();
            // A draw of 0 puts the centre at 0.5, 0.5 puts it at 0.5 + 0.5 * 59 = 30, so no sphere
            // starts inside a wall.
            const glm::vec3 p(radius + unit(random) * (cube - 2 * radius), radius + unit(random) * (cube - 2 * radius),
                              radius + unit(random) * (cube - 2 * radius));
            frame->set_origin(p);
            body->push_back<phx::coll::SphereCollider>(radius);
            glm::vec3 d(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f);
            // A draw this close to zero has no usable direction and normalizing it would divide by
            // almost nothing, so the x axis stands in.
            d = glm::length(d) > 1e-6f ? glm::normalize(d) : glm::vec3(1, 0, 0);
            frames.push_back(frame);
            positions.push_back(p);
            velocities.push_back(d * (2.0f * unit(random)));
        }
    }

    // Advances each centre by one time step, mirrors it at the walls, then writes it to the frame.
    // The phase is not told directly; update_dirty has to follow before the next detect.
    void move()
    {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            glm::vec3& p = positions[i];
            glm::vec3& v = velocities[i];
            p += v * dt;
            for (int axis = 0; axis < 3; ++axis) {
                if (p[axis] < radius) {
                    // Mirrors the centre about the plane at 0.5: 0.48 becomes 1.0 - 0.48 = 0.52. A
                    // step covers at most 2/60, about 0.033 m, so one reflection is enough to land
                    // inside again.
                    p[axis] = 2 * radius - p[axis];
                    v[axis] = -v[axis];
                } else if (p[axis] > cube - radius) {
                    // The same at the far wall: 59.52 becomes 119 - 59.52 = 59.48.
                    p[axis] = 2 * (cube - radius) - p[axis];
                    v[axis] = -v[axis];
                }
            }
            frames[i]->set_origin(p);
        }
    }
};

// Nearest-rank percentile, taking a copy so the caller's order survives the sort. For 300 values,
// q = 0.95 gives 0.95 * 299 + 0.5 = 284.55, hence index 284. The list must hold at least one
// value, because size() - 1 is unsigned.
double percentile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(q * double(values.size() - 1) + 0.5));
    return values[at];
}

template <typename Phase>
void run(const char* name, int count, com::Folder* root)
{
    auto* world = root->push_back<com::Folder>(std::string("world"));
    Gas gas(world, count);
    auto* phase = root->push_back<Phase>();
    // Going through the common base makes this a run-time test that yields null for the other
    // phases; their two cost figures are then printed as 0.
    auto* tree = dynamic_cast<phx::coll::AABBTree*>(static_cast<phx::coll::BroadDetector*>(phase));

    const auto start = Clock::now();
    phase->register_world(world);
    phase->update_dirty(world);
    const double register_ms = ms_since(start);
    std::vector<phx::coll::CollidersPair> pairs;
    // This detection is outside both the registration time and the steps; its pairs are cleared
    // before the first step's detection.
    phase->detect(world, pairs);
    const float cost_start = tree ? tree->calculate_cost(world) : 0.0f;

    std::vector<double> step_ms, move_ms;
    double pair_sum = 0.0;
    for (int s = 0; s < steps; ++s) {
        const auto t0 = Clock::now();
        gas.move();
        move_ms.push_back(ms_since(t0));
        phase->update_dirty(world);
        // Emptied so that the size below counts this step alone; the vector keeps its capacity
        // between steps.
        pairs.clear();
        phase->detect(world, pairs);
        step_ms.push_back(ms_since(t0));
        pair_sum += double(pairs.size());
    }
    const float cost_end = tree ? tree->calculate_cost(world) : 0.0f;
    std::printf(
        "phx_broad phase=%s spheres=%d register_ms=%.2f step_median_ms=%.3f step_p95_ms=%.3f move_median_ms=%.3f "
        "mean_pairs=%.1f cost_start=%.0f cost_end=%.0f\n",
        name, count, register_ms, percentile(step_ms, 0.5), percentile(step_ms, 0.95), percentile(move_ms, 0.5),
        pair_sum / steps, cost_start, cost_end);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<geometry::Ray> rays;
    for (int r = 0; r < ray_count; ++r) {
        const glm::vec3 origin(unit(random) * cube, unit(random) * cube, unit(random) * cube);
        glm::vec3 d(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f);
        // Only a near-zero direction is replaced; the others are passed on without being
        // normalized here.
        rays.emplace_back(origin, glm::length(d) > 1e-6f ? d : glm::vec3(1, 0, 0), 20.0f);
    }
    std::size_t hit_colliders = 0;
    const auto r0 = Clock::now();
    for (const geometry::Ray& ray : rays) {
        // Each ray gets a fresh result, so hits do not carry over; constructing it is part of the
        // time per ray.
        phx::coll::RayCastResult result;
        phase->raycast(world, ray, result);
        hit_colliders += result.by_collider().size();
    }
    const double rays_ms = ms_since(r0);
    std::printf("phx_broad_rays phase=%s spheres=%d rays=%d us_per_ray=%.2f mean_colliders=%.2f\n", name, count,
                ray_count, rays_ms * 1000.0 / ray_count, double(hit_colliders) / ray_count);

    // The phase lets go of the world while both still exist, and only then are they erased. The
    // root is left ready for the next run, which makes its own "world".
    phase->unregister_world(world);
    root->erase(phase);
    root->erase(world);
}

// CPU time of the calling thread only, in milliseconds: 2 s and 500,000 ns give 2000.5. Work done
// on other threads would not show here.
double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
}

// Only the registration of a world that already holds every collider.
template <typename Phase>
void run_insert(const char* name, int count, com::Folder* root)
{
    // Every round builds an identical world and a new phase, so each of the five measures a
    // registration from nothing.
    std::vector<double> wall, cpu;
    for (int round = 0; round < 5; ++round) {
        auto* world = root->push_back<com::Folder>(std::string("world"));
        Gas gas(world, count);
        auto* phase = root->push_back<Phase>();
        // Read before the wall clock starts and again after it stops, so the CPU interval encloses
        // the wall interval.
        const double c0 = cpu_ms();
        const auto start = Clock::now();
        phase->register_world(world);
        phase->update_dirty(world);
        wall.push_back(ms_since(start));
        cpu.push_back(cpu_ms() - c0);
        phase->unregister_world(world);
        root->erase(phase);
        root->erase(world);
    }
    std::printf("phx_broad_insert phase=%s colliders=%d register_ms=%.2f register_cpu_ms=%.2f\n", name, count,
                percentile(wall, 0.5), percentile(cpu, 0.5));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    auto* root = new com::Folder("root");
    com::set_root(root);
    phx::boot(root);
    if (argc > 2 && std::string(argv[1]) == "--insert") {
        // Text that is not a number reads as 0 and is raised to 1, so there is at least one
        // collider.
        const int count = std::max(1, std::atoi(argv[2]));
        const std::string only = argc > 3 ? argv[3] : "";
        if (only.empty() || only == "aabb_tree")
            run_insert<phx::coll::AABBTree>("aabb_tree", count, root);
        if (only.empty() || only == "sweep_and_prune")
            run_insert<phx::coll::SweepAndPrune>("sweep_and_prune", count, root);
        // Shut down while the tree is still filled and set as root; the folder itself is deleted
        // last.
        phx::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
        return 0;
    }
    run<phx::coll::AABBTree>("aabb_tree", 10000, root);
    run<phx::coll::SweepAndPrune>("sweep_and_prune", 10000, root);
    // Brute runs at 1,000 spheres only, and the other two repeat that count so all three can be
    // compared on the same gas.
    run<phx::coll::BroadBrute>("brute", 1000, root);
    run<phx::coll::AABBTree>("aabb_tree", 1000, root);
    run<phx::coll::SweepAndPrune>("sweep_and_prune", 1000, root);
    phx::shutdown(root);
    root->clear();
    com::set_root(nullptr);
    delete root;
    return 0;
}
