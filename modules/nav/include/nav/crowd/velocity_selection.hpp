#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace nav {

// Smallest positive t with |rel + w t| = radius: the first contact of two discs (or spheres)
// at relative position rel and relative velocity w. Zero when they overlap already and do not
// move apart (an overlap that keeps or deepens is a collision now); the largest finite float
// when they never meet, or overlap and separate.
template <class V>
float time_to_collision(const V& rel, const V& w, float radius)
{
    constexpr float never = std::numeric_limits<float>::max();
    const float a = glm::dot(w, w);
    const float c = glm::dot(rel, rel) - radius * radius;
    const float b = glm::dot(rel, w);
    if (c < 0.0f)
        return b > 0.0f ? never : 0.0f;
    if (a < 1e-8f)
        return never;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return never;
    const float t = (-b - std::sqrt(disc)) / a;
    return t > 0.0f ? t : never;
}

namespace detail {

inline constexpr int crowd_slots = 64;

// The neighbours one agent weighs, component by component for the inner loop: position
// relative to them, their velocity, and |rel|^2 - (sum of radii)^2. `give_way` says who of a
// pair avoids: 0 both, half each; 1 the choosing agent alone; -1 the neighbour alone (the
// optimal solver then leaves the neighbour out). The sampled solver weighs every neighbour
// alike.
template <int D>
struct Neighbours {
    int count = 0;
    std::array<std::array<float, crowd_slots>, D> rel{};
    std::array<std::array<float, crowd_slots>, D> velocity{};
    std::array<float, crowd_slots> gap{};
    std::array<std::int8_t, crowd_slots> give_way{};
};

// What the chooser needs of the choosing agent.
template <class V>
struct Chooser {
    V preferred{0.0f};
    V velocity{0.0f};
    float max_speed = 0.0f;
    float time_horizon = 0.0f;
    float max_change = -1.0f; // largest change of velocity this round; negative: unlimited
    bool in_company = false;  // other agents share the crowd, near or not
};

// The candidate of lowest cost: deviation from the preferred velocity, change from the current
// one, and a term growing as the first collision with a neighbour (reciprocal velocity
// 2c - v_self - v_other) comes nearer. Equal costs keep the earlier candidate. Candidates
// whose cost cannot beat the best so far skip the neighbours, and the neighbour loop stops as
// soon as the candidate can no longer win.
template <class V>
V choose_velocity(const V* candidates, int count, const Chooser<V>& self, const Neighbours<V::length()>& near);

extern template glm::vec2 choose_velocity(const glm::vec2*, int, const Chooser<glm::vec2>&, const Neighbours<2>&);
extern template glm::vec3 choose_velocity(const glm::vec3*, int, const Chooser<glm::vec3>&, const Neighbours<3>&);

} // namespace detail
} // namespace nav
