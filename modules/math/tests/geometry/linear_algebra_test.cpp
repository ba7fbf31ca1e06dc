/*
 * Checks a helper that finds a perpendicular vector and an eigenvalue solver for symmetric 3x3
 * matrices. The solver works in place: it leaves the eigenvalues on the diagonal of its first
 * argument and writes the eigenvectors as columns of its second, whatever that held before.
 * Matrices are indexed column first, as in glm.
 */
#include <gtest/gtest.h>

#include <random>

#include "helpers.hpp"
#include "math/geometry/linear_algebra.hpp"

namespace {

using geometry::jacobi_diagonalize;
using geometry::orthogonal;
using geometry_test::near;

TEST(Orthogonal, CrossesWithTheAxisOfTheSmallestComponent)
{
    struct Case {
        glm::vec3 v;
        glm::vec3 expected;
    };
    // Each expected value is v cross the chosen axis, not normalised: (1, 2, 3) x (1, 0, 0) = (0,
    // 3, -2). The ties fix which axis wins, and a zero vector yields zero, so callers can't rely
    // on a usable direction there.
    const Case cases[] = {
        {{1, 2, 3}, {0, 3, -2}}, // x smallest
        {{3, 2, 1}, {2, -3, 0}}, // z smallest
        {{1, 1, 1}, {1, -1, 0}}, // all equal: z
        {{2, 1, 3}, {-3, 0, 2}}, // y smallest
        {{1, 1, 2}, {-2, 0, 1}}, // x and y equal, z larger: y
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(orthogonal(c.v), c.expected)) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_NEAR(glm::dot(orthogonal(c.v), c.v), 0.0f, 1e-6f);
    }
}

TEST(Jacobi, DiagonalMatrixIsLeftAlone)
{
    glm::mat3 a(1.0f);
    a[1][1] = 2.0f;
    a[2][2] = 3.0f;
    glm::mat3 v(0.0f);
    jacobi_diagonalize(a, v, 1e-5f, 20);
    // A tolerance of zero demands that no rotation touched the values.
    EXPECT_TRUE(near(glm::vec3(a[0][0], a[1][1], a[2][2]), glm::vec3(1, 2, 3), 0.0f));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near(v[i], glm::mat3(1.0f)[i], 0.0f));
}

TEST(Jacobi, OneRotationDiagonalisesAPlanarCoupling)
{
    glm::mat3 a(glm::vec3(2, 1, 0), glm::vec3(1, 2, 0), glm::vec3(0, 0, 5));
    glm::mat3 v;
    jacobi_diagonalize(a, v, 1e-5f, 20);
    // The block (2, 1; 1, 2) has eigenvalues 2 - 1 = 1 and 2 + 1 = 3, with eigenvectors along (1,
    // -1) and (1, 1). Column i of v belongs to diagonal entry i.
    EXPECT_TRUE(near(glm::vec3(a[0][0], a[1][1], a[2][2]), glm::vec3(1, 3, 5)));
    EXPECT_EQ(a[1][0], 0.0f);
    const float h = 0.70710677f;
    EXPECT_TRUE(near(v[0], glm::vec3(h, -h, 0)));
    EXPECT_TRUE(near(v[1], glm::vec3(h, h, 0)));
    EXPECT_TRUE(near(v[2], glm::vec3(0, 0, 1)));
}

TEST(Jacobi, ZeroMatrixStopsAtOnce)
{
    glm::mat3 a(0.0f);
    glm::mat3 v(5.0f);
    jacobi_diagonalize(a, v, 1e-5f, 20);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near(v[i], glm::mat3(1.0f)[i], 0.0f));
}

// Random symmetric matrices: v is a rotation and reproduces the input from the diagonal.
TEST(Jacobi, RandomSymmetricMatricesAreReproduced)
{
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int round = 0; round < 200; ++round) {
        glm::mat3 m;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                m[i][j] = m[j][i] = value(engine);
        glm::mat3 a = m;
        glm::mat3 v;
        jacobi_diagonalize(a, v, 1e-5f, 20);
        // Only the diagonal is copied, so any small coupling left in a is lost here; the 2e-4
        // tolerance has to cover that and the rounding.
        glm::mat3 d(0.0f);
        for (int i = 0; i < 3; ++i)
            d[i][i] = a[i][i];
        glm::mat3 back = v * d * glm::transpose(v);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(near(back[i], m[i], 2e-4f)) << "round " << round;
        // A determinant of +1 rules out a reflection, which the orthogonality check below would
        // accept.
        EXPECT_NEAR(glm::determinant(v), 1.0f, 1e-4f);
        glm::mat3 identity = glm::transpose(v) * v;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(near(identity[i], glm::mat3(1.0f)[i], 1e-5f));
    }
}

} // namespace
