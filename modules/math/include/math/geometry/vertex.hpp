#pragma once
// A corner of a half-edge mesh: local position and the half-edges that leave it.

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "math/geometry/feature.hpp"

namespace geometry {

class HalfEdge;
class Face;

class Vertex final : public Feature {
public:
    explicit Vertex(const glm::vec3& position) : Feature(vertex_type), position_(position) {}
    Vertex(const Vertex&) = default;

    const glm::vec3& position() const { return position_; }
    /// Through the owning mesh's transform and position cache; the vertex must be in a mesh.
    glm::vec3 position_ws() const;

    /// Appends a half-edge that starts here; the order of appending is kept.
    void add_outgoing(const std::shared_ptr<HalfEdge>& halfedge) { outgoing_.emplace_back(halfedge); }
    void clear_outgoing() { outgoing_.clear(); }
    std::size_t outgoing_count() const { return outgoing_.size(); }

    /// For each outgoing half-edge its face, then its twin's face; on a closed mesh every face at
    /// the vertex appears twice.
    std::vector<Face*> incident_faces() const;

    ClosestPoints distance_to_ws(const Feature* other) const override;
    /// "Vertex(position: (x, y, z))", world position.
    std::string to_string() const override;
    /// The outgoing half-edges, in order.
    std::vector<Feature*> halfedge_neighbours() const override;

private:
    friend class Mesh;

    glm::vec3 position_;
    std::vector<detail::FeatureLink<HalfEdge>> outgoing_;
};

} // namespace geometry
