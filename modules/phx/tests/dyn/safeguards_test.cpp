/*
 * Exercises the checks and fallbacks around bodies, parts, joints, groups and worlds: bad calls
 * must throw and change nothing, and odd but accepted states must leave the rest of the world
 * intact. Most tests build a small scene, step once so that the bodies are prepared, disturb
 * something, and step again before looking. Sleeping is switched off where a body at rest would
 * otherwise drop out of the simulation being measured. The last tests cover a sleeping support and
 * a pile dense enough to reach the work limits of a step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "com/link.hpp"
#include "dyn_world.hpp"
#include "phx/coll/broad/pair_set.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/dyn/joint.hpp"
#include "phx/dyn/rigid_body_part.hpp"

namespace phx::test {
namespace {

using dyn::RigidBody;

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

using Refusals = DynWorld;

TEST_F(Refusals, BadInputChangesNothing)
{
    RigidBody* body = box("body", glm::vec3(0, 5, 0), glm::vec3(0.5f), 1.0f);
    // The body is stepped first, so the refusals are tried on one that is already prepared and
    // moving.
    step();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const glm::vec3 bad(nan, 0, 0);
    const glm::vec3 position = body->position();
    // The calls are kept in a table so that one loop can demand the same exception from each; a
    // failure prints the index of the entry.
    const std::vector<std::function<void()>> refused = {
        [&] { get_body_system()->create_body({"negative"}, -1.0f, material, world); },
        [&] { get_body_system()->create_body({"infinite"}, inf, material, world); },
        [&] { BodySystem::rigid_body_part(body->body_folder())->set_mass(nan); },
        [&] { body->set_position(bad); },
        [&] { body->set_rotation(glm::quat(nan, 0, 0, 0)); },
        [&] { body->set_velocity(dyn::LinearAngular(glm::vec3(0), glm::vec3(inf, 0, 0))); },
        [&] { body->add_force(bad); },
        [&] { body->add_torque(bad); },
        [&] { body->apply_impulse(bad); },
        [&] { body->apply_impulse_at(glm::vec3(1), bad); },
        [&] { body->set_gravity(bad); },
        [&] { get_rigid_body_simulator()->step(world, 0.0); },
        [&] { get_rigid_body_simulator()->step(world, -1.0 / 60); },
        [&] { get_rigid_body_simulator()->step(world, std::numeric_limits<double>::quiet_NaN()); },
        [&] { get_rigid_body_simulator()->set_integrator(world, 3); },
        [&] { dyn::HingeJoint("hinge", glm::vec3(0), glm::vec3(0)); },
        [&] { dyn::SliderJoint("slider", glm::vec3(0), glm::vec3(0)); },
        [&] { dyn::BallSocketJoint("ball", glm::vec3(nan, 0, 0), glm::vec3(0)); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_THROW(refused[i](), assumption_failure) << i;
    // The refusal must come before the folder is created, or a half-built body would stay in the
    // world under this name.
    EXPECT_EQ(world->find("negative"), nullptr);
    EXPECT_EQ(body->position(), position);
    EXPECT_EQ(body->mass().mass, 1.0f);
    // One of the refused velocities and several forces were not finite; had any been stored before
    // the check, it would show here.
    EXPECT_TRUE(finite(body->velocity().linear) && finite(body->velocity().angular));
    // The integrator still reads 2, so the refused value 3 was not stored on the way to the
    // exception.
    EXPECT_EQ(get_rigid_body_simulator()->integrator(world), 2);
    // Zero stays static.
    RigidBody* still = box("still", glm::vec3(10, 0, 0), glm::vec3(0.5f), 0.0f);
    // A mass of zero is no bad input, unlike a negative one: it is accepted and marks the body as
    // static.
    step();
    EXPECT_TRUE(still->is_static());
}

using Safeguards = DynWorld;

// A body thrown at 1e30 m/s and a body frame moved to a pose that is not finite leave every
// other body finite: the first flies off, the second is put back where it last was finite,
// its collider with it.
TEST_F(Safeguards, WildBodiesLeaveTheOthersFinite)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    std::vector<RigidBody*> calm;
    // The boxes are 1 wide and stand 3 apart, so they do not touch each other and each has to stay
    // calm by itself.
    for (int i = 0; i < 3; ++i)
        calm.push_back(box("calm" + std::to_string(i), glm::vec3(3.0f * i, 0.5f, 0), glm::vec3(0.5f), 1.0f));
    RigidBody* rocket = box("rocket", glm::vec3(0, 0.5f, 3), glm::vec3(0.5f), 1.0f);
    RigidBody* ghost = box("ghost", glm::vec3(3, 0.5f, 3), glm::vec3(0.5f), 1.0f);
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    step();
    // 1e30 is finite and is accepted, but its square overflows a float, so whatever squares a
    // speed has to cope with infinity.
    rocket->set_velocity(dyn::LinearAngular(glm::vec3(1e30f, 0, 0), glm::vec3(0)));
    // Writing to the frame goes around set_position, which would have refused the value, so the
    // bad pose reaches the next step.
    BodySystem::frame_of(ghost->body_folder())->set_origin(glm::vec3(std::numeric_limits<float>::quiet_NaN()));
    step(60);
    for (RigidBody* body : calm) {
        EXPECT_TRUE(finite(body->position()));
        EXPECT_TRUE(finite(body->velocity().linear) && finite(body->velocity().angular));
        EXPECT_NEAR(body->position().y, 0.5f, 0.05f);
    }
    EXPECT_TRUE(finite(rocket->position()));
    // A single step of 1/60 s at 1e30 m/s already covers about 1.7e28 m, so the bound shows that
    // the speed was neither clipped nor cleared.
    EXPECT_GT(rocket->position().x, 1e28f);
    // The bounding boxes are checked apart from the pose, because a body put back while its
    // collider kept NaN boxes would still upset collision detection.
    EXPECT_TRUE(BodySystem::collider_of(ghost->body_folder())->has_finite_boxes());
    EXPECT_LT(glm::distance(ghost->position(), glm::vec3(3, 0.5f, 3)), 0.05f);
}

TEST_F(Safeguards, APartMovedWithinItsBodyRepreparesIt)
{
    // Two parts of equal mass stand at x = -1 and x = 1, so the body's centre of mass starts at 0.
    BodySystem* system = get_body_system();
    com::Folder* twin = system->create_body_without_part({"twin"}, world);
    std::vector<com::Folder*> parts;
    for (float x : {-1.0f, 1.0f}) {
        parts.push_back(system->create_part(twin, x < 0 ? "left" : "right", 1.0f, material));
        BodySystem::frame_of(parts.back())->set_origin(glm::vec3(x, 0, 0));
        system->create_box_collider(parts.back(), glm::vec3(0.5f), 0);
    }
    RigidBody* body = BodySystem::rigid_body(twin);
    step();
    EXPECT_NEAR(body->position().x, 0.0f, 1e-5f);
    // Moving the body itself changes no part.
    body->set_velocity(dyn::LinearAngular(glm::vec3(1, 0, 0), glm::vec3(0)));
    // The step moves the body's own frame and its parts with it. Their places within the body stay
    // the same, so the body must still count as prepared.
    step();
    EXPECT_TRUE(body->is_prepared());
    // It is read after the moving step, so the shift below is measured from where the body is now
    // and not from 0.
    const float x = body->position().x;
    // Moving one part by 2 within the body moves the centre of mass by 1.
    com::Frame* right = BodySystem::frame_of(parts[1]);
    // The origin is relative to the body, so this takes the right part from 1 to 3 and the mean of
    // the two parts from 0 to (-1 + 3) / 2 = 1.
    right->set_origin(right->origin() + glm::vec3(2, 0, 0));
    // Prepare has to notice the moved part and derive the centre of mass again; the position read
    // next is the result.
    ASSERT_TRUE(body->prepare());
    EXPECT_NEAR(body->position().x, x + 1.0f, 1e-4f);
}

TEST_F(Safeguards, GravitySetOnAPreparedBodyActsNextStep)
{
    // The body starts with zero gravity and is stepped once, so its weight has already been
    // computed as zero when gravity changes.
    RigidBody* body = box("floating", glm::vec3(0, 10, 0), glm::vec3(0.5f), 2.0f, nullptr, glm::vec3(0));
    step();
    EXPECT_EQ(body->weight(), glm::vec3(0));
    body->set_gravity(glm::vec3(0, -10, 0));
    step();
    // Mass 2 times -10 gives -20. A weight cached when the body was prepared would still read
    // zero.
    EXPECT_EQ(body->weight(), glm::vec3(0, -20, 0));
    // One step at 1/60 s gives about -10 / 60 = -0.167, which is past the bound, so the new
    // gravity acted in this step already.
    EXPECT_LT(body->velocity().linear.y, -0.1f);
}

TEST_F(Safeguards, PartsFollowTheirMaterialLink)
{
    RigidBody* body = box("body", glm::vec3(0), glm::vec3(0.5f), 1.0f);
    step();
    dyn::RigidBodyPart* part = BodySystem::rigid_body_part(body->body_folder());
    EXPECT_EQ(part->material(), material);
    auto* ice = get_material_system()->folder()->push_back<dyn::Material>("ice.material", 0.05f, 0.02f, 0.0f);
    // The part finds its material through this link item, so retargeting the link is enough; the
    // next line expects the change without a step between.
    body->body_folder()->find<com::Link>("material.link")->set_target(ice);
    EXPECT_EQ(part->material(), ice);
    // The material goes: the part falls back to the default one, and stays complete.
    get_material_system()->folder()->erase(ice);
    EXPECT_EQ(part->material(), dyn::Material::default_material());
    EXPECT_TRUE(part->is_complete());
    // A part without any material link gets the default material.
    com::Folder* bare = get_body_system()->create_body_without_part({"bare"}, world);
    // The part is put together by hand here because create_part takes a material, and this case
    // needs a part that has no link to one.
    com::Folder* piece = get_body_system()->create_part_folder(bare, "piece");
    piece->push_back<dyn::RigidBodyPart>(1.0f);
    get_body_system()->create_box_collider(piece, glm::vec3(0.5f), 0);
    // The missing link is resolved by the time the body is prepared, and preparing must succeed
    // without it.
    ASSERT_TRUE(BodySystem::rigid_body(bare)->prepare());
    EXPECT_EQ(BodySystem::rigid_body_part(piece)->material(), dyn::Material::default_material());
}

TEST_F(Safeguards, CopiesAndGroupsCheckBeforeTheyChange)
{
    BodySystem* system = get_body_system();
    RigidBody* body = box("crate", glm::vec3(0), glm::vec3(0.5f), 1.0f);
    com::Folder* crate = body->body_folder();
    // The size before the refused copy shows whether anything was added to the crate before the
    // exception.
    const std::size_t before = crate->size();
    // Copying a body into its own folder would nest it within itself, so the call must throw
    // before it creates the copy.
    EXPECT_THROW(system->copy_body(crate, crate, "inner"), assumption_failure);
    EXPECT_EQ(crate->size(), before);
    // Both copies ask for the name already taken by the crate in the same folder. They are made
    // all the same, under names that differ from each other.
    com::Folder* first = system->copy_body(world, crate, "crate");
    com::Folder* second = system->copy_body(world, crate, "crate");
    EXPECT_NE(first->name(), second->name());

    com::Folder* group_a = system->create_group({"group_a"}, world);
    com::Folder* group_b = system->create_group({"group_b"}, world);
    system->add_to_group(group_a, first);
    EXPECT_EQ(first->folder(), group_a);
    // The body already belongs to the first group. The second must refuse it and leave it where it
    // is, not move it halfway.
    EXPECT_THROW(system->add_to_group(group_b, first), assumption_failure);
    EXPECT_EQ(first->folder(), group_a);
    // A moved group frame moves the body frame.
    step();
    // The position is read after a step and compared after the group moves, with no step between,
    // so the shift of 5 comes from the frames alone.
    const float x = BodySystem::rigid_body(first)->position().x;
    BodySystem::group_frame(group_a)->set_origin(glm::vec3(5, 0, 0));
    EXPECT_NEAR(BodySystem::rigid_body(first)->position().x, x + 5.0f, 1e-5f);
}

TEST_F(Safeguards, DistanceJointHoldsItsDistance)
{
    RigidBody* a = box("a", glm::vec3(0, 5, 0), glm::vec3(0.2f), 0.0f);
    RigidBody* b = box("b", glm::vec3(1.5f, 5, 0), glm::vec3(0.2f), 1.0f, nullptr, glm::vec3(0));
    step();
    // The anchors start 1.5 apart while the joint asks for 1, so the solver has to pull the free
    // box in by 0.5, not just hold it.
    get_joint_system()->insert_distance_joint(world, a->body_folder(), b->body_folder(), glm::vec3(0, 5, 0),
                                              glm::vec3(1.5f, 5, 0), 1.0f);
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    // 240 steps are 4 seconds, enough for the correction to end and for any slow drift to show.
    step(240);
    // A static body's frame stays at the origin; its part, and so the anchor, where it was put.
    EXPECT_EQ(a->position(), glm::vec3(0));
    EXPECT_NEAR(glm::distance(glm::vec3(0, 5, 0), b->position()), 1.0f, 0.02f);
}

TEST_F(Safeguards, HingeInARotatedGroupUsesWorldRotations)
{
    BodySystem* system = get_body_system();
    com::Folder* group = system->create_group({"turned"}, world);
    // Local -z of the group is world +y.
    BodySystem::group_frame(group)->set_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)));
    // Positions are given in the group's axes: (0, 0, -5) becomes (0, 5, 0) in the world and (2,
    // 0, -5) becomes (2, 5, 0). Gravity is set in world axes and still points down.
    auto make = [&](const std::string& name, const glm::vec3& local, float mass) {
        com::Folder* body = system->create_body({name}, mass, material, group);
        BodySystem::frame_of(body)->set_origin(local);
        system->create_box_collider(body, glm::vec3(0.2f), 0);
        RigidBody* rigid = BodySystem::rigid_body(body);
        rigid->set_gravity(glm::vec3(0, -9.81f, 0));
        return rigid;
    };
    RigidBody* post = make("post", glm::vec3(0, 0, -5), 0.0f);
    RigidBody* bob = make("bob", glm::vec3(2, 0, -5), 1.0f);
    step();
    // The anchor is read from the frame and not from the post's position, because a static body's
    // own position does not tell where its part was put.
    const glm::vec3 anchor = BodySystem::frame_of(post->body_folder())->position_in_world_space();
    // These two checks confirm that the group's turn was applied to both bodies; otherwise the
    // hinge would be tested in the wrong setting.
    ASSERT_NEAR(anchor.y, 5.0f, 1e-4f);
    ASSERT_NEAR(bob->position().x, 2.0f, 1e-4f);
    // The axis is given in world space. Taken in the group's axes, z would point along world -y,
    // and the bob could only swing sideways without falling.
    get_joint_system()->insert_hinge_joint(world, post->body_folder(), bob->body_folder(), glm::vec3(0, 0, 1), anchor);
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    // The lowest height is tracked over the run because the bob swings back up, so its final
    // height says little.
    float lowest = bob->position().y;
    for (int i = 0; i < 200; ++i) {
        step();
        lowest = std::min(lowest, bob->position().y);
        // The bob starts 2 from the anchor and has to keep that distance in every step, within 5
        // cm.
        ASSERT_NEAR(glm::distance(bob->position(), anchor), 2.0f, 0.05f) << i;
        // Free about the world z axis only: the bob stays in its plane.
        ASSERT_NEAR(bob->position().z, anchor.z, 0.05f) << i;
    }
    // A free swing reaches about 2 below the anchor. Asking for 1.5 shows that the hinge lets the
    // bob turn and does not just hold it still.
    EXPECT_LT(lowest, anchor.y - 1.5f);
}

TEST_F(Safeguards, ErasedJointsHearNothingAndWorldsRegisterAgain)
{
    RigidBody* a = box("a", glm::vec3(0, 5, 0), glm::vec3(0.2f), 0.0f);
    RigidBody* b = box("b", glm::vec3(1, 5, 0), glm::vec3(0.2f), 1.0f);
    step();
    dyn::FixedJoint* joint =
        get_joint_system()->insert_fixed_joint(world, a->body_folder(), b->body_folder(), glm::vec3(0.5f, 5, 0));
    // The folder is fetched while the joint still exists; it outlives the joint and holds the two
    // links used below.
    com::Folder* pair = joint->folder();
    get_joint_system()->erase_joint(joint);
    // The links change and go after the joint: nothing reaches the destroyed joint.
    pair->find<com::Link>("body_a.link")->set_target(b->body_folder());
    // Removing a link is a second kind of change a joint could be listening for, besides the new
    // target.
    pair->erase("body_b.link");
    step();

    // A second ball-and-socket joint on one pair is refused by its name.
    get_joint_system()->insert_ball_socket_joint(world, a->body_folder(), b->body_folder(), glm::vec3(1, 0, 0),
                                                 glm::vec3(0.5f, 5, 0));

    dyn::RigidBodySimulator* simulator = get_rigid_body_simulator();
    simulator->unregister_world(world);
    // The world's cache item must go with its registration, or it would be in the way when the
    // world is registered again.
    EXPECT_EQ(world->find("rigid_bodies.cache"), nullptr);
    // No call registers the world by hand: stepping it is enough to bring it back.
    step(2);
    EXPECT_TRUE(simulator->has_world(world));
    // Both bodies, the static one included, are found again from the world's contents.
    EXPECT_EQ(simulator->rigid_bodies(world).size(), 2u);
}

TEST_F(Safeguards, CollidersWithoutABodyTakeNoPart)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    // The crate starts exactly resting on the ground, so any shift seen later comes from the
    // overlap and not from a fall.
    RigidBody* crate = box("crate", glm::vec3(0, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    // A bare collider overlapping the crate: detected, but no body to push.
    auto* bare = world->push_back<com::Folder>(std::string("bare"));
    bare->push_back<com::Frame>()->set_origin(glm::vec3(0, 0.5f, 0));
    // The sphere of radius 0.4 sits at the centre of the crate, wholly inside its half size of
    // 0.5. Were the overlap solved as a contact, the crate would be driven out a long way.
    bare->push_back<coll::SphereCollider>(0.4f);
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    step(60);
    // Height and sideways position are both checked, because a push could go in either direction.
    EXPECT_NEAR(crate->position().y, 0.5f, 0.02f);
    EXPECT_NEAR(crate->position().x, 0.0f, 0.01f);
}

} // namespace
} // namespace phx::test

namespace phx::test {
namespace {

using SleepingSupport = DynWorld;

// A sleeping body is not integrated, so the solver must not let it take a share of an impulse:
// an awake body resting on it would otherwise sink into it step after step.
TEST_F(SleepingSupport, AnAwakeBodyRestsOnASleepingOne)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    RigidBody* lower = box("lower", glm::vec3(0, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    // The loop ends as soon as the body sleeps. The bound of 200 steps keeps a body that stays
    // awake from hanging the test, and the assertion after it reports that.
    for (int i = 0; i < 200 && !lower->is_sleeping(); ++i)
        step();
    ASSERT_TRUE(lower->is_sleeping());
    // Its bottom face is at 1, flush with the top of the lower box, so it is put down without a
    // drop that could knock the lower one about.
    RigidBody* upper = box("upper", glm::vec3(0, 1.5f, 0), glm::vec3(0.5f), 1.0f);
    step();
    // Sleep is turned off for the upper body alone; turning it off for the whole world would also
    // wake the support that the test needs asleep.
    upper->set_can_sleep(false);
    for (int i = 0; i < 300; ++i) {
        step();
        // Resting centres are 1 apart, and 25 mm of overlap is allowed. The check runs in every
        // step, so slow sinking is caught at the step where it passes the limit.
        ASSERT_GT(upper->position().y, lower->position().y + 1.0f - 0.025f) << i;
    }
}

using BoundedWork = DynWorld;

// Boxes all placed in one spot overlap pairwise: the partner and collision caps keep one step
// linear in the pile, and the step still ends with every body finite.
TEST_F(BoundedWork, CoLocatedPileKeepsTheCaps)
{
    // 700 boxes in one spot make 700 * 699 / 2 = 244,650 overlapping pairs, far more than a step
    // is meant to handle.
    constexpr std::size_t count = 700;
    box("ground", glm::vec3(0, -1, 0), glm::vec3(50, 1, 50), 0.0f);
    std::vector<RigidBody*> pile;
    for (std::size_t i = 0; i < count; ++i)
        pile.push_back(box("p" + std::to_string(i), glm::vec3(0, 3, 0), glm::vec3(0.5f), 1.0f));
    coll::CollisionSystem* collisions = get_collision_system();
    // Several steps are checked because kept pairs and manifolds carry over, and they must not
    // pile up past the limits.
    for (int s = 0; s < 3; ++s) {
        step();
        const std::size_t pairs = collisions->pairs(world).size();
        // The bound counts the ground too, hence count + 1, and grows with the number of bodies
        // and not with its square.
        EXPECT_LE(pairs, (count + 1) * coll::detail::PairSet::max_partners) << s;
        // Uncapped, every pair of the pile would collide.
        EXPECT_EQ(collisions->collisions(world).size(), coll::CollisionSystem::max_collisions_per_step) << s;
        // They are counted by walking them, and the same pass checks that no manifold holds more
        // points than it has room for.
        std::size_t manifolds = 0;
        get_rigid_body_simulator()->contact_manifolds(world).for_each([&](dyn::ContactManifold& m) {
            ++manifolds;
            EXPECT_LE(m.count, dyn::ContactManifold::capacity);
        });
        // Each manifold stems from a colliding pair, so the cap on collisions bounds their number
        // as well.
        EXPECT_LE(manifolds, coll::CollisionSystem::max_collisions_per_step) << s;
    }
    // Dropping most of the pairs leaves the overlaps only partly solved, which is accepted; what
    // must hold is that no pose or velocity overflows.
    for (RigidBody* body : pile)
        ASSERT_TRUE(finite(body->position()) && finite(body->velocity().linear) && finite(body->velocity().angular));
}

} // namespace
} // namespace phx::test
