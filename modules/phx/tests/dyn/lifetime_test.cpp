/*
 * Erases items or feeds NaN and near-overflow values into a resting two-part body, then steps the
 * simulation and checks that the state stays finite and the contacts stay right. SetUp builds and
 * settles the scene. The table-driven tests call fresh_scene before each case, so damage from one
 * case cannot leak into the next. Contacts are matched by address through named, which lets a test
 * ask about a collider that has already been erased. The simulator's report list only grows within
 * these tests' checks, so they take its size first and judge the lines added after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "com/frame.hpp"
#include "dyn_world.hpp"
#include "phx/dyn/rigid_body_part.hpp"

namespace phx::test {
namespace {

using dyn::RigidBody;

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Position, both velocities and all four quaternion components must be finite; a NaN in any one of
// them would spread to the others within a few steps.
bool finite_state(const RigidBody* body)
{
    const glm::quat q = body->rotation();
    return finite(body->position()) && finite(body->velocity().linear) && finite(body->velocity().angular) &&
        std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

struct Lifetimes : DynWorld {
    // A static ground and a resting body of two parts side by side, "left" and "side", each a
    // box touching the ground.
    void SetUp() override
    {
        // Mass 0 makes the ground static. Centre -1 plus half height 1 puts its top face at y = 0.
        box("ground", glm::vec3(0, -1, 0), glm::vec3(20, 1, 20), 0.0f);
        BodySystem* system = get_body_system();
        com::Folder* folder = system->create_body_without_part({"body"}, world);
        // The boxes have half size 0.5, so an origin at 0.5 puts their bottom faces exactly on the
        // ground.
        BodySystem::frame_of(folder)->set_origin(glm::vec3(0, 0.5f, 0));
        // The side part gets a material of its own, so that erasing this one leaves the left
        // part's material untouched.
        side_material = get_material_system()->folder()->push_back<dyn::Material>("side.material", 0.4f, 0.3f, 0.0f,
                                                                                  dyn::MULTIPLY, dyn::MULTIPLY);
        com::Folder* left = system->create_part(folder, "left", 1.0f, material);
        BodySystem::frame_of(left)->set_origin(glm::vec3(-1.0f, 0, 0));
        main_collider = system->create_box_collider(left, glm::vec3(0.5f), 0);
        side = system->create_part(folder, "side", 1.0f, side_material);
        BodySystem::frame_of(side)->set_origin(glm::vec3(1.0f, 0, 0));
        side_collider = system->create_box_collider(side, glm::vec3(0.5f), 0);
        body_ = BodySystem::rigid_body(folder);
        body_->set_gravity(glm::vec3(0, -9.81f, 0));
        // One second at 60 steps per second lets the contacts form and settle; the tests rely on
        // them being there.
        step(60);
    }

    // The module booted anew and the scene above built again, for a case of its own.
    void fresh_scene()
    {
        // The test framework has already run SetUp once, so that scene is torn down first.
        // Clearing the root ends the old world and material, which is why both pointers are
        // assigned anew before SetUp uses them.
        TearDown();
        phx::shutdown(root);
        root->clear();
        phx::boot(root);
        world = get_world_system()->insert_world({"world"});
        material = get_material_system()->folder()->push_back<dyn::Material>("rock.material", 0.5f, 0.5f, 0.0f,
                                                                             dyn::MULTIPLY, dyn::MULTIPLY);
        SetUp();
    }

    // Whether any kept contact still names the collider (by address only: it may be freed).
    bool named(const void* collider)
    {
        // The walk over the manifolds has no early exit, so the result is accumulated. Only
        // pointer values are compared and nothing is read through them, which keeps the question
        // valid for an erased collider.
        bool found = false;
        get_rigid_body_simulator()->contact_manifolds(world).for_each([&](dyn::ContactManifold& m) {
            for (int i = 0; i < m.count; ++i)
                found = found || m.contacts[i].collider_a == collider || m.contacts[i].collider_b == collider;
        });
        return found;
    }

    RigidBody* body_ = nullptr;
    com::Folder* side = nullptr;
    coll::Collider* side_collider = nullptr;
    coll::Collider* main_collider = nullptr;
    dyn::Material* side_material = nullptr;
};

TEST_F(Lifetimes, ErasingWhatContactsNameIsSafeAtTheNextStep)
{
    // The erasing function also returns the address to look for, since what must disappear differs
    // from case to case. Null means that no collider's contacts are expected to go.
    struct Case {
        const char* what;
        // Erases the item; the collider whose contacts must go (or null).
        std::function<const void*(Lifetimes&)> erase;
    };
    const std::vector<Case> cases = {
        {"collider",
         [](Lifetimes& t) {
             // The pointer is stale after this call; it is returned as an address and not
             // followed.
             t.side->erase(t.side_collider);
             return static_cast<const void*>(t.side_collider);
         }},
        {"part folder",
         [](Lifetimes& t) {
             // Erasing the folder takes the part, its frame and its collider with it, so the
             // contacts of that collider must go too.
             t.body_->body_folder()->erase(t.side);
             return static_cast<const void*>(t.side_collider);
         }},
        {"part",
         [](Lifetimes& t) {
             // The collider stays in the folder without its part, so the case makes no claim about
             // its contacts.
             t.side->erase(t.side->find(dyn::RigidBodyPart::default_name));
             return static_cast<const void*>(nullptr);
         }},
        {"material",
         [](Lifetimes& t) {
             get_material_system()->folder()->erase(t.side_material);
             return static_cast<const void*>(nullptr);
         }},
        {"collider frame",
         [](Lifetimes& t) {
             // The collider itself is not erased here, yet without a frame it must lose its
             // contacts as if it had been.
             t.side->erase(t.side->find(com::Frame::default_name));
             return static_cast<const void*>(t.side_collider);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_scene();
        // Without this precondition the later check that the contacts are gone would pass even if
        // they had never existed.
        ASSERT_TRUE(named(side_collider));
        const void* gone = c.erase(*this);
        // The erasure is followed by exactly one step, because stale contacts must be dropped by
        // the very next one and not some time later.
        step();
        if (gone != nullptr) {
            EXPECT_FALSE(named(gone));
            // A body that lost part of its support has to be awake, or it would hang in its old
            // pose.
            EXPECT_FALSE(body_->is_sleeping());
        }
        // A further second gives a bad value left behind by the erasure time to show up in the
        // state.
        step(60);
        EXPECT_TRUE(finite_state(body_));
        // The body still rests on its other box.
        EXPECT_TRUE(named(main_collider));
    }
}

using Containment = Lifetimes;

TEST_F(Containment, NonFinitePoseRestoredLeavesEveryStateFinite)
{
    struct Case {
        const char* what;
        bool body_frame; // else the part's
        bool awake;
    };
    const Case cases[] = {
        {"part frame, body asleep", false, false},
        {"part frame, body awake", false, true},
        {"body frame, body awake", true, true},
        {"body frame, body asleep", true, false},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_scene();
        RigidBody* ground = BodySystem::rigid_body(world->find<com::Folder>("ground"));
        com::Frame* frame = c.body_frame ? BodySystem::frame_of(body_->body_folder()) : BodySystem::frame_of(side);
        // The reference is taken before the frame is spoiled; afterwards the body must stay within
        // 1 cm of it.
        const glm::vec3 rest = body_->position();
        if (c.awake)
            body_->wake_up();
        // Written straight to the frame for five steps, as a careless caller outside the module
        // could: each step ends with every state finite, the body where it was.
        const std::size_t reports = get_rigid_body_simulator()->reports().size();
        // The whole frame is kept, rotation included, so that the part cases can put it back
        // exactly.
        const auto kept = frame->frame();
        for (int i = 0; i < 5; ++i) {
            // The frame is read again each round and only its origin replaced, so every step
            // starts from a freshly spoiled pose whatever the last step did to it.
            auto poisoned = frame->frame();
            poisoned.origin = glm::vec3(nan, 0, 0);
            frame->set_frame(poisoned);
            step();
            ASSERT_TRUE(finite_state(body_)) << i;
            ASSERT_TRUE(finite_state(ground)) << i;
            EXPECT_LT(glm::distance(body_->position(), rest), 0.01f) << i;
        }
        // Five spoiled steps of the body frame may add just one report. That frame has been put
        // back by the steps themselves, while a part's frame is restored here by hand.
        if (c.body_frame)
            EXPECT_EQ(get_rigid_body_simulator()->reports().size(), reports + 1);
        else
            frame->set_frame(kept);
        // The box starts above the side part, whose top is at y = 1. With half size 0.4 it should
        // come to rest near y = 1.4.
        RigidBody* dropped = box("dropped", glm::vec3(1, 3, 0), glm::vec3(0.4f), 1.0f);
        for (int i = 0; i < 300; ++i) {
            step();
            ASSERT_TRUE(finite_state(body_)) << i;
            ASSERT_TRUE(finite_state(dropped)) << i;
            ASSERT_TRUE(finite_state(ground)) << i;
            // The forces on the static ground are checked as well, since a bad contact impulse
            // could show there while the poses still look fine.
            ASSERT_TRUE(finite(ground->constraint_forces().linear)) << i;
        }
        // The dropped box lands on the body instead of passing through or flying off.
        EXPECT_GT(dropped->position().y, 0.9f);
        // The lower bound of 0.9 lies well above 0.4, where the box would rest had it fallen
        // through to the ground; the upper bound is its starting height.
        EXPECT_LT(dropped->position().y, 3.0f);
    }
}

TEST_F(Containment, HugeVelocityAndForceAreReportedOnceAndPutToRest)
{
    // Its bottom face is at 1.5 - 0.5 = 1, level with the tops of the body's two boxes.
    RigidBody* neighbour = box("neighbour", glm::vec3(0, 1.5f, 0), glm::vec3(0.5f), 1.0f);
    step(10);
    const std::size_t reports = get_rigid_body_simulator()->reports().size();
    for (int i = 0; i < 30; ++i) {
        // 3e38 is still a finite float, just under the maximum of about 3.4e38, so it gets past a
        // finiteness check on input; squaring it or doubling it overflows to infinity inside the
        // step.
        body_->set_velocity(dyn::LinearAngular(glm::vec3(3e38f, 0, 0), glm::vec3(0)));
        body_->add_force(glm::vec3(3e38f, 3e38f, 0));
        step();
        ASSERT_TRUE(finite_state(body_)) << i;
        ASSERT_TRUE(finite_state(neighbour)) << i;
    }
    // One line for the body; the neighbour it hits may be put to rest too, also once.
    const auto& lines = get_rigid_body_simulator()->reports();
    // The list is compared with the size taken before the loop, so reports from settling the scene
    // do not count.
    ASSERT_GE(lines.size(), reports + 1);
    ASSERT_LE(lines.size(), reports + 2);
    // The closing quote in the search text ends the name, so a longer name that merely starts with
    // "body" is not counted. Thirty bad steps must still give a single line.
    int body_lines = 0;
    for (std::size_t i = reports; i < lines.size(); ++i)
        body_lines += lines[i].find("world/body\"") != std::string::npos ? 1 : 0;
    EXPECT_EQ(body_lines, 1);
}

} // namespace
} // namespace phx::test
