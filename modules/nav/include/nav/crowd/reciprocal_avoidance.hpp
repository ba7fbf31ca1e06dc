#pragma once

#include <array>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "nav/crowd/linear_program.hpp"
#include "nav/crowd/velocity_selection.hpp"

namespace nav::detail {

// Optimal reciprocal avoidance for one agent. Each neighbour's velocity obstacle (the relative
// velocities that meet it within the horizon: a cone cut off by a disc or ball) gives the
// half-space of the agent's velocities that leaves it, shifted by half the smallest change of
// the relative velocity that leaves it (each agent of the pair takes half of the avoidance).
// A linear program then picks the permitted velocity nearest the preferred one; when no
// velocity is permitted, the one whose deepest penetration is least. Neighbours enter nearest
// first, after the bounds of what the acceleration limit lets the agent reach this round, which
// always hold. In a jam (see Neighbours::give_way) one of a pair takes all the avoidance and
// the other none, so that a ring of agents blocking each other evenly starts to move one by one.
template <class V>
class ReciprocalSolver {
public:
    static constexpr int D = V::length();

    // Overlapping neighbours are left within `dt` (the round's length) instead of the horizon.
    V choose(const Chooser<V>& self, const Neighbours<D>& near, float dt);

    // The half-spaces the neighbours gave in the last choice, one each (none of those that give
    // way to the agent), nearest first.
    const HalfSpace<V>* half_spaces() const { return spaces_.data() + hard_; }
    int half_space_count() const { return count_; }

private:
    // Half-spaces bounding the velocities reachable this round, ahead of the neighbours'.
    static constexpr int reach_sides = D == 2 ? 8 : 14;
    int reach_bounds(const Chooser<V>& self);

    std::array<HalfSpace<V>, reach_sides + crowd_slots> spaces_{};
    std::array<HalfSpace<V>, reach_sides + crowd_slots> scratch_{};
    int hard_ = 0;
    int count_ = 0;
};

// The half-space that neighbour `m` of `near` leaves `self` with horizon `horizon`.
template <class V>
HalfSpace<V> reciprocal_half_space(const V& velocity, const Neighbours<V::length()>& near, int m, float horizon,
                                   float dt);

extern template class ReciprocalSolver<glm::vec2>;
extern template class ReciprocalSolver<glm::vec3>;
extern template HalfSpace<glm::vec2> reciprocal_half_space(const glm::vec2&, const Neighbours<2>&, int, float, float);
extern template HalfSpace<glm::vec3> reciprocal_half_space(const glm::vec3&, const Neighbours<3>&, int, float, float);

} // namespace nav::detail
