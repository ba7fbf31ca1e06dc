// Narrow-phase routines and the collision system. One line per workload, ns per query unless
// stated, each the median of five timed passes over fixed-seed inputs:
// CPU time of the thread.
// - box-box with four face contacts and edge-edge, sphere-box;
// - GJK collision of overlapping hull pairs, cold (no cached simplex) and warm, the expanding
//   polytope on its own, GJK distance of separated hull pairs;
// - V-Clip distance cold and warm with its mean handler calls;
// - 100,000 random oriented box pairs (about 30 % intersecting): GJK intersection, GJK with the
//   expanding polytope, box-box, and the largest depth difference to the least overlap over the
//   15 separating axes;
// - detect on a resting cube of 12 x 12 x 12 unit boxes on a ground box (ms, pairs, contacts),
//   and 10,000 random rays into it (us per ray);
// - making convex-hull shapes of 20,000 and 60,000 points on a sphere grid (ms, wall clock).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "math/geometry/shape.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/coll/narrow/gjk.hpp"
#include "phx/coll/narrow/primitive_contacts.hpp"
#include "phx/coll/narrow/vclip.hpp"
#include "phx/index.hpp"

namespace {

using namespace phx::coll;

// The thread's CPU time: on a shared, loaded machine the wall clock also counts the time the
// thread waited for a core.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs the pass five times and returns the third smallest time, so one or two slow passes do not
// shift the result. Whatever the pass changes outside itself happens five times: counters grow
// fivefold, and callers divide by 5.0 to get a mean.
double seconds_of(const std::function<void()>& pass)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const double start = cpu_seconds();
        pass();
        times.push_back(cpu_seconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

// All randomness comes from the one engine; the distributions are made anew per call and hold
// nothing between calls. Adding or removing a draw therefore changes every input that follows it.
struct Random {
    std::mt19937 engine;
    explicit Random(unsigned seed) : engine(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    glm::vec3 vec(float lo, float hi) { return glm::vec3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
    // Draws four numbers in a cube and keeps them only inside the unit ball, so that normalizing
    // favours no rotation. (0.5, 0.5, 0.5, 0.8) has squared length 1.39 and is drawn again; with
    // 0.4 as the last number it is 0.91 and is kept. The lower bound avoids dividing by a tiny
    // length.
    glm::quat rotation()
    {
        glm::quat q;
        do
            q = glm::quat(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        while (glm::dot(q, q) < 1e-2f || glm::dot(q, q) > 1.0f);
        return glm::normalize(q);
    }
};

// Shared by all worlds of the run, so each body folder gets a name of its own.
int next_body = 0;

// Makes a body folder holding a frame, already at its pose, and then the collider. The world owns
// all of it; the returned pointer is good until that world is erased.
template <typename C, typename... Args>
C* add(com::Folder* world, const glm::vec3& p, const glm::quat& q, Args&&... args)
{
    auto* body = world->push_back<com::Folder>("b" + std::to_string(next_body++));
    body->push_back<com::Frame>()->set_frame(frame3(p, q));
    return body->push_back<C>(std::forward<Args>(args)...);
}

// Moves an existing body through its collider's frame, so one set of boxes can serve many random
// poses.
void place(Collider* c, const glm::vec3& p, const glm::quat& q)
{
    c->frame()->set_frame(frame3(p, q));
    c->frame()->out(); // compute the world data outside the timed loops
}

// A random affine image of a cube, as a hull.
ConvexHullCollider* random_hull(com::Folder* world, Random& random, const glm::vec3& p)
{
    // The points are the corners of a box with half extents between 0.3 and 1.0, already turned
    // once by m; the body's frame adds a second random rotation.
    std::vector<glm::vec3> points;
    glm::mat3 m = glm::mat3_cast(random.rotation());
    glm::vec3 scale = random.vec(0.3f, 1.0f);
    // The bits of i pick the signs of x, y and z: i = 5, binary 101, gives (1, -1, 1). The face
    // list below relies on this numbering.
    for (int i = 0; i < 8; ++i)
        points.push_back(m * (scale * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1)));
    // Two triangles for each of the six sides, wound counter-clockwise seen from outside. For {0,
    // 2, 1} the edge cross product points to -z, away from the centre. The rotation and the
    // positive scale keep that winding.
    std::vector<geometry::IndexTriple> faces{{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                             {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return add<ConvexHullCollider>(world, p, random.rotation(), points, faces);
}

void line(const char* name, double ns, const std::string& extra = "")
{
    std::printf("phx_narrow %s ns_per_query=%.1f%s%s\n", name, ns, extra.empty() ? "" : " ", extra.c_str());
}

void primitive_pairs(com::Folder* world)
{
    const glm::quat one(1, 0, 0, 0);
    auto* a = add<BoxCollider>(world, glm::vec3(0), one, glm::vec3(0.5f));
    // Centres 0.95 apart in y with half extents of 0.5 overlap by 0.05; the slight turn about y
    // keeps the touching faces parallel but not aligned.
    auto* b = add<BoxCollider>(world, glm::vec3(0.1f, 0.95f, 0.05f), glm::angleAxis(0.05f, glm::vec3(0, 1, 0)),
                               glm::vec3(0.5f));
    // Turned 45 degrees about z, this box reaches x = 0.7071 with an edge along z. The next one,
    // turned about y, reaches back to 1.3142 - 0.7071 = 0.6071 with an edge along y, so the two
    // edges cross with an overlap of 0.1.
    auto* c = add<BoxCollider>(world, glm::vec3(0), glm::angleAxis(0.7853982f, glm::vec3(0, 0, 1)), glm::vec3(0.5f));
    auto* d = add<BoxCollider>(world, glm::vec3(1.3142f, 0, 0), glm::angleAxis(0.7853982f, glm::vec3(0, 1, 0)),
                               glm::vec3(0.5f));
    // The sphere's lowest point is at 0.7 - 0.3 = 0.4, which is 0.1 under the top face of box a.
    auto* s = add<SphereCollider>(world, glm::vec3(0.3f, 0.7f, 0.1f), one, 0.3f);
    constexpr int n = 200000;
    CollisionInfo info;
    std::size_t contacts = 0;
    // Turns the median pass into nanoseconds per query: 0.02 s over 200,000 queries is 100 ns.
    // Contacts are cleared before each query so the list cannot grow through the loop; that
    // clearing is part of the measured time.
    auto time = [&](auto&& query) {
        return seconds_of([&] {
                   for (int i = 0; i < n; ++i) {
                       info.contacts.clear();
                       query();
                       contacts += info.contacts.size();
                   }
               }) *
            1e9 / n;
    };
    double faces = time([&] { box_box(a, b, info); });
    // The comma expression clears, runs one untimed query and reads the count, so the printed
    // number belongs to a single query.
    std::size_t face_contacts = (info.contacts.clear(), box_box(a, b, info), info.contacts.size());
    double edges = time([&] { box_box(c, d, info); });
    std::size_t edge_contacts = (info.contacts.clear(), box_box(c, d, info), info.contacts.size());
    double sphere = time([&] { sphere_box(s, a, info); });
    line("box_box_faces", faces, "contacts=" + std::to_string(face_contacts));
    line("box_box_edges", edges, "contacts=" + std::to_string(edge_contacts));
    line("sphere_box", sphere);
    (void)contacts;
}

void hull_pairs(com::Folder* world)
{
    Random random(5);
    constexpr int pairs = 1000;
    std::vector<std::pair<Collider*, Collider*>> overlapping, separated;
    GJK gjk;
    // Draws pairs until both lists hold 1,000. Once one list is full, further pairs of that kind
    // are passed over while the other fills.
    while (overlapping.size() < pairs || separated.size() < pairs) {
        Collider* a = random_hull(world, random, glm::vec3(0));
        Collider* b = random_hull(world, random, random.vec(-2.5f, 2.5f));
        geometry::ClosestPoints cp;
        gjk.distance_query(a, b, cp);
        // A distance of exactly 0 means overlap. Gaps above 0 and up to 0.05 go into neither list,
        // which keeps nearly touching pairs out of both workloads.
        if (cp.distance == 0.0f && overlapping.size() < pairs)
            overlapping.push_back({a, b});
        else if (cp.distance > 0.05f && separated.size() < pairs)
            separated.push_back({a, b});
    }
    CollisionInfo info;
    auto per_query = [&](auto& list, auto&& query) {
        return seconds_of([&] {
                   for (auto& [a, b] : list)
                       query(a, b);
               }) *
            1e9 / static_cast<double>(list.size());
    };
    double cold = per_query(overlapping, [&](Collider* a, Collider* b) {
        // An empty scratch for every query leaves no simplex to start from, so all five passes
        // stay cold.
        std::optional<Simplex> scratch;
        gjk.collision_query_cached(a, b, info, scratch, std::nullopt);
    });
    // Drops whatever the queries above left in the cache, then one untimed round fills it, so that
    // even the first timed pass is warm.
    gjk.clear_cache();
    for (auto& [a, b] : overlapping)
        gjk.collision_query(a, b, info);
    double warm = per_query(overlapping, [&](Collider* a, Collider* b) { gjk.collision_query(a, b, info); });
    // The GJK part is done here, outside the timing, and the final simplexes are stored as copies.
    // The timed loop then reads them as const, so each of the five passes expands from the same
    // start.
    std::vector<Simplex> enclosing;
    for (auto& [a, b] : overlapping) {
        Simplex s(a, b, GJK::step_limit);
        s.restore(std::nullopt);
        GJK::run(s);
        enclosing.push_back(s);
    }
    double polytope = seconds_of([&] {
                          for (const Simplex& s : enclosing)
                              s.epa(info);
                      }) *
        1e9 / enclosing.size();
    double distance = per_query(separated, [&](Collider* a, Collider* b) {
        geometry::ClosestPoints cp;
        gjk.distance_query(a, b, cp);
    });
    line("gjk_hulls_cold", cold);
    line("gjk_hulls_warm", warm);
    line("expanding_polytope", polytope);
    line("gjk_distance", distance);

    VClip vclip;
    long calls = 0;
    double vcold = per_query(separated, [&](Collider* a, Collider* b) {
        geometry::ClosestPoints cp;
        // Cleared before every query rather than once per pass, or the second to fifth passes
        // would find earlier results. The cost of clearing is included in the cold figure.
        vclip.clear_cache();
        vclip.distance_query(a, b, cp);
        calls += vclip.last_calls();
    });
    // The counter covers five passes over the list: 40,000 calls over 1,000 pairs give a mean of
    // 8.
    double cold_calls = double(calls) / (5.0 * separated.size());
    // The cold run kept clearing the cache, so every pair is queried once, untimed, before the
    // warm run.
    for (auto& [a, b] : separated) {
        geometry::ClosestPoints cp;
        vclip.distance_query(a, b, cp);
    }
    // Reset after the filling round, so the warm mean holds neither its calls nor those of the
    // cold run.
    calls = 0;
    double vwarm = per_query(separated, [&](Collider* a, Collider* b) {
        geometry::ClosestPoints cp;
        vclip.distance_query(a, b, cp);
        calls += vclip.last_calls();
    });
    double warm_calls = double(calls) / (5.0 * separated.size());
    char extra[64];
    std::snprintf(extra, sizeof extra, "mean_steps=%.2f", cold_calls);
    line("vclip_distance_cold", vcold, extra);
    std::snprintf(extra, sizeof extra, "mean_steps=%.2f", warm_calls);
    line("vclip_distance_warm", vwarm, extra);
}

// The least overlap over the 15 separating axes of two boxes; negative when apart.
float axis_reference(const BoxPose& a, const BoxPose& b)
{
    // Three face axes from each box and the nine cross products of their edges make the 15. A
    // rotation's column i is the box's own axis i in world space.
    std::vector<glm::vec3> axes;
    for (int i = 0; i < 3; ++i) {
        axes.push_back(a.rotation[i]);
        axes.push_back(b.rotation[i]);
        for (int j = 0; j < 3; ++j)
            axes.push_back(glm::cross(a.rotation[i], b.rotation[j]));
    }
    const glm::vec3 d = b.position - a.position;
    float best = 1e30f;
    for (glm::vec3 axis : axes) {
        float l = glm::length(axis);
        // Parallel edges have a cross product near zero, which gives no direction to test. The
        // face axes still cover such a pair.
        if (l < 1e-6f)
            continue;
        // Unit length makes the overlaps true distances that can be compared between axes.
        axis /= l;
        float ra = 0.0f, rb = 0.0f;
        for (int k = 0; k < 3; ++k) {
            // Adds up half of the box's extent along the axis, its shadow's radius.
            ra += a.half_extents[k] * std::abs(glm::dot(a.rotation[k], axis));
            rb += b.half_extents[k] * std::abs(glm::dot(b.rotation[k], axis));
        }
        // The radii less the distance between centres along the axis. Two aligned unit boxes 0.95
        // apart give 0.5 + 0.5 - 0.95 = 0.05; a negative value on one axis is enough to show the
        // boxes are apart.
        best = std::min(best, ra + rb - std::abs(glm::dot(d, axis)));
    }
    return best;
}

void random_box_pairs(com::Folder* world, int total)
{
    // Placed and queried a thousand at a time, so that the timing measures the routines
    // rather than misses on a hundred thousand scattered tree items.
    constexpr int chunk = 1000;
    // The thousand size pairs are drawn once and kept; each round gives them new poses only. The
    // total should be a multiple of 1,000, since the rounds come from an integer division while
    // the figures are divided by the total.
    Random random(2024);
    std::vector<BoxCollider*> as, bs;
    for (int i = 0; i < chunk; ++i) {
        as.push_back(add<BoxCollider>(world, glm::vec3(0), glm::quat(1, 0, 0, 0), random.vec(0.25f, 0.75f)));
        bs.push_back(add<BoxCollider>(world, glm::vec3(0), glm::quat(1, 0, 0, 0), random.vec(0.25f, 0.75f)));
    }
    GJK gjk;
    double gjk_s = 0.0, epa_s = 0.0, box_s = 0.0;
    int intersecting = 0;
    float epa_diff = 0.0f, box_diff = 0.0f;
    CollisionInfo info;
    for (int round = 0; round < total / chunk; ++round) {
        for (int i = 0; i < chunk; ++i) {
            place(as[i], glm::vec3(0), random.rotation());
            place(bs[i], random.vec(-1.55f, 1.55f), random.rotation());
        }
        // Each round adds its own median, so the sum stands for one pass over all pairs and can be
        // divided by the total.
        gjk_s += seconds_of([&] {
            for (int i = 0; i < chunk; ++i) {
                Simplex s(as[i], bs[i], GJK::step_limit);
                s.restore(std::nullopt);
                GJK::run(s);
                // Four points, a tetrahedron, are the sign that the run ended enclosing the
                // origin, which means the boxes intersect. The comparison adds 0 or 1, in each of
                // the five passes.
                intersecting += s.size == 4;
            }
        });
        epa_s += seconds_of([&] {
            for (int i = 0; i < chunk; ++i) {
                std::optional<Simplex> scratch;
                gjk.collision_query_cached(as[i], bs[i], info, scratch, std::nullopt);
            }
        });
        box_s += seconds_of([&] {
            for (int i = 0; i < chunk; ++i) {
                info.contacts.clear();
                box_box(as[i], bs[i], info);
            }
        });
        // Accuracy check outside the timings, on the poses just measured.
        for (int i = 0; i < chunk; ++i) {
            const BoxPose pa = box_pose(*as[i]), pb = box_pose(*bs[i]);
            const float reference = axis_reference(pa, pb);
            // Pairs that are apart or overlap by no more than 0.0001 have no depth worth
            // comparing.
            if (reference <= 1e-4f)
                continue;
            // A new info for each pair, so that contacts[0] comes from this query and not from an
            // earlier one.
            CollisionInfo g(as[i], bs[i]);
            std::optional<Simplex> scratch;
            // Depth is negative in penetration, hence the sign change: a depth of -0.05 against an
            // overlap of 0.05 counts as a difference of 0.
            if (gjk.collision_query_cached(as[i], bs[i], g, scratch, std::nullopt))
                epa_diff = std::max(epa_diff, std::abs(-g.contacts[0].depth - reference));
            BoxContacts raw;
            if (box_box_contacts(pa, pb, raw)) {
                // The lowest depth among the contacts is the deepest: of -0.02 and -0.05, -0.05 is
                // compared.
                float deepest = 0.0f;
                for (std::size_t k = 0; k < raw.count; ++k)
                    deepest = std::min(deepest, raw.points[k].depth);
                box_diff = std::max(box_diff, std::abs(-deepest - reference));
            }
        }
    }
    char extra[160];
    // The count includes all five passes: 150,000 counted for 100,000 pairs is a share of 0.3.
    const double share = double(intersecting) / (5.0 * total);
    std::snprintf(extra, sizeof extra, "pairs=%d intersecting=%.3f", total, share);
    line("random_boxes_gjk_intersection", gjk_s * 1e9 / total, extra);
    std::snprintf(extra, sizeof extra, "pairs=%d max_depth_diff=%.2e", total, epa_diff);
    line("random_boxes_gjk_polytope", epa_s * 1e9 / total, extra);
    std::snprintf(extra, sizeof extra, "pairs=%d max_depth_diff=%.2e", total, box_diff);
    line("random_boxes_box_box", box_s * 1e9 / total, extra);
}

void resting_cube(com::Folder* root)
{
    auto* world = root->push_back<com::Folder>(std::string("cube_world"));
    const glm::quat one(1, 0, 0, 0);
    // Centre at -0.5 with half height 0.5 puts the top of the ground at y = 0.
    add<BoxCollider>(world, glm::vec3(0, -0.5f, 0), one, glm::vec3(10, 0.5f, 10));
    constexpr int n = 12;
    // In x and z the boxes stand exactly 1 apart, face to face. In y the first centre is at 0.495
    // and the spacing is 0.995, so the lowest layer sinks 0.005 into the ground and each layer as
    // much into the one below, which gives resting contacts without running a simulation.
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z)
                add<BoxCollider>(world, glm::vec3(x - 5.5f, 0.495f + 0.995f * y, z - 5.5f), one, glm::vec3(0.5f));
    CollisionSystem* system = phx::get_collision_system();
    // One detection ahead of the timing keeps the work of a first call out of the measured passes.
    system->detect(world, {});
    std::size_t contacts = 0, pairs = 0;
    constexpr int detections = 20;
    double s = seconds_of([&] {
        for (int i = 0; i < detections; ++i)
            system->detect(world, {});
    });
    // Read after the timing, from the last detection; nothing moves in between, so it stands for
    // them all.
    for (const CollisionInfo& info : system->collisions(world))
        contacts += info.contacts.size();
    pairs = system->pairs(world).size();
    std::printf("phx_narrow detect_resting_cube boxes=%d ms_per_detection=%.3f pairs=%zu contacts=%zu\n", n * n * n + 1,
                s * 1e3 / detections, pairs, contacts);

    Random random(77);
    constexpr int rays = 10000;
    std::vector<geometry::Ray> list;
    for (int i = 0; i < rays; ++i) {
        // Rays start anywhere in a 30 x 30 area up to 20 high and aim at a point within the cube's
        // footprint, up to height 12. The y drawn by vec is replaced, because height has its own
        // range.
        glm::vec3 from = random.vec(-15, 15);
        from.y = random.uniform(0, 20);
        glm::vec3 to = random.vec(-6, 6);
        to.y = random.uniform(0, 12);
        list.push_back(geometry::Ray::from_points(from, to));
    }
    std::size_t hits = 0;
    double rs = seconds_of([&] {
        for (const geometry::Ray& ray : list) {
            RayCastResult result;
            system->raycast(world, ray, result);
            hits += result.hits().size();
        }
    });
    std::printf("phx_narrow rays_resting_cube rays=%d us_per_ray=%.2f mean_hits=%.2f\n", rays, rs * 1e6 / rays,
                double(hits) / (5.0 * rays));
    root->erase(world);
}

} // namespace

// Arguments, for profiling one workload on a reduced run: [workload [random box pairs]], the
// workload being primitives, hulls, random_boxes or cube.
// Two poles and rings x segments points; each quad between rings is planar, two triangles.
std::pair<std::vector<glm::vec3>, std::vector<geometry::IndexTriple>> sphere_grid(std::size_t rings,
                                                                                  std::size_t segments)
{
    // Index 0 is the north pole, then come the rings from top to bottom, and the south pole is
    // last: 2 + rings * segments points in all.
    std::vector<glm::vec3> points{glm::vec3(0, 1, 0)};
    for (std::size_t r = 0; r < rings; ++r) {
        // Dividing by rings + 1 keeps every ring off the poles; a single ring lands at pi / 2, the
        // equator.
        const double polar = 3.14159265358979323846 * double(r + 1) / double(rings + 1);
        for (std::size_t s = 0; s < segments; ++s) {
            const double azimuth = 2.0 * 3.14159265358979323846 * double(s) / double(segments);
            points.emplace_back(float(std::sin(polar) * std::cos(azimuth)), float(std::cos(polar)),
                                float(std::sin(polar) * std::sin(azimuth)));
        }
    }
    points.emplace_back(0, -1, 0);
    const std::size_t south = points.size() - 1;
    // The 1 skips the north pole, and the remainder closes the seam: segment number "segments" is
    // segment 0 again.
    auto at = [segments](std::size_t r, std::size_t s) { return 1 + r * segments + s % segments; };
    std::vector<geometry::IndexTriple> faces;
    for (std::size_t s = 0; s < segments; ++s) {
        // The caps are fans around the poles. Their vertex orders differ so that both face
        // outward, as the bands between the rings do.
        faces.push_back({0, at(0, s + 1), at(0, s)});
        faces.push_back({south, at(rings - 1, s), at(rings - 1, s + 1)});
    }
    for (std::size_t r = 0; r + 1 < rings; ++r)
        for (std::size_t s = 0; s < segments; ++s) {
            faces.push_back({at(r, s), at(r, s + 1), at(r + 1, s)});
            faces.push_back({at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
        }
    return {points, faces};
}

void hull_making()
{
    // Sides of 141 and 245 give 19,883 and 60,027 points, with 39,762 and 120,050 triangles.
    for (std::size_t side : {141, 245}) {
        auto [points, faces] = sphere_grid(side, side);
        const std::size_t count = points.size();
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const geometry::ConvexHull hull(points, faces);
            // Taken while the hull still exists, so freeing it is not part of the time.
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("phx_narrow hull_make points=%zu faces=%zu ms=%.1f\n", count, faces.size(), ms[2]);
        std::fflush(stdout);
    }
}

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    // Rounded down to whole thousands to fit the chunks, with a floor of 1,000: 2500 becomes 2000,
    // and 10 or text that is not a number becomes 1000.
    const int box_pairs = argc > 2 ? std::max(1000, std::atoi(argv[2])) / 1000 * 1000 : 100000;
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    auto* root = new com::Folder("root");
    com::set_root(root);
    phx::boot(root);
    auto* world = root->push_back<com::Folder>(std::string("pairs"));
    if (wanted("primitives"))
        primitive_pairs(world);
    if (wanted("hulls"))
        hull_pairs(world);
    if (wanted("random_boxes"))
        random_box_pairs(world, box_pairs);
    // Removes the bodies of the pair workloads before the cube is built in a world of its own.
    root->erase(world);
    if (wanted("cube"))
        resting_cube(root);
    if (wanted("hull_make"))
        hull_making();
    // The module is shut down while its tree still exists and is the current root; then the tree
    // is emptied, unset and deleted.
    phx::shutdown(root);
    root->clear();
    com::set_root(nullptr);
    delete root;
    return 0;
}
