/*
 * Keeps a small set of contact points alive across steps, so that a resting pair has stable points
 * to solve on. New points are merged in by update, which refreshes a stored point that lies close
 * by or adds a new one; when the set is full, a swap must widen the area the points span. refresh
 * then recomputes the stored points from the colliders' frames and drops those that separated or
 * slid apart. Depth is negative where the shapes overlap.
 */
#include "phx/dyn/contact_manifold.hpp"

#include <algorithm>
#include <cmath>

#include "com/frame.hpp"
#include "math/finite.hpp"
#include "phx/coll/collider.hpp"

namespace phx::dyn {

namespace {

float length2(const glm::vec3& v) { return glm::dot(v, v); }

} // namespace

bool is_finite(const coll::Contact& c)
{
    return geometry::finite(c.point_a) && geometry::finite(c.point_b) && geometry::finite(c.local_point_a) &&
        geometry::finite(c.local_point_b) && geometry::finite(c.normal) && std::isfinite(c.depth);
}

// The colliders must come in the same order, and both world points must lie within about 0.158,
// since 0.025 bounds the squared distance.
bool matches(const coll::Contact& s, const coll::Contact& c)
{
    return c.collider_a == s.collider_a && c.collider_b == s.collider_b && length2(c.point_a - s.point_a) < 0.025f &&
        length2(c.point_b - s.point_b) < 0.025f;
}

void refresh_world_points(coll::Contact& c)
{
    c.point_a = c.collider_a->frame()->transform_position_out(c.local_point_a);
    c.point_b = c.collider_b->frame()->transform_position_out(c.local_point_b);
    c.depth = glm::dot(c.point_a - c.point_b, -c.normal);
    c.is_new = false;
}

// Each cross product pairs the points as two diagonals, and the largest pairing is taken, so the
// points may come in any order. The result is four times the squared area: a unit square gives 4.
float area4(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3)
{
    const float a = length2(glm::cross(p0 - p1, p2 - p3));
    const float b = length2(glm::cross(p0 - p2, p1 - p3));
    const float c = length2(glm::cross(p0 - p3, p1 - p2));
    return std::max(a, std::max(b, c));
}

int max_index4(float a, float b, float c, float d)
{
    const float values[4] = {a, b, c, d};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

void ContactManifold::update(const std::vector<coll::Contact>& fresh)
{
    for (const coll::Contact& c : fresh) {
        if (!is_finite(c))
            continue;
        int found = -1;
        for (int j = 0; j < count && found < 0; ++j)
            if (matches(contacts[j], c))
                found = j;
        if (found < 0) {
            add_contact(c);
            continue;
        }
        coll::Contact& stored = contacts[found];
        // The constraint ids outlive the overwrite below, so the point still leads to its earlier
        // multipliers.
        const std::uint64_t ids[3] = {stored.normal_constraint_id, stored.tangent1_constraint_id,
                                      stored.tangent2_constraint_id};
        stored = c;
        stored.is_new = false;
        stored.is_persistent = false;
        stored.set_constraint_ids(ids[0], ids[1], ids[2]);
    }
}

void ContactManifold::add_contact(const coll::Contact& c)
{
    int i = count;
    if (count < capacity) {
        ++count;
    } else {
        i = replacement_index(c);
        if (i < 0)
            return;
    }
    contacts[i] = c;
    contacts[i].is_persistent = false;
    contacts[i].is_new = true;
}

// Returns the slot to overwrite, or -1 to drop the new point. A stored point deeper than the new
// one is protected: its area stays 0, so it cannot win the swap.
int ContactManifold::replacement_index(const coll::Contact& c) const
{
    int deepest = -1;
    float reference = c.depth;
    for (int i = 0; i < capacity; ++i)
        if (contacts[i].depth < reference) {
            deepest = i;
            reference = contacts[i].depth;
        }
    const float current = area4(contacts[0].point_a, contacts[1].point_a, contacts[2].point_a, contacts[3].point_a);
    float areas[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < capacity; ++i) {
        if (i == deepest)
            continue;
        glm::vec3 others[3];
        for (int j = 0, k = 0; j < capacity; ++j)
            if (j != i)
                others[k++] = contacts[j].point_a;
        areas[i] = area4(c.point_a, others[0], others[1], others[2]);
    }
    const int best = max_index4(areas[0], areas[1], areas[2], areas[3]);
    return current >= areas[best] ? -1 : best;
}

void ContactManifold::remove_contact(int i)
{
    // The last point fills the hole, so order is not kept and an index to the last point goes
    // stale.
    if (i != count - 1)
        contacts[i] = contacts[count - 1];
    --count;
}

bool ContactManifold::touches() const
{
    for (int i = 0; i < count; ++i)
        if (contacts[i].depth <= touching_gap)
            return true;
    return false;
}

bool ContactManifold::refresh()
{
    // Runs backwards because remove_contact moves the last point into slot i, and that point has
    // already been visited.
    for (int i = count - 1; i >= 0; --i) {
        coll::Contact& c = contacts[i];
        // A point just written by update is current, so its first pass only marks it.
        if (!c.is_persistent) {
            c.is_persistent = true;
            continue;
        }
        refresh_world_points(c);
        // Written so that a measure that is not finite (a frame moved to NaN) breaks the point.
        bool broken = !(c.depth <= breaking_threshold);
        if (!broken) {
            // q is point_a moved along the normal to the height of point_b, leaving only the
            // sideways drift. With normal (0,1,0), a at the origin and b at (0.3,-0.1,0), depth is
            // -0.1 and the drift 0.3.
            const glm::vec3 q = c.point_a + c.normal * c.depth;
            broken = !(length2(c.point_b - q) <= breaking_threshold * breaking_threshold);
        }
        if (broken)
            remove_contact(i);
    }
    return count == 0;
}

} // namespace phx::dyn
