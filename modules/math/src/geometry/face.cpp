/*
 * Reads a face's boundary as half-edges, vertices or positions, and measures its distance to other
 * features. The list getters share collect, which keeps boundary order, and reach each element
 * through boundary_halfedge and its null check. World-space results depend on the owning mesh's
 * transform.
 */
#include "math/geometry/face.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "geometry/feature_distances.hpp"
#include "math/geometry/mesh.hpp"

namespace geometry {

HalfEdge* Face::boundary_halfedge(std::size_t i) const
{
    HalfEdge* halfedge = boundary_[i].get();
    ASSUMPTION(halfedge != nullptr);
    return halfedge;
}

Plane Face::plane_ws() const
{
    ASSUMPTION(mesh() != nullptr);
    return plane_.transformed(mesh()->transform());
}

namespace {

/// take(i) for each boundary position i, in order.
template <typename Take>
auto collect(std::size_t count, Take&& take)
{
    // The reference is stripped from take's result type because a vector cannot hold references;
    // the call inside decltype is not evaluated.
    std::vector<std::remove_cvref_t<decltype(take(std::size_t{0}))>> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(take(i));
    return result;
}

} // namespace

std::vector<HalfEdge*> Face::halfedges() const
{
    return collect(boundary_.size(), [&](std::size_t i) { return boundary_halfedge(i); });
}

std::vector<Vertex*> Face::vertices() const
{
    return collect(boundary_.size(), [&](std::size_t i) { return boundary_halfedge(i)->start(); });
}

std::vector<glm::vec3> Face::vertex_positions() const
{
    return collect(boundary_.size(), [&](std::size_t i) { return boundary_halfedge(i)->start()->position(); });
}

std::vector<glm::vec3> Face::vertex_positions_ws() const
{
    return collect(boundary_.size(), [&](std::size_t i) { return boundary_halfedge(i)->start()->position_ws(); });
}

ClosestPoints Face::distance_to_ws(const Feature* other) const
{
    ASSUMPTION(other != nullptr);
    // type() must agree with the real class, since the static casts are unchecked. The helpers for
    // mixed pairs put the face second, so swapped() brings this face's point back to the front.
    switch (other->type()) {
    case vertex_type:
        return detail::vertex_face_ws(static_cast<const Vertex&>(*other), *this).swapped();
    case halfedge_type:
        return detail::halfedge_face_ws(static_cast<const HalfEdge&>(*other), *this).swapped();
    case face_type:
        return detail::face_face_ws(*this, static_cast<const Face&>(*other));
    default:
        return ClosestPoints{};
    }
}

std::string Face::to_string() const
{
    // plane_ws makes a mesh necessary even for printing.
    std::string text = "Face(plane: " + plane_ws().to_string() + ", vertices: [";
    const char* separator = "";
    for (std::size_t i = 0; i < boundary_.size(); ++i) {
        const glm::vec3 p = boundary_halfedge(i)->start()->position_ws();
        text += fmt::format("{}({:.6f}, {:.6f}, {:.6f})", separator, p.x, p.y, p.z);
        separator = ", ";
    }
    return text + "])";
}

std::vector<Feature*> Face::halfedge_neighbours() const
{
    // The explicit return type makes collect build a vector of Feature pointers; a vector of
    // HalfEdge pointers would not convert to it.
    return collect(boundary_.size(), [&](std::size_t i) -> Feature* { return boundary_halfedge(i); });
}

} // namespace geometry
