/*
 * Holds the simplex operations behind GJK: reducing one to four vertices of A - B to the part that
 * faces the origin, and giving the next search direction. The reductions call each other
 * downwards, from tetrahedron to triangle to line, and use keep to drop vertices. Vertex 0 is the
 * newest, and the order of the others sets the winding that the sign tests rely on. to_local and
 * restore carry a finished simplex over to a later query in which the colliders may have moved.
 * SupportMap reads a collider's placement once so that repeated support calls need not.
 */
#include "phx/coll/narrow/simplex.hpp"

#include <cmath>

#include "com/frame.hpp"
#include "math/geometry/linear_algebra.hpp"
#include "phx/coll/collider.hpp"

namespace phx::coll {

namespace detail {

SupportMap::SupportMap(const Collider* collider) : shape_(collider->shape())
{
    const com::Frame* frame = collider->frame();
    const basis3& basis = frame->basis_in_world_space();
    rotation_ = glm::mat3(basis.x, basis.y, basis.z);
    position_ = frame->position_in_world_space();
    // The kind decides the cast below. For a box, rows_ holds the rows of the rotation and
    // box_axes_ its columns scaled by the half extents, so a corner is the position plus or minus
    // each axis.
    if (collider->kind() == BOX) {
        is_box_ = true;
        const glm::vec3& h = static_cast<const geometry::Box*>(shape_)->half_extents();
        for (int k = 0; k < 3; ++k)
            rows_[k] = Lanes{rotation_[0][k], rotation_[1][k], rotation_[2][k], 0.0f};
        for (int j = 0; j < 3; ++j) {
            const glm::vec3 axis = rotation_[j] * h[j];
            box_axes_[j] = Lanes{axis.x, axis.y, axis.z, 0.0f};
        }
        lanes_position_ = Lanes{position_.x, position_.y, position_.z, 0.0f};
    }
}

} // namespace detail

using detail::normalise_or;

namespace {

// Unit v; else the unit form of the fallback, which is only worked out then; else zero.
template <typename Fallback>
glm::vec3 unit_or_else(const glm::vec3& v, Fallback fallback)
{
    const glm::vec3 u = normalise_or(v, glm::vec3(0.0f));
    return u != glm::vec3(0.0f) ? u : normalise_or(fallback(), glm::vec3(0.0f));
}

// M (p, 1) on four lanes, in the steps of the scalar product: (m0 x + m1 y) + (m2 z + m3 1).
class Placement {
public:
    explicit Placement(const glm::mat4& m)
    {
        for (int k = 0; k < 4; ++k)
            columns_[k] = detail::Lanes{m[k].x, m[k].y, m[k].z, m[k].w};
    }
    glm::vec3 operator()(const glm::vec3& p) const
    {
        // The fourth lane is dropped without a division, so the matrix must be affine.
        const detail::Lanes r = (columns_[0] * p.x + columns_[1] * p.y) + (columns_[2] * p.z + columns_[3] * 1.0f);
        return glm::vec3(r[0], r[1], r[2]);
    }

private:
    detail::Lanes columns_[4];
};

} // namespace

// Keeps the named vertices in the given order and skips indices beyond the current size. Weights
// move with their vertices but are not rescaled.
void Simplex::keep(std::initializer_list<std::size_t> indices)
{
    std::size_t picked[4] = {};
    std::size_t count = 0;
    bool in_place = true; // each kept vertex moves down or stays: nothing needs copying aside
    for (std::size_t index : indices) {
        if (index < size && count < 4) {
            // True while the picks ascend and none lies below its new slot. {0, 2, 3} can move in
            // place; {0, 3, 1} cannot, because 1 follows 3.
            in_place = in_place && index >= count && (count == 0 || index > picked[count - 1]);
            picked[count++] = index;
        }
    }
    if (in_place)
        move_down(picked, count);
    else
        reorder(picked, count);
    for (std::size_t k = count; k < 4; ++k)
        barycentric[k] = 0.0f;
    size = count;
}

void Simplex::move_down(const std::size_t* picked, std::size_t count)
{
    // Relies on ascending picks: each source lies at or above its slot and has not been
    // overwritten yet.
    for (std::size_t k = 0; k < count; ++k) {
        if (picked[k] != k) {
            vertices[k] = vertices[picked[k]];
            barycentric[k] = barycentric[picked[k]];
        }
    }
}

void Simplex::reorder(const std::size_t* picked, std::size_t count)
{
    // Copies are needed when the order changes. For {0, 2, 1}, filling slot 1 would destroy the
    // vertex that slot 2 still has to read.
    const std::array<SimplexVertex, 4> old = vertices;
    const std::array<float, 4> weights = barycentric;
    for (std::size_t k = 0; k < count; ++k) {
        vertices[k] = old[picked[k]];
        barycentric[k] = weights[picked[k]];
    }
}

// Leaves four vertices only if the origin is enclosed, and then does not write direction. The
// caller must add a vertex first, as an empty simplex would land in the tetrahedron case.
void Simplex::reduce_towards_origin(glm::vec3& direction)
{
    switch (size) {
    case 1:
        process_point(direction);
        break;
    case 2:
        process_line(direction);
        break;
    case 3:
        process_triangle(direction);
        break;
    default:
        process_tetrahedron(direction);
        break;
    }
}

// GJK::run starts along +x, so the second look goes the opposite way.
void Simplex::process_point(glm::vec3& direction) { direction = glm::vec3(-1.0f, 0.0f, 0.0f); }

void Simplex::process_line(glm::vec3& direction)
{
    ASSUMPTION(size == 2);
    const glm::vec3 a = vertices[0].w;
    const glm::vec3 b = vertices[1].w;
    const glm::vec3 ab = b - a;
    const glm::vec3 ao = -a;
    // u and v add up to the squared length of ab. For a = (-1, 1, 0) and b = (3, 1, 0), u = 4 and
    // v = 12, so the weights are 0.75 and 0.25 and the nearest point is (0, 1, 0).
    float u = glm::dot(ab, ao);
    float v = glm::dot(a - b, -b);
    if (u <= 0.0f) {
        keep({0});
        barycentric[0] = 1.0f;
        // The origin on the newest point: nothing is left to search, the run ends.
        direction = normalise_or(ao, glm::vec3(0.0f));
        return;
    }
    // With the origin on the segment's line any perpendicular leads out of it.
    glm::vec3 perpendicular = glm::cross(glm::cross(ab, ao), ab);
    direction = unit_or_else(perpendicular, [&] { return geometry::orthogonal(ab); });
    barycentric[0] = v / (u + v);
    barycentric[1] = u / (u + v);
}

void Simplex::process_triangle(glm::vec3& direction)
{
    ASSUMPTION(size == 3);
    const glm::vec3 a = vertices[0].w;
    const glm::vec3 b = vertices[1].w;
    const glm::vec3 c = vertices[2].w;
    const glm::vec3 ab = b - a;
    const glm::vec3 ac = c - a;
    const glm::vec3 ao = -a;
    const glm::vec3 n = normalise_or(glm::cross(ab, ac), glm::vec3(0.0f));
    if (n == glm::vec3(0.0f)) {
        // A flat triangle has no plane to search from: go on with its newest edge.
        keep({0, 1});
        process_line(direction);
        return;
    }
    // cross(n, ac) points out of the triangle across edge ac, so a positive product puts the
    // origin beyond that edge. The test further down does the same for ab.
    if (glm::dot(glm::cross(n, ac), ao) > 0.0f) {
        if (glm::dot(ac, ao) > 0.0f) {
            keep({0, 2});
            // Towards the origin from the edge, not only within the triangle's plane, which
            // misses an origin off that plane and lets the loop circle.
            glm::vec3 towards = glm::cross(glm::cross(ac, ao), ac);
            direction = unit_or_else(towards, [&] { return glm::cross(n, ac); });
        } else {
            keep({0, 1});
            process_line(direction);
        }
        return;
    }
    if (glm::dot(glm::cross(ab, n), ao) > 0.0f) {
        keep({0, 1});
        process_line(direction);
        return;
    }
    // Each term is the signed area opposite one vertex. For a = (-1, -1, 1), b = (3, -1, 1) and c
    // = (-1, 3, 1) they are 8, 4 and 4, giving 0.5, 0.25 and 0.25.
    float u = glm::dot(glm::cross(b, c), n);
    float v = glm::dot(glm::cross(c, a), n);
    float w = glm::dot(glm::cross(a, b), n);
    float total = u + v + w;
    barycentric[0] = u / total;
    barycentric[1] = v / total;
    barycentric[2] = w / total;
    if (glm::dot(n, ao) > 0.0f) {
        direction = n;
    } else {
        // Swapping two vertices turns the winding, so the triangle's normal agrees with the new
        // direction. process_tetrahedron needs this for its face normals to point outwards.
        keep({0, 2, 1});
        direction = -n;
    }
}

void Simplex::process_tetrahedron(glm::vec3& direction)
{
    const glm::vec3 a = vertices[0].w;
    const glm::vec3 b = vertices[1].w;
    const glm::vec3 c = vertices[2].w;
    const glm::vec3 d = vertices[3].w;
    const glm::vec3 ab = b - a;
    const glm::vec3 ac = c - a;
    const glm::vec3 ad = d - a;
    const glm::vec3 ao = -a;
    // Tests the three faces that meet at the newest vertex; the first with the origin in front
    // wins. The opposite face is left out, since process_triangle turned it to have the origin on
    // its front. Each keep lists its face in the order of the cross product, so the triangle gets
    // the same outward normal.
    if (glm::dot(glm::cross(ab, ac), ao) > 0.0f) {
        keep({0, 1, 2});
        process_triangle(direction);
    } else if (glm::dot(glm::cross(ac, ad), ao) > 0.0f) {
        keep({0, 2, 3});
        process_triangle(direction);
    } else if (glm::dot(glm::cross(ad, ab), ao) > 0.0f) {
        keep({0, 3, 1});
        process_triangle(direction);
    } else {
        float volume = glm::dot(glm::cross(ab, ac), ad);
        // A flat tetrahedron has no volume to divide by, so its terms stay unscaled.
        float k = volume != 0.0f ? 1.0f / volume : 1.0f;
        barycentric[0] = glm::dot(glm::cross(c, d), b) * k;
        barycentric[1] = glm::dot(glm::cross(c, a), d) * k;
        barycentric[2] = glm::dot(glm::cross(d, a), b) * k;
        barycentric[3] = glm::dot(glm::cross(b, a), c) * k;
    }
}

void Simplex::find_new_search_direction(glm::vec3& direction) const
{
    const glm::vec3& w0 = vertices[0].w;
    switch (size) {
    case 1:
        direction = -w0;
        return;
    case 2: {
        glm::vec3 edge = vertices[1].w - w0;
        // At right angles to the edge, towards the origin; it is zero when the origin lies on the
        // edge's line.
        direction = glm::cross(glm::cross(edge, -vertices[1].w), edge);
        return;
    }
    case 3: {
        glm::vec3 n = glm::cross(vertices[1].w - w0, vertices[2].w - w0);
        // A positive product means n points away from the origin: with w0 = (0, 0, 2) and n = (0,
        // 0, 1) it is 2, and -n is used.
        direction = glm::dot(n, w0) > 0.0f ? -n : n;
        return;
    }
    default:
        ASSUMPTION(false);
    }
}

// Needs weights that match the current vertices; an empty simplex gives the zero vector.
glm::vec3 Simplex::nearest_point() const
{
    glm::vec3 p(0.0f);
    for (std::size_t i = 0; i < size; ++i)
        p += barycentric[i] * vertices[i].w;
    return p;
}

bool Simplex::closer_to_origin()
{
    glm::vec3 p(0.0f);
    // Sizes 0 and 4 skip this and count as distance zero.
    if (size >= 1 && size <= 3)
        p = nearest_point();
    float d = glm::dot(p, p);
    // Strictly less, so an equal distance is no progress and ends the distance loop. The new bound
    // is stored as a side effect, and a NaN bound gives way to whatever comes.
    if (d < closest_distance2 || std::isnan(closest_distance2)) {
        closest_distance2 = d;
        return true;
    }
    return false;
}

// Stores each support point in its collider's own frame, where it stays valid when the collider
// moves.
void Simplex::to_local()
{
    const Placement in_a(collider_a->frame()->in());
    const Placement in_b(collider_b->frame()->in());
    for (std::size_t i = 0; i < size; ++i) {
        SimplexVertex& v = vertices[i];
        v.local_point_a = in_a(v.point_a);
        v.local_point_b = in_b(v.point_b);
    }
}

void Simplex::restore(const std::optional<Simplex>& cached)
{
    closest_distance2 = std::numeric_limits<float>::max();
    // Zero iterations together with four vertices is how GJK::step recognises a restored
    // tetrahedron.
    iterations = 0;
    if (!cached)
        return;
    vertices = cached->vertices;
    size = cached->size;
    // The cached limit replaces the one this simplex was built with.
    max_iterations = cached->max_iterations;
    barycentric = cached->barycentric;
    const Placement out_a(collider_a->frame()->out());
    const Placement out_b(collider_b->frame()->out());
    for (std::size_t i = 0; i < size; ++i) {
        SimplexVertex& v = vertices[i];
        v.point_a = out_a(v.local_point_a);
        v.point_b = out_b(v.local_point_b);
        // Worked out afresh, since the colliders may have moved: if A alone shifted by 1 along x,
        // w shifts by 1 too, and the old tetrahedron may no longer enclose the origin.
        v.w = v.point_a - v.point_b;
    }
}

} // namespace phx::coll
