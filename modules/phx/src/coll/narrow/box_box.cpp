#include "phx/coll/narrow/box_box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/constants.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

namespace {

constexpr float float_epsilon = std::numeric_limits<float>::epsilon();
constexpr float edge_tolerance = 1e-5f;
// An edge axis must beat the best face axis clearly, or resting faces flicker to edge contacts.
constexpr float edge_preference = 1.05f;
using geometry::pi;
using geometry::two_pi;

// What the axis search works with: d in box a's axes, and the cosines between the two boxes'
// axes (r[i][j] = axis i of a . axis j of b) with their magnitudes.
struct AxisFrame {
    glm::vec3 d{0.0f};
    glm::vec3 pp{0.0f};
    float r[3][3]{};
    float q[3][3]{};
};

struct BestAxis {
    float separation = -std::numeric_limits<float>::max();
    int code = 0;
    bool invert = false;
    glm::vec3 edge_axis{0.0f}; // in box a's axes, for the edge codes
};

AxisFrame axis_frame(const BoxPose& a, const BoxPose& b)
{
    AxisFrame f;
    f.d = b.position - a.position;
    for (int i = 0; i < 3; ++i) {
        f.pp[i] = glm::dot(a.rotation[i], f.d);
        for (int j = 0; j < 3; ++j) {
            f.r[i][j] = glm::dot(a.rotation[i], b.rotation[j]);
            f.q[i][j] = std::abs(f.r[i][j]);
        }
    }
    return f;
}

// Face axes of both boxes; false as soon as one separates them.
bool search_face_axes(const BoxPose& a, const BoxPose& b, const AxisFrame& f, BestAxis& best)
{
    const glm::vec3& A = a.half_extents;
    const glm::vec3& B = b.half_extents;
    for (int k = 0; k < 6; ++k) {
        int i = k % 3;
        float expr1 = 0.0f;
        float expr2 = 0.0f;
        if (k < 3) {
            expr1 = f.pp[i];
            expr2 = A[i] + B[0] * f.q[i][0] + B[1] * f.q[i][1] + B[2] * f.q[i][2];
        } else {
            expr1 = glm::dot(b.rotation[i], f.d);
            expr2 = A[0] * f.q[0][i] + A[1] * f.q[1][i] + A[2] * f.q[2][i] + B[i];
        }
        float s2 = std::abs(expr1) - expr2;
        if (s2 > 0.0f)
            return false;
        if (s2 > best.separation) {
            best.separation = s2;
            best.code = k + 1;
            best.invert = expr1 < 0.0f;
        }
    }
    return true;
}

// Cross products of an axis of a with an axis of b, codes 7 + 3 i + j; q already carries the
// edge tolerance.
bool search_edge_axes(const BoxPose& a, const BoxPose& b, const AxisFrame& f, BestAxis& best)
{
    const glm::vec3& A = a.half_extents;
    const glm::vec3& B = b.half_extents;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            glm::vec3 column(f.r[0][j], f.r[1][j], f.r[2][j]);
            glm::vec3 axis = glm::cross(glm::vec3(i == 0, i == 1, i == 2), column);
            float expr1 = glm::dot(f.pp, axis);
            float expr2 = 0.0f;
            for (int l = 0; l < 3; ++l)
                if (l != i)
                    expr2 += A[l] * f.q[3 - i - l][j];
            for (int k = 0; k < 3; ++k)
                if (k != j)
                    expr2 += B[k] * f.q[i][3 - j - k];
            float s2 = std::abs(expr1) - expr2;
            if (s2 > float_epsilon)
                return false;
            float l = glm::length(axis);
            if (l > float_epsilon) {
                s2 /= l;
                if (s2 * edge_preference > best.separation) {
                    best.separation = s2;
                    best.code = 7 + 3 * i + j;
                    best.invert = expr1 < 0.0f;
                    best.edge_axis = axis / l;
                }
            }
        }
    }
    return true;
}

glm::vec3 contact_normal(const BoxPose& a, const BoxPose& b, const BestAxis& best)
{
    glm::vec3 n;
    if (best.code <= 3)
        n = a.rotation[best.code - 1];
    else if (best.code <= 6)
        n = b.rotation[best.code - 4];
    else
        n = a.rotation * best.edge_axis;
    return best.invert ? -n : n;
}

// The corner of a box that lies farthest along toward (or, with away, against) the normal.
glm::vec3 extreme_corner(const BoxPose& box, const glm::vec3& normal, bool away)
{
    glm::vec3 p = box.position;
    for (int j = 0; j < 3; ++j) {
        bool along = glm::dot(normal, box.rotation[j]) > 0.0f;
        float sign = along != away ? 1.0f : -1.0f;
        p += sign * box.half_extents[j] * box.rotation[j];
    }
    return p;
}

void edge_edge_contact(const BoxPose& a, const BoxPose& b, const glm::vec3& normal, const BestAxis& best,
                       BoxContacts& out)
{
    glm::vec3 pa = extreme_corner(a, normal, false);
    glm::vec3 pb = extreme_corner(b, normal, true);
    glm::vec3 ua = a.rotation[(best.code - 7) / 3];
    glm::vec3 ub = b.rotation[(best.code - 7) % 3];
    glm::vec2 params = line_closest_approach(pa, ua, pb, ub);
    ContactPoint& c = out.points[0];
    c.point_b = pb + ub * params.y;
    c.point_a = c.point_b - normal * best.separation;
    c.normal = normal;
    c.depth = best.separation;
    out.count = 1;
}

// The reference face belongs to box `ref` (whose face is pierced), the incident face to `inc`.
struct FaceRoles {
    const BoxPose* ref;
    const BoxPose* inc;
    glm::vec3 normal2; // out of the reference face
    int face_axis;     // the reference face's axis of `ref`
    bool ref_is_a;
};

// The two axes other than `axis`, in increasing order.
std::array<int, 2> other_axes(int axis) { return {axis == 0 ? 1 : 0, axis == 2 ? 1 : 2}; }

// The incident box's face that turns most against the reference face: its centre relative to the
// reference box's centre, and the two axes of the incident box that span it.
struct IncidentFace {
    glm::vec3 center;
    std::array<int, 2> sides;
};

IncidentFace incident_face(const FaceRoles& roles)
{
    const glm::mat3& R = roles.inc->rotation;
    const glm::vec3& S = roles.inc->half_extents;
    const glm::vec3 along = glm::transpose(R) * roles.normal2;
    const glm::vec3 size = glm::abs(along);
    const int axis = size[1] > size[0] ? (size[1] > size[2] ? 1 : 2) : (size[0] > size[2] ? 0 : 2);
    glm::vec3 center = roles.inc->position - roles.ref->position;
    if (along[axis] < 0.0f)
        center += S[axis] * R[axis];
    else
        center -= S[axis] * R[axis];
    return {center, other_axes(axis)};
}

// The incident face in the 2D coordinates of the reference face's plane (its two in-plane axes):
// where its centre lands, and the images of its two unit side axes.
struct FaceInPlane {
    glm::vec2 center;
    std::array<glm::vec2, 2> side_images;
};

FaceInPlane face_in_plane(const FaceRoles& roles, const IncidentFace& incident, const std::array<int, 2>& plane_axes)
{
    const glm::vec3 u = roles.ref->rotation[plane_axes[0]];
    const glm::vec3 v = roles.ref->rotation[plane_axes[1]];
    const glm::vec3 side0 = roles.inc->rotation[incident.sides[0]];
    const glm::vec3 side1 = roles.inc->rotation[incident.sides[1]];
    return {glm::vec2(glm::dot(incident.center, u), glm::dot(incident.center, v)),
            {glm::vec2(glm::dot(u, side0), glm::dot(v, side0)), glm::vec2(glm::dot(u, side1), glm::dot(v, side1))}};
}

// The incident face's corners in the plane, going round.
std::array<glm::vec2, 4> plane_corners(const FaceInPlane& face, const glm::vec3& half_extents,
                                       const std::array<int, 2>& sides)
{
    const glm::vec2 e0 = face.side_images[0] * half_extents[sides[0]];
    const glm::vec2 e1 = face.side_images[1] * half_extents[sides[1]];
    const glm::vec2& c = face.center;
    return {c - e0 - e1, c - e0 + e1, c + e0 + e1, c + e0 - e1};
}

// The clip writes its points' plane coordinates here; keep_below_reference then compacts, in clip
// order, those below the reference face, with their positions relative to the reference box's
// centre and their depths below the face.
struct FacePoints {
    std::array<glm::vec2, 8> plane;
    std::array<glm::vec3, 8> position;
    std::array<float, 8> depth;
    std::size_t count = 0;
};

// Carries the first `clipped` plane points back onto the incident face, through the inverse of
// the side images, and keeps those at or below the reference face.
void keep_below_reference(const FaceRoles& roles, const IncidentFace& incident, const FaceInPlane& face,
                          std::size_t clipped, FacePoints& points)
{
    const glm::vec2& i0 = face.side_images[0];
    const glm::vec2& i1 = face.side_images[1];
    const float det = 1.0f / (i0.x * i1.y - i1.x * i0.y);
    const glm::vec2 s0 = i0 * det;
    const glm::vec2 s1 = i1 * det;
    const glm::vec3 side0 = roles.inc->rotation[incident.sides[0]];
    const glm::vec3 side1 = roles.inc->rotation[incident.sides[1]];
    const float face_height = roles.ref->half_extents[roles.face_axis];
    std::size_t kept = 0;
    for (std::size_t j = 0; j < clipped; ++j) {
        const float x = points.plane[j].x - face.center.x;
        const float y = points.plane[j].y - face.center.y;
        const float along0 = s1.y * x - s1.x * y;
        const float along1 = -s0.y * x + s0.x * y;
        const glm::vec3 p = incident.center + along0 * side0 + along1 * side1;
        const float depth = face_height - glm::dot(roles.normal2, p);
        if (depth >= 0.0f) {
            points.position[kept] = p;
            points.depth[kept] = depth;
            points.plane[kept] = points.plane[j];
            ++kept;
        }
    }
    points.count = kept;
}

// At most four of the points: all of them in order, or four spread around the deepest.
std::size_t pick_contact_points(const FacePoints& points, std::array<std::size_t, 8>& used)
{
    used = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::size_t count = points.count < 4 ? points.count : 4;
    if (points.count > count) {
        std::size_t deepest = 0;
        for (std::size_t j = 1; j < points.count; ++j)
            if (points.depth[j] > points.depth[deepest])
                deepest = j;
        cullPoints2(points.plane.data(), points.count, count, deepest, used.data());
    }
    return count;
}

// The picked points in world space: each is a point of the incident box, matched on the reference
// face along the normal.
void write_face_contacts(const FaceRoles& roles, const glm::vec3& normal, const FacePoints& points,
                         const std::array<std::size_t, 8>& used, std::size_t count, BoxContacts& out)
{
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = used[j];
        const glm::vec3 pos = points.position[i] + roles.ref->position;
        ContactPoint& c = out.points[j];
        if (roles.ref_is_a) {
            c.point_b = pos;
            c.point_a = pos + normal * points.depth[i];
        } else {
            c.point_a = pos;
            c.point_b = pos - normal * points.depth[i];
        }
        c.normal = normal;
        c.depth = -points.depth[i];
    }
    out.count = count;
}

// The incident face clipped against the reference face; false when nothing of it lies inside.
bool face_contacts(const FaceRoles& roles, const glm::vec3& normal, BoxContacts& out)
{
    const IncidentFace incident = incident_face(roles);
    const std::array<int, 2> plane_axes = other_axes(roles.face_axis);
    const FaceInPlane face = face_in_plane(roles, incident, plane_axes);
    const glm::vec3& ref_half = roles.ref->half_extents;
    const glm::vec2 rectangle(ref_half[plane_axes[0]], ref_half[plane_axes[1]]);
    const std::array<glm::vec2, 4> corners = plane_corners(face, roles.inc->half_extents, incident.sides);
    FacePoints points;
    const std::size_t clipped = intersect_rect_quad(rectangle, corners, points.plane);
    if (clipped == 0)
        return false;
    keep_below_reference(roles, incident, face, clipped, points);
    if (points.count == 0)
        return false;
    std::array<std::size_t, 8> used;
    const std::size_t count = pick_contact_points(points, used);
    write_face_contacts(roles, normal, points, used, count, out);
    return true;
}

// Which coordinate of a point the clip line tests, and from which side.
float side_value(const glm::vec2& p, int dir, float sign) { return sign * p[dir]; }

} // namespace

glm::vec2 line_closest_approach(const glm::vec3& pa, const glm::vec3& ua, const glm::vec3& pb, const glm::vec3& ub)
{
    glm::vec3 p = pb - pa;
    float uaub = glm::dot(ua, ub);
    float q1 = glm::dot(ua, p);
    float q2 = -glm::dot(ub, p);
    float dd = 1.0f - uaub * uaub;
    if (dd <= 1e-4f)
        return glm::vec2(0.0f);
    dd = 1.0f / dd;
    return glm::vec2((q1 + uaub * q2) * dd, (uaub * q1 + q2) * dd);
}

std::size_t intersect_rect_quad(const glm::vec2& h, const std::array<glm::vec2, 4>& quad, std::array<glm::vec2, 8>& out)
{
    std::array<glm::vec2, 8> scratch;
    std::array<glm::vec2, 8> first;
    std::copy(quad.begin(), quad.end(), first.begin());
    const glm::vec2* in = first.data();
    std::size_t count = 4;
    glm::vec2* dst = out.data();
    glm::vec2* spare = scratch.data();
    // Left, right, bottom, top; clipping ends early once nothing or eight points remain.
    for (int pass = 0; pass < 4 && count != 0 && count != 8; ++pass) {
        int dir = pass / 2;
        float sign = pass % 2 == 0 ? -1.0f : 1.0f;
        std::size_t produced = 0;
        for (std::size_t i = 0; i < count && produced < 8; ++i) {
            const glm::vec2& q = in[i];
            const glm::vec2& next = in[(i + 1) % count];
            bool q_inside = side_value(q, dir, sign) < h[dir];
            bool next_inside = side_value(next, dir, sign) < h[dir];
            if (q_inside)
                dst[produced++] = q;
            if (produced < 8 && q_inside != next_inside) {
                int other = 1 - dir;
                glm::vec2 crossing;
                crossing[dir] = sign * h[dir];
                crossing[other] = q[other] + (next[other] - q[other]) / (next[dir] - q[dir]) * (crossing[dir] - q[dir]);
                dst[produced++] = crossing;
            }
        }
        count = produced;
        in = dst;
        std::swap(dst, spare);
    }
    if (in != out.data())
        std::copy(in, in + count, out.begin());
    return count;
}

void cullPoints2(const glm::vec2* points, std::size_t n, std::size_t m, std::size_t i0, std::size_t* picked)
{
    glm::vec2 centroid;
    if (n == 1) {
        centroid = points[0];
    } else if (n == 2) {
        centroid = 0.5f * (points[0] + points[1]);
    } else {
        float area = 0.0f;
        float cx = 0.0f;
        float cy = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec2& p = points[i];
            const glm::vec2& q = points[(i + 1) % n];
            float w = p.x * q.y - q.x * p.y;
            area += w;
            cx += w * (p.x + q.x);
            cy += w * (p.y + q.y);
        }
        float factor = std::abs(area) > float_epsilon ? 1.0f / (3.0f * area) : 1e18f;
        centroid = glm::vec2(factor * cx, factor * cy);
    }

    std::array<float, 8> angle;
    std::array<bool, 8> available;
    for (std::size_t i = 0; i < n; ++i) {
        angle[i] = std::atan2(points[i].y - centroid.y, points[i].x - centroid.x);
        available[i] = true;
    }
    available[i0] = false;
    picked[0] = i0;
    for (std::size_t j = 1; j < m; ++j) {
        float target = static_cast<float>(j) * (two_pi / static_cast<float>(m)) + angle[i0];
        if (target > pi)
            target -= two_pi;
        float best = 1e9f;
        std::size_t choice = i0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!available[i])
                continue;
            float diff = std::abs(angle[i] - target);
            if (diff > pi)
                diff = two_pi - diff;
            if (diff < best) {
                best = diff;
                choice = i;
            }
        }
        ASSUMPTION(choice != i0);
        available[choice] = false;
        picked[j] = choice;
    }
}

bool box_box_contacts(const BoxPose& a, const BoxPose& b, BoxContacts& out)
{
    out.count = 0;
    out.axis_code = 0;
    AxisFrame f = axis_frame(a, b);
    BestAxis best;
    if (!search_face_axes(a, b, f, best))
        return false;
    for (auto& row : f.q)
        for (float& v : row)
            v += edge_tolerance;
    if (!search_edge_axes(a, b, f, best))
        return false;
    if (best.code == 0)
        return false;
    out.axis_code = best.code;
    glm::vec3 normal = contact_normal(a, b, best);
    if (best.code > 6) {
        edge_edge_contact(a, b, normal, best, out);
        return true;
    }
    FaceRoles roles = best.code <= 3 ? FaceRoles{&a, &b, normal, best.code - 1, true}
                                     : FaceRoles{&b, &a, -normal, best.code - 4, false};
    return face_contacts(roles, normal, out);
}

} // namespace phx::coll
