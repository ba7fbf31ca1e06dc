/*
 * Picks the candidate velocity with the lowest cost, made up of its distance from the preferred
 * velocity, its distance from the current one and a term that grows as the first contact gets
 * nearer. The cheap distances are summed first, and the scan over neighbours is skipped or cut
 * short once a candidate can no longer beat the best so far. The same code serves two and three
 * dimensions.
 */
#include "nav/crowd/velocity_selection.hpp"

namespace nav::detail {

namespace {

constexpr float collision_weight = 2.5f;

// With a horizon of 2, contact at the horizon costs 2.5 / 1.1, about 2.27, and contact now costs
// 25.
float collision_term(float tmin, float horizon) { return collision_weight / (0.1f + tmin / horizon); }

// First contact time `tmin` of the candidate with any neighbour, capped at the horizon; stops
// early and answers false once `cost` plus the collision term reaches `best`.
template <int D>
bool earliest_contact(const float* base, const Neighbours<D>& near, float horizon, float cost, float best, float& tmin)
{
    tmin = horizon;
    for (int m = 0; m < near.count; ++m) {
        float w[D];
        float a = 0.0f;
        for (int k = 0; k < D; ++k) {
            w[k] = base[k] - near.velocity[k][std::size_t(m)];
            a += w[k] * w[k];
        }
        const float c = near.gap[std::size_t(m)];
        float b = 0.0f;
        for (int k = 0; k < D; ++k)
            b += near.rel[k][std::size_t(m)] * w[k];
        float t;
        if (c < 0.0f) {
            // Overlapping now: a way apart is free of this neighbour, anything else is the worst.
            if (b > 0.0f)
                continue;
            t = 0.0f;
        } else {
            if (a < 1e-8f || b >= 0.0f)
                continue; // no relative motion, or moving apart: never
            // Solves a*t*t + 2*b*t + c = 0 for the earlier root. Five apart with radii summing to
            // 1 and closing at 2: a = 4, b = -10, c = 24, so t = (10 - 2) / 4 = 2.
            const float disc = b * b - a * c;
            if (disc < 0.0f)
                continue;
            t = (-b - std::sqrt(disc)) / a;
            if (!(t > 0.0f))
                continue;
        }
        if (t < tmin) {
            tmin = t;
            if (cost + collision_term(tmin, horizon) >= best)
                return false;
        }
    }
    return true;
}

} // namespace

template <class V>
V choose_velocity(const V* candidates, int count, const Chooser<V>& self, const Neighbours<V::length()>& near)
{
    constexpr int D = V::length();
    const float vmax = self.max_speed;
    const float horizon = self.time_horizon;
    const float inv = vmax > 1e-6f ? 1.0f / vmax : 1.0f;
    const float speed_limit = vmax * vmax + 1e-4f;
    const float least_collision = collision_term(horizon, horizon);
    float best = std::numeric_limits<float>::max();
    // The preferred velocity is the answer when no candidate is accepted.
    V best_velocity = self.preferred;
    for (int i = 0; i < count; ++i) {
        const V c = candidates[i];
        if (glm::dot(c, c) > speed_limit)
            continue;
        float cost = 2.0f * glm::length(c - self.preferred) * inv + 0.75f * glm::length(c - self.velocity) * inv;
        // least_collision is the penalty with no contact before the horizon, so a candidate that
        // loses even with that needs no neighbour scan.
        if (cost >= best || cost + least_collision >= best)
            continue;
        // c is the mean of this velocity and the current one, which leaves the other half of the
        // avoidance to the neighbour.
        const V base = 2.0f * c - self.velocity;
        float base_k[D];
        for (int k = 0; k < D; ++k)
            base_k[k] = base[k];
        float tmin;
        if (!earliest_contact<D>(base_k, near, horizon, cost, best, tmin))
            continue;
        cost += collision_term(tmin, horizon);
        if (cost < best) {
            best = cost;
            best_velocity = c;
        }
    }
    return best_velocity;
}

template glm::vec2 choose_velocity(const glm::vec2*, int, const Chooser<glm::vec2>&, const Neighbours<2>&);
template glm::vec3 choose_velocity(const glm::vec3*, int, const Chooser<glm::vec3>&, const Neighbours<3>&);

} // namespace nav::detail
