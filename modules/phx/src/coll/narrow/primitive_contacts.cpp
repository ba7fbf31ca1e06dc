/*
 * Computes contacts for box and sphere pairs directly from their world placement, without an
 * iterative search. Each test returns false for a separated pair before it writes to info, and
 * otherwise records the colliders and adds contacts with points in world space and in each
 * collider's own frame. For the sphere tests the normal points from a to b, and the depth is zero
 * at touch and negative in overlap.
 */
#include "phx/coll/narrow/primitive_contacts.hpp"

#include <cmath>

#include "com/frame.hpp"

namespace phx::coll {

namespace {

// Centres closer than this (squared) give no usable direction between them.
constexpr float coincident_distance2 = 1e-5f;
// Used when the centres (nearly) coincide: any direction separates two concentric spheres.
const glm::vec3 fallback_normal(0.0f, 0.0f, 1.0f);

void add_world_contact(CollisionInfo& info, const glm::vec3& point_a, const glm::vec3& point_b, const glm::vec3& normal,
                       float depth)
{
    // Reads the frames through info, so both colliders must be set there before the call.
    const com::Frame* fa = info.collider_a->frame();
    const com::Frame* fb = info.collider_b->frame();
    info.add_contact(point_a, point_b, fa->transform_position_in(point_a), fb->transform_position_in(point_b), normal,
                     depth);
}

} // namespace

BoxPose box_pose(const BoxCollider& box)
{
    const com::Frame* frame = box.frame();
    const basis3& basis = frame->basis_in_world_space();
    // The basis vectors become the columns, so the matrix turns box coordinates into world
    // directions.
    return BoxPose{frame->position_in_world_space(), glm::mat3(basis.x, basis.y, basis.z), box.shape()->half_extents()};
}

bool box_box(BoxCollider* a, BoxCollider* b, CollisionInfo& info)
{
    BoxContacts contacts;
    if (!box_box_contacts(box_pose(*a), box_pose(*b), contacts))
        return false;
    info.collider_a = a;
    info.collider_b = b;
    for (std::size_t i = 0; i < contacts.count; ++i) {
        const ContactPoint& c = contacts.points[i];
        add_world_contact(info, c.point_a, c.point_b, c.normal, c.depth);
    }
    return true;
}

// For a point cl inside the box, finds the nearest face, with q on it and its outward normal. With
// h = (1, 2, 3) and cl = (0.5, -1.8, 0), +x is 0.5 away and -y only 0.2, so q = (0.5, -2, 0), the
// normal is (0, -1, 0) and the result 0.2.
float box_inner_face(const glm::vec3& h, const glm::vec3& cl, glm::vec3& q, glm::vec3& normal)
{
    float best = h.x - cl.x;
    q = glm::vec3(h.x, cl.y, cl.z);
    normal = glm::vec3(1.0f, 0.0f, 0.0f);
    // +x, -x, +y, -y, +z, -z; a later face wins only when strictly nearer.
    for (int face = 1; face < 6; ++face) {
        int axis = face / 2;
        float sign = face % 2 == 0 ? 1.0f : -1.0f;
        float distance = h[axis] - sign * cl[axis];
        if (distance < best) {
            best = distance;
            q = cl;
            q[axis] = sign * h[axis];
            normal = glm::vec3(0.0f);
            normal[axis] = sign;
        }
    }
    return best;
}

bool sphere_box(SphereCollider* a, BoxCollider* b, CollisionInfo& info)
{
    const com::Frame* box_frame = b->frame();
    const glm::vec3 c = a->frame()->position_in_world_space();
    const float r = a->shape()->radius();
    const glm::vec3& h = b->shape()->half_extents();
    const glm::vec3 cl = box_frame->transform_position_in(c);
    // A cheap first test in the box's frame with the sphere's bounding cube; it lets some misses
    // near edges and corners through.
    if (std::abs(cl.x) - r > h.x || std::abs(cl.y) - r > h.y || std::abs(cl.z) - r > h.z)
        return false;
    glm::vec3 q = glm::clamp(cl, -h, h);
    glm::vec3 dv = cl - q;
    float dv2 = glm::dot(dv, dv);
    // Settles those. With h = (1, 1, 1), r = 0.5 and centre (1.4, 1.4, 0), dv2 is 0.32, above
    // 0.25, so there is no contact.
    if (dv2 > r * r)
        return false;
    float dist;
    // With the centre inside or almost on the box, dv is too short to give a direction. The
    // nearest face supplies q and dv instead, and the distance counts as negative inside.
    if (dv2 <= 1e-5f) {
        dist = -box_inner_face(h, cl, q, dv);
    } else {
        dist = std::sqrt(dv2);
        dv /= dist;
    }
    float depth = dist - r;
    glm::vec3 point_b = box_frame->transform_position_out(q);
    glm::vec3 e = box_frame->transform_direction_out(dv);
    // With h.x = 1, r = 0.5 and the centre at x = 1.3, dist is 0.3 and depth -0.2. point_a then
    // lies at x = 0.8, the sphere's deepest point.
    glm::vec3 point_a = point_b + e * depth;
    info = CollisionInfo(a, b);
    info.add_contact(point_a, point_b, a->frame()->transform_position_in(point_a), q, -e, depth);
    return true;
}

bool sphere_sphere(SphereCollider* a, SphereCollider* b, CollisionInfo& info)
{
    const glm::vec3 ca = a->frame()->position_in_world_space();
    const glm::vec3 cb = b->frame()->position_in_world_space();
    const float ra = a->shape()->radius();
    const float rb = b->shape()->radius();
    const glm::vec3 between = cb - ca;
    const float dist2 = glm::dot(between, between);
    const float dist = std::sqrt(dist2);
    if (dist > ra + rb)
        return false;
    // Nearly concentric spheres overlap almost fully; their direction is noise, so a fixed one
    // stands in for it.
    const glm::vec3 n = dist2 <= coincident_distance2 ? fallback_normal : between / dist;
    // Unit spheres 1.5 apart along x give -0.5, with point_a at x = 1 and point_b at x = 0.5.
    const float depth = dist - (ra + rb);
    const glm::vec3 point_a = ca + n * ra;
    const glm::vec3 point_b = point_a + n * depth;
    info = CollisionInfo(a, b);
    add_world_contact(info, point_a, point_b, n, depth);
    return true;
}

} // namespace phx::coll
