/*
 * Shared checks for the narrow-phase tests: a tolerant vector comparison, a walk over the contacts
 * of a CollisionInfo that stops at the first broken rule and says which, and the depth of the
 * deepest contact.
 */
#pragma once
// The contact conventions every routine keeps, as one check.

#include <gtest/gtest.h>

#include <cmath>

#include "com/frame.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/collision_info.hpp"

namespace phx_test {

inline ::testing::AssertionResult near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f)
{
    // The bound is inclusive and applies to each component, not to the length of the difference. A
    // NaN component compares false and so fails.
    if (glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(eps))))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ") within " << eps;
}

/// Unit normal, finite values, point_b = point_a + normal * depth, local points through the
/// frames, the info's colliders on every contact.
inline ::testing::AssertionResult keeps_conventions(const phx::coll::CollisionInfo& info, float eps = 1e-4f)
{
    // An empty contact list passes, so callers that expect contacts must check their number
    // themselves.
    for (const phx::coll::Contact& c : info.contacts) {
        // Written as a negated less-than so that a NaN length is reported too.
        if (!(std::abs(glm::length(c.normal) - 1.0f) < 1e-4f))
            return ::testing::AssertionFailure() << "normal not unit: " << glm::length(c.normal);
        if (!std::isfinite(c.depth))
            return ::testing::AssertionFailure() << "depth not finite";
        if (c.collider_a != info.collider_a || c.collider_b != info.collider_b)
            return ::testing::AssertionFailure() << "contact names other colliders";
        if (auto r = near(c.point_b, c.point_a + c.normal * c.depth, eps); !r)
            return r << " (point_b against point_a + normal * depth)";
        if (auto r = near(c.local_point_a, c.collider_a->frame()->transform_position_in(c.point_a), eps); !r)
            return r << " (local point a)";
        if (auto r = near(c.local_point_b, c.collider_b->frame()->transform_position_in(c.point_b), eps); !r)
            return r << " (local point b)";
    }
    return ::testing::AssertionSuccess();
}

inline float deepest(const phx::coll::CollisionInfo& info)
{
    // Overlap is negative depth, so the deepest contact has the smallest value. Starting at zero
    // means that no contacts, or only positive depths, give 0.
    float d = 0.0f;
    for (const phx::coll::Contact& c : info.contacts)
        d = std::min(d, c.depth);
    return d;
}

} // namespace phx_test
