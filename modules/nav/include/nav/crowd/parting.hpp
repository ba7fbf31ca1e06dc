#pragma once

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "nav/crowd/velocity_selection.hpp"

namespace nav::detail {

// Agents nearer each other than this stand at one point: the line between them has no
// direction to trust.
inline constexpr float coincident = 1e-6f;

// Where slot `slot` lies in a fixed spread of the slots, distinct for every slot: a sunflower
// in the plane, in space a spiral over the sphere growing with the slot.
template <class V>
V spread_point(int slot)
{
    constexpr float golden_angle = 2.39996323f;
    const float s = float(slot) + 0.5f;
    const float turn = float(slot) * golden_angle;
    if constexpr (V::length() == 2) {
        return std::sqrt(s) * V(std::cos(turn), std::sin(turn));
    } else {
        const float z = 1.0f - 2.0f * s / float(crowd_slots);
        const float across = std::sqrt(std::max(1.0f - z * z, 0.0f));
        return std::cbrt(s) * V(across * std::cos(turn), across * std::sin(turn), z);
    }
}

// The unit direction in which the agent of slot `self` leaves the agent of slot `other` when
// both stand at one point: from the other's spread point towards its own. The two of a pair
// part in exactly opposite directions, and a squad at one point opens the way its spread does,
// the same way in every run.
template <class V>
V parting_direction(int self, int other)
{
    const V d = spread_point<V>(self) - spread_point<V>(other);
    return d / glm::length(d);
}

} // namespace nav::detail
