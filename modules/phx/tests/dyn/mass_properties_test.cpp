/*
 * Checks computed masses, centres and inertia tensors against independent figures: a brute-force
 * sum over grid cells, the box formula turned into place, and the textbook acceleration of a
 * rolling ball. The shape formulas are tested directly first, then through bodies that have been
 * prepared, and last through motion over many steps. Tensors of bodies are compared by their
 * sorted diagonals, because the order of a body's axes is not part of what is promised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "dyn_world.hpp"
#include "phx/dyn/rigid_body_part.hpp"
#include "phx/dyn/shape_inertia.hpp"
#include "support/polyhedra.hpp"

namespace phx::test {
namespace {

using MassProperties = DynWorld;

// Centre and inertia about it of a unit mass filling the points of [-extent, extent]^3 inside the
// solid, summed over a grid of cells: a check by brute force, independent of any formula.
struct Sampled {
    // Both members start at zero, and the inertia is taken about this centre, not about the grid's
    // origin.
    glm::vec3 centre{0.0f};
    glm::mat3 inertia{0.0f};
};
// Each cell counts as wholly inside or outside by its midpoint, so the error shrinks as the cell
// count grows, while the work grows with its cube: 120 cells a side means 1,728,000 tests.
Sampled sample(const std::function<bool(const glm::vec3&)>& inside, float extent, int cells)
{
    // Doubles keep rounding small when hundreds of thousands of tiny shares are summed; the result
    // is narrowed to float at the end.
    std::vector<glm::dvec3> points;
    const double step = 2.0 * extent / cells;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            for (int k = 0; k < cells; ++k) {
                // The half-cell shift samples midpoints and keeps the grid symmetric about zero.
                // With extent 0.8 and 120 cells the step is 0.0133 and the first sample lies at
                // -0.7933.
                const glm::dvec3 p(-extent + (i + 0.5) * step, -extent + (j + 0.5) * step, -extent + (k + 0.5) * step);
                if (inside(glm::vec3(p)))
                    points.push_back(p);
            }
    // The centre has to be complete before the second pass, which measures every point from it.
    glm::dvec3 centre(0.0);
    for (const glm::dvec3& p : points)
        centre += p / double(points.size());
    glm::dmat3 inertia(0.0);
    for (const glm::dvec3& p : points) {
        const glm::dvec3 r = p - centre;
        // Each point carries an equal share of the unit mass and adds |r|^2 on the diagonal less
        // the outer product of r, which is the inertia of a point mass.
        inertia += (glm::dot(r, r) * glm::dmat3(1.0) - glm::outerProduct(r, r)) / double(points.size());
    }
    return {glm::vec3(centre), glm::mat3(inertia)};
}

// The tolerance is a share of the largest wanted diagonal entry, not of each entry, because
// off-diagonal entries are often zero and a relative tolerance there would allow nothing.
void expect_tensor(const glm::mat3& got, const glm::mat3& want, float relative)
{
    const float scale = std::max({std::abs(want[0][0]), std::abs(want[1][1]), std::abs(want[2][2])});
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(got[c][r], want[c][r], relative * scale) << c << "," << r;
}

TEST_F(MassProperties, AxialSolidsMatchTheirFilledVolume)
{
    struct Case {
        const char* what;
        dyn::InertiaTensor tensor;
        // The expected centre of mass in the shape's own frame; it is zero for all but the cone.
        glm::vec3 centre;
        std::function<bool(const glm::vec3&)> inside;
    };
    // Half the height, 0.8, exceeds the radius, so a sampling cube of that extent encloses every
    // solid in the table.
    const float r = 0.4f, h = 1.6f;
    const std::vector<Case> cases = {
        {"sphere", dyn::sphere_inertia(r, 1.0f), glm::vec3(0), [r](const glm::vec3& p) { return glm::length(p) <= r; }},
        {"capsule", dyn::capsule_inertia(r, h, 1.0f), glm::vec3(0),
         [r, h](const glm::vec3& p) {
             // Clamping z gives the nearest point of the core segment, which ends a radius short
             // of each tip: h is the full length, caps included, so here the segment runs from
             // -0.4 to 0.4.
             const float z = std::clamp(p.z, -(h / 2 - r), h / 2 - r);
             return glm::distance(p, glm::vec3(0, 0, z)) <= r;
         }},
        {"capsule no longer than its width", dyn::capsule_inertia(r, 2 * r, 1.0f), glm::vec3(0),
         [r](const glm::vec3& p) { return glm::length(p) <= r; }},
        {"cylinder", dyn::cylinder_inertia(r, h, 1.0f), glm::vec3(0),
         [r, h](const glm::vec3& p) { return std::abs(p.z) <= h / 2 && glm::length(glm::vec2(p)) <= r; }},
        {"cone", dyn::cone_inertia(r, h, 1.0f), glm::vec3(0, 0, -h / 4),
         [r, h](const glm::vec3& p) {
             // The allowed radius falls linearly from r at the base, z = -h/2, to zero at the tip;
             // halfway, at z = 0, it is 0.4 * 0.8 / 1.6 = 0.2. The wide base pulls the centre down
             // to -h/4 = -0.4.
             return std::abs(p.z) <= h / 2 && glm::length(glm::vec2(p)) <= r * (h / 2 - p.z) / h;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sampled s = sample(c.inside, h / 2, 120);
        // One percent leaves room for the coarse edge of the grid; the formulas themselves are not
        // expected to be that far off.
        expect_tensor(c.tensor.tensor, s.inertia, 0.01f);
        EXPECT_NEAR(glm::distance(s.centre, c.centre), 0.0f, 0.005f);
    }
    // The sphere's own figure, 2/5 m r^2, not its box's 2/3.
    EXPECT_NEAR(dyn::sphere_inertia(0.5f, 2.0f).tensor[0][0], 0.2f, 1e-6f);
}

TEST_F(MassProperties, HullsTakeTheirVolume)
{
    // A box 1 x 1 x 3 given as a hull, turned and moved off its frame's origin.
    const phx_test::Polyhedron cube = phx_test::base_solids()[1];
    // The turn is about an axis that is no axis of the box, so the wanted tensor has off-diagonal
    // entries and a mistake in them cannot hide.
    const glm::quat turn = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    const glm::vec3 offset(1.0f, -2.0f, 0.5f);
    std::vector<glm::vec3> points;
    for (const glm::vec3& p : cube.points)
        points.push_back(offset + turn * (p * glm::vec3(0.5f, 0.5f, 1.5f)));
    // The moments are checked before the inertia because the centroid must come out at the offset,
    // though no point of the hull was given relative to it.
    const dyn::SolidMoments moments = dyn::solid_moments(points, cube.faces);
    EXPECT_NEAR(moments.volume, 3.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(moments.centroid, offset), 0.0f, 1e-5f);
    const glm::mat3 r = glm::mat3_cast(turn);
    // A tensor is turned as R I R^T. The offset does not enter, since the hull's inertia is taken
    // about its own centroid.
    const glm::mat3 want = r * dyn::box_inertia(glm::vec3(0.5f, 0.5f, 1.5f), 6.0f).tensor * glm::transpose(r);
    expect_tensor(dyn::hull_inertia(points, cube.faces, 6.0f).tensor, want, 1e-4f);
    // Points that enclose nothing give no inertia.
    EXPECT_TRUE(dyn::hull_inertia(points, {}, 1.0f).is_singular);

    // In a body, the hull's mass sits at its centroid, not at its frame's origin.
    com::Folder* folder = get_body_system()->create_body({"hull"}, 6.0f, material, world);
    get_body_system()->create_convex_hull_collider(folder, points, cube.faces, 0);
    dyn::RigidBody* body = BodySystem::rigid_body(folder);
    // Preparing derives the mass, centre and inertia from the parts; the values read below depend
    // on it.
    ASSERT_TRUE(body->prepare());
    EXPECT_NEAR(glm::distance(body->position(), offset), 0.0f, 1e-4f);
    // The diagonal holds the principal moments only because the body's tensor is kept in its
    // principal axes. Sorting removes the dependence on which axis comes first.
    std::array<float, 3> moments_of_body{body->inertia().tensor[0][0], body->inertia().tensor[1][1],
                                         body->inertia().tensor[2][2]};
    std::sort(moments_of_body.begin(), moments_of_body.end());
    EXPECT_NEAR(moments_of_body[0], 1.0f, 1e-3f); // 6/12 (1 + 1)
    EXPECT_NEAR(moments_of_body[1], 5.0f, 1e-3f); // 6/12 (1 + 9)
    EXPECT_NEAR(moments_of_body[2], 5.0f, 1e-3f);
}

// A part's inertia comes from its shape in its own axes: turning the body before it is first
// prepared changes its axes, never its principal moments.
TEST_F(MassProperties, APartsInertiaDoesNotDependOnItsTurnWhenLinked)
{
    using Make = std::function<void(com::Folder*)>;
    const std::vector<std::pair<const char*, Make>> shapes = {
        {"capsule", [](com::Folder* f) { get_body_system()->create_capsule_collider(f, 0.3f, 2.0f, 0); }},
        {"cylinder", [](com::Folder* f) { get_body_system()->create_cylinder_collider(f, 0.3f, 2.0f, 0); }},
        {"sphere", [](com::Folder* f) { get_body_system()->create_sphere_collider(f, 0.5f, 0); }},
    };
    // It runs on across shapes and turns, so the six bodies get distinct names, s0 to s5, in the
    // shared world.
    int index = 0;
    for (const auto& [what, make] : shapes) {
        SCOPED_TRACE(what);
        std::array<float, 3> moments[2];
        // The same shape is built twice, first straight and then turned, with the turn applied
        // before the collider is added and the body prepared.
        for (int turned = 0; turned < 2; ++turned) {
            com::Folder* folder =
                get_body_system()->create_body({"s" + std::to_string(index++)}, 2.0f, material, world);
            if (turned)
                BodySystem::frame_of(folder)->set_rotation(glm::angleAxis(0.9f, glm::normalize(glm::vec3(1, 1, 0))));
            make(folder);
            dyn::RigidBody* body = BodySystem::rigid_body(folder);
            ASSERT_TRUE(body->prepare());
            const glm::mat3& t = body->inertia().tensor;
            moments[turned] = {t[0][0], t[1][1], t[2][2]};
            std::sort(moments[turned].begin(), moments[turned].end());
        }
        // After sorting, index 2 is the largest moment of the straight body, so the tolerance
        // scales with the shape.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(moments[1][i], moments[0][i], 1e-4f * moments[0][2]) << i;
    }
}

// A ball of 2/5 m r^2 rolls down an incline with 5/7 of g sin(angle).
TEST_F(MassProperties, SphereRollsDownASlopeAsTheoryHasIt)
{
    const float slope = glm::radians(20.0f);
    // The negative angle about z lowers the +x side, so the ball rolls towards +x.
    const glm::quat tilt = glm::angleAxis(-slope, glm::vec3(0, 0, 1));
    dyn::RigidBody* ramp = box("ramp", glm::vec3(0), glm::vec3(20, 0.5f, 2), 0.0f);
    BodySystem::frame_of(ramp->body_folder())->set_rotation(tilt);
    // The centre lies 1 from the ramp's centre along its normal, half thickness 0.5 plus radius
    // 0.5, so the ball starts just touching.
    dyn::RigidBody* ball = sphere("ball", tilt * glm::vec3(0, 1, 0), 0.5f, 1.0f);
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    // The first step establishes the contact; the velocity is then cleared so that the measured
    // run starts from rest.
    step();
    ball->set_velocity(dyn::LinearAngular());
    const glm::vec3 start = ball->position();
    step(90);
    const float t = 1.5f;
    // Half a t^2 with a = 5/7 * 9.81 * sin(20 degrees), about 2.40, and t = 90 / 60 = 1.5 s gives
    // about 2.70 m. A ball sliding without friction would go 7/5 as far.
    const float theory = 0.5f * (5.0f / 7.0f) * 9.81f * std::sin(slope) * t * t;
    EXPECT_NEAR(glm::distance(ball->position(), start), theory, 0.01f * theory);
}

} // namespace
} // namespace phx::test
