/*
 * Builds, measures, tests and reshapes axis-aligned boxes held as a min and a max corner. The
 * containment and overlap tests are inclusive, so shared faces count. Both segment queries go
 * through clip_segment, which narrows the parameter range axis by axis; segment_span returns that
 * range, while raycast turns the faces that limit it into hits. The reshaping methods return a new
 * box and leave this one unchanged.
 */
#include "math/bounding_volume.hpp"

#include <optional>
#include <utility>

#include "utils/assumptions.hpp"

// Grows a box over the half-open range [first, last). The first point seeds both corners, so no
// artificial starting bounds are needed, but the range must not be empty.
AABB AABB::from_points(const glm::vec3* first, const glm::vec3* last)
{
    ASSUMPTION(first != nullptr && first != last);
    AABB box(*first, *first);
    for (const glm::vec3* p = first + 1; p < last; ++p) {
        box.min = glm::min(box.min, *p);
        box.max = glm::max(box.max, *p);
    }
    return box;
}

void AABB::require_points(bool non_empty) { ASSUMPTION(non_empty); }

float AABB::volume() const
{
    glm::vec3 s = size();
    return s.x * s.y * s.z;
}

float AABB::surface_area() const
{
    glm::vec3 s = size();
    return 2.0f * (s.x * s.y + s.x * s.z + s.y * s.z);
}

std::array<glm::vec3, 8> AABB::corners() const
{
    return {glm::vec3(min.x, min.y, min.z), glm::vec3(max.x, min.y, min.z), glm::vec3(max.x, max.y, min.z),
            glm::vec3(min.x, max.y, min.z), glm::vec3(min.x, min.y, max.z), glm::vec3(max.x, min.y, max.z),
            glm::vec3(max.x, max.y, max.z), glm::vec3(min.x, max.y, max.z)};
}

bool AABB::contains(const glm::vec3& p) const
{
    return min.x <= p.x && min.y <= p.y && min.z <= p.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
}

bool AABB::contains(const AABB& o) const
{
    return min.x <= o.min.x && min.y <= o.min.y && min.z <= o.min.z && max.x >= o.max.x && max.y >= o.max.y &&
        max.z >= o.max.z;
}

bool AABB::contains_xy(const glm::vec2& p) const
{
    return min.x <= p.x && min.y <= p.y && max.x >= p.x && max.y >= p.y;
}

// The 2D point holds x and z in that order, so its y is compared with the box's z.
bool AABB::contains_xz(const glm::vec2& p) const
{
    return min.x <= p.x && min.z <= p.y && max.x >= p.x && max.z >= p.y;
}

bool AABB::contains_yz(const glm::vec2& p) const
{
    return min.y <= p.x && min.z <= p.y && max.y >= p.x && max.z >= p.y;
}

bool AABB::intersects(const AABB& o) const
{
    for (int i = 0; i < 3; ++i)
        if (!(min[i] <= o.max[i] && max[i] >= o.min[i]))
            return false;
    return true;
}

namespace {

// The part of the segment inside the box, as ray parameters within [0, 1], and the axes whose
// faces limit it (-1 where the segment's own end does). False when the segment misses the box.
struct Clip {
    float t_enter = 0.0f;
    float t_exit = 1.0f;
    int enter_axis = -1;
    int exit_axis = -1;
};

bool clip_segment(const AABB& box, const geometry::Ray& ray, Clip& clip)
{
    const glm::vec3 d = ray.displacement();
    const glm::vec3 o = ray.origin();
    // A zero component makes its reciprocal infinite: that slab then rejects an origin strictly
    // outside it and sets no limit otherwise (0 * inf is NaN, which fails both comparisons).
    const glm::vec3 r = 1.0f / d;
    for (int i = 0; i < 3; ++i) {
        float t1 = (box.min[i] - o[i]) * r[i];
        float t2 = (box.max[i] - o[i]) * r[i];
        // A negative direction meets the max face first, so the swap keeps t1 as the entry: for a
        // box from 1 to 3, origin 5 and displacement -8, the values 0.5 and 0.25 become 0.25 and
        // 0.5.
        if (r[i] < 0.0f)
            std::swap(t1, t2);
        if (t1 > clip.t_enter) {
            clip.t_enter = t1;
            clip.enter_axis = i;
        }
        if (t2 < clip.t_exit) {
            clip.t_exit = t2;
            clip.exit_axis = i;
        }
        // Equality passes, so a segment that only grazes an edge or a corner still counts.
        if (clip.t_exit < clip.t_enter)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::pair<float, float>> AABB::segment_span(const geometry::Ray& ray) const
{
    Clip clip;
    if (!clip_segment(*this, ray, clip))
        return std::nullopt;
    return std::pair<float, float>(clip.t_enter, clip.t_exit);
}

geometry::RayHits AABB::raycast(const geometry::Ray& ray) const
{
    Clip clip;
    if (!clip_segment(*this, ray, clip))
        return {};
    const glm::vec3 d = ray.displacement();
    const glm::vec3 o = ray.origin();
    const float t_enter = clip.t_enter;
    const float t_exit = clip.t_exit;
    const int enter_axis = clip.enter_axis;
    const int exit_axis = clip.exit_axis;
    // The normal of an axis faces against the ray: +1 when the ray runs towards negative values.
    auto normal = [&d](int axis) {
        glm::vec3 n(0.0f);
        n[axis] = d[axis] < 0.0f ? 1.0f : -1.0f;
        return n;
    };
    geometry::RayHits hits;
    // A segment that starts inside the box has no entry axis and yields at most its exit.
    if (enter_axis >= 0)
        hits.insert(geometry::RayHit{o + d * t_enter, t_enter, normal(enter_axis)});
    if (exit_axis >= 0)
        hits.insert(geometry::RayHit{o + d * t_exit, t_exit, normal(exit_axis)});
    return hits;
}

AABB AABB::merged(const AABB& o) const { return AABB(glm::min(min, o.min), glm::max(max, o.max)); }

AABB AABB::extended(const glm::vec3& p) const { return AABB(glm::min(min, p), glm::max(max, p)); }

AABB AABB::intersection(const AABB& o) const
{
    AABB box(glm::max(min, o.min), glm::min(max, o.max));
    // A gap on one axis is enough to return the default box; boxes that merely touch give a flat
    // one.
    if (box.max.x < box.min.x || box.max.y < box.min.y || box.max.z < box.min.z)
        return AABB();
    return box;
}

AABB AABB::expanded(const glm::vec3& margin) const { return AABB(min - margin, max + margin); }

// The margin must stay within half the size on each axis to keep min at or below max.
AABB AABB::shrunk(const glm::vec3& margin) const { return AABB(min + margin, max - margin); }

// Covers the box along the whole move by d by shifting just the leading face on each axis: 0 to 1
// with d = -2 becomes -2 to 1.
AABB AABB::swept(const glm::vec3& d) const
{
    AABB box = *this;
    for (int i = 0; i < 3; ++i) {
        if (d[i] > 0.0f)
            box.max[i] += d[i];
        else
            box.min[i] += d[i];
    }
    return box;
}

AABB AABB::transformed(const glm::mat4& m) const
{
    // A rotation can make any corner the extreme one, so all eight are moved and boxed again. The
    // result can be larger than the rotated shape. The w component is dropped without a divide, so
    // the matrix has to be affine.
    std::array<glm::vec3, 8> points = corners();
    for (glm::vec3& p : points)
        p = glm::vec3(m * glm::vec4(p, 1.0f));
    return from_points(points.data(), points.data() + points.size());
}
