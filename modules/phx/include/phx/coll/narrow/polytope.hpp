#pragma once
// The expanding polytope: grown from GJK's enclosing tetrahedron towards the boundary of the
// Minkowski difference until the face nearest the origin stops moving; that face gives the
// penetration normal, depth and contact points. Storage is fixed, so a query allocates nothing.

#include <array>
#include <cstddef>
#include <utility>

#include <glm/glm.hpp>

#include "phx/coll/narrow/simplex.hpp"

namespace phx::coll {

class Collider;
struct CollisionInfo;

namespace detail {

/// A vector of at most N elements in place. Slots past the size are left uninitialised and
/// copies take only the used ones, so a list costs what it holds.
template <typename T, std::size_t N>
class FixedList {
public:
    FixedList() = default;
    FixedList(const FixedList& other) { *this = other; }
    FixedList& operator=(const FixedList& other)
    {
        count_ = other.count_;
        for (std::size_t i = 0; i < count_; ++i)
            items_[i] = other.items_[i];
        return *this;
    }

    bool push_back(const T& value)
    {
        if (count_ == N)
            return false;
        items_[count_++] = value;
        return true;
    }
    void clear() { count_ = 0; }
    /// Drops the elements from n on; n must not exceed the size.
    void resize(std::size_t n) { count_ = n < count_ ? n : count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    static constexpr std::size_t capacity() { return N; }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

private:
    T items_[N];
    std::size_t count_ = 0;
};

} // namespace detail

class Polytope {
public:
    using Face = std::array<std::size_t, 3>;
    /// Outward unit normal and the face plane's distance from the origin; a zero normal marks a
    /// degenerate face, which is never the closest.
    struct FacePlane {
        glm::vec3 normal;
        float distance;
    };
    struct Support {
        glm::vec3 on_a;
        glm::vec3 on_b;
    };

    static constexpr std::size_t max_points = 4 + 32;
    static constexpr std::size_t max_faces = 2 * max_points;

    Polytope(Collider* a, Collider* b, std::size_t step_limit)
        : collider_a(a), collider_b(b), max_steps(step_limit), support_a_(a), support_b_(b)
    {
    }

    /// Starts from the simplex's four vertices.
    void start(const Simplex& simplex);
    /// One expansion; false once converged, stuck or at the step limit.
    bool expand();
    /// Planes of all faces and the closest face, computed anew.
    void face_normals();
    /// The contact of the closest face; false when any value is not finite.
    bool collision_info(CollisionInfo& info) const;

    Collider* collider_a;
    Collider* collider_b;
    detail::FixedList<Face, max_faces> faces;
    detail::FixedList<glm::vec3, max_points> points;
    detail::FixedList<Support, max_points> supports;
    detail::FixedList<FacePlane, max_faces> normals;
    glm::vec3 normal{0.0f};
    float distance = 0.0f;
    std::size_t closest_face = 0;
    std::size_t steps = 0;
    std::size_t max_steps;

private:
    FacePlane plane_of(const Face& f) const;

    detail::SupportMap support_a_;
    detail::SupportMap support_b_;
    void pick_closest();
    // pick_closest in parts, so that expand can offer the faces as it lays them out.
    float forget_closest();
    void consider(std::size_t face, float& best);
    void take_closest();
    // expand's rebuild: the faces that see the new point go, the kept ones close up in order;
    // each face laid out is offered as the closest. Inline, defined beside expand: as calls they
    // cost the loop more than the work they do.
    inline void remove_visible(const bool* visible, float& best);
    inline void add_face(const Face& f, float& best);

    // A point strictly inside the polytope: faces are oriented away from it, so a face through
    // the origin (touching shapes) still faces outwards.
    glm::vec3 interior_{0.0f};
    bool has_closest_ = false;
};

} // namespace phx::coll
