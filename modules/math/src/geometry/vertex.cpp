/*
 * Answers questions about a mesh vertex by following its links: the position comes from the owning
 * mesh through the vertex index, and the neighbourhood from the outgoing half-edges. Distance
 * queries are passed on to a helper chosen by the type of the other feature. The vertex must
 * belong to a mesh before its position is asked for, and its half-edge links must be resolvable
 * before the neighbourhood is walked.
 */
#include "math/geometry/vertex.hpp"

#include <fmt/format.h>

#include "geometry/feature_distances.hpp"
#include "math/geometry/mesh.hpp"
#include "utils/assumptions.hpp"

namespace geometry {

glm::vec3 Vertex::position_ws() const
{
    ASSUMPTION(mesh() != nullptr);
    return mesh()->vertex_position_ws(index());
}

std::vector<Face*> Vertex::incident_faces() const
{
    std::vector<Face*> faces;
    faces.reserve(outgoing_.size() * 2);
    for (const detail::FeatureLink<HalfEdge>& link : outgoing_) {
        HalfEdge* halfedge = link.get();
        ASSUMPTION(halfedge != nullptr);
        faces.push_back(halfedge->face());
        // Each half-edge adds the faces on both of its sides, and repeats are not removed: a face
        // reached through two outgoing edges is listed twice. The twin must exist.
        faces.push_back(halfedge->twin()->face());
    }
    return faces;
}

ClosestPoints Vertex::distance_to_ws(const Feature* other) const
{
    ASSUMPTION(other != nullptr);
    // The casts are unchecked, so type() must agree with the dynamic class. Any other type yields
    // a default ClosestPoints.
    switch (other->type()) {
    case vertex_type:
        return detail::vertex_vertex_ws(*this, static_cast<const Vertex&>(*other));
    case halfedge_type:
        return detail::vertex_halfedge_ws(*this, static_cast<const HalfEdge&>(*other));
    case face_type:
        return detail::vertex_face_ws(*this, static_cast<const Face&>(*other));
    default:
        return ClosestPoints{};
    }
}

std::string Vertex::to_string() const
{
    const glm::vec3 p = position_ws();
    return fmt::format("Vertex(position: ({:.6f}, {:.6f}, {:.6f}))", p.x, p.y, p.z);
}

std::vector<Feature*> Vertex::halfedge_neighbours() const
{
    std::vector<Feature*> neighbours;
    neighbours.reserve(outgoing_.size());
    for (const detail::FeatureLink<HalfEdge>& link : outgoing_) {
        HalfEdge* halfedge = link.get();
        ASSUMPTION(halfedge != nullptr);
        neighbours.push_back(halfedge);
    }
    return neighbours;
}

} // namespace geometry
