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
}

glm::vec3 SupportMap::operator()(const glm::vec3& d) const
{
    const glm::vec3 local(glm::dot(rotation_[0], d), glm::dot(rotation_[1], d), glm::dot(rotation_[2], d));
    return rotation_ * shape_->support(local) + position_;
}

glm::vec3 normalise_or(const glm::vec3& v, const glm::vec3& fallback)
{
    const float length2 = glm::dot(v, v);
    // Also false for NaN and for an infinite length.
    if (!(length2 > 0.0f && length2 <= std::numeric_limits<float>::max()))
        return fallback;
    return v * (1.0f / std::sqrt(length2));
}

}  // namespace detail

using detail::normalise_or;

void Simplex::push_back(const SimplexVertex& vertex)
{
    ASSUMPTION(size <= 3);
    for (std::size_t i = 3; i > 0; --i) {
        vertices[i] = vertices[i - 1];
        barycentric[i] = barycentric[i - 1];
    }
    vertices[0] = vertex;
    barycentric[0] = 1.0f;
    ++size;
}

void Simplex::keep(std::initializer_list<std::size_t> indices)
{
    std::size_t picked[4];
    std::size_t count = 0;
    for (std::size_t index : indices)
        if (index < size && count < 4)
            picked[count++] = index;
    SimplexVertex kept[4];
    float weights[4];
    for (std::size_t k = 0; k < count; ++k) {
        kept[k] = vertices[picked[k]];
        weights[k] = barycentric[picked[k]];
    }
    for (std::size_t k = 0; k < count; ++k) {
        vertices[k] = kept[k];
        barycentric[k] = weights[k];
    }
    for (std::size_t k = count; k < 4; ++k)
        barycentric[k] = 0.0f;
    size = count;
}

void Simplex::process_point(glm::vec3& direction) { direction = glm::vec3(-1.0f, 0.0f, 0.0f); }

void Simplex::process_line(glm::vec3& direction)
{
    ASSUMPTION(size == 2);
    const glm::vec3 a = vertices[0].w;
    const glm::vec3 b = vertices[1].w;
    const glm::vec3 ab = b - a;
    const glm::vec3 ao = -a;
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
    direction = normalise_or(perpendicular, normalise_or(geometry::orthogonal(ab), glm::vec3(0.0f)));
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
    if (glm::dot(glm::cross(n, ac), ao) > 0.0f) {
        if (glm::dot(ac, ao) > 0.0f) {
            keep({0, 2});
            // Towards the origin from the edge, not only within the triangle's plane, which
            // misses an origin off that plane and lets the loop circle.
            glm::vec3 towards = glm::cross(glm::cross(ac, ao), ac);
            direction = normalise_or(towards, normalise_or(glm::cross(n, ac), glm::vec3(0.0f)));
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
        direction = glm::cross(glm::cross(edge, -vertices[1].w), edge);
        return;
    }
    case 3: {
        glm::vec3 n = glm::cross(vertices[1].w - w0, vertices[2].w - w0);
        direction = glm::dot(n, w0) > 0.0f ? -n : n;
        return;
    }
    default:
        ASSUMPTION(false);
    }
}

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
    if (size >= 1 && size <= 3)
        p = nearest_point();
    float d = glm::dot(p, p);
    if (d < closest_distance2 || std::isnan(closest_distance2)) {
        closest_distance2 = d;
        return true;
    }
    return false;
}

void Simplex::to_local()
{
    const com::Frame* frame_a = collider_a->frame();
    const com::Frame* frame_b = collider_b->frame();
    for (SimplexVertex& v : vertices) {
        v.local_point_a = frame_a->transform_position_in(v.point_a);
        v.local_point_b = frame_b->transform_position_in(v.point_b);
    }
}

void Simplex::restore(const std::optional<Simplex>& cached)
{
    closest_distance2 = std::numeric_limits<float>::max();
    iterations = 0;
    if (!cached)
        return;
    vertices = cached->vertices;
    size = cached->size;
    max_iterations = cached->max_iterations;
    barycentric = cached->barycentric;
    const com::Frame* frame_a = collider_a->frame();
    const com::Frame* frame_b = collider_b->frame();
    for (std::size_t i = 0; i < size; ++i) {
        SimplexVertex& v = vertices[i];
        v.point_a = frame_a->transform_position_out(v.local_point_a);
        v.point_b = frame_b->transform_position_out(v.local_point_b);
        v.w = v.point_a - v.point_b;
    }
}

}  // namespace phx::coll
