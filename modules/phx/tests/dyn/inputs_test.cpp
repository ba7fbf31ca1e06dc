/*
 * Checks what the dynamics and collision code does with input it cannot use. Bad settings and
 * unusable bodies must throw at the call that brings them in and leave earlier state as it was,
 * while an incomplete body is only found during a step, which must skip it and carry on. Calls
 * expected to throw are kept as lambdas in a table and run by a loop, so a failed expectation
 * prints the index of its entry. The last test steps a shared world until a contact exists, then
 * removes the contact and reads the solver's counts again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "dyn_world.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "phx/dyn/constraints_solver.hpp"
#include "math/geometry/shape.hpp"

namespace phx::test {
namespace {

using dyn::RigidBody;

using Inputs = DynWorld;

TEST_F(Inputs, OutOfRangeSettingsAreRefusedAndTheOldValuesKept)
{
    RigidBody* body = box("body", glm::vec3(0, 5, 0), glm::vec3(0.5f), 1.0f);
    body->set_damping(0.9f, 0.8f);
    body->set_sleep_parameters(0.7f, 0.04f, 7);
    // NaN compares false with everything, so a range check that only looks for values below or
    // above the bounds would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each entry has one bad argument and keeps the others valid, so a missing throw points at a
    // single check.
    const std::vector<std::function<void()>> refused = {
        [&] { dyn::Material("m", -0.1f, 0.4f, 0.0f); },
        [&] { dyn::Material("m", 0.6f, -0.4f, 0.0f); },
        [&] { dyn::Material("m", nan, 0.4f, 0.0f); },
        [&] { dyn::Material("m", 0.6f, 0.4f, -0.01f); },
        [&] { dyn::Material("m", 0.6f, 0.4f, 1.01f); },
        [&] { body->set_sleep_parameters(0.7f, 0.04f, 0); },
        [&] { body->set_sleep_parameters(0.7f, 0.04f, -3); },
        [&] { body->set_sleep_parameters(0.7f, nan, 7); },
        [&] { body->set_damping(1.5f, 0.8f); },
        [&] { body->set_damping(0.9f, -0.1f); },
        [&] { body->set_damping(0.9f, inf); },
        [&] { coll::LineSegmentCollider(glm::vec3(nan, 0, 0), glm::vec3(1)); },
        [&] { coll::LineSegmentCollider(glm::vec3(0), glm::vec3(0, inf, 0)); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_THROW(refused[i](), assumption_failure) << i;
    EXPECT_EQ(body->linear_damping(), 0.9f);
    EXPECT_EQ(body->angular_damping(), 0.8f);
    EXPECT_EQ(body->sleep_bias(), 0.7f);
    EXPECT_EQ(body->sleep_threshold(), 0.04f);
    EXPECT_EQ(body->steps_to_sleep(), 7);
    // The ends of the range stay allowed.
    EXPECT_NO_THROW(dyn::Material("m", 0.0f, 0.0f, 1.0f));
    // Runs after the getters are compared, because this call is accepted and replaces the damping
    // they expect.
    EXPECT_NO_THROW(body->set_damping(1.0f, 0.0f));
}

TEST_F(Inputs, BodiesThatCouldNeverStepAreRefusedWhenMade)
{
    BodySystem* system = get_body_system();
    // Has no collider yet, and the refused colliders below must leave it that way.
    com::Folder* folder = system->create_body({"target"}, 1.0f, material, world);
    const std::vector<glm::vec3> tetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<geometry::IndexTriple> tetra_faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    // The sizes and masses are finite floats at the edge of the range: a box of 1e19 a side
    // already has a volume near 1e57, far past the float maximum of about 3.4e38. The hulls lack
    // vertices, faces or both.
    const std::vector<std::function<void()>> refused = {
        [&] { system->create_box_collider(folder, glm::vec3(1e19f), 0); },
        [&] { system->create_sphere_collider(folder, 3e38f, 0); },
        [&] { system->create_capsule_collider(folder, 1e38f, 3e38f, 0); },
        [&] { system->create_body({"feather"}, 1e-38f, material, world); },
        [&] { system->create_body({"planet"}, 3e38f, material, world); },
        [&] { system->create_convex_hull_collider(folder, std::vector<glm::vec3>{}, tetra_faces, 0); },
        [&] {
            system->create_convex_hull_collider(folder, std::vector<glm::vec3>{{0, 0, 0}},
                                                std::vector<geometry::IndexTriple>{}, 0);
        },
        [&] { system->create_convex_hull_collider(folder, tetra, std::vector<geometry::IndexTriple>{}, 0); },
        [&] { system->create_convex_hull_collider(folder, tetra, std::vector<std::uint32_t>{}, 0); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_THROW(refused[i](), assumption_failure) << i;
    // A refused call must leave nothing half made: no body folder in the world, no collider on the
    // target.
    EXPECT_EQ(world->find("feather"), nullptr);
    EXPECT_EQ(BodySystem::collider_of(folder), nullptr);
    // The flat-index form makes the same hull as the triangle form.
    coll::Collider* flat = system->create_convex_hull_collider(folder, tetra, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, 0);
    ASSERT_NE(flat, nullptr);
    const auto* hull = static_cast<const geometry::ConvexHull*>(flat->shape());
    // Twelve indices read in threes give four faces; the comparison also fixes their order and
    // winding.
    EXPECT_EQ(hull->faces(), tetra_faces);
}

TEST_F(Inputs, ABodyThatCannotBePreparedIsLeftOutWithOneLine)
{
    RigidBody* far = sphere("far", glm::vec3(500, 100, 0), 0.5f, 1.0f);
    // A body whose part waits for its collider: incomplete, it cannot be prepared yet.
    get_body_system()->create_body({"unfinished"}, 1.0f, material, world);
    ASSERT_NO_THROW(step());
    // Taken after the first step, so the fall is measured over the thirty steps that follow: about
    // 1.2 m in half a second.
    const glm::vec3 start = far->position();
    for (int i = 0; i < 30; ++i)
        ASSERT_NO_THROW(step()) << i;
    EXPECT_LT(far->position().y, start.y - 1.0f);
    const auto& lines = get_rigid_body_simulator()->reports();
    // One line after 31 steps: the body is reported once, not at each step. The assertion also
    // guards the access to the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("unfinished"), std::string::npos) << lines[0];
}

TEST_F(Inputs, SolveWithoutRowsReportsNoSweeps)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(10, 1, 10), 0.0f);
    // Its underside starts at -0.05, inside the ground whose top is at 0, so there is a contact to
    // solve from the start.
    RigidBody* falling = box("falling", glm::vec3(0, 0.45f, 0), glm::vec3(0.5f), 1.0f);
    dyn::ConstraintsSolver& solver = get_rigid_body_simulator()->constraints_solver(world);
    step(3);
    // Counts above zero first, or the zeros at the end could be values that were never written.
    ASSERT_GT(solver.statistics().iterations, 0u);
    ASSERT_GT(solver.statistics().constraints, 0u);
    // Lifted clear of the ground: the next solve has no rows at all.
    falling->set_position(glm::vec3(0, 50, 0));
    step(2);
    EXPECT_EQ(solver.size(), 0u);
    EXPECT_EQ(solver.statistics().iterations, 0u);
    EXPECT_EQ(solver.statistics().constraints, 0u);
}

} // namespace
} // namespace phx::test
