#include "math/geometry/face.hpp"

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

std::vector<HalfEdge*> Face::halfedges() const
{
    std::vector<HalfEdge*> result;
    result.reserve(boundary_.size());
    for (std::size_t i = 0; i < boundary_.size(); ++i)
        result.push_back(boundary_halfedge(i));
    return result;
}

std::vector<Vertex*> Face::vertices() const
{
    std::vector<Vertex*> result;
    result.reserve(boundary_.size());
    for (std::size_t i = 0; i < boundary_.size(); ++i)
        result.push_back(boundary_halfedge(i)->start());
    return result;
}

std::vector<glm::vec3> Face::vertex_positions() const
{
    std::vector<glm::vec3> result;
    result.reserve(boundary_.size());
    for (std::size_t i = 0; i < boundary_.size(); ++i)
        result.push_back(boundary_halfedge(i)->start()->position());
    return result;
}

std::vector<glm::vec3> Face::vertex_positions_ws() const
{
    std::vector<glm::vec3> result;
    result.reserve(boundary_.size());
    for (std::size_t i = 0; i < boundary_.size(); ++i)
        result.push_back(boundary_halfedge(i)->start()->position_ws());
    return result;
}

ClosestPoints Face::distance_to_ws(const Feature* other) const
{
    ASSUMPTION(other != nullptr);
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
    std::vector<Feature*> result;
    result.reserve(boundary_.size());
    for (std::size_t i = 0; i < boundary_.size(); ++i)
        result.push_back(boundary_halfedge(i));
    return result;
}

}  // namespace geometry
