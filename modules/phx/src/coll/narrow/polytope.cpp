/*
 * Finds the depth and normal of an overlap by growing a polytope inside A - B, starting from the
 * tetrahedron GJK ended with. Simplex::epa drives it: start builds four faces, expand is repeated
 * until it returns false, and collision_info turns the face closest to the origin into a contact.
 * Each expansion takes the support point along the closest face's normal, removes the faces that
 * see it and joins it to the rim of the hole. points and supports run in parallel, as do faces and
 * normals, so each pair must change together.
 */
#include "phx/coll/narrow/polytope.hpp"

#include <cmath>
#include <limits>

#include "com/frame.hpp"
#include "math/finite.hpp"
#include "math/geometry/queries.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/collision_info.hpp"
#include "phx/coll/narrow/simplex.hpp"

namespace phx::coll {

namespace {

constexpr float progress_tolerance = 1e-5f;

using geometry::finite;

// An undirected edge, stored with the smaller index first; count is the number of visible faces
// that have it.
struct Edge {
    std::size_t from;
    std::size_t to;
    int count;
};

template <std::size_t N>
void count_edge(detail::FixedList<Edge, N>& edges, std::size_t e0, std::size_t e1)
{
    // Sorting the indices makes both directions one key: (5, 2) and (2, 5) both become 2-5, so
    // neighbours with opposite winding still meet in one entry.
    const Edge key{std::min(e0, e1), std::max(e0, e1), 1};
    for (Edge& e : edges) {
        if (e.from == key.from && e.to == key.to) {
            ++e.count;
            return;
        }
    }
    edges.push_back(key);
}

// Closer than the progress tolerance; the root is taken only for the few points near enough.
bool near_point(const glm::vec3& p, const glm::vec3& w)
{
    const glm::vec3 d = p - w;
    const float d2 = glm::dot(d, d);
    // The bound is twice the tolerance, squared, so rounding near the limit is left to the exact
    // test below. The negated form also turns a NaN away.
    if (!(d2 < 4.0f * progress_tolerance * progress_tolerance))
        return false;
    return std::sqrt(d2) < progress_tolerance;
}

// The support point w adds something: finite, not one of the points already held, and off the
// closest face's plane by more than the tolerance.
bool brings_progress(const Polytope& polytope, const glm::vec3& w)
{
    if (!finite(w))
        return false;
    for (const glm::vec3& p : polytope.points)
        if (near_point(p, w))
            return false;
    // A support point on the closest face's plane means A - B reaches no farther that way: the
    // face lies on the boundary and the search has converged.
    return !(std::abs(glm::dot(w, polytope.normal) - polytope.distance) < progress_tolerance);
}

using Edges = detail::FixedList<Edge, 3 * Polytope::max_faces>;

// Marks the faces that see w, which go, and counts the edges of those faces; returns how many
// faces stay.
std::size_t mark_visible_faces(const Polytope& polytope, const glm::vec3& w, bool* visible, Edges& edges)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < polytope.faces.size(); ++i) {
        const auto& [n, d] = polytope.normals[i];
        // A face without a normal cannot be judged, so it counts as not visible and stays.
        const bool degenerate = n == glm::vec3(0.0f);
        visible[i] = !degenerate && glm::dot(n, w) - d > progress_tolerance;
        if (!visible[i]) {
            ++kept;
            continue;
        }
        const Polytope::Face& f = polytope.faces[i];
        for (int j = 0; j < 3; ++j)
            count_edge(edges, f[j], f[(j + 1) % 3]);
    }
    return kept;
}

// The horizon: the edges of the visible faces that only one of them has.
std::size_t horizon_size(const Edges& edges)
{
    // If the faces (0, 1, 2) and (0, 3, 1) of a tetrahedron are visible, edge 0-1 counts twice and
    // the other four once. The horizon is 4, and with the 2 kept faces the new polytope has 6.
    std::size_t horizon = 0;
    for (const Edge& e : edges)
        horizon += e.count == 1;
    return horizon;
}

} // namespace

Polytope::FacePlane Polytope::plane_of(const Face& f) const
{
    const glm::vec3& p0 = points[f[0]];
    glm::vec3 n = glm::cross(points[f[1]] - p0, points[f[2]] - p0);
    float length = glm::length(n);
    // Collapsed and non-finite faces get a zero normal, which the other methods read as
    // degenerate. The negated comparison catches NaN too.
    if (!(length > 1e-12f) || !std::isfinite(length))
        return {glm::vec3(0.0f), 0.0f};
    n /= length;
    // The normal is turned away from the interior point, so the winding of a face does not matter
    // to its plane.
    n = detail::negated_if(n, glm::dot(n, p0 - interior_) < 0.0f);
    return {n, glm::dot(n, p0)};
}

void Polytope::start(const Simplex& simplex)
{
    points.clear();
    supports.clear();
    faces.clear();
    normals.clear();
    interior_ = glm::vec3(0.0f);
    for (std::size_t i = 0; i < 4; ++i) {
        const SimplexVertex& v = simplex.vertices[i];
        points.push_back(v.w);
        supports.push_back({v.point_a, v.point_b});
        // The mean of the four corners lies inside the tetrahedron. It is set only here and stays
        // inside, because the polytope only grows.
        interior_ += 0.25f * v.w;
    }
    for (const Face& f : {Face{0, 1, 2}, Face{0, 3, 1}, Face{0, 2, 3}, Face{1, 3, 2}}) {
        faces.push_back(f);
        normals.push_back(plane_of(f));
    }
    pick_closest();
}

void Polytope::pick_closest()
{
    float best = forget_closest();
    for (std::size_t i = 0; i < faces.size(); ++i)
        consider(i, best);
    take_closest();
}

// Resets the choice and returns the starting bound. Splitting the choice into forget, consider and
// take lets expand pick the closest face while it rebuilds the list.
float Polytope::forget_closest()
{
    has_closest_ = false;
    closest_face = 0;
    return std::numeric_limits<float>::max();
}

void Polytope::consider(std::size_t face, float& best)
{
    const auto& [n, d] = normals[face];
    if (n == glm::vec3(0.0f))
        return; // degenerate: never the closest
    if (d < best) {
        best = d;
        closest_face = face;
        has_closest_ = true;
    }
}

void Polytope::take_closest()
{
    // Without a usable face, normal and distance keep their old values, so has_closest_ must be
    // checked before they are read.
    if (has_closest_) {
        normal = normals[closest_face].normal;
        distance = normals[closest_face].distance;
    }
}

void Polytope::face_normals()
{
    normals.clear();
    for (const Face& f : faces)
        normals.push_back(plane_of(f));
    pick_closest();
}

// Returns false when no further step is possible or useful. The faces and the closest face are
// then unchanged, so collision_info can still use them.
bool Polytope::expand()
{
    if (steps >= max_steps || !has_closest_)
        return false;
    const glm::vec3 a = support_a_(normal);
    const glm::vec3 b = support_b_(-normal);
    const glm::vec3 w = a - b;
    if (!brings_progress(*this, w) || points.size() == points.capacity())
        return false;

    bool visible[max_faces];
    Edges edges;
    const std::size_t kept = mark_visible_faces(*this, w, visible, edges);
    const std::size_t horizon = horizon_size(edges);
    const std::size_t index = points.size();
    points.push_back(w);
    supports.push_back({a, b});
    // The new faces would not fit the fixed list, or there is no rim to join. The point just added
    // is then used by no face.
    if (horizon == 0 || kept + horizon > max_faces)
        return false;

    // The kept faces close up in place, in their order, and the new ones follow; the closest
    // face is picked on the way, the first of equal ones as over the whole list.
    float best = forget_closest();
    remove_visible(visible, best);
    for (const Edge& e : edges)
        if (e.count == 1)
            add_face({e.from, e.to, index}, best);
    take_closest();
    ++steps;
    return true;
}

inline void Polytope::remove_visible(const bool* visible, float& best)
{
    // next never passes i, so no face is overwritten before it is read. If only face 1 of four is
    // visible, face 2 moves to 1 and face 3 to 2, and consider gets these new indices.
    std::size_t next = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (visible[i])
            continue;
        if (next != i) {
            faces[next] = faces[i];
            normals[next] = normals[i];
        }
        consider(next++, best);
    }
    faces.resize(next);
    normals.resize(next);
}

inline void Polytope::add_face(const Face& f, float& best)
{
    faces.push_back(f);
    normals.push_back(plane_of(f));
    consider(faces.size() - 1, best);
}

bool Polytope::collision_info(CollisionInfo& out) const
{
    if (!has_closest_)
        return false;
    const Face& f = faces[closest_face];
    // The origin's projection onto the closest face. Its barycentric weights there carry over to
    // the support points, which gives matching points on A and B.
    glm::vec3 projection = normal * distance;
    glm::vec3 lambda = geometry::barycentric(points[f[0]], points[f[1]], points[f[2]], projection);
    glm::vec3 on_a(0.0f);
    glm::vec3 on_b(0.0f);
    for (int k = 0; k < 3; ++k) {
        on_a += lambda[k] * supports[f[k]].on_a;
        on_b += lambda[k] * supports[f[k]].on_b;
    }
    glm::vec3 local_a = collider_a->frame()->transform_position_in(on_a);
    glm::vec3 local_b = collider_b->frame()->transform_position_in(on_b);
    // Depth is negative for an overlap: a closest face 0.25 from the origin gives -0.25.
    float depth = -distance;
    // Checked before out is touched, so a failed query leaves the caller's data as it was.
    if (!finite(on_a) || !finite(on_b) || !finite(local_a) || !finite(local_b) || !finite(normal) ||
        !std::isfinite(depth))
        return false;
    // Reset in place: the contact list keeps its storage from one query to the next.
    out.collider_a = collider_a;
    out.collider_b = collider_b;
    out.contacts.clear();
    out.features = {nullptr, nullptr};
    out.add_contact(on_a, on_b, local_a, local_b, normal, depth);
    return true;
}

bool Simplex::epa(CollisionInfo& info) const
{
    // Only a tetrahedron has the volume to start from. The loop below ends because each successful
    // expand counts a step towards max_steps.
    if (size != 4)
        return false;
    Polytope polytope(collider_a, collider_b, 20);
    polytope.start(*this);
    while (polytope.expand()) {}
    return polytope.collision_info(info);
}

} // namespace phx::coll
