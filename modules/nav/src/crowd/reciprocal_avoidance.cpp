#include "nav/crowd/reciprocal_avoidance.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "math/constants.hpp"

namespace nav::detail {

namespace {

template <class V>
V component(const std::array<std::array<float, crowd_slots>, V::length()>& rows, int m)
{
    V v;
    for (int k = 0; k < V::length(); ++k)
        v[k] = rows[std::size_t(k)][std::size_t(m)];
    return v;
}

// A unit vector across `axis`, turned the same way for every agent (left of the axis about the
// vertical, in the plane and in space), so that two agents exactly head on pass on the same side.
glm::vec2 across(const glm::vec2& axis) { return {-axis.y, axis.x}; }
glm::vec3 across(const glm::vec3& axis)
{
    glm::vec3 side = glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), axis);
    if (glm::dot(side, side) < 1e-6f)
        side = glm::cross(glm::vec3(1.0f, 0.0f, 0.0f), axis);
    return glm::normalize(side);
}

// The preferred velocity turned a little to the right about the vertical. In a symmetric
// crowd every agent's best velocity may be to stand, and they wait for each other; when
// everyone keeps a little right they start to circle and pass. Only agents at full speed in a
// crowd of several do (from the start, before they meet): one alone or braking to its goal goes
// straight there.
template <class V>
V keeping_right(const V& preferred)
{
    constexpr float turn = 0.1f; // radians
    const float c = std::cos(turn), s = std::sin(turn);
    V turned = preferred;
    turned[0] = c * preferred[0] + s * preferred[1];
    turned[1] = c * preferred[1] - s * preferred[0];
    return turned;
}

// A unit vector along w, or across `fallback` when w has no length.
template <class V>
V direction_of(const V& w, const V& fallback)
{
    const float length = glm::length(w);
    return length > 1e-6f ? w / length : across(fallback);
}

} // namespace

// In the neighbour's frame: p is where it stands relative to the agent, v the agent's velocity
// relative to it, r their radii together. The obstacle is the cone from the origin tangent to
// the ball of radius r around p, cut off by the ball of radius r / horizon around p / horizon.
// `escape` is the smallest change of v that takes it onto the obstacle's boundary, and `normal`
// the boundary's outward normal there.
template <class V>
HalfSpace<V> reciprocal_half_space(const V& velocity, const Neighbours<V::length()>& near, int m, float horizon,
                                   float dt)
{
    const V p = -component<V>(near.rel, m);
    const V v = velocity - component<V>(near.velocity, m);
    const float dist2 = glm::dot(p, p);
    const float r2 = dist2 - near.gap[std::size_t(m)];
    const float r = std::sqrt(std::max(r2, 0.0f));
    V normal, escape;
    if (near.gap[std::size_t(m)] > 0.0f) {
        const V w = v - p / horizon; // from the cut-off centre
        const float wp = glm::dot(w, p);
        if (wp < 0.0f && wp * wp > r2 * glm::dot(w, w)) {
            // Nearest the cut-off cap: w points back from p within the cap's angle.
            normal = direction_of(w, p);
            escape = normal * (r / horizon - glm::length(w));
        } else {
            // Nearest a side of the cone, in the plane through the axis and v.
            const float dist = std::sqrt(dist2);
            const V axis = p / dist;
            const V side = direction_of(v - axis * glm::dot(v, axis), axis);
            const float along = std::sqrt(std::max(dist2 - r2, 0.0f)) / dist, out = r / dist;
            const V leg = axis * along + side * out;
            normal = side * along - axis * out;
            escape = leg * glm::dot(v, leg) - v;
        }
    } else {
        // Overlapping: leave within this round, against the ball of radius r / dt around p / dt.
        const V w = v - p / dt;
        normal = direction_of(w, p);
        escape = normal * (r / dt - glm::length(w));
    }
    // Reciprocal: half the change each; the one who gives way takes all of it.
    const float share = near.give_way[std::size_t(m)] == 0 ? 0.5f : 1.0f;
    return {velocity + share * escape, normal};
}

// A polygon (in space a polyhedron) around the current velocity whose faces lie max_change
// from it: the velocities the acceleration limit lets the agent reach this round, a little
// generously in the corners.
template <class V>
int ReciprocalSolver<V>::reach_bounds(const Chooser<V>& self)
{
    // Faster than the speed already (the speed was lowered), the polygon could miss the ball.
    if (self.max_change < 0.0f || glm::dot(self.velocity, self.velocity) > self.max_speed * self.max_speed)
        return 0;
    static const auto faces = [] {
        std::array<V, reach_sides> n{};
        if constexpr (D == 2) {
            for (int k = 0; k < reach_sides; ++k) {
                const float a = geometry::two_pi * float(k) / float(reach_sides);
                n[std::size_t(k)] = V(std::cos(a), std::sin(a));
            }
        } else {
            int k = 0;
            for (int axis = 0; axis < 3; ++axis)
                for (float sign : {1.0f, -1.0f}) {
                    V f(0.0f);
                    f[axis] = sign;
                    n[std::size_t(k++)] = f;
                }
            for (float x : {1.0f, -1.0f})
                for (float y : {1.0f, -1.0f})
                    for (float z : {1.0f, -1.0f})
                        n[std::size_t(k++)] = glm::normalize(V(x, y, z));
        }
        return n;
    }();
    for (int k = 0; k < reach_sides; ++k) {
        const V n = faces[std::size_t(k)];
        spaces_[std::size_t(k)] = {self.velocity + n * self.max_change, -n};
    }
    return reach_sides;
}

template <class V>
V ReciprocalSolver<V>::choose(const Chooser<V>& self, const Neighbours<D>& near, float dt)
{
    // A zero horizon or round would divide by zero; such a round moves nothing anyway.
    const float horizon = std::max(self.time_horizon, 1e-3f), step = std::max(dt, 1e-6f);
    hard_ = reach_bounds(self);
    // Nearest first: when no velocity is permitted, the fallback keeps to the half-spaces met
    // before the first one that failed.
    // Neighbours that give way to this agent leave it free of them.
    std::array<int, crowd_slots> order;
    count_ = 0;
    for (int m = 0; m < near.count; ++m) {
        if (near.give_way[std::size_t(m)] < 0)
            continue;
        int k = count_++;
        for (; k > 0 && near.gap[std::size_t(order[std::size_t(k - 1)])] > near.gap[std::size_t(m)]; --k)
            order[std::size_t(k)] = order[std::size_t(k - 1)];
        order[std::size_t(k)] = m;
    }
    for (int k = 0; k < count_; ++k)
        spaces_[std::size_t(hard_ + k)] =
            reciprocal_half_space(self.velocity, near, order[std::size_t(k)], horizon, step);
    const int total = hard_ + count_;
    V chosen;
    const bool cruising = glm::dot(self.preferred, self.preferred) >= 0.98f * self.max_speed * self.max_speed;
    const Objective<V> goal{cruising && self.in_company ? keeping_right(self.preferred) : self.preferred, false};
    const int met = best_permitted(spaces_.data(), total, self.max_speed, goal, chosen);
    if (met < total)
        least_penetrating(spaces_.data(), total, hard_, std::max(met, hard_), self.max_speed, chosen, scratch_.data());
    return chosen;
}

template class ReciprocalSolver<glm::vec2>;
template class ReciprocalSolver<glm::vec3>;
template HalfSpace<glm::vec2> reciprocal_half_space(const glm::vec2&, const Neighbours<2>&, int, float, float);
template HalfSpace<glm::vec3> reciprocal_half_space(const glm::vec3&, const Neighbours<3>&, int, float, float);

} // namespace nav::detail
