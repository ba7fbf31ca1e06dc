#pragma once
// A face of a half-edge mesh: its local plane and the half-edges of its boundary, in order.

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "math/geometry/feature.hpp"
#include "math/geometry/plane.hpp"

namespace geometry {

class HalfEdge;
class Vertex;

namespace detail {
class FaceCornersWs;
}

class Face final : public Feature {
public:
    Face(const glm::vec3& normal, float d) : Feature(face_type), plane_(normal, d) {}
    Face(const Face&) = default;

    const Plane& plane() const { return plane_; }
    /// The local plane moved by the mesh's transform.
    Plane plane_ws() const;

    /// Appends the next half-edge of the boundary.
    void add_boundary(const std::shared_ptr<HalfEdge>& halfedge) { boundary_.emplace_back(halfedge); }
    void clear_boundary() { boundary_.clear(); }
    std::size_t boundary_size() const { return boundary_.size(); }

    std::vector<HalfEdge*> halfedges() const;
    /// The start vertex of each boundary half-edge.
    std::vector<Vertex*> vertices() const;
    std::vector<glm::vec3> vertex_positions() const;
    /// The polygon that the distances use.
    std::vector<glm::vec3> vertex_positions_ws() const;

    ClosestPoints distance_to_ws(const Feature* other) const override;
    /// "Face(plane: <world plane>, vertices: [(x, y, z), ...])".
    std::string to_string() const override;
    /// The boundary half-edges, in order.
    std::vector<Feature*> halfedge_neighbours() const override;

private:
    friend class Mesh;
    friend class detail::FaceCornersWs;

    /// The boundary half-edge at position i; it must be alive.
    HalfEdge* boundary_halfedge(std::size_t i) const;

    Plane plane_;
    std::vector<detail::FeatureLink<HalfEdge>> boundary_;
};

} // namespace geometry
