// Edge clipping against Voronoi regions and the distance-derivative tests that decide which way
// a feature moves.

#include <limits>

#include "coll/narrow/vclip_names.hpp"
#include "phx/coll/narrow/vclip.hpp"
#include "phx/coll/narrow/voronoi.hpp"

namespace phx::coll {

// Keeps the stretch of e on x's side of the planes, as an interval of lambda, and remembers which
// neighbour cut each end. start carries in an earlier result to narrow further. Neighbours that
// share no plane with x are skipped.
VClip::ClipResult VClip::clip_edge(HalfEdge* e, Feature* x, const std::vector<Feature*>& planes,
                                   const std::optional<ClipResult>& start) const
{
    ClipResult c = start ? *start : ClipResult{};
    c.edge = e;
    c.feature = x;
    const glm::vec3 ps = e->start()->position_ws();
    const glm::vec3 pe = e->end()->position_ws();
    for (Feature* n : planes) {
        std::optional<VoronoiPlane> plane = voronoi_plane(x, n);
        if (!plane)
            continue;
        float ds = plane->plane.signed_distance(ps);
        float de = plane->plane.signed_distance(pe);
        if (ds < 0.0f && de < 0.0f) {
            c.not_excluded = 0;
            c.neighbour_low = n;
            c.neighbour_high = n;
            break;
        }
        if (ds >= 0.0f && de >= 0.0f)
            continue;
        // The signs differ here, so the divisor is not zero. ds = -1 and de = 3 give 0.25, where e
        // enters; ds = 3 and de = -1 give 0.75, where it leaves.
        float lambda = ds / (ds - de);
        if (ds < 0.0f) { // entering the region
            if (lambda > c.lambda_low) {
                c.lambda_low = lambda;
                c.neighbour_low = n;
                if (c.lambda_low > c.lambda_high) {
                    c.not_excluded = 0;
                    break;
                }
            }
        } else if (lambda < c.lambda_high) { // leaving it
            c.lambda_high = lambda;
            c.neighbour_high = n;
            if (c.lambda_high < c.lambda_low) {
                c.not_excluded = 0;
                break;
            }
        }
    }
    c.point_low = ps + (pe - ps) * c.lambda_low;
    c.point_high = ps + (pe - ps) * c.lambda_high;
    return c;
}

VClip::ClipResult VClip::clip_edge_against(HalfEdge* e, Feature* x) const
{
    return clip_edge(e, x, neighbours(x), std::nullopt);
}

// Positive when the distance to y grows as p moves along e. For a vertex the value is not divided
// by the distance, so only its sign counts. There is no value when p is at the vertex or in the
// face's plane, or when y is an edge.
std::optional<float> VClip::distance_derivative(const glm::vec3& p, const HalfEdge* e, Feature* y)
{
    const glm::vec3 u = e->direction_ws();
    if (Vertex* v = as_vertex(y)) {
        const glm::vec3 pv = v->position_ws();
        if (p == pv)
            return std::nullopt;
        return glm::dot(u, p - pv);
    }
    if (Face* f = as_face(y)) {
        const geometry::Plane plane = unit_plane_ws(f);
        float s = glm::dot(u, plane.normal());
        float a = plane.signed_distance(p);
        if (a == 0.0f)
            return std::nullopt;
        return a > 0.0f ? s : -s;
    }
    return std::nullopt;
}

// A positive slope at the low end, or a negative one at the high end, means the distance still
// falls beyond the cut, so the neighbour there is returned. An edge's neighbours are measured
// directly; those of a vertex or face are edges, which distance_derivative does not handle, so the
// feature itself is measured.
std::optional<Feature*> VClip::post_clip_derivative_check(const ClipResult& c) const
{
    const bool edge = as_edge(c.feature) != nullptr;
    Feature* low = edge ? c.neighbour_low : c.feature;
    Feature* high = edge ? c.neighbour_high : c.feature;
    std::optional<float> dl = low != nullptr ? distance_derivative(c.point_low, c.edge, low) : std::nullopt;
    std::optional<float> dh = high != nullptr ? distance_derivative(c.point_high, c.edge, high) : std::nullopt;
    if (!dl && !dh)
        return std::nullopt;
    if (c.neighbour_low != nullptr && dl && *dl > 0.0f)
        return c.neighbour_low;
    if (c.neighbour_high != nullptr && dh && *dh < 0.0f)
        return c.neighbour_high;
    return std::nullopt;
}

// Vertices go first and only a strictly smaller distance replaces the best, so a corner wins over
// equally near edges.
Feature* VClip::closest_face_boundary(HalfEdge* e, Face* f) const
{
    float best = std::numeric_limits<float>::max();
    Feature* closest = nullptr;
    auto consider = [&](Feature* candidate) {
        float d = feature_distance(candidate, e).distance;
        if (d < best) {
            best = d;
            closest = candidate;
        }
    };
    for (Vertex* v : f->vertices())
        consider(v);
    for (HalfEdge* h : f->halfedges())
        consider(h);
    return closest;
}

geometry::ClosestPoints VClip::feature_distance(const Feature* x, const Feature* y) { return x->distance_to_ws(y); }

} // namespace phx::coll
