/*
 * Fetches the world positions of two features and hands them to the matching closest-point query,
 * with the first argument's point first. Faces are first copied into a FaceCornersWs, whose span
 * is valid only while that object lives.
 */
#include "geometry/feature_distances.hpp"

#include "utils/assumptions.hpp"

namespace geometry::detail {

FaceCornersWs::FaceCornersWs(const Face& face)
{
    count_ = face.boundary_size();
    glm::vec3* out = small_.data();
    // Up to eight corners fit the inline array; a ninth moves all of them to the vector, which is
    // resized before its address is taken. data_ then points into this object's own storage, so a
    // memberwise copy would refer to the source object.
    if (count_ > small_.size()) {
        large_.resize(count_);
        out = large_.data();
    }
    for (std::size_t i = 0; i < count_; ++i)
        out[i] = face.boundary_halfedge(i)->start()->position_ws();
    data_ = out;
}

ClosestPoints vertex_vertex_ws(const Vertex& a, const Vertex& b)
{
    const glm::vec3 p = a.position_ws();
    const glm::vec3 q = b.position_ws();
    // Two points need no search, so no tolerance is involved.
    return ClosestPoints{glm::distance(p, q), p, q};
}

ClosestPoints vertex_halfedge_ws(const Vertex& a, const HalfEdge& b)
{
    return closest_points_point_segment(a.position_ws(), b.start()->position_ws(), b.end()->position_ws(), feature_eps);
}

ClosestPoints vertex_face_ws(const Vertex& a, const Face& b)
{
    const FaceCornersWs polygon(b);
    return closest_points_point_polygon(a.position_ws(), polygon.corners());
}

ClosestPoints halfedge_halfedge_ws(const HalfEdge& a, const HalfEdge& b)
{
    return closest_points_segment_segment(a.start()->position_ws(), a.end()->position_ws(), b.start()->position_ws(),
                                          b.end()->position_ws(), feature_eps);
}

ClosestPoints halfedge_face_ws(const HalfEdge& a, const Face& b)
{
    const FaceCornersWs polygon(b);
    return closest_points_segment_polygon(a.start()->position_ws(), a.end()->position_ws(), polygon.corners(),
                                          feature_eps);
}

ClosestPoints face_face_ws(const Face& a, const Face& b)
{
    const FaceCornersWs first(a);
    const FaceCornersWs second(b);
    return closest_points_polygon_polygon(first.corners(), second.corners(), feature_eps);
}

} // namespace geometry::detail
