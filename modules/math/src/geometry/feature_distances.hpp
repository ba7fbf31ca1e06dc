#pragma once
// World-space distances between pairs of feature kinds, first point on the first argument. Each
// feature's distance_to_ws picks its row and exchanges the points where the pair is reversed.

#include <array>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "math/geometry/face.hpp"
#include "math/geometry/halfedge.hpp"
#include "math/geometry/queries.hpp"
#include "math/geometry/vertex.hpp"

namespace geometry::detail {

/// The tolerance passed to the queries by every feature distance.
inline constexpr float feature_eps = 1e-5f;

/// World positions of a face's corners without a heap allocation for small faces.
class FaceCornersWs {
public:
    explicit FaceCornersWs(const Face& face);
    FaceCornersWs(const FaceCornersWs&) = delete;
    FaceCornersWs& operator=(const FaceCornersWs&) = delete;
    std::span<const glm::vec3> corners() const { return std::span<const glm::vec3>(data_, count_); }

private:
    std::array<glm::vec3, 8> small_;
    std::vector<glm::vec3> large_;
    const glm::vec3* data_ = nullptr;
    std::size_t count_ = 0;
};

ClosestPoints vertex_vertex_ws(const Vertex& a, const Vertex& b);
ClosestPoints vertex_halfedge_ws(const Vertex& a, const HalfEdge& b);
ClosestPoints vertex_face_ws(const Vertex& a, const Face& b);
ClosestPoints halfedge_halfedge_ws(const HalfEdge& a, const HalfEdge& b);
ClosestPoints halfedge_face_ws(const HalfEdge& a, const Face& b);
ClosestPoints face_face_ws(const Face& a, const Face& b);

} // namespace geometry::detail
