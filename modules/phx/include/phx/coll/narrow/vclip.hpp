#pragma once
// V-Clip: closest-feature tracking on the half-edge meshes of two convex colliders. One feature
// (vertex, edge or face) is kept on each; each step tests a feature against the other's Voronoi
// region and moves one of them to a neighbour, until both lie in each other's regions (the
// closest features of a separated pair) or a penetration shows. A pair's last feature pair
// seeds its next query, so slowly moving pairs take a few steps.

#include <optional>
#include <utility>
#include <vector>

#include "math/geometry/face.hpp"
#include "math/geometry/halfedge.hpp"
#include "math/geometry/vertex.hpp"
#include "phx/coll/narrow/narrow_detector.hpp"

namespace phx::coll {

using FeaturePair = std::pair<geometry::Feature*, geometry::Feature*>;

class VClip final : public NarrowDetectorCached<FeaturePair> {
public:
    // Handler results.
    static constexpr int not_started = 0;
    static constexpr int penetration = 1;
    static constexpr int moved = 2;
    static constexpr int separated = 3;
    static constexpr int unresolved = 4;

    /// The walk gives up after this many handler calls.
    static constexpr int call_limit = 1002;

    /// An edge clipped against the Voronoi region of a feature.
    struct ClipResult {
        int not_excluded = 1;
        float lambda_low = 0.0f;
        float lambda_high = 1.0f;
        geometry::Feature* neighbour_low = nullptr;
        geometry::Feature* neighbour_high = nullptr;
        geometry::HalfEdge* edge = nullptr;
        geometry::Feature* feature = nullptr;
        glm::vec3 point_low{0.0f};
        glm::vec3 point_high{0.0f};
    };

    VClip() : NarrowDetectorCached<FeaturePair>(names::vclip, NarrowKind::VCLIP) {}

    /// True only when the shapes touch or overlap; a separated pair still keeps its closest
    /// features as the pair's cache entry.
    bool collision_query(Collider* a, Collider* b, CollisionInfo& info) override;
    bool collision_query_cached(Collider* a, Collider* b, CollisionInfo& info, std::optional<FeaturePair>& to_cache,
                                std::optional<FeaturePair> cached) override;
    /// The distance between the closest features (0 when overlapping); writes the cache.
    bool distance_query_cached(Collider* a, Collider* b, geometry::ClosestPoints& out,
                               std::optional<FeaturePair> cached) override;
    /// Hits where the ray enters and leaves the collider, t on the given ray, normals facing
    /// against it.
    bool raycast(const geometry::Ray& ray, Collider* collider, RayCastResult& result) override;
    void reset() override;

    /// Handler calls of the last walk.
    int last_calls() const { return calls_; }
    /// The result code the last walk ended with.
    int last_state() const { return state; }

    // The walk and its parts, public for the tests.
    bool walk(const std::optional<FeaturePair>& start);
    int step();
    ClipResult clip_edge(geometry::HalfEdge* e, geometry::Feature* x, const std::vector<geometry::Feature*>& planes,
                         const std::optional<ClipResult>& start) const;
    ClipResult clip_edge_against(geometry::HalfEdge* e, geometry::Feature* x) const;
    std::optional<geometry::Feature*> post_clip_derivative_check(const ClipResult& c) const;
    static std::optional<float> distance_derivative(const glm::vec3& p, const geometry::HalfEdge* e,
                                                    geometry::Feature* y);
    geometry::Feature* closest_face_boundary(geometry::HalfEdge* e, geometry::Face* f) const;
    static geometry::ClosestPoints feature_distance(const geometry::Feature* x, const geometry::Feature* y);
    static bool is_simply_excluded(const ClipResult& c)
    {
        return c.not_excluded == 0 && c.neighbour_low == c.neighbour_high;
    }

    // Walk state, valid during one query.
    int state = not_started;
    Collider* collider_a = nullptr;
    Collider* collider_b = nullptr;
    geometry::Feature* feature_a = nullptr;
    geometry::Feature* feature_b = nullptr;
    // With `swapped` the current feature is feature_b and the other one feature_a.
    bool swapped = false;
    bool ray_mode = false;

    // Both features null and `swapped` false.
    void clear();
    geometry::Feature* current() const { return swapped ? feature_b : feature_a; }
    geometry::Feature* other() const { return swapped ? feature_a : feature_b; }
    // The current (other) feature when it is of that kind, else null.
    geometry::Face* current_face() const;
    geometry::HalfEdge* current_halfedge() const;
    geometry::Vertex* current_vertex() const;
    geometry::Face* other_face() const;
    geometry::HalfEdge* other_halfedge() const;
    geometry::Vertex* other_vertex() const;
    void set_current(geometry::Feature* f) { (swapped ? feature_b : feature_a) = f; }
    void set_other(geometry::Feature* f) { (swapped ? feature_a : feature_b) = f; }

private:
    // The feature of a kind, whichever collider it is on, and its replacement.
    geometry::Feature* of_kind(int type) const;
    void replace_kind(int type, geometry::Feature* f);
    geometry::Vertex* vertex_of_pair() const;
    geometry::HalfEdge* halfedge_of_pair() const;
    geometry::Face* face_of_pair() const;

    int init_features();
    int vertex_vertex();
    int vertex_edge();
    int vertex_edge_ray();
    int vertex_edge_steps(geometry::Vertex* v, geometry::HalfEdge* e, bool test_vertex_in_edge);
    int vertex_face();
    int local_minimum();
    int edge_edge();
    int edge_edge_ray();
    int edge_edge_half(geometry::HalfEdge* e1, geometry::HalfEdge* e2, bool move_a);
    int edge_face();
    int edge_face_ray();
    int edge_face_steps(bool parallel_case);
    int edge_face_parallel();

    /// The walk's result as a contact record; false when the walk gave no answer.
    bool contact_of_walk(Collider* a, Collider* b, CollisionInfo& info, float& distance) const;
    /// One half of the ray cast: the face the segment's walk ends on, if it is touched.
    std::optional<geometry::RayHit> cast_segment(Collider* collider, const glm::vec3& from, const glm::vec3& to,
                                                 const glm::vec3& direction, geometry::Feature* start);

    int calls_ = 0;
};

} // namespace phx::coll
