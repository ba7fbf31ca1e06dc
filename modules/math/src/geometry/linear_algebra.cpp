/*
 * Finds a vector perpendicular to a given one and diagonalises a symmetric 3x3 matrix by Jacobi
 * rotations. A step picks the largest off-diagonal element, derives the rotation that zeroes it,
 * and applies that to the matrix and to the accumulated eigenvectors. Elements are addressed
 * a[column][row].
 */
#include "math/geometry/linear_algebra.hpp"

#include <cmath>
#include <limits>

namespace geometry {

// Crossing with the axis of the smallest component stays far from parallel: (0, 0, 2) picks y and
// gives (-2, 0, 0). The result is not normalised, and a zero v gives zero.
glm::vec3 orthogonal(const glm::vec3& v)
{
    glm::vec3 a = glm::abs(v);
    glm::vec3 axis;
    if (a.y > a.x)
        axis = a.z > a.x ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 0.0f, 1.0f);
    else
        axis = a.z > a.y ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(0.0f, 0.0f, 1.0f);
    return glm::cross(v, axis);
}

namespace {

// The off-diagonal element (q, p) to annihilate, with r the remaining index.
struct Pivot {
    int p = 0;
    int q = 1;
    int r = 2;
    float magnitude = 0.0f;
};

Pivot largest_off_diagonal(const glm::mat3& a)
{
    Pivot pivot{0, 1, 2, std::abs(a[1][0])};
    if (std::abs(a[2][0]) > pivot.magnitude)
        pivot = Pivot{0, 2, 1, std::abs(a[2][0])};
    if (std::abs(a[2][1]) > pivot.magnitude)
        pivot = Pivot{1, 2, 0, std::abs(a[2][1])};
    return pivot;
}

// Tangent and cosine of the rotation angle that zeroes a(q, p).
void rotation_of(const glm::mat3& a, const Pivot& pivot, float& tn, float& c)
{
    constexpr float eps = std::numeric_limits<float>::epsilon();
    const int p = pivot.p;
    const int q = pivot.q;
    float apq = a[q][p];
    // Needs a nonzero a(q, p), which the caller's early return ensures for a threshold of zero or
    // more. With a(p, p) = 1, a(q, q) = 3 and a(q, p) = 1, theta is 1, tn 0.414 and c 0.924, and
    // the diagonal becomes 0.586 and 3.414.
    float theta = (a[q][q] - a[p][p]) / (2.0f * apq);
    float theta2 = theta * theta;
    if (theta2 * theta2 < 10.0f / eps) {
        float root = std::sqrt(1.0f + theta2);
        tn = theta >= 0.0f ? 1.0f / (theta + root) : 1.0f / (theta - root);
        c = 1.0f / std::sqrt(1.0f + tn * tn);
    } else {
        // Very large theta: the series form avoids squaring it again.
        tn = 1.0f / (theta * (2.0f + 0.5f / theta2));
        c = 1.0f - 0.5f * tn * tn;
    }
}

void rotate(glm::mat3& a, glm::mat3& v, const Pivot& pivot, float tn, float c)
{
    const int p = pivot.p;
    const int q = pivot.q;
    const int r = pivot.r;
    float s = c * tn;
    float apq = a[q][p];
    a[q][p] = 0.0f;
    a[p][q] = 0.0f;
    a[p][p] -= tn * apq;
    a[q][q] += tn * apq;
    // Both old values are read before either is overwritten, since each result mixes the two.
    float arp = a[p][r];
    float arq = a[q][r];
    a[p][r] = a[r][p] = c * arp - s * arq;
    a[q][r] = a[r][q] = c * arq + s * arp;
    for (int i = 0; i < 3; ++i) {
        float mp = v[p][i];
        float mq = v[q][i];
        v[p][i] = c * mp - s * mq;
        v[q][i] = c * mq + s * mp;
    }
}

} // namespace

// Column v[i] ends up as the eigenvector for a[i][i]; the pairs are not sorted.
void jacobi_diagonalize(glm::mat3& a, glm::mat3& v, float threshold, int max_steps)
{
    constexpr float eps = std::numeric_limits<float>::epsilon();
    v = glm::mat3(1.0f);
    for (int remaining = max_steps; remaining > 0; --remaining) {
        Pivot pivot = largest_off_diagonal(a);
        float limit = threshold * (std::abs(a[0][0]) + std::abs(a[1][1]) + std::abs(a[2][2]));
        if (pivot.magnitude <= limit) {
            if (pivot.magnitude <= eps * limit)
                return;
            // One last rotation removes the small element that is left, then the decrement ends
            // the loop.
            remaining = 1;
        }
        float tn = 0.0f;
        float c = 1.0f;
        rotation_of(a, pivot, tn, c);
        rotate(a, v, pivot, tn, c);
    }
}

} // namespace geometry
