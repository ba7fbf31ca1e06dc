#pragma once
// Finite rays and the hits that ray casts report.
//
// A ray is a segment: origin, unit direction and length. Parameter t names the point
// origin + (direction * t) * length, so 0 is the origin and 1 the far end.

#include <cstddef>
#include <functional>
#include <new>
#include <set>

#include <glm/glm.hpp>

namespace geometry {

namespace detail {

/// Per-thread free list of equally sized nodes, capped so that a burst of hits does not keep
/// its memory for ever.
template <std::size_t Size>
class NodePool {
public:
    static void* take() noexcept
    {
        List& free = list();
        Node* node = free.head;
        if (node == nullptr)
            return nullptr;
        free.head = node->next;
        --free.count;
        return node;
    }

    static bool keep(void* memory) noexcept
    {
        List& free = list();
        if (free.count >= capacity)
            return false;
        Node* node = static_cast<Node*>(memory);
        node->next = free.head;
        free.head = node;
        ++free.count;
        return true;
    }

private:
    static constexpr std::size_t capacity = 256;

    struct Node {
        Node* next;
    };
    static_assert(Size >= sizeof(Node));

    struct List {
        Node* head = nullptr;
        std::size_t count = 0;
        ~List()
        {
            while (head != nullptr) {
                Node* node = head;
                head = head->next;
                ::operator delete(node);
            }
        }
    };

    static List& list() noexcept
    {
        thread_local List free;
        return free;
    }
};

/// Allocator of the hit sets: the tree nodes that a set frees are kept for the next set on the
/// same thread, so ray casts cost no heap allocation once a few sets have come and gone.
template <typename T>
struct HitNodeAllocator {
    using value_type = T;

    HitNodeAllocator() noexcept = default;
    template <typename U>
    HitNodeAllocator(const HitNodeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n == 1)
            if (void* node = NodePool<sizeof(T)>::take())
                return static_cast<T*>(node);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n == 1 && NodePool<sizeof(T)>::keep(p))
            return;
        ::operator delete(p);
    }

    template <typename U>
    bool operator==(const HitNodeAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace detail

/// One intersection of a ray with a surface.
struct RayHit {
    glm::vec3 point{0.0f};
    float parameter = 0.0f;
    /// Unit surface normal; ray casts make it face against the ray.
    glm::vec3 normal{0.0f};

    /// Hits order by parameter alone.
    bool operator<(const RayHit& other) const { return parameter < other.parameter; }
};

/// Hits from the nearest to the farthest; a second hit with an equal parameter is dropped.
using RayHits = std::set<RayHit, std::less<RayHit>, detail::HitNodeAllocator<RayHit>>;

class Ray {
public:
    /// Stores the normalised direction. A direction without length (zero, or not finite)
    /// is stored as the zero vector: such a ray has no direction and every point of it is
    /// the origin.
    Ray(const glm::vec3& origin, const glm::vec3& direction, float length);

    /// The segment from a to b; two equal points give a ray of length 0 without direction.
    static Ray from_points(const glm::vec3& a, const glm::vec3& b);

    const glm::vec3& origin() const { return origin_; }
    const glm::vec3& direction() const { return direction_; }
    float length() const { return length_; }

    /// direction * length: the vector from the origin to the end point.
    glm::vec3 displacement() const { return direction_ * length_; }

    glm::vec3 point_at(float t) const { return origin_ + (direction_ * t) * length_; }

    /// Distance from the origin to p over the length; never negative. 0 for a ray of length 0.
    float parameter_of(const glm::vec3& p) const;

    /// The piece between parameters a and b, reversed when b < a.
    Ray section(float a, float b) const;

    /// Origin mapped as a point, direction as a direction (then renormalised); the length stays.
    Ray transformed(const glm::mat4& m) const;

private:
    glm::vec3 origin_;
    glm::vec3 direction_;
    float length_;
};

} // namespace geometry
