/*
 * Decides whether two convex colliders overlap, or how far apart they are, by growing a simplex in
 * the difference A - B until it encloses the origin or gets no nearer to it. A collision query
 * restores a simplex, runs the search and lets EPA turn a final tetrahedron into a contact. A
 * distance query starts empty and blends the support points of both colliders with the barycentric
 * weights left at the end. Both loops work on the Simplex passed in, so its size and weights
 * afterwards are the result.
 */
#include "phx/coll/narrow/gjk.hpp"

#include <cmath>
#include <limits>

#include "com/frame.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"

namespace phx::coll {

namespace {

constexpr float duplicate_distance = 1e-5f;
constexpr float min_direction2 = 1.4210855e-14f; // 2^-46

bool repeats_a_vertex(const Simplex& s, const glm::vec3& w)
{
    for (std::size_t i = 0; i < s.size; ++i) {
        const glm::vec3 d = s.vertices[i].w - w;
        if (glm::dot(d, d) < duplicate_distance * duplicate_distance)
            return true;
    }
    return false;
}

SimplexVertex vertex_of(const SupportPoint& sa, const SupportPoint& sb)
{
    SimplexVertex v;
    v.point_a = sa.point;
    v.point_b = sb.point;
    v.w = sa.point - sb.point;
    v.id_a = sa.index;
    v.id_b = sb.index;
    return v;
}

} // namespace

bool GJK::step(Simplex& s, SupportPoint& sa, SupportPoint& sb)
{
    // A max_iterations of 0 means no limit.
    if (s.max_iterations != 0 && s.iterations == s.max_iterations)
        return false;
    // Four vertices before the first iteration can only come from restore, since a search that
    // reaches four ends at once. In that case sa and sb go unused this round.
    if (s.size != 4 || s.iterations != 0) {
        glm::vec3 w = sa.point - sb.point;
        // Nothing of A - B reaches past the origin along the search direction: separated.
        if (glm::dot(w, sa.direction) < 0.0f)
            return false;
        if (repeats_a_vertex(s, w))
            return false;
        s.push_back(vertex_of(sa, sb));
    } else {
        // A cached tetrahedron: search on from its three newer vertices.
        s.keep({2, 1, 0});
    }
    glm::vec3 d(0.0f);
    s.reduce_towards_origin(d);
    // Tested before the direction, because d stays zero when the tetrahedron encloses the origin.
    // The local points stored here are what restore needs to place the simplex again.
    if (s.size == 4) {
        s.to_local();
        return false;
    }
    // No usable direction is left. The run ends with fewer than four vertices, which epa answers
    // with false.
    if (glm::dot(d, d) < min_direction2)
        return false;
    sa.direction = d;
    sb.direction = -d;
    ++s.iterations;
    return true;
}

void GJK::run(Simplex& s)
{
    // The placements stay put during a query: read them once.
    const detail::SupportMap support_a(s.collider_a);
    const detail::SupportMap support_b(s.collider_b);
    SupportPoint sa{-1, support_a(glm::vec3(1.0f, 0.0f, 0.0f)), glm::vec3(1.0f, 0.0f, 0.0f)};
    SupportPoint sb{-1, support_b(glm::vec3(-1.0f, 0.0f, 0.0f)), glm::vec3(-1.0f, 0.0f, 0.0f)};
    while (step(s, sa, sb)) {
        sa.point = support_a(sa.direction);
        sb.point = support_b(sb.direction);
    }
}

void GJK::run_distance(Simplex& s)
{
    s.clear();
    s.closest_distance2 = std::numeric_limits<float>::max();
    const detail::SupportMap support_a(s.collider_a);
    const detail::SupportMap support_b(s.collider_b);
    glm::vec3 d(1.0f, 0.0f, 0.0f);
    for (s.iterations = 0; s.max_iterations == 0 || s.iterations < s.max_iterations; ++s.iterations) {
        const SupportPoint sa{-1, support_a(d), d};
        const SupportPoint sb{-1, support_b(-d), -d};
        glm::vec3 w = sa.point - sb.point;
        if (s.size > 0) {
            // Nothing farther along -v than the current point: v is the distance.
            glm::vec3 v = s.nearest_point();
            // w is the point of A - B with the smallest dot(v, x), so the difference bounds the
            // possible gain. For v = (2, 0, 0), w = (2, 1, 0) gives 4 - 4 = 0 and stops; w = (1,
            // 0, 0) gives 4 - 2 = 2 and goes on.
            float v2 = glm::dot(v, v);
            if (v2 - glm::dot(v, w) <= 1e-6f * v2)
                return;
        }
        if (repeats_a_vertex(s, w))
            return;
        // Kept so that a reduction without gain can be undone, vertices and weights together.
        Simplex before = s;
        s.push_back(vertex_of(sa, sb));
        s.reduce_to_nearest();
        if (s.size == 4)
            return; // the origin is enclosed: overlapping
        if (!s.closer_to_origin()) {
            s = before;
            return;
        }
        glm::vec3 v = s.nearest_point();
        if (glm::dot(v, v) < min_direction2)
            return;
        d = -v;
    }
}

std::pair<glm::vec3, glm::vec3> GJK::closest_points(const Simplex& s)
{
    glm::vec3 on_a(0.0f);
    glm::vec3 on_b(0.0f);
    for (std::size_t i = 0; i < s.size; ++i) {
        on_a += s.barycentric[i] * s.vertices[i].point_a;
        on_b += s.barycentric[i] * s.vertices[i].point_b;
    }
    return {on_a, on_b};
}

bool GJK::collision_query_cached(Collider* a, Collider* b, CollisionInfo& info, std::optional<Simplex>& to_cache,
                                 std::optional<Simplex> cached)
{
    Simplex s(a, b, step_limit);
    s.restore(cached);
    run(s);
    bool hit = s.epa(info);
    // epa succeeds only with four vertices, and step leaves four only after to_local, so a cached
    // simplex has its local points filled in.
    if (hit)
        to_cache = s;
    else
        to_cache.reset();
    return hit;
}

bool GJK::distance_query_cached(Collider* a, Collider* b, geometry::ClosestPoints& out, std::optional<Simplex>)
{
    // The cached simplex is not read, and the answer is true for separated and overlapping pairs
    // alike.
    Simplex s(a, b, step_limit);
    run_distance(s);
    auto [on_a, on_b] = closest_points(s);
    float distance = s.size == 4 ? 0.0f : glm::distance(on_a, on_b);
    out = geometry::ClosestPoints{distance, on_a, on_b};
    return true;
}

} // namespace phx::coll
