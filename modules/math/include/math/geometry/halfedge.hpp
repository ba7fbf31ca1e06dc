#pragma once
// A directed edge of a half-edge mesh: its two vertices, the opposite half-edge (twin), the
// neighbours on its face's boundary and that face. The accessors fail on a dead or empty link.

#include <memory>

#include <glm/glm.hpp>

#include "math/geometry/face.hpp"
#include "math/geometry/feature.hpp"
#include "math/geometry/vertex.hpp"
#include "utils/assumptions.hpp"

namespace geometry {

class HalfEdge final : public Feature {
public:
    HalfEdge(const std::weak_ptr<Vertex>& start, const std::weak_ptr<Vertex>& end)
        : Feature(halfedge_type), start_(start), end_(end)
    {
    }
    HalfEdge(const HalfEdge&) = default;

    Vertex* start() const
    {
        Vertex* v = start_.get();
        ASSUMPTION(v != nullptr);
        return v;
    }
    Vertex* end() const
    {
        Vertex* v = end_.get();
        ASSUMPTION(v != nullptr);
        return v;
    }
    HalfEdge* twin() const
    {
        HalfEdge* h = twin_.get();
        ASSUMPTION(h != nullptr);
        return h;
    }
    Face* face() const
    {
        Face* f = face_.get();
        ASSUMPTION(f != nullptr);
        return f;
    }
    HalfEdge* next() const
    {
        HalfEdge* h = next_.get();
        ASSUMPTION(h != nullptr);
        return h;
    }
    HalfEdge* prev() const
    {
        HalfEdge* h = prev_.get();
        ASSUMPTION(h != nullptr);
        return h;
    }
    /// False on an open boundary, where twin() fails.
    bool has_twin() const { return twin_.get() != nullptr; }
    /// False for the edges of a mesh without faces (a line segment's), where face() fails.
    bool has_face() const { return face_.get() != nullptr; }

    void set_twin(const std::weak_ptr<HalfEdge>& twin) { twin_ = twin; }
    void set_next(const std::weak_ptr<HalfEdge>& next) { next_ = next; }
    void set_prev(const std::weak_ptr<HalfEdge>& prev) { prev_ = prev; }
    void set_face(const std::weak_ptr<Face>& face) { face_ = face; }

    /// End position minus start position, local.
    glm::vec3 direction() const;
    /// End minus start in world space, not normalised.
    glm::vec3 direction_ws() const;

    ClosestPoints distance_to_ws(const Feature* other) const override;
    /// "HalfEdge(vertices: [(start), (end)])", world positions.
    std::string to_string() const override;
    /// Start, then end.
    std::vector<Feature*> vertex_neighbours() const override;
    /// Its face, then its twin's face.
    std::vector<Feature*> face_neighbours() const override;

private:
    friend class Mesh;

    detail::FeatureLink<Vertex> start_;
    detail::FeatureLink<Vertex> end_;
    detail::FeatureLink<HalfEdge> twin_;
    detail::FeatureLink<HalfEdge> next_;
    detail::FeatureLink<HalfEdge> prev_;
    detail::FeatureLink<Face> face_;
};

} // namespace geometry
