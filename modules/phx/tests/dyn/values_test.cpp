/*
 * Checks the dynamics module piece by piece against numbers worked out by hand, from material
 * mixing, contact manifolds and joint limits to mass properties, sleep, solver rows, integrators
 * and folder layout. The first tests call functions and manifolds directly, while the later ones
 * use the DynWorld fixture for a world, a material and ready-made boxes. No test steps the world:
 * each drives the part it examines itself, so a wrong result points at that part. Bodies go
 * through prepare before their mass or inertia is read, or before they reach the solver or an
 * integrator. Solver tests add rows, solve, read the multipliers and then apply.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "com/link.hpp"
#include "dyn_world.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/dyn/constraints_solver.hpp"
#include "phx/dyn/contact_manifold.hpp"
#include "phx/dyn/integrators.hpp"
#include "phx/dyn/joint.hpp"
#include "phx/dyn/rigid_body_part.hpp"

namespace phx::test {
namespace {

using dyn::RigidBody;

// Compares with an absolute tolerance and names the component that failed. The default suits
// values near 1 with little rounding; the turned part below passes 1e-3 because its tensor goes
// through a rotation first.
void expect_vec(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], eps) << "component " << i;
}

// glm indexes columns first, which makes no difference on the diagonal. Off-diagonal terms are
// left out, so a check built on this speaks for the three moments only.
glm::vec3 diagonal(const glm::mat3& m) { return glm::vec3(m[0][0], m[1][1], m[2][2]); }

TEST(Materials, CombineAndReshapedRestitution)
{
    struct Case {
        std::int32_t mode;
        float expected;
    };
    // The bare 7 must give (0.2 + 0.6) / 2 = 0.4, the same as AVERAGE: a mode outside the named
    // ones is averaged, not refused.
    for (const Case& c : {Case{dyn::MAXIMUM, 0.6f}, Case{dyn::MULTIPLY, 0.12f}, Case{dyn::MINIMUM, 0.2f},
                          Case{dyn::AVERAGE, 0.4f}, Case{7, 0.4f}})
        EXPECT_NEAR(dyn::combine(0.2f, 0.6f, c.mode), c.expected, 1e-6f) << c.mode;
    EXPECT_NEAR(dyn::reshape_restitution(0.25f), 0.449f, 1e-3f);
    // Zero must stay exactly zero, or a material without restitution would still bounce a little.
    EXPECT_EQ(dyn::reshape_restitution(0.0f), 0.0f);
    dyn::Material half("a", 0.5f, 0.5f, 0.5f, dyn::AVERAGE, dyn::AVERAGE);
    dyn::Material multiply("b", 0.5f, 0.5f, 0.5f, dyn::AVERAGE, dyn::MULTIPLY);
    // Combining comes first and reshaping second: the average of 0.5 and 0.5 is 0.5, which
    // reshaping lifts to 0.6866.
    EXPECT_NEAR(dyn::Material::combined_restitution(&half, &half), 0.6866f, 1e-4f);
    // The smaller mode wins: MULTIPLY over AVERAGE.
    EXPECT_NEAR(dyn::Material::combined_restitution(&half, &multiply), dyn::reshape_restitution(0.25f), 1e-6f);
    dyn::Material one("c", 1, 1, 1.0f, dyn::MULTIPLY, dyn::MULTIPLY);
    // 1 * 1 = 1, and reshaping leaves that end of the range where it is, so a full bounce gains no
    // speed.
    EXPECT_NEAR(dyn::Material::combined_restitution(&one, &one), 1.0f, 1e-6f);
}

TEST(Contacts, BiasAndTangents)
{
    // The depth of 0.1 is 0.05 beyond the slop. Removing that within one step of 1/60 s would take
    // a speed of 3, and the expected 0.24 is 0.08 of it, so penetration is worked off over many
    // steps.
    EXPECT_NEAR(dyn::contact_bias(0.0f, 0.0f, -0.1f, 0.05f, 1.0f / 60.0f), 0.24f, 1e-5f);
    // Inside the slop only restitution acts.
    EXPECT_NEAR(dyn::contact_bias(0.5f, -2.0f, -0.01f, 0.05f, 1.0f / 60.0f), 1.0f, 1e-6f);
    const auto [t1, t2] = dyn::tangent_basis(glm::vec3(0, 0, 1));
    EXPECT_NEAR(glm::length(t1), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::length(t2), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::dot(t1, t2), 0.0f, 1e-6f);
    // With the normal along z, t1.z is the dot product of t1 and the normal. Only lengths and
    // angles are checked, so the basis may turn freely about the normal.
    EXPECT_NEAR(t1.z, 0.0f, 1e-6f);
}

TEST(Joints, HingeLimitFolding)
{
    struct Case {
        glm::vec2 in, out;
    };
    // At most one limit is folded, the lower one first. -4 lies below -pi and becomes about 2.283,
    // which may end up above the upper limit; 4 lies above pi and becomes about -2.283. In the
    // last case the lower limit is folded, so the upper one stays at 4 although it is beyond pi.
    for (const Case& c : {Case{{-4, 1}, {-4 + 6.2831855f, 1}}, Case{{-1, 4}, {-1, 4 - 6.2831855f}},
                          Case{{-4, 4}, {-4 + 6.2831855f, 4}}}) {
        const glm::vec2 folded = dyn::fold_angle_limits(c.in);
        EXPECT_NEAR(folded.x, c.out.x, 1e-5f);
        EXPECT_NEAR(folded.y, c.out.y, 1e-5f);
    }
}

TEST(Manifolds, MergeReplaceAndRefresh)
{
    // These addresses point at no object. They serve as identities only, so manifold code that
    // reads through a collider pointer while merging would break this test.
    auto* a = reinterpret_cast<coll::Collider*>(0x100);
    auto* b = reinterpret_cast<coll::Collider*>(0x200);
    auto contact = [&](const glm::vec3& p, float depth = -0.01f) {
        coll::Contact c;
        c.collider_a = a;
        c.collider_b = b;
        c.point_a = p;
        // Keeps the two points consistent with the depth: point_b is offset from point_a along the
        // normal by the signed depth, here 0.01 downwards by default.
        c.point_b = p + glm::vec3(0, 1, 0) * depth;
        c.normal = glm::vec3(0, 1, 0);
        c.depth = depth;
        return c;
    };
    dyn::ContactManifold square(nullptr, {0, 1});
    EXPECT_EQ(square.contact_count(), 0);
    EXPECT_EQ(square.breaking_threshold, 0.05f);
    // Four corners one unit apart are too far from each other to match, so they fill the manifold.
    // A fifth point can then only replace one or be dropped.
    square.update({contact({0, 0, 0}), contact({1, 0, 0}), contact({1, 0, 1}), contact({0, 0, 1})});
    ASSERT_EQ(square.contact_count(), 4);
    // The centre spans less than the square with any three corners: dropped.
    square.update({contact({0.5f, 0, 0.5f})});
    EXPECT_EQ(square.contact_count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(square.contact(i).point_a, glm::vec3(0.5f, 0, 0.5f));

    // Four close points and a far one: the widest spread wins, the deepest point stays.
    dyn::ContactManifold close(nullptr, {0, 1});
    // Neighbours are 0.2 apart, just enough to count as separate points. Only the first is deep,
    // at -0.05 against -0.01, so it can be recognised by its depth afterwards.
    close.update({contact({0, 0, 0}, -0.05f), contact({0.2f, 0, 0}), contact({0, 0, 0.2f}), contact({0.2f, 0, 0.2f})});
    ASSERT_EQ(close.contact_count(), 4);
    close.update({contact({3, 0, 3})});
    bool far_kept = false, deepest_kept = false;
    for (int i = 0; i < 4; ++i) {
        far_kept = far_kept || close.contact(i).point_a == glm::vec3(3, 0, 3);
        deepest_kept = deepest_kept || close.contact(i).depth == -0.05f;
    }
    EXPECT_TRUE(far_kept);
    EXPECT_TRUE(deepest_kept);

    // A point 0.1 away replaces its match and keeps its rows; 0.2 away it is new.
    dyn::ContactManifold pair(nullptr, {0, 1});
    pair.update({contact({0, 0, 0})});
    // Stands in for the solver having given the contact its rows. The ids must outlive the next
    // update, since they are what a warm start looks its old multipliers up by.
    pair.contact(0).set_constraint_ids(7, 8, 9);
    pair.update({contact({0.1f, 0, 0})});
    ASSERT_EQ(pair.contact_count(), 1);
    EXPECT_EQ(pair.contact(0).normal_constraint_id, 7u);
    EXPECT_EQ(pair.contact(0).tangent2_constraint_id, 9u);
    EXPECT_FALSE(pair.contact(0).is_new);
    // The distance counts from the replaced point at 0.1, not from the original one at 0, so this
    // point is 0.2 away and is appended at index 1.
    pair.update({contact({0.3f, 0, 0})});
    EXPECT_EQ(pair.contact_count(), 2);
    EXPECT_TRUE(pair.contact(1).is_new);

    // Removing point 1 of 3 moves point 2 into its slot.
    pair.update({contact({2, 0, 0})});
    pair.remove_contact(1);
    EXPECT_EQ(pair.contact_count(), 2);
    EXPECT_EQ(pair.contact(1).point_a, glm::vec3(2, 0, 0));
}

using Bodies = DynWorld;

TEST_F(Bodies, MassPropertiesOfParts)
{
    // A box of half extents (0.5, 1, 1.5) and mass 12: (13, 10, 5).
    auto* probe = add_box_probe(glm::vec3(0.5f, 1, 1.5f));
    // A solid box has m / 3 times the sum of the two other squared half extents: 4 * (1 + 2.25) =
    // 13, 4 * (0.25 + 2.25) = 10 and 4 * (0.25 + 1) = 5.
    expect_vec(diagonal(dyn::collider_inertia(probe, 12.0f).tensor), glm::vec3(13, 10, 5));
    EXPECT_TRUE(dyn::collider_inertia(probe, 0.0f).is_singular);

    // Two unit cubes of mass 1 at x = -1 and 1: 2d + (0, 2, 2) about the common centre.
    BodySystem* system = get_body_system();
    com::Folder* twin = system->create_body_without_part({"twin"}, world);
    for (float x : {-1.0f, 1.0f}) {
        com::Folder* part = system->create_part(twin, x < 0 ? "left" : "right", 1.0f, material);
        BodySystem::frame_of(part)->set_origin(glm::vec3(x, 0, 0));
        system->create_box_collider(part, glm::vec3(0.5f), 0);
    }
    RigidBody* body = BodySystem::rigid_body(twin);
    ASSERT_TRUE(body->prepare());
    // Moment of a unit cube of mass 1 about its own centre: (0.25 + 0.25) / 3. Each cube sits 1
    // away from the y and z axes, which adds 1 * 1² per cube there and nothing about x.
    const float d = 1.0f / 6.0f;
    expect_vec(diagonal(body->inertia().tensor), glm::vec3(2 * d, 2 * d + 2, 2 * d + 2));
    expect_vec(body->position(), glm::vec3(0));
    EXPECT_EQ(body->mass().mass, 2.0f);

    // A part turned 90 degrees about z swaps its first two moments in world axes.
    com::Folder* turned = system->create_body({"turned"}, 12.0f, material, world);
    BodySystem::frame_of(turned)->set_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
    system->create_box_collider(turned, glm::vec3(0.5f, 1, 1.5f), 0);
    RigidBody* spun = BodySystem::rigid_body(turned);
    ASSERT_TRUE(spun->prepare());
    // The box is the probe from above with moments (13, 10, 5). A quarter turn about z exchanges x
    // and y and leaves z alone.
    expect_vec(diagonal(spun->inertia().tensor), glm::vec3(10, 13, 5), 1e-3f);

    // An empty body is static at the origin.
    RigidBody* empty = BodySystem::rigid_body(system->create_body_without_part({"empty"}, world));
    ASSERT_TRUE(empty->prepare());
    EXPECT_TRUE(empty->is_static());
    EXPECT_TRUE(empty->inertia().is_singular);
}

TEST_F(Bodies, MotionMeasureAndSleep)
{
    // Gravity is zero, so the body has no velocity other than the ones set below.
    RigidBody* body = box("mover", glm::vec3(0), glm::vec3(0.5f), 1.0f, nullptr, glm::vec3(0));
    ASSERT_TRUE(body->prepare());
    body->set_velocity(dyn::LinearAngular(glm::vec3(1, 0, 0), glm::vec3(0)));
    // The values noted here fit 0.8 times the squared speed: 0.8 * 1² = 0.8 and 0.8 * 0.2² =
    // 0.032. The threshold lies between them.
    EXPECT_TRUE(body->is_moving()); // 0.8
    body->set_velocity(dyn::LinearAngular(glm::vec3(0.2f, 0, 0), glm::vec3(0)));
    EXPECT_FALSE(body->is_moving()); // 0.032
    // Four still updates are not enough; the fifth puts the body to sleep. Its remaining speed of
    // 0.2 is then cleared, so it does not drift on when it wakes.
    for (int i = 0; i < 4; ++i)
        body->update_sleep();
    EXPECT_FALSE(body->is_sleeping());
    body->update_sleep();
    EXPECT_TRUE(body->is_sleeping());
    EXPECT_EQ(body->velocity().linear, glm::vec3(0));
}

TEST_F(Bodies, SolverRowAndWarmStart)
{
    RigidBody* moving = box("moving", glm::vec3(0, 5, 0), glm::vec3(0.5f), 1.0f, nullptr, glm::vec3(0));
    RigidBody* ground = box("fixed", glm::vec3(0), glm::vec3(0.5f), 0.0f);
    ASSERT_TRUE(moving->prepare() && ground->prepare());
    moving->set_velocity(dyn::LinearAngular(glm::vec3(0, -1, 0), glm::vec3(0)));
    dyn::ConstraintsSolver solver;
    const dyn::LinearAngular up(glm::vec3(0, 1, 0), glm::vec3(0));
    // The row asks for zero speed along y and may only push: its lower bound is 0 and its upper
    // bound is practically none. no_row means there is no earlier multiplier to start from.
    const std::uint64_t id = solver.add(moving, ground, up, dyn::LinearAngular(), 0.0f, 0.0f,
                                        std::numeric_limits<float>::max(), dyn::no_row);
    solver.solve(0.01);
    // The multiplier is a force: stopping mass 1 at speed 1 within 0.01 s takes 1 * 1 / 0.01 =
    // 100. The static ground adds nothing to the row.
    EXPECT_NEAR(solver.lambda(id), 100.0f, 1e-3f);
    // The first sweep finds the answer and the second sees no further change, which ends the loop.
    EXPECT_EQ(solver.statistics().iterations, 2u);
    solver.apply();
    EXPECT_NEAR(moving->constraint_forces().linear.y, 100.0f, 1e-3f);
    // The same row next step starts from 100 and stops after one sweep.
    const std::uint64_t again =
        solver.add(moving, ground, up, dyn::LinearAngular(), 0.0f, 0.0f, std::numeric_limits<float>::max(), id);
    solver.solve(0.01);
    EXPECT_EQ(solver.statistics().iterations, 1u);
    EXPECT_NEAR(solver.lambda(again), 100.0f, 1e-3f);
    solver.apply();
    // Bounds given as functions of the multipliers clamp the row.
    moving->set_velocity(dyn::LinearAngular(glm::vec3(0, -1, 0), glm::vec3(0)));
    const std::uint64_t capped = solver.add(
        moving, ground, up, dyn::LinearAngular(), 0.0f, [](const std::vector<float>&) { return 0.0f; },
        [](const std::vector<float>&) { return 30.0f; }, dyn::no_row);
    solver.solve(0.01);
    // The row wants 100 but is held at 30. The comparison can be exact because clamping returns
    // the bound itself.
    EXPECT_EQ(solver.lambda(capped), 30.0f);
}

// Rows of bodies that share nothing but a static ground have the same multipliers in any sweep
// order: interleaved streams must map friction bounds, bound functions and results back to
// each row's own place.
TEST_F(Bodies, SolverStreamsKeepEachRowsResult)
{
    RigidBody* ground = box("ground", glm::vec3(0, -5, 0), glm::vec3(0.5f), 0.0f);
    std::vector<RigidBody*> movers;
    for (int i = 0; i < 3; ++i) {
        movers.push_back(box("mover" + std::to_string(i), glm::vec3(3.0f * float(i), 0, 0), glm::vec3(0.5f), 1.0f,
                             nullptr, glm::vec3(0)));
        ASSERT_TRUE(movers.back()->prepare());
    }
    ASSERT_TRUE(ground->prepare());
    const dyn::LinearAngular up(glm::vec3(0, 1, 0), glm::vec3(0));
    const dyn::LinearAngular side(glm::vec3(1, 0, 0), glm::vec3(0));
    auto solve = [&](std::uint32_t streams) {
        // Velocities are set anew for each run, and the solver below is new too, so runs differ in
        // nothing but the number of streams. Body i needs a normal force of 100 * (i + 1).
        for (int i = 0; i < 3; ++i)
            movers[std::size_t(i)]->set_velocity(
                dyn::LinearAngular(glm::vec3(1.0f + float(i), -1.0f - float(i), 0), glm::vec3(0)));
        dyn::ConstraintsSolver solver;
        solver.set_streams(streams);
        std::vector<std::uint64_t> rows;
        for (RigidBody* mover : movers) {
            const std::uint64_t normal = solver.add(mover, ground, up, dyn::LinearAngular(), 0.0f, 0.0f,
                                                    std::numeric_limits<float>::max(), dyn::no_row);
            rows.push_back(normal);
            // Friction is bounded by its normal row, named by the id that add returned. For the
            // first body, stopping the sideways speed of 1 would take -100, but 0.5 * 100 allows
            // only -50.
            rows.push_back(solver.add_friction(mover, ground, side, dyn::LinearAngular(), 0.5f, normal, dyn::no_row));
        }
        // A bound function reading the first body's normal row by its own id.
        const std::uint64_t first = rows[0];
        // The bias of 1 asks for 1 / 0.01 = 100 along z, while the bounds allow 0.1 * 100 = 10.
        // The functions index the multipliers by row id, so they must see them in the order of
        // adding, whatever the sweep order.
        rows.push_back(solver.add(
            movers[0], ground, dyn::LinearAngular(glm::vec3(0, 0, 1), glm::vec3(0)), dyn::LinearAngular(), 1.0f,
            [first](const std::vector<float>& l) { return -0.1f * l[first]; },
            [first](const std::vector<float>& l) { return 0.1f * l[first]; }, dyn::no_row));
        solver.solve(0.01);
        std::vector<float> lambdas;
        for (std::uint64_t row : rows)
            lambdas.push_back(solver.lambda(row));
        solver.apply();
        return lambdas;
    };
    const std::vector<float> in_order = solve(1);
    EXPECT_NEAR(in_order[0], 100.0f, 1e-3f);
    EXPECT_NEAR(in_order[1], -50.0f, 1e-3f); // clamped at 0.5 of the normal row
    EXPECT_NEAR(in_order[6], 10.0f, 1e-3f);  // clamped at 0.1 of the first normal row
    // There are seven rows: 2 and 3 streams do not divide them evenly, 7 equals the row count and
    // 100 exceeds it.
    for (std::uint32_t streams : {2u, 3u, 7u, 100u}) {
        const std::vector<float> interleaved = solve(streams);
        for (std::size_t i = 0; i < in_order.size(); ++i)
            EXPECT_NEAR(interleaved[i], in_order[i], 1e-4f) << streams << " " << i;
    }
}

// A solver kept from step to step, as a world's is: rows laid out otherwise in an earlier solve
// (more contacts on the same bodies) must leave no trace in the next one.
TEST_F(Bodies, SolverForgetsTheLayoutOfItsLastSolve)
{
    RigidBody* ground = box("ground", glm::vec3(0, -5, 0), glm::vec3(0.5f), 0.0f);
    RigidBody* near = box("near", glm::vec3(0, 0, 0), glm::vec3(0.5f), 1.0f, nullptr, glm::vec3(0));
    RigidBody* far = box("far", glm::vec3(3, 0, 0), glm::vec3(0.5f), 1.0f, nullptr, glm::vec3(0));
    ASSERT_TRUE(ground->prepare() && near->prepare() && far->prepare());
    // A contact's three rows at a point of the body's underside.
    auto contact = [&](dyn::ConstraintsSolver& solver, RigidBody* body, float x) {
        const glm::vec3 r(x, -0.5f, 0.25f);
        // The angular part r x d makes the row act on the velocity of the contact point, not just
        // of the centre, so rows on the same body influence each other and the result depends on
        // their layout.
        auto row = [&](const glm::vec3& d) { return dyn::LinearAngular(d, glm::cross(r, d)); };
        const std::uint64_t normal = solver.add(body, ground, row(glm::vec3(0, 1, 0)), dyn::LinearAngular(), 0.1f, 0.0f,
                                                std::numeric_limits<float>::max(), dyn::no_row);
        solver.add_friction(body, ground, row(glm::vec3(1, 0, 0)), dyn::LinearAngular(), 0.5f, normal, dyn::no_row);
        solver.add_friction(body, ground, row(glm::vec3(0, 0, 1)), dyn::LinearAngular(), 0.5f, normal, dyn::no_row);
    };
    auto solve = [&](dyn::ConstraintsSolver& solver, int near_contacts) {
        near->set_velocity(dyn::LinearAngular(glm::vec3(1, -2, 0.5f), glm::vec3(0.3f, 0, 0.1f)));
        far->set_velocity(dyn::LinearAngular(glm::vec3(-1, -1, 0), glm::vec3(0, 0.2f, 0)));
        // Places contacts at x = -0.4, 0 and 0.4; a single one sits at -0.4, the same point in
        // both compared solves.
        for (int i = 0; i < near_contacts; ++i)
            contact(solver, near, -0.4f + 0.4f * float(i));
        contact(solver, far, 0.1f);
        solver.solve(0.01);
        // Copied before apply, so the values stay as solved when the solver is used again.
        std::vector<float> lambdas(solver.lambdas());
        solver.apply();
        return lambdas;
    };
    dyn::ConstraintsSolver fresh;
    const std::vector<float> expected = solve(fresh, 1);
    dyn::ConstraintsSolver kept;
    solve(kept, 3);
    // The kept solver goes from 12 rows down to 6. Equality is exact on purpose: the same rows
    // swept the same way give the same floats, so any leftover from the larger solve shows.
    EXPECT_EQ(solve(kept, 1), expected);
}

TEST_F(Bodies, IntegratorsFirstSteps)
{
    struct Case {
        int method;
        float displacement;
    };
    // One step of gravity gives -10 * 0.01 = -0.1, and damping then scales it by 0.995 to the
    // power of dt. The mass of 2 cancels out.
    const float v = -0.1f * std::pow(0.995f, 0.01f);
    // The methods differ in the velocity that moves the body: 0 uses the old one, which is zero, 1
    // the mean of old and new, and 2 the new one.
    for (const Case& c : {Case{0, 0.0f}, Case{1, 0.5f * v * 0.01f}, Case{2, v * 0.01f}}) {
        RigidBody* body =
            box("fall" + std::to_string(c.method), glm::vec3(0), glm::vec3(0.5f), 2.0f, nullptr, glm::vec3(0, -10, 0));
        ASSERT_TRUE(body->prepare());
        dyn::ODE::integrate(body, 0.01f, c.method);
        EXPECT_NEAR(body->velocity().linear.y, v, 1e-7f) << c.method;
        EXPECT_NEAR(body->position().y, c.displacement, 1e-8f) << c.method;
        // The step must use up the gathered forces, or gravity would pile up from step to step.
        EXPECT_EQ(body->forces().linear, glm::vec3(0));
    }
    RigidBody* body = box("spin", glm::vec3(0, 9, 0), glm::vec3(0.5f), 1.0f, nullptr, glm::vec3(0));
    ASSERT_TRUE(body->prepare());
    EXPECT_THROW(dyn::ODE::integrate(body, 0.01f, 3), assumption_failure);
    body->set_velocity(dyn::LinearAngular(glm::vec3(0), glm::vec3(0, 0, 1)));
    for (int i = 0; i < 100; ++i)
        dyn::ODE::euler_semi_implicit(body, 0.01f);
    // A first-order update at this rate stretches the quaternion by about 1.25e-5 a step, or
    // 1.25e-3 over the loop, so the bound holds only if the rotation is kept normalised.
    EXPECT_NEAR(glm::length(body->rotation()), 1.0f, 1e-6f);
    // One second at 1 rad/s, slowed by damping: the speed falls from 1 to 0.995, and its mean is
    // close to 0.995 to the power of 0.5.
    EXPECT_NEAR(glm::angle(body->rotation()), 1.0f * std::pow(0.995f, 0.5f), 1e-2f);
    // Parts changed since the last prepare: the integrators refuse the body.
    BodySystem::rigid_body_part(body->body_folder())->set_mass(3.0f);
    body->set_gravity(glm::vec3(0, -1, 0));
    EXPECT_THROW(dyn::ODE::euler(body, 0.01f), assumption_failure);
}

} // namespace
} // namespace phx::test

namespace phx::test {
namespace {

using Layouts = DynWorld;

TEST_F(Layouts, BodyFolderOrderJointClonesAndLimits)
{
    com::Folder* crate = get_body_system()->create_body({"crate"}, 5.0f, material, world);
    get_body_system()->create_box_collider(crate, glm::vec3(0.5f), 0);
    std::vector<std::string> order;
    for (const com::ContextItem* item : crate->items())
        if (item->name().find(".cache") == std::string::npos) // the body's part caches live here too
            order.push_back(item->name());
    // The order is that of creation, with the collider last because it was added after the body.
    // Adding, renaming or moving an item in create_body changes this list.
    EXPECT_EQ(order,
              (std::vector<std::string>{"frame_parent.link", "center_of_mass_frame", "frame", "rigid_body",
                                        "material.link", "rigid_body_part", "collider"}));
    dyn::RigidBody* body = BodySystem::rigid_body(crate);
    ASSERT_TRUE(body->prepare());
    EXPECT_EQ(body->mass().mass, 5.0f);
    EXPECT_EQ(BodySystem::root_body(crate), crate);

    // Nested parts name the outermost body.
    com::Folder* part = get_body_system()->create_part_folder(crate, "arm");
    com::Folder* nested = get_body_system()->create_part_folder(part, "hand");
    EXPECT_EQ(BodySystem::root_body(nested), crate);

    dyn::SliderJoint slider("slider.joint", glm::vec3(1, 0, 0), glm::vec3(0));
    slider.set_limits(glm::vec2(-1, 2));
    // clone returns a bare pointer that the caller owns, so it is wrapped at once and freed even
    // if an assertion below leaves the test.
    std::unique_ptr<com::ContextItem> copy(slider.clone());
    auto* cloned = dynamic_cast<dyn::SliderJoint*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->limits(), std::optional<glm::vec2>(glm::vec2(-1, 2)));
    // The clone carries seven ids, each at the largest value of the type, so none refers to a
    // solver row.
    EXPECT_EQ(cloned->constraint_ids(), std::vector<std::size_t>(7, std::numeric_limits<std::size_t>::max()));
    dyn::BallSocketJoint ball("ballsocket.joint", glm::vec3(1, 0, 0), glm::vec3(0));
    ball.set_limits(glm::vec4(-4, 4, -4, 4));
    EXPECT_EQ(ball.limits()->x, -4.0f);
    // The second pair folds like a hinge's limits, with -4 becoming about 2.283 and its upper 4
    // staying. The first pair's lower limit is kept as given.
    EXPECT_NEAR(ball.limits()->z, -4 + 6.2831855f, 1e-5f);
    EXPECT_EQ(ball.limits()->w, 4.0f);
}

} // namespace
} // namespace phx::test
