#pragma once
// Axis-aligned bounding box given by its two extreme corners.
//
// Nothing enforces min <= max: an inverted box is representable (a hull of no points gives
// one) and every operation applies its formula to it unchanged. The all-zero box is the
// result of an empty intersection. Point and box tests are inclusive: a face counts as inside.

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <type_traits>

#include <glm/glm.hpp>

#include "math/geometry/ray.hpp"

struct AABB {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    AABB() = default;
    AABB(const glm::vec3& min_corner, const glm::vec3& max_corner) : min(min_corner), max(max_corner) {}

    /// Smallest box holding every point of [first, last). The range must not be empty and
    /// `first` must not be null (assumption checks).
    static AABB from_points(const glm::vec3* first, const glm::vec3* last);

    /// The same over any range of glm::vec3 given by iterators.
    template <typename Iterator>
    requires(!std::is_same_v<std::remove_cvref_t<Iterator>, const glm::vec3*>) static AABB
        from_points(Iterator first, Iterator last)
    {
        if constexpr (std::contiguous_iterator<Iterator>) {
            if (first == last)
                return from_points(static_cast<const glm::vec3*>(nullptr), nullptr);
            const glm::vec3* begin = std::to_address(first);
            return from_points(begin, begin + std::distance(first, last));
        } else {
            require_points(first != last);
            AABB box(*first, *first);
            for (++first; first != last; ++first)
                box.extend(*first);
            return box;
        }
    }

    glm::vec3 size() const { return max - min; }
    glm::vec3 half_size() const { return size() * 0.5f; }
    glm::vec3 center() const { return (min + max) / 2.0f; }
    float volume() const;
    float surface_area() const;
    /// min-z face counter-clockwise from min, then the max-z face in the same order.
    std::array<glm::vec3, 8> corners() const;

    bool contains(const glm::vec3& p) const;
    /// o lies inside, touching allowed.
    bool contains(const AABB& o) const;
    bool contains_xy(const glm::vec2& p) const;
    /// p holds an x and a z.
    bool contains_xz(const glm::vec2& p) const;
    /// p holds a y and a z.
    bool contains_yz(const glm::vec2& p) const;
    /// Boxes that only touch intersect.
    bool intersects(const AABB& o) const;
    /// Exact comparison of every component.
    bool operator==(const AABB& o) const = default;

    /// Slab test: the crossings of the box surface strictly inside the segment, entering hit
    /// first, normals against the ray. A segment wholly inside gives no hit, like a miss.
    geometry::RayHits raycast(const geometry::Ray& ray) const;
    /// The ray parameters, within [0, 1], of the part of the segment inside the box (touching
    /// counts): also for a segment that lies wholly inside, which raycast does not report.
    std::optional<std::pair<float, float>> segment_span(const geometry::Ray& ray) const;

    // Boxes built from boxes; the operands are untouched.
    AABB merged(const AABB& o) const;
    AABB extended(const glm::vec3& p) const;
    /// The overlap; the all-zero box when it is empty. Touching boxes give a flat box.
    AABB intersection(const AABB& o) const;
    AABB expanded(const glm::vec3& margin) const;
    /// No check that the result stays non-inverted.
    AABB shrunk(const glm::vec3& margin) const;
    /// The box that covers this one moved along d.
    AABB swept(const glm::vec3& d) const;
    /// Hull of the eight corners mapped as points (no division by w).
    AABB transformed(const glm::mat4& m) const;

    static AABB merged(const AABB& a, const AABB& b) { return a.merged(b); }
    static AABB extended(const AABB& a, const glm::vec3& p) { return a.extended(p); }
    static AABB intersection(const AABB& a, const AABB& b) { return a.intersection(b); }
    static AABB expanded(const AABB& a, const glm::vec3& margin) { return a.expanded(margin); }
    static AABB shrunk(const AABB& a, const glm::vec3& margin) { return a.shrunk(margin); }
    static AABB swept(const AABB& a, const glm::vec3& d) { return a.swept(d); }
    static AABB transformed(const AABB& a, const glm::mat4& m) { return a.transformed(m); }

    // In-place forms with the same formulas.
    AABB& merge(const AABB& o) { return *this = merged(o); }
    AABB& extend(const glm::vec3& p) { return *this = extended(p); }
    AABB& intersect(const AABB& o) { return *this = intersection(o); }
    AABB& expand(const glm::vec3& margin) { return *this = expanded(margin); }
    AABB& shrink(const glm::vec3& margin) { return *this = shrunk(margin); }
    AABB& sweep(const glm::vec3& d) { return *this = swept(d); }

private:
    static void require_points(bool non_empty);
};
