/*
 * Defines the concrete colliders, each of which checks its sizes, builds its shape and hands it to
 * the base class along with its kind. Cloning rebuilds a collider from its shape's parameters, so
 * a copy passes the same checks, and then takes over the shared state through cloned. The line
 * segment stands apart: it owns its frame and so has a box without being inserted anywhere.
 */
#include "phx/coll/colliders.hpp"

#include <cmath>

#include "math/finite.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

namespace {

// Sizes whose boxes, squares and cubes (volumes, inertia) stay far inside the floats.
constexpr float largest_size = 1e7f;

// Refuses zero, negatives, NaN and infinity, and accepts the limit itself. At 1e7 a cube is 1e21
// and even a fifth power is 1e35, still below the largest float of about 3.4e38.
bool positive(float x) { return std::isfinite(x) && x > 0.0f && x <= largest_size; }

// The checks run before the shape is made, so a refused size builds nothing.
float checked(float x)
{
    ASSUMPTION(positive(x));
    return x;
}

glm::vec3 checked(const glm::vec3& v)
{
    ASSUMPTION(positive(v.x) && positive(v.y) && positive(v.z));
    return v;
}

// Only finiteness is asked of a point: it may be negative, and both ends of a segment may
// coincide.
glm::vec3 finite_point(const glm::vec3& p)
{
    ASSUMPTION(geometry::finite(p));
    return p;
}

// Also checks the radius, which the capsule's constructor passes on unchecked. With radius 0.5 a
// height of 1.0 is accepted, leaving no straight part between the caps, and 0.9 is refused.
float checked_capsule_height(float radius, float height)
{
    ASSUMPTION(positive(radius) && positive(height) && height >= 2.0f * radius);
    return height;
}

std::vector<glm::vec3> checked(std::vector<glm::vec3> points)
{
    // Four points at least: fewer enclose no volume.
    ASSUMPTION(points.size() >= 4);
    for (const glm::vec3& p : points)
        ASSUMPTION(geometry::finite(p) && std::abs(p.x) <= largest_size && std::abs(p.y) <= largest_size &&
                   std::abs(p.z) <= largest_size);
    return points;
}

// The faces must close a volume: at least four, enclosing a positive signed volume.
void check_encloses_volume(const geometry::ConvexHull& hull)
{
    const std::vector<glm::vec3>& p = hull.points();
    ASSUMPTION(hull.faces().size() >= 4);
    // Sums six times the signed volume of the tetrahedra between the origin and each face; the
    // factor doesn't matter for a test against zero. For corners 0, x, y, z at unit length, the
    // three faces through the origin add 0 and the fourth adds 1 or -1. Taking the absolute value
    // accepts either winding, while a flat hull sums to 0 and is refused.
    double volume = 0.0;
    for (const geometry::IndexTriple& f : hull.faces())
        volume += double(glm::dot(p[f[0]], glm::cross(p[f[1]], p[f[2]])));
    ASSUMPTION(std::isfinite(volume) && std::abs(volume) > 0.0);
}

} // namespace

SphereCollider::SphereCollider(float radius) : Collider(SPHERE, std::make_unique<geometry::Sphere>(checked(radius))) {}
// The static cast holds because the constructor made exactly this shape type; the other colliders
// here rely on the same.
geometry::Sphere* SphereCollider::shape() const { return static_cast<geometry::Sphere*>(Collider::shape()); }
com::ContextItem* SphereCollider::clone() { return cloned(new SphereCollider(shape()->radius())); }

BoxCollider::BoxCollider(const glm::vec3& half_extents)
    : Collider(BOX, std::make_unique<geometry::Box>(checked(half_extents)))
{
}
geometry::Box* BoxCollider::shape() const { return static_cast<geometry::Box*>(Collider::shape()); }
com::ContextItem* BoxCollider::clone() { return cloned(new BoxCollider(shape()->half_extents())); }

// Works from the half extents alone, so no mesh is built for a box.
std::int32_t BoxCollider::support_vertex(const glm::vec3& d, glm::vec3& out) const
{
    ASSUMPTION(frame() != nullptr);
    const glm::vec3& h = shape()->half_extents();
    std::int32_t best = -1;
    float best_dot = 0.0f;
    // Corner i takes the sign of bit 2 for x, bit 1 for y and bit 0 for z.
    for (std::int32_t i = 0; i < 8; ++i) {
        // Corner 5, binary 101, is (h.x, -h.y, h.z).
        const glm::vec3 corner((i & 4) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 1) ? h.z : -h.z);
        const glm::vec3 p = frame()->transform_position_out(corner);
        const float dot = glm::dot(p, d);
        // Ties go to the later corner, unlike in the base class. For an unrotated box and d along
        // +x, corners 4 to 7 are equal and 7 is returned.
        if (best < 0 || dot >= best_dot) {
            best = i;
            best_dot = dot;
            out = p;
        }
    }
    return best;
}

CylinderCollider::CylinderCollider(float radius, float height)
    : Collider(CYLINDER, std::make_unique<geometry::Cylinder>(checked(radius), checked(height)))
{
}
geometry::Cylinder* CylinderCollider::shape() const { return static_cast<geometry::Cylinder*>(Collider::shape()); }
com::ContextItem* CylinderCollider::clone()
{
    return cloned(new CylinderCollider(shape()->radius(), shape()->height()));
}

ConeCollider::ConeCollider(float radius, float height)
    : Collider(CONE, std::make_unique<geometry::Cone>(checked(radius), checked(height)))
{
}
geometry::Cone* ConeCollider::shape() const { return static_cast<geometry::Cone*>(Collider::shape()); }
com::ContextItem* ConeCollider::clone() { return cloned(new ConeCollider(shape()->radius(), shape()->height())); }

CapsuleCollider::CapsuleCollider(float radius, float height)
    : Collider(CAPSULE, std::make_unique<geometry::Capsule>(radius, checked_capsule_height(radius, height)))
{
}
geometry::Capsule* CapsuleCollider::shape() const { return static_cast<geometry::Capsule*>(Collider::shape()); }
com::ContextItem* CapsuleCollider::clone() { return cloned(new CapsuleCollider(shape()->radius(), shape()->height())); }

ConvexHullCollider::ConvexHullCollider(std::vector<glm::vec3> points, std::vector<geometry::IndexTriple> triangles)
    : Collider(CONVEX_HULL, std::make_unique<geometry::ConvexHull>(checked(std::move(points)), std::move(triangles)))
{
    // The hull can be checked only once it exists, since its faces are read from it. The base
    // class is complete here, so shape() can be used.
    check_encloses_volume(*shape());
}
ConvexHullCollider::ConvexHullCollider(std::vector<glm::vec3> points, const std::vector<std::uint32_t>& indices)
    : Collider(CONVEX_HULL, std::make_unique<geometry::ConvexHull>(checked(std::move(points)), indices))
{
    check_encloses_volume(*shape());
}
geometry::ConvexHull* ConvexHullCollider::shape() const
{
    return static_cast<geometry::ConvexHull*>(Collider::shape());
}
com::ContextItem* ConvexHullCollider::clone()
{
    return cloned(new ConvexHullCollider(shape()->points(), shape()->faces()));
}

LineSegmentCollider::LineSegmentCollider(const glm::vec3& start, const glm::vec3& end)
    : Collider(LINE_SEGMENT, std::make_unique<geometry::LineSegment>(finite_point(start), finite_point(end))),
      own_frame_(std::make_unique<com::Frame>())
{
    // The frame is set in the body because own_frame_ does not exist yet while the base class is
    // being constructed.
    set_frame(own_frame_.get());
    update_aabb();
}

LineSegmentCollider::~LineSegmentCollider() noexcept(false)
{
    // The base destructor would also unset the frame, but it runs after own_frame_ is destroyed.
    // Detaching here lets the unregistering reach a living frame.
    unset_frame();
    own_frame_.reset();
}

void LineSegmentCollider::initialize()
{
    // Calls File's version and skips Collider's, which would demand a frame from the folder and
    // put it in place of the collider's own.
    com::File::initialize();
    update_aabb();
}

geometry::LineSegment* LineSegmentCollider::shape() const
{
    return static_cast<geometry::LineSegment*>(Collider::shape());
}

com::ContextItem* LineSegmentCollider::clone()
{
    // The copy makes a frame of its own, so this frame's position and rotation are not carried
    // over.
    return cloned(new LineSegmentCollider(shape()->start(), shape()->end()));
}

} // namespace phx::coll
