/*
 * Builds the world-space planes that separate the Voronoi regions of neighbouring mesh features
 * and tests points against them. Both tests list a feature's neighbours, ask voronoi_plane for the
 * plane towards each, and read its sign: the positive side belongs to the feature asked about. One
 * stops at the first plane the point is behind, the other searches for the one it is farthest
 * behind. The neighbour across that plane is where the walk goes next.
 */
#include "phx/coll/narrow/voronoi.hpp"

#include <cstdio>
#include <limits>

#include <fmt/core.h>

#include "phx/coll/narrow/simplex.hpp"

namespace phx::coll {

using namespace detail;
using geometry::Feature;
using geometry::Plane;

namespace {

void report_missing_plane() { fmt::print(stderr, "[phx] Feature does not have a valid edge neighbour\n"); }

glm::vec3 unit(const glm::vec3& v) { return normalise_or(v, glm::vec3(0.0f)); }

} // namespace

namespace detail {

// Holds none, one or two faces, e's own before its twin's, so open borders need no special case in
// callers.
std::vector<geometry::Face*> edge_faces(const geometry::HalfEdge* e)
{
    std::vector<geometry::Face*> faces;
    if (e->has_face())
        faces.push_back(e->face());
    if (e->has_twin() && e->twin()->has_face())
        faces.push_back(e->twin()->face());
    return faces;
}

// Scales normal and d together, so the plane stays put and signed distances become lengths: normal
// (0, 0, 2) with d = 6 becomes (0, 0, 1) with 3. A zero normal is returned unscaled to avoid the
// division.
geometry::Plane unit_plane_ws(const geometry::Face* f)
{
    Plane p = f->plane_ws();
    float length = glm::length(p.normal());
    if (!(length > 0.0f))
        return p;
    return Plane(p.normal() / length, p.d() / length);
}

} // namespace detail

// The normal points from the other end towards v. With v at the origin and the other end at (1, 0,
// 0) it is (-1, 0, 0), so (-2, 0, 0) is on v's side.
VoronoiPlane vertex_edge_plane(geometry::Vertex* v, geometry::HalfEdge* e)
{
    geometry::Vertex* other = e->start() == v ? e->end() : e->start();
    const glm::vec3 pv = v->position_ws();
    glm::vec3 n = unit(unit(pv - other->position_ws()));
    return VoronoiPlane{Plane::from_normal_point(n, pv), v, e};
}

// The sign follows e's direction: normal +z and an edge along +x give +y, the inner side of a
// counter-clockwise face. The twin would flip it.
VoronoiPlane face_edge_plane(geometry::Face* f, geometry::HalfEdge* e)
{
    const glm::vec3 start = e->start()->position_ws();
    glm::vec3 t = unit(e->end()->position_ws() - start);
    glm::vec3 m = unit(f->plane_ws().normal());
    glm::vec3 n = unit(glm::cross(m, t));
    return VoronoiPlane{Plane::from_normal_point(n, start), f, e};
}

// A plane exists only between an edge and a vertex or face. The helpers point it towards the
// vertex or face, so it is negated when p is the edge, keeping p's side positive.
std::optional<VoronoiPlane> voronoi_plane(Feature* p, Feature* q)
{
    geometry::HalfEdge* ep = as_edge(p);
    geometry::HalfEdge* eq = as_edge(q);
    if ((ep != nullptr) == (eq != nullptr))
        return std::nullopt;
    geometry::HalfEdge* e = ep != nullptr ? ep : eq;
    Feature* other = ep != nullptr ? q : p;
    const bool negate = ep != nullptr;
    geometry::Face* face = as_face(other);
    // The edge on the face's own side.
    if (negate && face != nullptr && e->has_twin() && e->twin()->has_face() && e->twin()->face() == face)
        e = e->twin();
    std::optional<VoronoiPlane> record;
    if (face != nullptr)
        record = face_edge_plane(face, e);
    else if (geometry::Vertex* v = as_vertex(other))
        record = vertex_edge_plane(v, e);
    else
        return std::nullopt;
    if (negate)
        record->plane = -record->plane;
    return record;
}

// The order matters to voronoi_test, which returns the first violated neighbour.
std::vector<Feature*> neighbours(const Feature* feature)
{
    std::vector<Feature*> vertices = feature->vertex_neighbours();
    std::vector<Feature*> edges = feature->halfedge_neighbours();
    std::vector<Feature*> faces;
    if (feature->type() == Feature::halfedge_type) {
        for (geometry::Face* f : edge_faces(static_cast<const geometry::HalfEdge*>(feature)))
            faces.push_back(f);
    } else {
        faces = feature->face_neighbours();
    }
    std::vector<Feature*> all;
    all.reserve(vertices.size() + edges.size() + faces.size());
    all.insert(all.end(), vertices.begin(), vertices.end());
    all.insert(all.end(), edges.begin(), edges.end());
    all.insert(all.end(), faces.begin(), faces.end());
    return all;
}

VoronoiTest voronoi_test(Feature* feature, const glm::vec3& p)
{
    for (Feature* n : neighbours(feature)) {
        std::optional<VoronoiPlane> plane = voronoi_plane(feature, n);
        if (!plane) {
            report_missing_plane();
            return VoronoiTest{};
        }
        if (plane->plane.is_on_positive_side(p))
            continue;
        return VoronoiTest{false, plane, n};
    }
    return VoronoiTest{true, std::nullopt, nullptr};
}

// Distances of 0.5, -0.2 and -0.9 pick the last. A point on a plane does not violate it, and no
// violation gives no value.
std::optional<ViolatedPlane> most_violated_plane(Feature* feature, const glm::vec3& p)
{
    float best = std::numeric_limits<float>::max();
    std::optional<ViolatedPlane> result;
    for (Feature* n : neighbours(feature)) {
        std::optional<VoronoiPlane> plane = voronoi_plane(feature, n);
        if (!plane) {
            report_missing_plane();
            continue;
        }
        float d = plane->plane.signed_distance(p);
        if (d < 0.0f && d < best) {
            best = d;
            result = ViolatedPlane{*plane, n};
        }
    }
    return result;
}

} // namespace phx::coll
