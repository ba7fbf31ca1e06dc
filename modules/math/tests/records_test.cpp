/*
 * Checks the validated records frame3 and basis3, along with the axis constants, quaternion
 * normalising and the printing of glm values in test output. Both constructors throw
 * assumption_failure on bad input, and the tests read its text to learn which check fired, so the
 * wording of that message is part of what is tested. Rotations are judged by squared length with a
 * small tolerance, which is why many inputs sit just inside or just outside it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/math.hpp"

namespace {

// x, y, z, w as the quaternion's components are usually written; glm takes w first.
glm::quat xyzw(float x, float y, float z, float w) { return glm::quat(w, x, y, z); }

TEST(Frame3, AcceptsUnitRotationsWithinTheSquaredTolerance)
{
    struct Case {
        glm::quat rotation;
        bool accepted;
    };
    // The limit holds on both sides of 1: 0.99999 squares to about 0.99998, as far below as
    // 1.00001 is above, and both are refused.
    const Case cases[] = {
        {xyzw(0, 0, 0, 1), true},         {xyzw(0, 0, 0, 1.000004f), true}, // squared length about 1.000008
        {xyzw(0, 0, 0, 1.00001f), false},                                   // squared length about 1.00002
        {xyzw(0, 0, 0, 0.99999f), false}, {xyzw(0.5f, 0.5f, 0.5f, 0.5f), true}, {xyzw(0, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            frame3 f(glm::vec3(1, 2, 3), c.rotation);
            EXPECT_EQ(f.origin, glm::vec3(1, 2, 3));
            EXPECT_EQ(f.rotation, c.rotation); // stored as given, not normalised
        } else {
            EXPECT_THROW(frame3(glm::vec3(0), c.rotation), assumption_failure) << c.rotation.w;
        }
    }
}

TEST(Frame3, DefaultIsOriginWithIdentity)
{
    frame3 f;
    EXPECT_EQ(f.origin, glm::vec3(0));
    EXPECT_EQ(f.rotation, xyzw(0, 0, 0, 1));
}

TEST(Frame3, FailureTextNamesTheConstructor)
{
    // Caught by hand because EXPECT_THROW would not give access to the message. FAIL returns from
    // the test when nothing was thrown.
    try {
        frame3(glm::vec3(0), xyzw(0, 0, 0, 2));
        FAIL() << "no failure";
    } catch (const assumption_failure& e) {
        std::string text = e.what();
        // The searched path starts below the source root, so the test passes wherever the tree is
        // checked out.
        EXPECT_NE(text.find("math/include/math/math.hpp["), std::string::npos) << text;
        EXPECT_NE(text.find("{frame3::{ctor}::<lambda_1>::operator ()} : Assumption failure."), std::string::npos)
            << text;
    }
}

// Index of the check that fails (1 to 7, in the order of the constructor), 0 when none does.
int failing_basis_check(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z)
{
    try {
        basis3 b(x, y, z);
        return 0;
    } catch (const assumption_failure& e) {
        std::string text = e.what();
        // The number of the failing check is read from the lambda's name in the message. The
        // marker is 24 characters long, so the digits start at at + 24, and stoi stops at the
        // character after them. A message without the marker gives -1, which matches no expected
        // value.
        std::size_t at = text.find("basis3::{ctor}::<lambda_");
        if (at == std::string::npos)
            return -1;
        return std::stoi(text.substr(at + 24));
    }
}

TEST(Basis3, ReportsTheFirstFailingCheck)
{
    struct Case {
        glm::vec3 x, y, z;
        int failing;
    };
    // Checks 1 to 3 test the lengths of x, y and z, 4 to 6 the right angles x-y, x-z and y-z, and
    // 7 the handedness. Each failing row passes the checks before its own, so reordering the
    // constructor's checks breaks this table. The second row is a cyclic swap of the axes, which
    // stays right-handed.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 0},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 7}, // left-handed
        {{2, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1},  // first test wins
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1},  // zero axes fail their length test
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 2},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 3},
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 4},
        {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, 5},
        {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}, 6},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1.000004f}, 0}, // squared length within 1e-5
    };
    for (const Case& c : cases)
        EXPECT_EQ(failing_basis_check(c.x, c.y, c.z), c.failing) << c.x.x << "," << c.y.y << "," << c.z.z;
}

TEST(Basis3, FromRotationTakesTheMatrixColumns)
{
    glm::quat q = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    basis3 b(q);
    // A quarter turn about z takes x to y and y to -x; the images of the axes are the columns,
    // whereas rows would give (0, -1, 0) for b.x.
    EXPECT_NEAR(glm::distance(b.x, glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(b.y, glm::vec3(-1, 0, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(b.z, glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    // Addresses are compared, so indexing must refer to the members themselves and not to copies.
    EXPECT_EQ(&b[0], &b.x);
    EXPECT_EQ(&b[1], &b.y);
    EXPECT_EQ(&b[2], &b.z);
}

TEST(Basis3, FromRotationAcceptsEveryRotationThatFrame3Accepts)
{
    // Squared length 1.000008 passes frame3; its unnormalised matrix columns would have squared
    // lengths near 1.000016 and fail the unit-length test.
    glm::quat q = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)) * 1.000004f;
    frame3 f(glm::vec3(0), q);
    glm::mat3 raw = glm::mat3_cast(q);
    // Guards the premise: if the raw column already passed the unit-length test, the checks below
    // would prove nothing, so the test stops here.
    ASSERT_FALSE(geometry::equal_within(glm::dot(raw[0], raw[0]), 1.0f));
    basis3 b(f.rotation);
    // The bound is tighter than the raw column's excess of about 1.6e-5, so it holds only if the
    // length was corrected.
    EXPECT_NEAR(glm::dot(b.x, b.x), 1.0f, 1e-6f);
    EXPECT_NEAR(b.x.y, 1.0f, 1e-6f);
}

TEST(Constants, HoldTheWorldAxesAndE)
{
    EXPECT_EQ(euler_number, std::exp(1.0));
    EXPECT_EQ(unit_x, geometry::world_x_axis());
    EXPECT_EQ(unit_y, geometry::world_y_axis());
    EXPECT_EQ(unit_z, geometry::world_z_axis());
    EXPECT_EQ(geometry::world_x_axis(), glm::vec3(1, 0, 0));
    EXPECT_EQ(geometry::world_y_axis(), glm::vec3(0, 1, 0));
    EXPECT_EQ(geometry::world_z_axis(), glm::vec3(0, 0, 1));
}

TEST(Quaternions, NormalisingNoLengthGivesTheIdentity)
{
    EXPECT_EQ(geometry::normalised_or_identity(xyzw(0, 0, 0, 0)), xyzw(0, 0, 0, 1));
    // Only the length changes: w = -3 becomes -1 and not 1, although both signs describe the same
    // rotation.
    glm::quat n = geometry::normalised_or_identity(xyzw(0, 0, 0, -3));
    EXPECT_EQ(n, xyzw(0, 0, 0, -1));
}

} // namespace

// Failure messages print glm values as their numbers.
TEST(GlmPrinting, VectorsMatricesAndQuaternionsPrintAsNumbers)
{
    EXPECT_EQ(::testing::PrintToString(glm::vec3(1.5f, -2.0f, 0.0f)), "(1.5, -2, 0)");
    EXPECT_EQ(::testing::PrintToString(glm::ivec2(3, 4)), "(3, 4)");
    EXPECT_EQ(::testing::PrintToString(glm::mat2(1.0f)), "[(1, 0), (0, 1)]");
    // The constructor takes w first and the printed text labels each component, so the order
    // cannot be misread.
    EXPECT_EQ(::testing::PrintToString(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)), "quat(w 1, x 0, y 0, z 0)");
}
