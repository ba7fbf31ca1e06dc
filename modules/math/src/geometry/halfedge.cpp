/*
 * Derives directions, distances, text and neighbours of a half-edge from its start, end, twin and
 * face links. The links are fetched with get() and must be non-null before they are followed.
 */
#include "math/geometry/halfedge.hpp"

#include <fmt/format.h>

#include "geometry/feature_distances.hpp"
#include "math/geometry/mesh.hpp"

namespace geometry {

// Runs from start to end in local space and is not normalised, so its length is the edge length.
glm::vec3 HalfEdge::direction() const
{
    const Vertex* from = start_.get();
    const Vertex* to = end_.get();
    ASSUMPTION(from != nullptr && to != nullptr);
    return to->position() - from->position();
}

glm::vec3 HalfEdge::direction_ws() const
{
    const Vertex* from = start_.get();
    const Vertex* to = end_.get();
    ASSUMPTION(from != nullptr && to != nullptr);
    return to->position_ws() - from->position_ws();
}

ClosestPoints HalfEdge::distance_to_ws(const Feature* other) const
{
    ASSUMPTION(other != nullptr);
    // Both ends are checked up front because the distance helpers dereference them directly.
    ASSUMPTION(start_.get() != nullptr && end_.get() != nullptr);
    switch (other->type()) {
    case vertex_type:
        // This helper takes the vertex first, so the points are exchanged to put this edge's point
        // first; the other two cases already have that order.
        return detail::vertex_halfedge_ws(static_cast<const Vertex&>(*other), *this).swapped();
    case halfedge_type:
        return detail::halfedge_halfedge_ws(*this, static_cast<const HalfEdge&>(*other));
    case face_type:
        return detail::halfedge_face_ws(*this, static_cast<const Face&>(*other));
    default:
        return ClosestPoints{};
    }
}

std::string HalfEdge::to_string() const
{
    const Vertex* from = start_.get();
    const Vertex* to = end_.get();
    ASSUMPTION(from != nullptr && to != nullptr);
    const glm::vec3 a = from->position_ws();
    const glm::vec3 b = to->position_ws();
    return fmt::format("HalfEdge(vertices: [({:.6f}, {:.6f}, {:.6f}), ({:.6f}, {:.6f}, {:.6f})])", a.x, a.y, a.z, b.x,
                       b.y, b.z);
}

std::vector<Feature*> HalfEdge::vertex_neighbours() const
{
    Vertex* from = start_.get();
    Vertex* to = end_.get();
    ASSUMPTION(from != nullptr && to != nullptr);
    // The braces make the two pointers the elements of the list, start before end.
    return {from, to};
}

// Lists this edge's own face, then the one across it, reached through the twin. An edge without a
// twin, or with a face missing on either side, breaks the precondition.
std::vector<Feature*> HalfEdge::face_neighbours() const
{
    Face* own = face_.get();
    HalfEdge* opposite = twin_.get();
    ASSUMPTION(own != nullptr && opposite != nullptr);
    Face* other = opposite->face_.get();
    ASSUMPTION(other != nullptr);
    return {own, other};
}

} // namespace geometry
