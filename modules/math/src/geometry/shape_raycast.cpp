// Analytic ray casts of the primitive solids. Parameters are those of the world ray (0 at its
// origin, 1 at its end); normals are unit vectors facing against the ray, so entering hits carry
// the outward normal and leaving hits the inward one. A ray without length or direction is
// rejected. Parallel and tangent tests compare sines and cosines, not lengths, so that small and
// large shapes are treated alike.

#include <cmath>
#include <optional>
#include <utility>

#include "geometry/shape_detail.hpp"
#include "math/geometry/shape.hpp"

namespace geometry {

using detail::map_point;
using detail::normalised_or;

namespace {

constexpr float parameter_slack = 1e-5f;

bool has_extent(const Ray& ray)
{
    const float length = ray.length();
    return length > 0.0f && std::isfinite(length) && glm::dot(ray.direction(), ray.direction()) > 0.0f;
}

glm::vec3 facing_against(const glm::vec3& normal, const glm::vec3& direction)
{
    return glm::dot(normal, direction) > 0.0f ? -normal : normal;
}

void add_hit(RayHits& hits, const Ray& ray, float t, const glm::vec3& normal)
{
    hits.insert(RayHit{ray.point_at(t), t, normal});
}

bool in_window(float t) { return t >= -parameter_slack && t <= 1.0f + parameter_slack; }

/// The roots of a t^2 + 2 b t + c = 0 in increasing order, without cancellation; false when
/// there are none.
bool solve_half_quadratic(float a, float b, float c, float& t0, float& t1)
{
    const float disc = b * b - a * c;
    if (!(disc >= 0.0f))
        return false;
    const float q = -(b + std::copysign(std::sqrt(disc), b));
    t0 = q / a;
    t1 = q != 0.0f ? c / q : t0;
    if (t0 > t1)
        std::swap(t0, t1);
    return true;
}

/// Parameter of the point of the ray's line nearest to c.
float nearest_parameter(const Ray& ray, const glm::vec3& c)
{
    return glm::dot(c - ray.origin(), ray.direction()) / ray.length();
}

/// A point mapped by m and divided by its w when that is usable.
glm::vec3 map_projective(const glm::mat4& m, const glm::vec3& p)
{
    const glm::vec4 h = m * glm::vec4(p, 1.0f);
    return h.w != 0.0f && std::isfinite(h.w) ? glm::vec3(h) / h.w : glm::vec3(h);
}

/// Both ends of the segment pq lie beyond the same end plane of the axis from p along d.
bool beyond_one_end(float md, float nd, float dd) { return (md < 0.0f && md + nd < 0.0f) || (md > dd && md + nd > dd); }

/// A ray against the axis of an axial kind, from end p (local z = +height/2) to end q: the
/// quantities that the cylinder and the cone share. Empty when the whole segment lies beyond one
/// end plane, or when the transform leaves no axis.
struct AxialRay {
    glm::vec3 p, q, d, m, n;
    float md, nd, dd;
    glm::vec3 axis;
    /// Parameter of the ray's point nearest the axis centre, and the offset m of that point: the
    /// quadratics are solved from there, t = shift + u, to keep their precision for far origins.
    float shift;
    glm::vec3 m_near;
};

std::optional<AxialRay> axial_ray(const Ray& ray, const glm::mat4& transform, float height)
{
    AxialRay a;
    a.p = map_projective(transform, glm::vec3(0.0f, 0.0f, height / 2.0f));
    a.q = map_projective(transform, glm::vec3(0.0f, 0.0f, -height / 2.0f));
    a.d = a.q - a.p;
    a.m = ray.origin() - a.p;
    a.n = ray.displacement();
    a.md = glm::dot(a.m, a.d);
    a.nd = glm::dot(a.n, a.d);
    a.dd = glm::dot(a.d, a.d);
    if (beyond_one_end(a.md, a.nd, a.dd) || !(a.dd > 0.0f))
        return std::nullopt;
    a.axis = a.d / std::sqrt(a.dd);
    a.shift = nearest_parameter(ray, (a.p + a.q) * 0.5f);
    a.m_near = a.m + a.n * a.shift;
    return a;
}

/// Adds the crossing of an end disc (centre, radius r, axis unit vector axis) when it lies in
/// the parameter window; e = dot(displacement, axis).
void add_disc_hit(RayHits& hits, const Ray& ray, const glm::vec3& centre, float r, const glm::vec3& axis, float e,
                  const glm::vec3& normal)
{
    const float t = glm::dot(centre - ray.origin(), axis) / e;
    if (!in_window(t))
        return;
    const glm::vec3 point = ray.point_at(t);
    const glm::vec3 off = point - centre;
    if (glm::dot(off, off) <= r * r)
        add_hit(hits, ray, t, facing_against(normal, ray.direction()));
}

} // namespace

bool Sphere::raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const
{
    if (!has_extent(ray))
        return false;
    const glm::vec3 c(transform[3]);
    const glm::vec3& dir = ray.direction();
    const glm::vec3 m = ray.origin() - c;
    const float b = glm::dot(m, dir);
    const float k = glm::dot(m, m) - radius_ * radius_;
    if (k > 0.0f && b > 0.0f)
        return false;
    // r^2 minus the squared distance of the centre from the ray's line, free of cancellation.
    const glm::vec3 across = m - dir * b;
    const float disc = radius_ * radius_ - glm::dot(across, across);
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    float near = 0.0f;
    float far = 0.0f;
    if (b <= 0.0f) {
        far = root - b;
        near = far > 0.0f ? k / far : 0.0f;
    } else {
        near = -b - root;
        far = k / near;
    }
    for (float distance : {near, far}) {
        const float t = distance / ray.length();
        if (t >= 0.0f && t <= 1.0f) {
            const glm::vec3 point = ray.point_at(t);
            add_hit(hits, ray, t, facing_against(normalised_or(point - c, -dir), dir));
        }
    }
    return true;
}

// Slab test in local space. The local ray is the world segment mapped by the inverse, so its
// parameters are the world ones under any affine transform; normals go back through the
// inverse transpose, which keeps them perpendicular to the faces under scaling.
bool Box::raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const
{
    if (!has_extent(ray))
        return false;
    const float det = glm::determinant(glm::mat3(transform));
    if (!(std::abs(det) > 0.0f) || !std::isfinite(det))
        return false;
    const glm::mat4 inverse = glm::inverse(transform);
    const glm::vec3 o = map_point(inverse, ray.origin());
    const glm::vec3 d = detail::map_direction(inverse, ray.displacement());
    const glm::vec3& h = half_extents_;

    float t_enter = 0.0f;
    float t_exit = 1.0f;
    int enter_axis = -1;
    int exit_axis = -1;
    for (int i = 0; i < 3; ++i) {
        const float reciprocal = 1.0f / d[i];
        if (!std::isfinite(reciprocal)) {
            if (o[i] < -h[i] || o[i] > h[i])
                return false;
            continue;
        }
        float t1 = (-h[i] - o[i]) * reciprocal;
        float t2 = (h[i] - o[i]) * reciprocal;
        if (reciprocal < 0.0f)
            std::swap(t1, t2);
        if (t1 >= t_enter - parameter_slack) {
            t_enter = t1;
            enter_axis = i;
        }
        if (t2 <= t_exit + parameter_slack) {
            t_exit = t2;
            exit_axis = i;
        }
        if (t_exit < t_enter)
            return false;
    }

    const glm::mat3 normal_matrix = glm::transpose(glm::mat3(inverse));
    auto world_normal = [&](int axis) {
        glm::vec3 local(0.0f);
        local[axis] = d[axis] < 0.0f ? 1.0f : -1.0f;
        return normalised_or(normal_matrix * local, -ray.direction());
    };
    if (enter_axis >= 0 && in_window(t_enter))
        add_hit(hits, ray, t_enter, world_normal(enter_axis));
    if (exit_axis >= 0 && in_window(t_exit) && t_exit != t_enter)
        add_hit(hits, ray, t_exit, world_normal(exit_axis));
    return true;
}

bool Cylinder::raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const
{
    if (!has_extent(ray))
        return false;
    const float r = radius();
    const std::optional<AxialRay> along_axis = axial_ray(ray, transform, height());
    if (!along_axis)
        return false;
    const auto& [p, q, d, m, n, md, nd, dd, axis, shift, m_near] = *along_axis;
    const float nn = glm::dot(n, n);
    const float mn = glm::dot(m, n);
    // The side is |cross(d, m + t n)|^2 = dd r^2, its coefficients taken from cross products.
    const float md_near = glm::dot(m_near, d);
    const glm::vec3 dm = glm::cross(d, m_near);
    const glm::vec3 dn = glm::cross(d, n);
    const float a = glm::dot(dn, dn);
    const float b = glm::dot(dm, dn);
    const float c = glm::dot(dm, dm) - dd * r * r;

    if (a <= 1e-12f * dd * nn) {
        // Along the axis: only the disc through which the ray enters.
        if (glm::dot(dm, dm) > dd * r * r)
            return false;
        if (md < 0.0f) {
            add_hit(hits, ray, -mn / nn, -axis);
        } else if (md <= dd) {
            return false;
        } else {
            add_hit(hits, ray, (nd - mn) / nn, axis);
        }
        return true;
    }

    float u0 = 0.0f;
    float u1 = 0.0f;
    if (solve_half_quadratic(a, b, c, u0, u1)) {
        for (float u : {u0, u1}) {
            const float t = shift + u;
            const float along = md_near + u * nd;
            if (t < 0.0f || t > 1.0f || along < 0.0f || along > dd)
                continue;
            const glm::vec3 w = ray.point_at(t) - p;
            const glm::vec3 radial = w - axis * glm::dot(w, axis);
            add_hit(hits, ray, t, facing_against(normalised_or(radial, -ray.direction()), ray.direction()));
        }
    }
    const float e = glm::dot(n, axis);
    if (std::abs(e) > 1e-5f * ray.length()) {
        add_disc_hit(hits, ray, q, r, axis, e, -axis);
        add_disc_hit(hits, ray, p, r, axis, e, axis);
    }
    return true;
}

namespace {

/// Outward normal of the mantle of a cone (apex, base centre, radius, unit axis from the apex) at
/// a point; facing against n. At the apex, where it has none, the one facing the ray.
glm::vec3 mantle_normal(const glm::vec3& point, const glm::vec3& apex, const glm::vec3& base, float r,
                        const glm::vec3& axis, const glm::vec3& n)
{
    const glm::vec3 w = point - apex;
    const glm::vec3 off_axis = w - axis * glm::dot(w, axis);
    const float off = glm::length(off_axis);
    if (!(off > 0.0f))
        return normalised_or(-n, glm::vec3(0, 0, 1));
    const glm::vec3 radial = off_axis / off;
    const glm::vec3 slant = base + radial * r - apex;
    const glm::vec3 tangent = glm::cross(axis, radial);
    glm::vec3 normal = normalised_or(glm::cross(slant, tangent), -radial);
    if (glm::dot(normal, n) >= 0.0f)
        normal = -normal;
    return normal;
}

} // namespace

bool Cone::raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const
{
    if (!has_extent(ray))
        return false;
    const float r = radius();
    const float h = height();
    const float slant_squared = r * r + h * h;
    const std::optional<AxialRay> along_axis = axial_ray(ray, transform, h);
    if (!along_axis || !(slant_squared > 0.0f))
        return false;
    const auto& [p, q, d, m, n, md, nd, dd, axis, shift, m_near] = *along_axis;
    const float kappa = h * h / slant_squared;

    const float nn = glm::dot(n, n);
    const float mn = glm::dot(m_near, n);
    const float mm = glm::dot(m_near, m_near);
    const float e = glm::dot(n, axis);
    const float f = glm::dot(m_near, axis);
    const float qa = e * e - nn * kappa;
    const float qb = e * f - mn * kappa; // half of the linear coefficient
    const float qc = f * f - mm * kappa;

    float candidates[2];
    int count = 0;
    if (std::abs(qa) >= 1e-5f * nn) {
        if (solve_half_quadratic(qa, qb, qc, candidates[0], candidates[1]))
            count = 2;
    } else if (std::abs(qb) <= 1e-5f * std::sqrt(nn * mm)) {
        return false;
    } else {
        candidates[0] = -qc / (2.0f * qb);
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        const float t = shift + candidates[i];
        const float along = f + candidates[i] * e;
        if (t < 0.0f || t > 1.0f || along < 0.0f || along > h)
            continue;
        add_hit(hits, ray, t, mantle_normal(ray.point_at(t), p, q, r, axis, n));
    }
    if (std::abs(e) > 1e-5f * ray.length())
        add_disc_hit(hits, ray, q, r, axis, e, axis);
    return true;
}

// The two end spheres and the straight part, reduced to the nearest and the farthest crossing.
bool Capsule::raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const
{
    if (!has_extent(ray))
        return false;
    const float half = half_segment();
    const Sphere end_sphere(radius());
    RayHits own;
    for (float z : {half, -half}) {
        glm::mat4 at_centre(1.0f);
        at_centre[3] = transform * glm::vec4(0.0f, 0.0f, z, 1.0f);
        end_sphere.raycast(ray, own, at_centre);
    }
    Cylinder(radius(), 2.0f * half).raycast(ray, own, transform);
    if (own.empty())
        return false;
    hits.insert(*own.begin());
    hits.insert(*own.rbegin());
    return true;
}

} // namespace geometry
