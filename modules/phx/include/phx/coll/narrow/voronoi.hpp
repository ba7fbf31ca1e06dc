#pragma once
// The Voronoi regions of half-edge mesh features, as closest-feature tracking walks them: the
// plane between a half-edge and a neighbouring vertex or face, the neighbour lists, and the
// point-in-region tests. A feature's region lies on the non-negative side of each of its planes.

#include <optional>
#include <vector>

#include "math/geometry/face.hpp"
#include "math/geometry/feature.hpp"
#include "math/geometry/halfedge.hpp"
#include "math/geometry/plane.hpp"
#include "math/geometry/vertex.hpp"

namespace phx::coll {

struct VoronoiPlane {
    geometry::Plane plane;
    /// The vertex or the face the plane was built from.
    geometry::Feature* feature = nullptr;
    /// The half-edge.
    geometry::HalfEdge* edge = nullptr;
};

/// Through v, facing away from the edge's other end.
VoronoiPlane vertex_edge_plane(geometry::Vertex* v, geometry::HalfEdge* e);
/// Through e's start, perpendicular to the face and to the edge, facing into the face.
VoronoiPlane face_edge_plane(geometry::Face* f, geometry::HalfEdge* e);
/// The plane between p and its neighbour q with p's region on its non-negative side; none
/// unless exactly one of the two is a half-edge and the other a vertex or a face.
std::optional<VoronoiPlane> voronoi_plane(geometry::Feature* p, geometry::Feature* q);

/// Vertex neighbours, then half-edge neighbours, then face neighbours (faceless edges have none).
std::vector<geometry::Feature*> neighbours(const geometry::Feature* feature);

struct VoronoiTest {
    bool inside = false;
    /// The first plane the point lies strictly behind, and the neighbour beyond it.
    std::optional<VoronoiPlane> violated;
    geometry::Feature* neighbour = nullptr;
};

/// The first violated plane in neighbour order; a neighbour without a plane is reported on
/// standard error and ends the test with neither answer.
VoronoiTest voronoi_test(geometry::Feature* feature, const glm::vec3& p);

struct ViolatedPlane {
    VoronoiPlane plane;
    geometry::Feature* neighbour = nullptr;
};

/// The plane the point lies farthest behind (the first on ties); none when it violates none.
std::optional<ViolatedPlane> most_violated_plane(geometry::Feature* feature, const glm::vec3& p);

namespace detail {

inline geometry::Vertex* as_vertex(geometry::Feature* f)
{
    return f != nullptr && f->type() == geometry::Feature::vertex_type ? static_cast<geometry::Vertex*>(f) : nullptr;
}
inline geometry::HalfEdge* as_edge(geometry::Feature* f)
{
    return f != nullptr && f->type() == geometry::Feature::halfedge_type ? static_cast<geometry::HalfEdge*>(f)
                                                                         : nullptr;
}
inline geometry::Face* as_face(geometry::Feature* f)
{
    return f != nullptr && f->type() == geometry::Feature::face_type ? static_cast<geometry::Face*>(f) : nullptr;
}

/// The faces on both sides of an edge that has them.
std::vector<geometry::Face*> edge_faces(const geometry::HalfEdge* e);

/// A face's world plane with a unit normal.
geometry::Plane unit_plane_ws(const geometry::Face* f);

} // namespace detail

} // namespace phx::coll
