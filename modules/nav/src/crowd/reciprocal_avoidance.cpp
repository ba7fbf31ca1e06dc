#include "nav/crowd/reciprocal_avoidance.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace nav::detail {

namespace {

template <class V> V component(const std::array<std::array<float, crowd_slots>, V::length()>& rows, int m) {
    V v;
    for (int k = 0; k < V::length(); ++k) v[k] = rows[std::size_t(k)][std::size_t(m)];
    return v;
}

// A unit vector across `axis`, turned the same way for every agent (left of the axis about the
// vertical, in the plane and in space), so that two agents exactly head on pass on the same side.
glm::vec2 across(const glm::vec2& axis) { return {-axis.y, axis.x}; }
glm::vec3 across(const glm::vec3& axis) {
    glm::vec3 side = glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), axis);
    if (glm::dot(side, side) < 1e-6f) side = glm::cross(glm::vec3(1.0f, 0.0f, 0.0f), axis);
    return glm::normalize(side);
}

// A unit vector along w, or across `fallback` when w has no length.
template <class V> V direction_of(const V& w, const V& fallback) {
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
HalfSpace<V> reciprocal_half_space(const V& velocity, const Neighbours<V::length()>& near, int m, float horizon, float dt) {
    const V p = -component<V>(near.rel, m);
    const V v = velocity - component<V>(near.velocity, m);
    const float dist2 = glm::dot(p, p);
    const float r2 = dist2 - near.gap[std::size_t(m)];
    const float r = std::sqrt(std::max(r2, 0.0f));
    V normal, escape;
    if (near.gap[std::size_t(m)] > 0.0f) {
        const V w = v - p / horizon;  // from the cut-off centre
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
    return {velocity + 0.5f * escape, normal};
}

template <class V> V ReciprocalSolver<V>::choose(const Chooser<V>& self, const Neighbours<D>& near, float dt) {
    // A zero horizon or round would divide by zero; such a round moves nothing anyway.
    const float horizon = std::max(self.time_horizon, 1e-3f), step = std::max(dt, 1e-6f);
    count_ = near.count;
    for (int m = 0; m < count_; ++m)
        spaces_[std::size_t(m)] = reciprocal_half_space(self.velocity, near, m, horizon, step);
    V chosen;
    const Objective<V> goal{self.preferred, false};
    const int met = best_permitted(spaces_.data(), count_, self.max_speed, goal, chosen);
    if (met < count_) least_penetrating(spaces_.data(), count_, met, self.max_speed, chosen, scratch_.data());
    return chosen;
}

template class ReciprocalSolver<glm::vec2>;
template class ReciprocalSolver<glm::vec3>;
template HalfSpace<glm::vec2> reciprocal_half_space(const glm::vec2&, const Neighbours<2>&, int, float, float);
template HalfSpace<glm::vec3> reciprocal_half_space(const glm::vec3&, const Neighbours<3>&, int, float, float);

} // namespace nav::detail
