#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace nav::detail {

// The small linear programs of the optimal velocity solver, in the plane (vec2) or in space
// (vec3). Every program lives in the ball of velocities no faster than `speed` and adds its
// half-spaces one at a time: while the answer so far meets the next half-space it stays, else
// the new answer lies on that half-space's boundary and is found there, one dimension lower,
// against the half-spaces added before it. Expected work is linear in the number of
// half-spaces.

// The velocities v with dot(v - point, normal) >= 0; `normal` has unit length.
template <class V>
struct HalfSpace {
    V point{0.0f};
    V normal{0.0f};
};

// What a program optimises: the velocity nearest `value`, or, with `along` set, the velocity
// farthest in the unit direction `value`.
template <class V>
struct Objective {
    V value{0.0f};
    bool along = false;
};

// How far v lies outside the half-space; negative inside.
template <class V>
float penetration(const V& v, const HalfSpace<V>& h);

// Writes into `out` the velocity in the speed ball and in all `count` half-spaces that serves
// `goal` best, and returns `count`. When no velocity meets them all it returns the index of the
// first half-space that could not be added; `out` then serves the ones before it.
template <class V>
int best_permitted(const HalfSpace<V>* spaces, int count, float speed, const Objective<V>& goal, V& out);

// When best_permitted stopped at `first`: turns `out` into the velocity in the speed ball whose
// largest penetration of the half-spaces is smallest, adding them from `first` on (those before
// it are met by `out` already). The first `hard` half-spaces are kept, never traded against
// the others; `first` is not below `hard`. `scratch` has room for `count` half-spaces.
template <class V>
void least_penetrating(const HalfSpace<V>* spaces, int count, int hard, int first, float speed, V& out,
                       HalfSpace<V>* scratch);

extern template float penetration(const glm::vec2&, const HalfSpace<glm::vec2>&);
extern template float penetration(const glm::vec3&, const HalfSpace<glm::vec3>&);
extern template int best_permitted(const HalfSpace<glm::vec2>*, int, float, const Objective<glm::vec2>&, glm::vec2&);
extern template int best_permitted(const HalfSpace<glm::vec3>*, int, float, const Objective<glm::vec3>&, glm::vec3&);
extern template void least_penetrating(const HalfSpace<glm::vec2>*, int, int, int, float, glm::vec2&,
                                       HalfSpace<glm::vec2>*);
extern template void least_penetrating(const HalfSpace<glm::vec3>*, int, int, int, float, glm::vec3&,
                                       HalfSpace<glm::vec3>*);

} // namespace nav::detail
