#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "com/link.hpp"
#include "dyn_world.hpp"
#include "phx/dyn/joint.hpp"

namespace phx::test {
namespace {

using dyn::RigidBody;

using JointScenes = DynWorld;

TEST_F(JointScenes, SameNamedBodiesInTwoGroupsGetTheirOwnJoints)
{
    BodySystem* bodies = get_body_system();
    com::Folder* groups[2] = {bodies->create_group({"left"}, world), bodies->create_group({"right"}, world)};
    com::Folder* a[2];
    com::Folder* b[2];
    for (int g = 0; g < 2; ++g) {
        a[g] = bodies->create_body({"a"}, 1.0f, material, groups[g]);
        b[g] = bodies->create_body({"b"}, 1.0f, material, groups[g]);
        bodies->create_box_collider(a[g], glm::vec3(0.5f), 0);
        bodies->create_box_collider(b[g], glm::vec3(0.5f), 0);
    }
    dyn::FixedJoint* first = get_joint_system()->insert_fixed_joint(world, a[0], b[0], glm::vec3(0));
    dyn::FixedJoint* second = get_joint_system()->insert_fixed_joint(world, a[1], b[1], glm::vec3(0));
    ASSERT_NE(first->folder(), second->folder());
    for (auto [joint, g] : {std::pair{first, 0}, std::pair{second, 1}}) {
        EXPECT_EQ(joint->folder()->find<com::Link>(dyn::Joint::body_a_link_name)->target(), a[g]) << g;
        EXPECT_EQ(joint->folder()->find<com::Link>(dyn::Joint::body_b_link_name)->target(), b[g]) << g;
    }
    // A second joint of the first pair joins its folder again.
    dyn::HingeJoint* again =
        get_joint_system()->insert_hinge_joint(world, a[0], b[0], glm::vec3(0, 0, 1), glm::vec3(0));
    EXPECT_EQ(again->folder(), first->folder());
    EXPECT_EQ(std::get<0>(get_joint_system()->joint_folder(world, a[1], b[1])), second->folder());
}

glm::vec3 hinge_anchor(const glm::vec3& origin, const glm::quat& turn) { return origin + turn * glm::vec3(0.8f, 0, 0); }

// The hinge's turn about its axis in the world since it was made; the relative rotation is taken
// in the base's frame, and so the axis too.
float hinge_angle(const RigidBody* base, const RigidBody* arm, const glm::quat& rest, const glm::vec3& world_axis)
{
    const glm::quat relative = glm::conjugate(base->rotation()) * arm->rotation() * glm::conjugate(rest);
    const glm::vec3 axis = glm::conjugate(base->rotation()) * world_axis;
    return 2.0f * std::atan2(glm::dot(glm::vec3(relative.x, relative.y, relative.z), axis), relative.w);
}

TEST_F(JointScenes, HingeSwungPastItsLimitsStopsAtThem)
{
    struct Case {
        const char* what;
        float base_turn; // about x, radians: the limit rows must act about the axis in the world
        float spin;      // rad/s about the hinge axis
        float base_mass = 0.0f;
    };
    const Case cases[] = {
        {"upright base, swung up", 0.0f, 6.0f},
        {"upright base, swung down", 0.0f, -6.0f},
        {"base turned a quarter, swung up", 1.5707964f, 6.0f},
        {"base turned a quarter, swung down", 1.5707964f, -6.0f},
        // A static base, or one turned a quarter about a principal axis, keeps a body frame along
        // the world's axes (its inertia is zero or diagonal there); a heavy base turned a radian
        // turns its frame with it and swings a little itself.
        {"heavy base turned a radian, swung up", 1.0f, 6.0f, 100.0f},
        {"heavy base turned a radian, swung down", 1.0f, -6.0f, 100.0f},
    };
    const float limit = 0.5f;
    const float degree = 3.14159265f / 180.0f;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(index++);
        const glm::vec3 origin(10.0f * float(index), 5, 0);
        const glm::quat turn = glm::angleAxis(c.base_turn, glm::vec3(1, 0, 0));
        // Unequal sides: a cube's frame would keep the world's axes whatever it was turned by.
        RigidBody* base = box("base" + n, origin, glm::vec3(0.5f, 0.4f, 0.3f), c.base_mass, nullptr, glm::vec3(0));
        BodySystem::frame_of(base->body_folder())->set_rotation(turn);
        RigidBody* arm = box("arm" + n, origin + turn * glm::vec3(1.5f, 0, 0), glm::vec3(0.5f, 0.2f, 0.2f), 1.0f,
                             nullptr, glm::vec3(0));
        BodySystem::frame_of(arm->body_folder())->set_rotation(turn);
        const glm::vec3 axis = turn * glm::vec3(0, 0, 1);
        dyn::HingeJoint* hinge = get_joint_system()->insert_hinge_joint(world, base->body_folder(), arm->body_folder(),
                                                                        axis, hinge_anchor(origin, turn));
        hinge->set_limits(glm::vec2(-limit, limit));
        step();
        // the hinge axis in the base's frame is not the one in the world
        if (c.base_mass > 0.0f) {
            ASSERT_GT(glm::distance(glm::conjugate(base->rotation()) * axis, axis), 0.5f);
        }
        const glm::quat rest = glm::conjugate(base->rotation()) * arm->rotation();
        arm->set_velocity(
            dyn::LinearAngular(glm::cross(axis * c.spin, arm->position() - hinge_anchor(origin, turn)), axis * c.spin));
        float widest = 0.0f;
        for (int i = 0; i < 120; ++i) {
            step();
            widest = std::max(widest, std::abs(hinge_angle(base, arm, rest, axis)));
        }
        // Swung well past the limit without it, and held within a degree of it.
        EXPECT_GT(widest, limit - degree);
        EXPECT_LT(widest, limit + degree);
        base->body_folder()->folder()->erase(base->body_folder());
        arm->body_folder()->folder()->erase(arm->body_folder());
    }
}

// The limit rows act about the hinge axis in the world. A base whose body frame is turned well
// away from the world's axes, about an axis square to the hinge's: a limit row about the hinge
// axis as the base's frame sees it grips the swing at cos(turn) only, and lets the arm run past.
TEST_F(JointScenes, HingeLimitHoldsAboutTheAxisInTheWorld)
{
    const glm::vec3 origin(0, 5, 0);
    // Unequal sides and a mass, so that the body frame follows the turn (a principal frame is
    // within about 63 degrees of the world's axes).
    RigidBody* base = box("base", origin, glm::vec3(0.5f, 0.4f, 0.3f), 100.0f, nullptr, glm::vec3(0));
    BodySystem::frame_of(base->body_folder())->set_rotation(glm::angleAxis(2.5f, glm::normalize(glm::vec3(3, 1, -1))));
    ASSERT_TRUE(base->prepare());
    const glm::quat frame = base->rotation();
    const glm::vec3 u = glm::normalize(glm::vec3(frame.x, frame.y, frame.z));
    const glm::vec3 axis =
        glm::normalize(glm::cross(u, std::abs(u.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0)));
    ASSERT_LT(glm::dot(glm::conjugate(frame) * axis, axis), 0.6f);
    const glm::vec3 v = glm::normalize(glm::cross(u, axis));
    const glm::vec3 out = glm::normalize(glm::cross(axis, v));
    const glm::vec3 anchor = origin + out * 0.8f;
    RigidBody* arm = box("arm", origin + out * 1.5f, glm::vec3(0.2f), 1.0f, nullptr, glm::vec3(0));
    dyn::HingeJoint* hinge =
        get_joint_system()->insert_hinge_joint(world, base->body_folder(), arm->body_folder(), axis, anchor);
    const float limit = 0.5f;
    hinge->set_limits(glm::vec2(-limit, limit));
    step();
    const glm::quat rest = glm::conjugate(base->rotation()) * arm->rotation();
    // 0.11 rad a step: the limit is met 0.06 rad into a step, which a row gripping at cos(turn)
    // would overrun by some degrees.
    const float spin = 6.6f;
    arm->set_velocity(dyn::LinearAngular(glm::cross(axis * spin, arm->position() - anchor), axis * spin));
    float widest = 0.0f;
    for (int i = 0; i < 120; ++i) {
        step();
        widest = std::max(widest, std::abs(hinge_angle(base, arm, rest, axis)));
    }
    const float degree = 3.14159265f / 180.0f;
    EXPECT_GT(widest, limit - degree);
    EXPECT_LT(widest, limit + degree);
}

// A half turn about a unit axis puts the sine of half the angle along the axis just past 1 in
// floats: the angle must still come out as the half turn, not as NaN.
TEST(JointAngles, AngleAboutAnAxisSurvivesASinePastOne)
{
    const glm::vec3 axis = glm::normalize(glm::vec3(0.01f, 0.1f, 0.3f));
    const glm::quat half_turn = glm::angleAxis(3.14159265f, axis);
    ASSERT_GT(glm::dot(glm::vec3(half_turn.x, half_turn.y, half_turn.z), axis), 1.0f);
    EXPECT_NEAR(dyn::angle_about(half_turn, axis), 3.14159265f, 1e-6f);
    EXPECT_NEAR(dyn::angle_about(glm::conjugate(half_turn), axis), -3.14159265f, 1e-6f);
    EXPECT_NEAR(dyn::angle_about(glm::angleAxis(0.5f, axis), axis), 0.5f, 1e-6f);
}

// Put a half turn away from a limit of half a radian, far past it: the limit pulls the arm back
// the whole way instead of losing its angle at the turn's end.
TEST_F(JointScenes, HingeTurnedHalfWayRoundIsPulledBackToItsLimit)
{
    const glm::vec3 axis = glm::normalize(glm::vec3(1, 1, 7));
    const glm::quat half_turn = glm::angleAxis(3.14159265f, axis);
    const glm::vec3 origin(0, 5, 0);
    RigidBody* base = box("base", origin, glm::vec3(0.5f), 0.0f, nullptr, glm::vec3(0));
    RigidBody* arm = box("arm", origin + glm::vec3(1.5f, 0, 0), glm::vec3(0.2f), 1.0f, nullptr, glm::vec3(0));
    // The anchor at the arm's centre: turning the arm in place keeps the anchors together.
    dyn::HingeJoint* hinge =
        get_joint_system()->insert_hinge_joint(world, base->body_folder(), arm->body_folder(), axis, arm->position());
    const float limit = 0.5f;
    hinge->set_limits(glm::vec2(-limit, limit));
    step();
    // The body turned, not its folder frame: a cube's centre-of-mass frame keeps the world's
    // axes and would take that turn as a new placement of its part.
    arm->set_rotation(half_turn);
    for (int i = 0; i < 240; ++i)
        step();
    const float angle = hinge_angle(base, arm, glm::quat(1, 0, 0, 0), axis);
    const float degree = 3.14159265f / 180.0f;
    EXPECT_TRUE(std::isfinite(angle));
    // A half turn is as far from one limit as from the other: either holds it.
    EXPECT_NEAR(std::abs(angle), limit, degree);
}

// A box on a hinge 1 m below it, let go at rest from an angle, without damping: after 30 s it
// still swings nearly as wide and its anchor stays on the post's.
TEST_F(JointScenes, HingePendulumKeepsItsSwingAndItsAnchorFor30Seconds)
{
    struct Case {
        float from_degrees;
        float least_degrees;
        float most_drift;
    };
    const float pi = 3.14159265f;
    int index = 0;
    for (const Case& c : {Case{45.0f, 42.0f, 0.005f}, Case{90.0f, 78.0f, 0.012f}}) {
        SCOPED_TRACE(c.from_degrees);
        const glm::vec3 hinge(20.0f * float(index), 5, 0);
        const float start = c.from_degrees * pi / 180.0f;
        const std::string n = std::to_string(index++);
        RigidBody* post = box("post" + n, hinge, glm::vec3(0.2f), 0.0f);
        RigidBody* bob = box("bob" + n, hinge + glm::vec3(std::sin(start), -std::cos(start), 0), glm::vec3(0.2f), 1.0f);
        step();
        bob->set_damping(1.0f, 1.0f);
        bob->set_can_sleep(false);
        get_joint_system()->insert_hinge_joint(world, post->body_folder(), bob->body_folder(), glm::vec3(0, 0, 1),
                                               hinge);
        const glm::vec3 local_anchor = glm::conjugate(bob->rotation()) * (hinge - bob->position());
        float amplitude = 0.0f, drift = 0.0f;
        for (int i = 0; i < 1800; ++i) {
            step();
            const glm::vec3 arm = bob->position() - hinge;
            if (i >= 1620)
                amplitude = std::max(amplitude, std::abs(std::atan2(arm.x, -arm.y)) * 180.0f / pi);
            drift = std::max(drift, glm::distance(bob->position() + bob->rotation() * local_anchor, hinge));
        }
        EXPECT_GE(amplitude, c.least_degrees);
        EXPECT_LE(amplitude, c.from_degrees + 1.0f); // and gained nothing to speak of
        EXPECT_LE(drift, c.most_drift);
        post->body_folder()->folder()->erase(post->body_folder());
        bob->body_folder()->folder()->erase(bob->body_folder());
    }
}

} // namespace
} // namespace phx::test
