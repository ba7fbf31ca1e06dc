/*
 * Drives the step runner through the real update loop and checks that it advances the worlds
 * registered with it, and no others, in whole steps of a fixed interval. A round sets the elapsed
 * time, runs the updaters and closes the timer's round; time that does not fill a step is carried
 * into the next round. Results are judged by the runner's step count and by state hashes, one of
 * them from a world stepped by hand. The last test drives the same runner through reflection.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/reflection/function.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/timer.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/step_runner.hpp"
#include "phx/world_system.hpp"
#include "test_paths.hpp"

namespace {

using namespace com::Reflection;

// Calls a reflected method by name. For a function that returns something, slot 0 of the argument
// list holds the result after the call; otherwise the answer is null, so only use value_cast on
// the result of a function that returns.
ValuePtr call(com::ContextItem* item, const std::string& name, Arguments parameters = {})
{
    const Function& function = item->functions().at(name);
    Arguments arguments = make_arguments(function, std::move(parameters));
    invoke(function, arguments);
    return function.returns ? arguments[0] : nullptr;
}

// The run loop's tree: osi booted with its updaters folder, phx booted beside it.
struct RunLoop : ::testing::Test {
    RunLoop()
    {
        com::set_root(root);
        config.data_root = test_paths::source_dir() + "/data";
        config.window_size = {64u, 64u};
        osi::boot(root, config);
        phx::boot(root);
    }
    ~RunLoop() override
    {
        // Taken down in the reverse order of booting, because the runner's link sits in osi's
        // updaters folder and has to go while that folder exists. The root is deleted last, once
        // it is no longer the global one.
        phx::shutdown(root);
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }

    // A ball falling freely in a world of its own.
    com::Folder* falling_world(const std::string& name)
    {
        com::Folder* world = phx::get_world_system()->insert_world({name});
        com::Folder* ball = phx::get_body_system()->create_body({"ball"}, 1.0f, nullptr, world);
        phx::BodySystem::frame_of(ball)->set_origin(glm::vec3(0, 10, 0));
        phx::get_body_system()->create_sphere_collider(ball, 0.5f, 0);
        // Gravity is set on the ball itself. Each world built here starts from the same state,
        // which is what lets two of them be compared after stepping.
        phx::BodySystem::rigid_body(ball)->set_gravity(glm::vec3(0, -9.81f, 0));
        return world;
    }

    // One round of the loop's updaters with the given round time.
    void round(float dt)
    {
        // The time has to be set before the runners read it, and the round closed after they have
        // run. The predicate accepts each runner, so none is held back.
        osi::get_timer()->set_dt(dt);
        osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
        osi::get_timer()->finish_round();
    }

    com::Folder* root = new com::Folder("root");
    osi::Config config;
};

TEST_F(RunLoop, NoRunnerStepsNothingByDefault)
{
    com::Folder* world = falling_world("w");
    phx::dyn::RigidBodySimulator* simulator = phx::get_rigid_body_simulator();
    // Taken as a baseline, so the test does not depend on the simulator's count starting at 0.
    const std::uint64_t before = simulator->step_count();
    // Five rounds make 0.25 s, room for about 15 steps of 1/60 s, so a runner inserted by default
    // would show.
    for (int i = 0; i < 5; ++i)
        round(0.05f);
    EXPECT_EQ(simulator->step_count(), before);
    EXPECT_EQ(phx::get_step_runner(), nullptr);
    (void)world;
}

// The runner's worlds advance by whole timer steps, as a world stepped by hand does.
TEST_F(RunLoop, StepsItsWorldsAtTheTimersStep)
{
    com::Folder* stepped = falling_world("stepped");
    com::Folder* by_hand = falling_world("by_hand");
    com::Folder* left_alone = falling_world("left_alone");
    phx::StepRunner* runner = phx::insert_step_runner(osi::get_updaters());
    ASSERT_NE(runner, nullptr);
    EXPECT_NE(osi::get_updaters()->find<com::Link>(phx::StepRunner::link_name), nullptr);
    EXPECT_FLOAT_EQ(runner->update_interval(), 1.0f / 60.0f);
    runner->add_world(stepped);
    // Added twice on purpose: a world listed twice would advance two steps for each one counted.
    runner->add_world(stepped);
    EXPECT_EQ(runner->worlds().size(), 1u);
    phx::dyn::RigidBodySimulator* simulator = phx::get_rigid_body_simulator();
    const std::uint64_t untouched = simulator->state_hash(left_alone);
    // 0.04 s is two steps and a remainder; three such rounds are 0.12 s, seven steps.
    round(0.04f);
    EXPECT_EQ(runner->step_count(), 2u);
    round(0.04f);
    round(0.04f);
    // 0.04 s is 2.4 steps and 0.12 s is 7.2. Dropping the remainder after each round would give 2
    // + 2 + 2 = 6 instead of 7.
    EXPECT_EQ(runner->step_count(), 7u);
    for (int i = 0; i < 7; ++i)
        simulator->step(by_hand, 1.0 / 60.0);
    // This needs the runner to use the same step length as the loop above, since another length
    // would leave the ball at a different height and speed.
    EXPECT_EQ(simulator->state_hash(stepped), simulator->state_hash(by_hand));
    EXPECT_EQ(simulator->state_hash(left_alone), untouched);
    EXPECT_LT(phx::BodySystem::rigid_body(stepped->find<com::Folder>("ball"))->position().y, 10.0f);
}

TEST_F(RunLoop, AnErasedWorldLeavesTheRunner)
{
    phx::StepRunner* runner = phx::insert_step_runner(osi::get_updaters());
    com::Folder* kept = falling_world("kept");
    com::Folder* erased = falling_world("erased");
    runner->add_world(kept);
    runner->add_world(erased);
    round(0.02f);
    // The runner must forget the world at once, or the next round would step a folder that has
    // been erased.
    phx::get_world_system()->erase_world(erased);
    EXPECT_EQ(runner->worlds(), (std::vector<com::Folder*>{kept}));
    round(0.02f);
    // Two rounds of 0.02 s hold 2.4 steps. The count is 2 although two worlds moved in the first
    // round, so it counts steps of time and not steps per world.
    EXPECT_EQ(runner->step_count(), 2u);
    runner->remove_world(kept);
    // Removing a world that is not registered changes nothing.
    runner->remove_world(kept);
    EXPECT_TRUE(runner->worlds().empty());
}

TEST_F(RunLoop, ReflectedWorldsAndInterval)
{
    phx::StepRunner* runner = phx::insert_step_runner(osi::get_updaters());
    // A second insertion keeps the one runner and the one link.
    EXPECT_EQ(phx::insert_step_runner(osi::get_updaters()), runner);
    com::Folder* world = falling_world("w");
    call(runner, "add_world", {make_item_value(world)});
    EXPECT_EQ(value_cast<ValueINT>(call(runner, "world_count"))->value, 1);
    call(runner, "set_update_interval", {make_value(0.01f)});
    // 0.035 s holds 3.5 steps of 0.01 s, far enough from a whole number that float rounding cannot
    // change the count of 3.
    round(0.035f);
    EXPECT_EQ(value_cast<ValueINT>(call(runner, "step_count"))->value, 3);
    call(runner, "remove_world", {make_item_value(world)});
    EXPECT_EQ(value_cast<ValueINT>(call(runner, "world_count"))->value, 0);
    // The link goes with the runner at shutdown.
    phx::shutdown(root);
    EXPECT_EQ(osi::get_updaters()->find<com::Link>(phx::StepRunner::link_name), nullptr);
    // Booted again because the fixture's destructor shuts phx down once more.
    phx::boot(root);
}

} // namespace
