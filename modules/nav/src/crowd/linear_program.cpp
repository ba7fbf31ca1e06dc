#include "nav/crowd/linear_program.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace nav::detail {

namespace {

// Unit vectors this close to perpendicular (or, crossed, to parallel) count as exactly so.
constexpr float parallel = 1e-6f;

// Where the unconstrained program starts: the objective itself, kept inside the speed ball.
template <class V>
V unconstrained(const Objective<V>& goal, float speed)
{
    if (goal.along)
        return goal.value * speed;
    const float length2 = glm::dot(goal.value, goal.value);
    return length2 > speed * speed ? goal.value * (speed / std::sqrt(length2)) : goal.value;
}

// The program on the line origin + t dir (dir of unit length) against the first `count`
// half-spaces and the speed ball; false when they leave no point of the line.
template <class V>
bool on_line(const V& origin, const V& dir, const HalfSpace<V>* spaces, int count, float speed,
             const Objective<V>& goal, V& out)
{
    // |origin + t dir| <= speed bounds t to an interval around the foot of the origin's perpendicular.
    const float foot = -glm::dot(origin, dir);
    const float spare = foot * foot + speed * speed - glm::dot(origin, origin);
    if (spare < 0.0f)
        return false;
    const float half = std::sqrt(spare);
    float low = foot - half, high = foot + half;
    for (int k = 0; k < count; ++k) {
        // Met where slack + t facing >= 0.
        const float facing = glm::dot(dir, spaces[k].normal);
        const float slack = glm::dot(origin - spaces[k].point, spaces[k].normal);
        if (std::abs(facing) <= parallel) {
            if (slack < 0.0f)
                return false;
            continue;
        }
        const float t = -slack / facing;
        if (facing > 0.0f)
            low = std::max(low, t);
        else
            high = std::min(high, t);
        if (low > high)
            return false;
    }
    const float t = goal.along ? (glm::dot(goal.value, dir) > 0.0f ? high : low)
                               : std::clamp(glm::dot(goal.value - origin, dir), low, high);
    out = origin + t * dir;
    return true;
}

// The program in the plane of velocities.
int in_plane(const HalfSpace<glm::vec2>* spaces, int count, float speed, const Objective<glm::vec2>& goal,
             glm::vec2& out)
{
    out = unconstrained(goal, speed);
    for (int i = 0; i < count; ++i) {
        const HalfSpace<glm::vec2>& h = spaces[i];
        if (penetration(out, h) <= 0.0f)
            continue;
        const glm::vec2 kept = out;
        if (!on_line(h.point, glm::vec2(-h.normal.y, h.normal.x), spaces, i, speed, goal, out)) {
            out = kept;
            return i;
        }
    }
    return count;
}

// Starting point on the boundary plane of `h`, within the disc it cuts from the speed ball
// (centre `centre`, squared radius `reach2`).
glm::vec3 start_on_plane(const HalfSpace<glm::vec3>& h, const glm::vec3& centre, float reach2,
                         const Objective<glm::vec3>& goal)
{
    if (goal.along) {
        const glm::vec3 flat = goal.value - h.normal * glm::dot(goal.value, h.normal);
        const float length2 = glm::dot(flat, flat);
        return length2 < parallel * parallel ? centre : centre + flat * std::sqrt(reach2 / length2);
    }
    const glm::vec3 foot = goal.value + h.normal * glm::dot(h.point - goal.value, h.normal);
    const glm::vec3 off = foot - centre;
    const float length2 = glm::dot(off, off);
    return length2 > reach2 ? centre + off * std::sqrt(reach2 / length2) : foot;
}

// The program on the boundary plane of spaces[i] against the half-spaces before it; every
// one it has to add puts the answer on the line where the two planes meet.
bool on_plane(const HalfSpace<glm::vec3>* spaces, int i, float speed, const Objective<glm::vec3>& goal, glm::vec3& out)
{
    const HalfSpace<glm::vec3>& h = spaces[i];
    const glm::vec3 centre = h.normal * glm::dot(h.point, h.normal);
    const float reach2 = speed * speed - glm::dot(centre, centre);
    if (reach2 < 0.0f)
        return false;
    out = start_on_plane(h, centre, reach2, goal);
    for (int j = 0; j < i; ++j) {
        const HalfSpace<glm::vec3>& g = spaces[j];
        if (penetration(out, g) <= 0.0f)
            continue;
        const glm::vec3 cut = glm::cross(h.normal, g.normal);
        const float cut_length = glm::length(cut);
        // Parallel planes: the whole plane of h lies outside g, since `out` does.
        if (cut_length <= parallel)
            return false;
        const glm::vec3 dir = cut / cut_length;
        // From h's point across h's plane (perpendicular to the line) onto g's plane.
        const glm::vec3 across = glm::cross(dir, h.normal);
        const glm::vec3 origin =
            h.point + across * (glm::dot(g.point - h.point, g.normal) / glm::dot(across, g.normal));
        if (!on_line(origin, dir, spaces, j, speed, goal, out))
            return false;
    }
    return true;
}

// The program in the space of velocities.
int in_space(const HalfSpace<glm::vec3>* spaces, int count, float speed, const Objective<glm::vec3>& goal,
             glm::vec3& out)
{
    out = unconstrained(goal, speed);
    for (int i = 0; i < count; ++i) {
        if (penetration(out, spaces[i]) <= 0.0f)
            continue;
        const glm::vec3 kept = out;
        if (!on_plane(spaces, i, speed, goal, out)) {
            out = kept;
            return i;
        }
    }
    return count;
}

} // namespace

template <class V>
float penetration(const V& v, const HalfSpace<V>& h)
{
    return glm::dot(h.point - v, h.normal);
}

template <class V>
int best_permitted(const HalfSpace<V>* spaces, int count, float speed, const Objective<V>& goal, V& out)
{
    if constexpr (V::length() == 2)
        return in_plane(spaces, count, speed, goal, out);
    else
        return in_space(spaces, count, speed, goal, out);
}

// Minimising the largest penetration is one dimension up; it is solved one half-space at a
// time as well. While spaces[i] is the most penetrated, the answer must keep every earlier one
// no more penetrated than it: penetration_j(v) <= penetration_i(v) is the half-space
// dot(v, n_j - n_i) >= dot(p_j, n_j) - dot(p_i, n_i), and among those the program moves as far
// as it can along n_i.
template <class V>
void least_penetrating(const HalfSpace<V>* spaces, int count, int hard, int first, float speed, V& out,
                       HalfSpace<V>* scratch)
{
    float worst = 0.0f;
    for (int i = first; i < count; ++i) {
        const HalfSpace<V>& h = spaces[i];
        if (penetration(out, h) <= worst)
            continue;
        int bounds = 0;
        for (int j = 0; j < hard; ++j)
            scratch[bounds++] = spaces[j];
        for (int j = hard; j < i; ++j) {
            const HalfSpace<V>& g = spaces[j];
            const V between = g.normal - h.normal;
            const float length = glm::length(between);
            // Equal normals: the two penetrations differ by a constant, and g was met before.
            if (length <= parallel)
                continue;
            const float offset = (glm::dot(g.point, g.normal) - glm::dot(h.point, h.normal)) / length;
            const V normal = between / length;
            scratch[bounds++] = {normal * offset, normal};
        }
        const V kept = out;
        // Only rounding makes this fail (the answer so far is feasible); keep that answer then.
        if (best_permitted(scratch, bounds, speed, Objective<V>{h.normal, true}, out) < bounds)
            out = kept;
        worst = penetration(out, h);
    }
}

template float penetration(const glm::vec2&, const HalfSpace<glm::vec2>&);
template float penetration(const glm::vec3&, const HalfSpace<glm::vec3>&);
template int best_permitted(const HalfSpace<glm::vec2>*, int, float, const Objective<glm::vec2>&, glm::vec2&);
template int best_permitted(const HalfSpace<glm::vec3>*, int, float, const Objective<glm::vec3>&, glm::vec3&);
template void least_penetrating(const HalfSpace<glm::vec2>*, int, int, int, float, glm::vec2&, HalfSpace<glm::vec2>*);
template void least_penetrating(const HalfSpace<glm::vec3>*, int, int, int, float, glm::vec3&, HalfSpace<glm::vec3>*);

} // namespace nav::detail
