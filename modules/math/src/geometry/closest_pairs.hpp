#pragma once
// Closest-pair kernels on squared distances: the composite queries compare candidates without a
// square root each and take one at the end.

#include <glm/glm.hpp>

namespace geometry::detail {

struct ClosestPair {
    float squared = 0.0f;
    glm::vec3 first{0.0f};
    glm::vec3 second{0.0f};
};

inline ClosestPair make_pair(const glm::vec3& first, const glm::vec3& second)
{
    glm::vec3 d = second - first;
    return ClosestPair{glm::dot(d, d), first, second};
}

/// Keeps the earlier of equally close candidates.
inline void keep_closer(ClosestPair& best, const ClosestPair& candidate)
{
    if (candidate.squared < best.squared)
        best = candidate;
}

/// num / den clamped to [0, 1]; 0 when den is not positive (a zero-length direction).
inline float clamped_ratio(float num, float den)
{
    if (!(den > 0.0f))
        return 0.0f;
    return glm::clamp(num / den, 0.0f, 1.0f);
}

/// Closest point of segment ab to p; a when the segment has no length.
inline glm::vec3 point_on_segment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b)
{
    glm::vec3 ab = b - a;
    return a + ab * clamped_ratio(glm::dot(p - a, ab), glm::dot(ab, ab));
}

glm::vec3 point_on_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

ClosestPair segment_segment(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2, const glm::vec3& q2,
                            float eps);

/// Segment pq against triangle abc, the crossing included.
ClosestPair segment_triangle(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a, const glm::vec3& b,
                             const glm::vec3& c, float eps);

ClosestPair triangle_triangle(const glm::vec3& a0, const glm::vec3& a1, const glm::vec3& a2, const glm::vec3& b0,
                              const glm::vec3& b1, const glm::vec3& b2, float eps);

} // namespace geometry::detail
