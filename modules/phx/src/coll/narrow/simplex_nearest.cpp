// The distance query's reduction: of all sub-simplices, the one whose affine projection of the
// origin lies inside it and nearest the origin. Trying each of the (at most 15) subsets keeps
// the weights exact and the choice free of the region tests' blind spots.

#include <cmath>

#include "phx/coll/narrow/simplex.hpp"

namespace phx::coll {

namespace {

constexpr float degenerate = 1e-12f;

// Weights of the origin's projection onto the affine hull of the points; false when the points
// do not span the hull they should (repeated or collinear points).
bool affine_weights(const glm::vec3* p, int count, float* lambda)
{
    if (count == 1) {
        lambda[0] = 1.0f;
        return true;
    }
    if (count == 2) {
        glm::vec3 e = p[1] - p[0];
        float den = glm::dot(e, e);
        if (!(den > degenerate))
            return false;
        float mu = -glm::dot(e, p[0]) / den;
        lambda[0] = 1.0f - mu;
        lambda[1] = mu;
        return true;
    }
    if (count == 3) {
        glm::vec3 e1 = p[1] - p[0];
        glm::vec3 e2 = p[2] - p[0];
        float g11 = glm::dot(e1, e1);
        float g12 = glm::dot(e1, e2);
        float g22 = glm::dot(e2, e2);
        float r1 = -glm::dot(e1, p[0]);
        float r2 = -glm::dot(e2, p[0]);
        float det = g11 * g22 - g12 * g12;
        if (!(det > degenerate * g11 * g22) || !(det > 0.0f))
            return false;
        float mu1 = (r1 * g22 - r2 * g12) / det;
        float mu2 = (g11 * r2 - g12 * r1) / det;
        lambda[0] = 1.0f - mu1 - mu2;
        lambda[1] = mu1;
        lambda[2] = mu2;
        return true;
    }
    glm::vec3 e1 = p[1] - p[0];
    glm::vec3 e2 = p[2] - p[0];
    glm::vec3 e3 = p[3] - p[0];
    float det = glm::dot(e1, glm::cross(e2, e3));
    float scale = glm::length(e1) * glm::length(e2) * glm::length(e3);
    if (!(std::abs(det) > 1e-6f * scale))
        return false;
    glm::vec3 o = -p[0];
    float mu1 = glm::dot(o, glm::cross(e2, e3)) / det;
    float mu2 = glm::dot(e1, glm::cross(o, e3)) / det;
    float mu3 = glm::dot(e1, glm::cross(e2, o)) / det;
    lambda[0] = 1.0f - mu1 - mu2 - mu3;
    lambda[1] = mu1;
    lambda[2] = mu2;
    lambda[3] = mu3;
    return true;
}

} // namespace

void Simplex::reduce_to_nearest()
{
    unsigned best_mask = 1;
    float best_weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float best_distance2 = std::numeric_limits<float>::infinity();
    const unsigned full = (1u << size) - 1u;
    // From the whole simplex down, so that on equal distances the larger set stays.
    for (unsigned mask = full; mask > 0; --mask) {
        glm::vec3 points[4] = {glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
        int count = 0;
        for (std::size_t i = 0; i < size; ++i)
            if (mask & (1u << i))
                points[count++] = vertices[i].w;
        float lambda[4];
        if (!affine_weights(points, count, lambda))
            continue;
        bool inside = true;
        glm::vec3 p(0.0f);
        for (int k = 0; k < count; ++k) {
            inside = inside && lambda[k] >= 0.0f;
            p += lambda[k] * points[k];
        }
        if (!inside)
            continue;
        float distance2 = count == 4 ? 0.0f : glm::dot(p, p);
        if (distance2 < best_distance2) {
            best_distance2 = distance2;
            best_mask = mask;
            for (int k = 0; k < count; ++k)
                best_weights[k] = lambda[k];
        }
    }
    std::array<SimplexVertex, 4> kept{};
    std::array<float, 4> weights{0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (best_mask & (1u << i)) {
            kept[count] = vertices[i];
            weights[count] = best_weights[count];
            ++count;
        }
    }
    vertices = kept;
    barycentric = weights;
    size = count;
}

} // namespace phx::coll
