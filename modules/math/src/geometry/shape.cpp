/*
 * Gives shapes their farthest point in a direction, their world box and a mesh built on demand.
 * support works in the shape's own frame, for the direction and the result alike, while aabb
 * applies the transform itself. Cylinder, cone and capsule have their axis along local z and are
 * centred on the origin. The mesh is made on the first call to mesh() and then reused, so a change
 * of dimensions must drop it.
 */
#include "math/geometry/shape.hpp"

#include <limits>

#include "geometry/shape_detail.hpp"
#include "utils/assumptions.hpp"

namespace geometry {

using detail::map_point;
using detail::normalised_or;
using detail::sign_of;

Shape::~Shape() = default;

glm::vec3 Shape::support(const glm::vec3&) const { return glm::vec3(0.0f); }

AABB Shape::aabb(const glm::mat4&) const { return AABB(); }

bool Shape::raycast(const Ray&, RayHits&, const glm::mat4&) const { return false; }

std::vector<glm::vec3> Shape::generate_vertices() const { return {}; }

std::vector<IndexTriple> Shape::generate_indices() const { return {}; }

// The mesh build assumes at least three vertices and one face; LineSegment and Point have fewer
// and therefore assemble their meshes themselves.
void Shape::generate_mesh()
{
    const std::vector<glm::vec3> vertices = generate_vertices();
    const std::vector<IndexTriple> triples = generate_indices();
    set_mesh(std::make_unique<Mesh>(vertices, triples));
}

Mesh* Shape::mesh()
{
    if (!mesh_)
        generate_mesh();
    return mesh_.get();
}

namespace {

/// Unit vector of the radial part (x, y) of d, or null when that part is negligible against d.
bool radial_direction(const glm::vec3& d, glm::vec2& radial)
{
    const float rho = glm::length(glm::vec2(d.x, d.y));
    // On false, radial is left unwritten, so callers must use a point on the axis instead.
    if (rho <= 1e-5f * glm::length(d) || !(rho > 0.0f))
        return false;
    radial = glm::vec2(d.x, d.y) / rho;
    return true;
}

/// Half widths of a disc of radius r whose axis runs along the unit vector u.
glm::vec3 disc_extent(const glm::vec3& u, float r)
{
    glm::vec3 e;
    // A disc reaches r * sqrt(1 - u[i]^2) along axis i; with u along z that is (r, r, 0). The max
    // guards against a rounded u[i] slightly above 1.
    for (int i = 0; i < 3; ++i)
        e[i] = r * std::sqrt(std::max(0.0f, 1.0f - u[i] * u[i]));
    return e;
}

AABB cube_about(const glm::vec3& c, float r) { return AABB(c - glm::vec3(r), c + glm::vec3(r)); }

/// World box of a solid between the discs of radius r at local z = +h/2 and -h/2; a pointed
/// top (the cone's apex) has no disc. Without an axis, the cube of half width r about the top.
AABB axial_box(const glm::mat4& transform, float h, float r, bool pointed_top)
{
    // r is used as given, so only h follows a scale in the transform. An upright cylinder with h =
    // 2 and r = 1 at the origin gives the box (-1, -1, -1) to (1, 1, 1).
    const glm::vec3 a = map_point(transform, glm::vec3(0.0f, 0.0f, h / 2.0f));
    const glm::vec3 b = map_point(transform, glm::vec3(0.0f, 0.0f, -h / 2.0f));
    const glm::vec3 v = b - a;
    if (glm::dot(v, v) < 1e-10f)
        return cube_about(a, r);
    const glm::vec3 e = disc_extent(v / glm::length(v), r);
    const glm::vec3 top = pointed_top ? glm::vec3(0.0f) : e;
    return AABB(glm::min(a - top, b - e), glm::max(a + top, b + e));
}

} // namespace

glm::vec3 Sphere::support(const glm::vec3& d) const { return normalised_or(d, glm::vec3(0, 0, 1)) * radius_; }

AABB Sphere::aabb(const glm::mat4& transform) const { return cube_about(glm::vec3(transform[3]), radius_); }

glm::vec3 Box::support(const glm::vec3& d) const
{
    return glm::vec3(sign_of(d.x) * half_extents_.x, sign_of(d.y) * half_extents_.y, sign_of(d.z) * half_extents_.z);
}

AABB Box::aabb(const glm::mat4& transform) const
{
    const glm::vec3 c(transform[3]);
    glm::vec3 h(0.0f);
    // A local axis adds the absolute value of its column times its half extent. For half extents
    // (2, 1, 1) turned 90 degrees about z, the sum is (1, 2, 1).
    for (int j = 0; j < 3; ++j)
        h += glm::abs(glm::vec3(transform[j])) * half_extents_[j];
    return AABB(c - h, c + h);
}

void Box::set_half_extents(const glm::vec3& half_extents)
{
    half_extents_ = half_extents;
    // A mesh built earlier has the old extents; without this, mesh() would go on returning it.
    drop_mesh();
}

glm::vec3 Cylinder::support(const glm::vec3& d) const
{
    const float z = sign_of(d.z) * height() / 2.0f;
    glm::vec2 radial;
    // Along the axis every point of the cap is equally far, so its centre serves.
    if (!radial_direction(d, radial))
        return glm::vec3(0.0f, 0.0f, z);
    return glm::vec3(radial * radius(), z);
}

AABB Cylinder::aabb(const glm::mat4& transform) const { return axial_box(transform, height(), radius(), false); }

// The apex is farthest exactly when d leans further towards +z than the slant: d.z > sin(alpha) |d|,
// alpha being the half angle at the apex. Comparing against |d| keeps any direction length valid.
glm::vec3 Cone::support(const glm::vec3& d) const
{
    const float r = radius();
    const float h = height();
    const float slant = std::sqrt(r * r + h * h);
    // With r = 3 and h = 4 the slant is 5 and sin_alpha 0.6, so d = (0, 0, 1) picks the apex at z
    // = 2 and d = (1, 0, 0) the rim point (3, 0, -2).
    const float sin_alpha = slant > 0.0f ? r / slant : 0.0f;
    if (d.z > sin_alpha * glm::length(d))
        return glm::vec3(0.0f, 0.0f, h / 2.0f);
    glm::vec2 radial;
    // Past the apex test, a direction without a radial part points down or is zero, so the base
    // centre serves.
    if (!radial_direction(d, radial))
        return glm::vec3(0.0f, 0.0f, -h / 2.0f);
    return glm::vec3(radial * r, -h / 2.0f);
}

AABB Cone::aabb(const glm::mat4& transform) const { return axial_box(transform, height(), radius(), true); }

// The height includes both caps: height 4 and radius 1 leave 1 on either side of the centre. A
// height under two radii gives 0, which makes the capsule a sphere.
float Capsule::half_segment() const { return std::max(0.0f, (height() - 2.0f * radius()) / 2.0f); }

glm::vec3 Capsule::support(const glm::vec3& d) const
{
    return normalised_or(d, glm::vec3(0, 0, 1)) * radius() + glm::vec3(0.0f, 0.0f, sign_of(d.z) * half_segment());
}

AABB Capsule::aabb(const glm::mat4& transform) const
{
    const glm::vec3 a = map_point(transform, glm::vec3(0.0f, 0.0f, half_segment()));
    const glm::vec3 b = map_point(transform, glm::vec3(0.0f, 0.0f, -half_segment()));
    return cube_about(a, radius()).merged(cube_about(b, radius()));
}

ConvexHull::ConvexHull(std::vector<glm::vec3> points, std::vector<IndexTriple> faces)
    : points_(std::move(points)), faces_(std::move(faces))
{
    check();
}

ConvexHull::ConvexHull(std::vector<glm::vec3> points, const std::vector<std::uint32_t>& indices)
    : points_(std::move(points))
{
    // One or two indices left over after the last full triple are ignored: 7 indices give 2
    // triangles.
    faces_.reserve(indices.size() / 3);
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
        faces_.push_back(IndexTriple{indices[i], indices[i + 1], indices[i + 2]});
    check();
}

void ConvexHull::check() const
{
    // Indices are tested before the hull test, which is handed the same faces.
    for (const IndexTriple& face : faces_)
        ASSUMPTION(face[0] < points_.size() && face[1] < points_.size() && face[2] < points_.size());
    ASSUMPTION(is_valid_convex_hull(points_, faces_));
}

glm::vec3 ConvexHull::support(const glm::vec3& d) const
{
    if (points_.empty())
        return glm::vec3(0.0f);
    const glm::vec3* best = &points_.front();
    float best_dot = glm::dot(*best, d);
    // The strict comparison keeps the earlier point on a tie, so a zero d returns the first point.
    for (const glm::vec3& p : points_) {
        const float dot = glm::dot(p, d);
        if (dot > best_dot) {
            best = &p;
            best_dot = dot;
        }
    }
    return *best;
}

AABB ConvexHull::aabb(const glm::mat4& transform) const
{
    const float largest = std::numeric_limits<float>::max();
    // Starting inverted lets the first point set both bounds; a hull without points returns this
    // inverted box.
    AABB box(glm::vec3(largest), glm::vec3(-largest));
    for (const glm::vec3& p : points_) {
        const glm::vec3 q = map_point(transform, p);
        box.min = glm::min(box.min, q);
        box.max = glm::max(box.max, q);
    }
    return box;
}

bool ConvexHull::raycast(const Ray&, RayHits&, const glm::mat4&) const { NOT_SUPPORTED(); }

// A direction square to the segment, or zero, gives the start.
glm::vec3 LineSegment::support(const glm::vec3& d) const { return glm::dot(d, end_ - start_) > 0.0f ? end_ : start_; }

AABB LineSegment::aabb(const glm::mat4& transform) const
{
    const glm::vec3 a = map_point(transform, start_);
    const glm::vec3 b = map_point(transform, end_);
    return AABB(glm::min(a, b), glm::max(a, b));
}

bool LineSegment::raycast(const Ray&, RayHits&, const glm::mat4&) const { NOT_SUPPORTED(); }

void LineSegment::generate_mesh()
{
    auto from = std::make_shared<Vertex>(start_);
    auto to = std::make_shared<Vertex>(end_);
    auto forward = std::make_shared<HalfEdge>(from, to);
    auto backward = std::make_shared<HalfEdge>(to, from);
    // The Mesh constructor that takes lists does not number features, so the indices are set here
    // to match the list positions.
    from->set_index(0);
    from->add_outgoing(forward);
    to->set_index(1);
    to->add_outgoing(backward);
    forward->set_twin(backward);
    backward->set_twin(forward);
    forward->set_index(0);
    backward->set_index(1);
    set_mesh(
        std::make_unique<Mesh>(Mesh::VertexList{from, to}, Mesh::HalfEdgeList{forward, backward}, Mesh::FaceList{}));
}

bool Point::raycast(const Ray&, RayHits&, const glm::mat4&) const { NOT_SUPPORTED(); }

void Point::generate_mesh()
{
    auto vertex = std::make_shared<Vertex>(position_);
    set_mesh(std::make_unique<Mesh>(Mesh::VertexList{vertex}, Mesh::HalfEdgeList{}, Mesh::FaceList{}));
}

} // namespace geometry
