#pragma once
// The working record of GJK for one collider pair: up to four points of the Minkowski
// difference A - B (newest first) with the support points they came from, the weights of the
// point nearest the origin, and the reductions that shrink it to the part facing the origin.
// Fixed size and copyable, so that it can live in the per-pair cache.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

#include <glm/glm.hpp>

#include "math/geometry/shape.hpp"
#include "phx/detail/lanes.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

class Collider;
struct CollisionInfo;

struct SimplexVertex {
    glm::vec3 point_a{0.0f};
    glm::vec3 local_point_a{0.0f};
    glm::vec3 point_b{0.0f};
    glm::vec3 local_point_b{0.0f};
    glm::vec3 w{0.0f};
    std::int32_t id_a = -1;
    std::int32_t id_b = -1;
};

class Simplex {
public:
    Simplex() = default;
    Simplex(Collider* a, Collider* b, std::size_t max_iterations)
        : collider_a(a), collider_b(b), max_iterations(max_iterations)
    {
    }

    SimplexVertex& operator[](std::size_t index)
    {
        ASSUMPTION(index < size);
        return vertices[index];
    }
    const SimplexVertex& at(std::size_t index) const
    {
        ASSUMPTION(index < size);
        return vertices[index];
    }

    /// Puts the vertex in front with weight 1; the others move back with their weights.
    void push_back(const SimplexVertex& vertex)
    {
        ASSUMPTION(size <= 3);
        for (std::size_t i = size; i > 0; --i) {
            vertices[i] = vertices[i - 1];
            barycentric[i] = barycentric[i - 1];
        }
        vertices[0] = vertex;
        barycentric[0] = 1.0f;
        ++size;
    }
    void clear() { size = 0; }
    /// Keeps the listed vertices (indices not below size are skipped) in the listed order.
    void keep(std::initializer_list<std::size_t> indices);

    // The collision test's reductions: each keeps the part of the simplex towards the origin,
    // sets the weights the case computes and writes the next unit search direction (the
    // tetrahedron leaves it alone when it encloses the origin).
    void process_point(glm::vec3& direction);
    void process_line(glm::vec3& direction);
    void process_triangle(glm::vec3& direction);
    void process_tetrahedron(glm::vec3& direction);
    /// The reduction for the current size.
    void reduce_towards_origin(glm::vec3& direction);
    /// The direction for the current size without reducing; sizes 1 to 3.
    void find_new_search_direction(glm::vec3& direction) const;

    /// Reduces to the sub-simplex whose closest point to the origin is the simplex's, with the
    /// exact weights of that point; four vertices stay only when the origin is inside.
    void reduce_to_nearest();
    /// The weighted point of the held vertices.
    glm::vec3 nearest_point() const;
    /// True, and remembered, when the weighted point is closer to the origin than any before.
    bool closer_to_origin();

    /// Local support points from the world ones, through both colliders' frames.
    void to_local();
    /// Starts a query: from the cached simplex, re-placed under the colliders' current frames.
    void restore(const std::optional<Simplex>& cached);
    /// With four vertices, the expanding polytope's contact replaces info; false otherwise, or
    /// when no finite contact came out.
    bool epa(CollisionInfo& info) const;

    Collider* collider_a = nullptr;
    Collider* collider_b = nullptr;
    std::array<SimplexVertex, 4> vertices{};
    std::size_t size = 0;
    std::size_t max_iterations = 0;
    std::size_t iterations = 0;
    std::array<float, 4> barycentric{0.0f, 0.0f, 0.0f, 0.0f};
    float closest_distance2 = std::numeric_limits<float>::max();

private:
    // keep's two ways: vertices that only move down, and any other order through a copy.
    void move_down(const std::size_t* picked, std::size_t count);
    void reorder(const std::size_t* picked, std::size_t count);
};

namespace detail {

using phx::detail::Bits;
using phx::detail::Lanes;

// negated_if flips sign bits instead of branching: the signs met along random directions are
// what a branch would mispredict.

/// The sign bit when negate holds, else no bit.
constexpr std::uint32_t sign_flip(bool negate) { return static_cast<std::uint32_t>(negate) << 31; }

/// -v when negate holds, else v.
inline glm::vec3 negated_if(const glm::vec3& v, bool negate)
{
    const std::uint32_t flip = sign_flip(negate);
    auto apply = [flip](float c) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(c) ^ flip); };
    return glm::vec3(apply(v.x), apply(v.y), apply(v.z));
}

/// -v when negate holds, else v, in all four lanes.
inline Lanes negated_if(const Lanes& v, bool negate)
{
    return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(v) ^ (Bits{} + sign_flip(negate)));
}

/// A collider's support function with its placement read once per query: the shape's support
/// along the direction turned into the collider's axes, placed back in the world.
///
/// Boxes, the common case, skip the shape's virtual call and work on four lanes at once: the
/// three dot products with the axes as one sum of columns of the transposed rotation, then the
/// axes scaled by the half extents, their signs flipped where the direction points against them
/// (R (+-h) is +-(R h) exactly). Each lane does the scalar operations in the scalar order, so
/// the point is the one the rotation gives, bit for bit.
class SupportMap {
public:
    explicit SupportMap(const Collider* collider);
    glm::vec3 operator()(const glm::vec3& d) const
    {
        if (!is_box_) {
            const glm::vec3 local(glm::dot(rotation_[0], d), glm::dot(rotation_[1], d), glm::dot(rotation_[2], d));
            return rotation_ * shape_->support(local) + position_;
        }
        const Lanes local = rows_[0] * d.x + rows_[1] * d.y + rows_[2] * d.z;
        const Lanes p = negated_if(box_axes_[0], local[0] < 0.0f) + negated_if(box_axes_[1], local[1] < 0.0f) +
            negated_if(box_axes_[2], local[2] < 0.0f) + lanes_position_;
        return glm::vec3(p[0], p[1], p[2]);
    }

private:
    const geometry::Shape* shape_;
    bool is_box_ = false;
    glm::mat3 rotation_;
    glm::vec3 position_;
    // Boxes: rows_[k] holds component k of the three axes, box_axes_[j] axis j scaled by half
    // extent j; the fourth lanes are 0.
    Lanes rows_[3];
    Lanes box_axes_[3];
    Lanes lanes_position_;
};

/// Unit v, or the fallback when v has no usable length.
inline glm::vec3 normalise_or(const glm::vec3& v, const glm::vec3& fallback)
{
    const float length2 = glm::dot(v, v);
    // Also false for NaN and for an infinite length.
    if (!(length2 > 0.0f && length2 <= std::numeric_limits<float>::max()))
        return fallback;
    return v * (1.0f / std::sqrt(length2));
}

} // namespace detail

} // namespace phx::coll
