#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "dyn_world.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/dyn/contact_manifold.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"

namespace phx::test {
namespace {

using Islands = DynWorld;

// Columns of boxes on a static ground, each column its own island.
struct Columns {
    std::vector<std::vector<dyn::RigidBody*>> boxes;
};

Columns columns(DynWorld& w, int count, int height)
{
    w.box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    Columns c;
    for (int x = 0; x < count; ++x) {
        c.boxes.emplace_back();
        for (int y = 0; y < height; ++y)
            c.boxes.back().push_back(w.box("b" + std::to_string(x) + "_" + std::to_string(y),
                                           glm::vec3(4.0f * float(x), 0.5f + float(y), 0), glm::vec3(0.5f), 1.0f));
    }
    return c;
}

bool all_asleep(const std::vector<dyn::RigidBody*>& bodies)
{
    for (const dyn::RigidBody* body : bodies)
        if (!body->is_sleeping())
            return false;
    return true;
}

bool none_asleep(const std::vector<dyn::RigidBody*>& bodies)
{
    for (const dyn::RigidBody* body : bodies)
        if (body->is_sleeping())
            return false;
    return true;
}

// Settles the columns until every box sleeps; false when they do not within the steps.
bool settle(DynWorld& w, const Columns& c, int steps = 600)
{
    for (int i = 0; i < steps; ++i) {
        w.step();
        bool done = true;
        for (const auto& column : c.boxes)
            done = done && all_asleep(column);
        if (done)
            return true;
    }
    return false;
}

TEST_F(Islands, AColumnFallsAsleepInOneStep)
{
    const Columns c = columns(*this, 1, 3);
    const std::vector<dyn::RigidBody*>& column = c.boxes[0];
    // The top box slides a while on the one below, which stays still meanwhile.
    column[2]->set_velocity(dyn::LinearAngular(glm::vec3(0.6f, 0, 0), glm::vec3(0)));
    for (int i = 0; i < 600 && !all_asleep(column); ++i) {
        step();
        // Touching boxes sleep together or not at all.
        EXPECT_TRUE(all_asleep(column) || none_asleep(column)) << i;
    }
    EXPECT_TRUE(all_asleep(column));
}

TEST_F(Islands, ABodyThatCannotSleepKeepsItsIslandAwake)
{
    const Columns c = columns(*this, 2, 2);
    c.boxes[0][1]->set_can_sleep(false);
    for (int i = 0; i < 600 && !all_asleep(c.boxes[1]); ++i)
        step();
    ASSERT_TRUE(all_asleep(c.boxes[1]));
    step(60);
    EXPECT_TRUE(none_asleep(c.boxes[0]));
    EXPECT_TRUE(all_asleep(c.boxes[1]));
}

// A push on the top box wakes the boxes below it, not the column beside.
TEST_F(Islands, WakingOneBodyWakesItsIslandOnly)
{
    struct Case {
        const char* how;
        void (*wake)(dyn::RigidBody*);
    };
    const Case cases[] = {
        {"impulse", [](dyn::RigidBody* b) { b->apply_impulse(glm::vec3(0.5f, 0, 0)); }},
        {"velocity",
         [](dyn::RigidBody* b) { b->set_velocity(dyn::LinearAngular(glm::vec3(0.5f, 0, 0), glm::vec3(0))); }},
        {"force", [](dyn::RigidBody* b) { b->add_force(glm::vec3(30.0f, 0, 0)); }},
    };
    const Columns c = columns(*this, 2, 3);
    for (const Case& k : cases) {
        ASSERT_TRUE(settle(*this, c)) << k.how;
        const float x = c.boxes[0][2]->position().x;
        k.wake(c.boxes[0][2]);
        EXPECT_FALSE(c.boxes[0][2]->is_sleeping()) << k.how;
        step();
        EXPECT_TRUE(none_asleep(c.boxes[0])) << k.how;
        EXPECT_TRUE(all_asleep(c.boxes[1])) << k.how;
        EXPECT_GT(c.boxes[0][2]->position().x, x) << k.how;
    }
}

TEST_F(Islands, ABodyFallingOnASleepingColumnWakesAllOfIt)
{
    const Columns c = columns(*this, 1, 3);
    ASSERT_TRUE(settle(*this, c));
    dyn::RigidBody* stone = box("stone", glm::vec3(0, 5, 0), glm::vec3(0.5f), 1.0f);
    bool woke = false;
    for (int i = 0; i < 120 && !woke; ++i) {
        step();
        woke = !c.boxes[0][2]->is_sleeping();
        if (woke) {
            EXPECT_TRUE(none_asleep(c.boxes[0])) << i;
        }
    }
    EXPECT_TRUE(woke);
    EXPECT_FALSE(stone->is_static());
}

// A body gliding into a sleeping column on ice: below the sleep threshold it counts as still and
// leaves the column asleep (the sleepers hold it); above it, its contact wakes the whole column.
TEST_F(Islands, OnlyAMovingBodyWakesTheIslandItTouches)
{
    struct Case {
        float speed;
        bool wakes;
    };
    const Case cases[] = {{0.15f, false}, {1.0f, true}};
    auto* ice = get_material_system()->folder()->push_back<dyn::Material>("ice.material", 0.0f, 0.0f, 0.0f,
                                                                          dyn::MULTIPLY, dyn::MULTIPLY);
    // One column for each case, each its own island.
    const Columns c = columns(*this, 2, 3);
    ASSERT_TRUE(settle(*this, c));
    std::vector<dyn::RigidBody*> gliders;
    for (std::size_t k = 0; k < 2; ++k) {
        // Starts 0.3 m short of its column's bottom box, on the ground.
        dyn::RigidBody* glider =
            box("glider" + std::to_string(k), glm::vec3(4.0f * float(k) - 1.3f, 0.5f, 0), glm::vec3(0.5f), 1.0f, ice);
        // Awake all the way: it must reach the column before it could sleep on its own.
        glider->set_sleep_parameters(glider->sleep_bias(), glider->sleep_threshold(), 100000);
        glider->set_velocity(dyn::LinearAngular(glm::vec3(cases[k].speed, 0, 0), glm::vec3(0)));
        gliders.push_back(glider);
    }
    bool woke[2] = {false, false};
    float reach[2] = {-1e9f, -1e9f};
    for (int i = 0; i < 240; ++i) {
        step();
        for (std::size_t k = 0; k < 2; ++k) {
            woke[k] = woke[k] || !all_asleep(c.boxes[k]);
            reach[k] = std::max(reach[k], gliders[k]->position().x);
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(woke[k], cases[k].wakes) << cases[k].speed;
        // It got there: touching the bottom box.
        EXPECT_GT(reach[k], 4.0f * float(k) - 1.01f) << cases[k].speed;
    }
}

// A kept contact that drifted apart joins no island: a body that slid 2 cm away from a box and
// is held awake leaves the box free to sleep, though their manifold lives until 5 cm.
TEST_F(Islands, AContactThatNoLongerTouchesJoinsNoIsland)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    dyn::RigidBody* crate = box("crate", glm::vec3(0, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    dyn::RigidBody* slider = box("slider", glm::vec3(0.999f, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    slider->set_can_sleep(false);
    step();
    // Friction 0.25 stops it after v^2 / (2 mu g) = 1.8 cm.
    slider->set_velocity(dyn::LinearAngular(glm::vec3(0.3f, 0, 0), glm::vec3(0)));
    step(60);
    auto* sim = get_rigid_body_simulator();
    const std::uint64_t ends[2] = {sim->body_index(world, crate->body_folder()),
                                   sim->body_index(world, slider->body_folder())};
    const dyn::WorldState::BodyPair pair(std::min(ends[0], ends[1]), std::max(ends[0], ends[1]));
    auto kept = sim->bodies_pair_to_manifold(world).find(pair);
    ASSERT_NE(kept, sim->bodies_pair_to_manifold(world).end());
    const dyn::ContactManifold& manifold = sim->contact_manifold(world, kept->second);
    ASSERT_GT(manifold.count, 0);
    for (int i = 0; i < manifold.count; ++i)
        ASSERT_GT(manifold.contacts[i].depth, dyn::ContactManifold::touching_gap);
    EXPECT_FALSE(manifold.touches());
    EXPECT_TRUE(crate->is_sleeping());
    EXPECT_FALSE(slider->is_sleeping());
    // Moving again, away from the sleeper along the gap's side: it does not wake the crate.
    slider->set_velocity(dyn::LinearAngular(glm::vec3(0, 0, 0.5f), glm::vec3(0)));
    step(2);
    EXPECT_TRUE(slider->is_moving());
    EXPECT_TRUE(crate->is_sleeping());
}

// Rows of islands that share no movable body cannot act on each other: each island stops on its
// own, so a tumbling box beside a tall column far away steps to the bits it steps to alone,
// though the column keeps the world's solver sweeping longer.
TEST_F(Islands, AnIslandIsSolvedAsIfAlone)
{
    com::Folder* crowded = world;
    com::Folder* alone = get_world_system()->insert_world({"alone"});
    const glm::quat tilt = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 0, 1)));
    dyn::RigidBody* tumbler[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        world = k == 0 ? crowded : alone;
        box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
        tumbler[k] = box("tumbler", glm::vec3(0, 0.9f, 0), glm::vec3(0.5f), 1.0f);
        BodySystem::frame_of(tumbler[k]->body_folder())->set_frame(frame3(glm::vec3(0, 0.9f, 0), tilt));
        tumbler[k]->set_can_sleep(false);
    }
    world = crowded;
    for (int y = 0; y < 10; ++y)
        box("column" + std::to_string(y), glm::vec3(20.0f + 0.05f * float(y % 3), 0.5f + float(y), 0), glm::vec3(0.5f),
            1.0f)
            ->set_can_sleep(false);
    auto* sim = get_rigid_body_simulator();
    bool longer = false;
    for (int i = 0; i < 120; ++i) {
        sim->step(crowded, 1.0 / 60.0);
        sim->step(alone, 1.0 / 60.0);
        longer = longer ||
            sim->constraints_solver(crowded).statistics().iterations >
                sim->constraints_solver(alone).statistics().iterations;
        const dyn::RigidBody& a = *tumbler[0];
        const dyn::RigidBody& b = *tumbler[1];
        ASSERT_EQ(a.position(), b.position()) << i;
        ASSERT_EQ(a.rotation(), b.rotation()) << i;
        ASSERT_EQ(a.velocity().linear, b.velocity().linear) << i;
        ASSERT_EQ(a.velocity().angular, b.velocity().angular) << i;
    }
    EXPECT_TRUE(longer);
    // It did tumble and land.
    EXPECT_LT(tumbler[0]->position().y, 0.6f);
}

// A joint joins two bodies that do not touch into one island.
TEST_F(Islands, AJointJoinsAnIsland)
{
    const Columns c = columns(*this, 2, 1);
    get_joint_system()->insert_distance_joint(world, c.boxes[0][0]->body_folder(), c.boxes[1][0]->body_folder(),
                                              c.boxes[0][0]->position(), c.boxes[1][0]->position(), 4.0f);
    ASSERT_TRUE(settle(*this, c));
    c.boxes[1][0]->apply_impulse(glm::vec3(0, 0, 0.5f));
    step();
    EXPECT_FALSE(c.boxes[0][0]->is_sleeping());
    // Held awake at one end, the pair stays awake at the other.
    c.boxes[1][0]->set_can_sleep(false);
    step(120);
    EXPECT_FALSE(c.boxes[0][0]->is_sleeping());
}

// A static body moved by hand wakes the sleepers it leaves and those it is moved into, though
// its pairs with sleepers are otherwise at rest.
TEST_F(Islands, MovingAStaticBodyWakesTheSleepersItTouches)
{
    dyn::RigidBody* shelf = box("shelf", glm::vec3(0, -1, 0), glm::vec3(3, 1, 3), 0.0f);
    dyn::RigidBody* crate = box("crate", glm::vec3(0, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    dyn::RigidBody* bystander = box("bystander", glm::vec3(20, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    box("floor", glm::vec3(20, -1, 0), glm::vec3(3, 1, 3), 0.0f);
    for (int i = 0; i < 600 && !(crate->is_sleeping() && bystander->is_sleeping()); ++i)
        step();
    ASSERT_TRUE(crate->is_sleeping() && bystander->is_sleeping());
    const float y = crate->position().y;
    // Pulled away: the crate falls.
    shelf->set_position(glm::vec3(10, -1, 0));
    EXPECT_FALSE(crate->is_sleeping());
    step(30);
    EXPECT_LT(crate->position().y, y - 0.5f);
    EXPECT_TRUE(bystander->is_sleeping());
    // Its part pushed into the sleeping bystander from the side: it wakes.
    BodySystem::frame_of(shelf->body_folder())->set_origin(glm::vec3(6.7f, 1.5f, 0));
    step();
    EXPECT_FALSE(bystander->is_sleeping());
}

// Pairs at rest are neither detected nor refreshed: a step of a sleeping world reports no
// collision and keeps every manifold as it was.
TEST_F(Islands, PairsAtRestAreNotDetected)
{
    const Columns c = columns(*this, 2, 2);
    ASSERT_TRUE(settle(*this, c));
    auto& manifolds = get_rigid_body_simulator()->contact_manifolds(world);
    std::vector<float> depths;
    manifolds.for_each([&depths](dyn::ContactManifold& m) { depths.push_back(m.contacts[0].depth); });
    ASSERT_EQ(depths.size(), 4u);
    int reported = 0;
    get_collision_system()->detect(world, [&reported](const coll::CollisionInfo&) { ++reported; });
    EXPECT_EQ(reported, 0);
    // A changed depth would be refreshed back by the next step if the manifold were read.
    manifolds.for_each([](dyn::ContactManifold& m) { m.contacts[0].depth = -0.5f; });
    step(3);
    manifolds.for_each([](dyn::ContactManifold& m) { EXPECT_EQ(m.contacts[0].depth, -0.5f); });
    EXPECT_TRUE(get_collision_system()->collisions(world).empty());
    // One column woken: its pairs are detected again, the other's are not.
    c.boxes[1][0]->wake_up();
    reported = 0;
    get_collision_system()->detect(world, [&](const coll::CollisionInfo& info) {
        ++reported;
        for (const coll::Collider* k : {info.collider_a, info.collider_b})
            EXPECT_NE(k->body_folder(), c.boxes[0][0]->body_folder());
    });
    EXPECT_EQ(reported, 2);
}

} // namespace
} // namespace phx::test
