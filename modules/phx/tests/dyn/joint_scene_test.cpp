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
    dyn::HingeJoint* again = get_joint_system()->insert_hinge_joint(world, a[0], b[0], glm::vec3(0, 0, 1), glm::vec3(0));
    EXPECT_EQ(again->folder(), first->folder());
    EXPECT_EQ(std::get<0>(get_joint_system()->joint_folder(world, a[1], b[1])), second->folder());
}

glm::vec3 hinge_anchor(const glm::vec3& origin, const glm::quat& turn) { return origin + turn * glm::vec3(0.8f, 0, 0); }

// The hinge's turn about its axis in the world since it was made.
float hinge_angle(const RigidBody* base, const RigidBody* arm, const glm::quat& rest, const glm::vec3& axis)
{
    const glm::quat relative = glm::conjugate(base->rotation()) * arm->rotation() * glm::conjugate(rest);
    return 2.0f * std::atan2(glm::dot(glm::vec3(relative.x, relative.y, relative.z), axis), relative.w);
}

TEST_F(JointScenes, HingeSwungPastItsLimitsStopsAtThem)
{
    struct Case {
        const char* what;
        float base_turn;  // about x, radians: the limit rows must act about the axis in the world
        float spin;       // rad/s about the hinge axis
    };
    const Case cases[] = {
        {"upright base, swung up", 0.0f, 6.0f},
        {"upright base, swung down", 0.0f, -6.0f},
        {"base turned a quarter, swung up", 1.5707964f, 6.0f},
        {"base turned a quarter, swung down", 1.5707964f, -6.0f},
    };
    const float limit = 0.5f;
    const float degree = 3.14159265f / 180.0f;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(index++);
        const glm::vec3 origin(10.0f * float(index), 5, 0);
        const glm::quat turn = glm::angleAxis(c.base_turn, glm::vec3(1, 0, 0));
        RigidBody* base = box("base" + n, origin, glm::vec3(0.5f), 0.0f, nullptr, glm::vec3(0));
        BodySystem::frame_of(base->body_folder())->set_rotation(turn);
        RigidBody* arm = box("arm" + n, origin + turn * glm::vec3(1.5f, 0, 0), glm::vec3(0.5f, 0.2f, 0.2f), 1.0f,
                             nullptr, glm::vec3(0));
        BodySystem::frame_of(arm->body_folder())->set_rotation(turn);
        const glm::vec3 axis = turn * glm::vec3(0, 0, 1);
        dyn::HingeJoint* hinge = get_joint_system()->insert_hinge_joint(world, base->body_folder(), arm->body_folder(),
                                                                        axis, hinge_anchor(origin, turn));
        hinge->set_limits(glm::vec2(-limit, limit));
        step();
        const glm::quat rest = glm::conjugate(base->rotation()) * arm->rotation();
        arm->set_velocity(dyn::LinearAngular(glm::cross(axis * c.spin, arm->position() - hinge_anchor(origin, turn)),
                                             axis * c.spin));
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
    dyn::HingeJoint* hinge = get_joint_system()->insert_hinge_joint(world, base->body_folder(), arm->body_folder(),
                                                                    axis, arm->position());
    const float limit = 0.5f;
    hinge->set_limits(glm::vec2(-limit, limit));
    step();
    BodySystem::frame_of(arm->body_folder())->set_rotation(half_turn);
    for (int i = 0; i < 240; ++i)
        step();
    const float angle = hinge_angle(base, arm, glm::quat(1, 0, 0, 0), axis);
    const float degree = 3.14159265f / 180.0f;
    EXPECT_TRUE(std::isfinite(angle));
    EXPECT_NEAR(angle, limit, degree);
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
        get_joint_system()->insert_hinge_joint(world, post->body_folder(), bob->body_folder(), glm::vec3(0, 0, 1), hinge);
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
        EXPECT_LE(amplitude, c.from_degrees + 0.5f);
        EXPECT_LE(drift, c.most_drift);
        post->body_folder()->folder()->erase(post->body_folder());
        bob->body_folder()->folder()->erase(bob->body_folder());
    }
}

}  // namespace
}  // namespace phx::test
