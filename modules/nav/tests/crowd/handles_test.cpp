/*
 * Checks agent and obstacle handles both directly and through their reflected functions. The
 * handle under test overrides its operations with fixed answers, so a value that comes back
 * through reflection proves that the call reached the override. A small helper builds the argument
 * array, invokes by name and hands the array back, because results are read from it. The obstacle
 * tests cover how a velocity is either given with a position or derived from movement between
 * rounds.
 */
#include <gtest/gtest.h>

#include <memory>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "nav/crowd/agent_handle.hpp"
#include "nav/crowd/agent_params.hpp"

namespace {

namespace R = com::Reflection;

// A handle that answers from its own fields, to see what the reflected calls reach.
struct RecordingHandle : nav::AgentHandle {
    using nav::AgentHandle::AgentHandle;
    void request_move(const glm::vec3& t) override { target = t; }
    glm::vec3 position() override { return {1, 2, 3}; }
    glm::vec3 velocity() override { return {4, 5, 6}; }
    bool reached_goal() override { return true; }
    std::vector<glm::vec3> path() override { return {{0, 0, 0}, {7, 8, 9}}; }
    glm::vec3 target{0.0f};
};

// Results are written into the argument array itself, so the same array is returned and callers
// read slot 0. A name the item lacks ends in `at`.
R::Arguments call(com::ContextItem& item, const char* name, R::Arguments params = {})
{
    R::Arguments args = R::make_arguments(item.functions().at(name), std::move(params));
    R::invoke(item.functions(), name, args);
    return args;
}

TEST(AgentParams, Defaults)
{
    const nav::AgentParams p;
    EXPECT_EQ(p.radius, 0.6f);
    EXPECT_EQ(p.height, 2.0f);
    EXPECT_EQ(p.max_speed, 3.5f);
    EXPECT_EQ(p.max_acceleration, 8.0f);
    EXPECT_EQ(p.neighbor_dist, 5.0f);
    EXPECT_EQ(p.time_horizon, 2.5f);
}

TEST(AgentHandle, NewHandleIsEnabledWithoutSlotAndTogglesThroughReflection)
{
    RecordingHandle h("agent");
    EXPECT_EQ(h.agent_index, -1);
    EXPECT_TRUE(h.is_enabled());
    call(h, "disable");
    EXPECT_FALSE(R::slot_value<R::ValueBOOL>(call(h, "is_enabled"), 0));
    call(h, "enable");
    EXPECT_TRUE(R::slot_value<R::ValueBOOL>(call(h, "is_enabled"), 0));
}

TEST(AgentHandle, ReflectedQueriesReachTheOperations)
{
    RecordingHandle h("agent");
    call(h, "request_move", {R::make_value(glm::vec3(3, 2, 1))});
    EXPECT_EQ(h.target, glm::vec3(3, 2, 1));
    EXPECT_EQ(R::slot_value<R::ValueVEC3>(call(h, "position"), 0), glm::vec3(1, 2, 3));
    EXPECT_EQ(R::slot_value<R::ValueVEC3>(call(h, "velocity"), 0), glm::vec3(4, 5, 6));
    EXPECT_TRUE(R::slot_value<R::ValueBOOL>(call(h, "reached_goal"), 0));
    // The result array is replaced, not appended to.
    R::Arguments args = R::make_arguments(h.functions().at("path"));
    // A stale element is put into the result slot before the call; appending would leave three
    // points instead of two.
    R::slot_value<R::ValueARRAY>(args, 0).push_back(R::make_value(glm::vec3(-1)));
    R::invoke(h.functions(), "path", args);
    const auto& points = R::slot_value<R::ValueARRAY>(args, 0);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(R::value_cast<R::ValueVEC3>(points[1])->value, glm::vec3(7, 8, 9));
}

TEST(DynamicObstacleHandle, PositionsVelocitiesAndRadius)
{
    nav::DynamicObstacleHandle o("obstacle");
    EXPECT_EQ(o.radius(), 0.6f);
    EXPECT_EQ(o.position(), glm::vec3(0));
    o.set_position({1, 0, 0}, {2, 0, 0});
    EXPECT_TRUE(o.velocity_given);
    EXPECT_EQ(o.velocity(), glm::vec3(2, 0, 0));
    call(o, "set_position", {R::make_value(glm::vec3(3, 0, 0))});
    // Setting a position moves the old one to `previous_position`. Without a velocity argument it
    // only clears `velocity_given`; the last velocity, (2, 0, 0), is still reported until the next
    // measurement.
    EXPECT_EQ(o.previous_position, glm::vec3(1, 0, 0));
    EXPECT_EQ(R::slot_value<R::ValueVEC3>(call(o, "position"), 0), glm::vec3(3, 0, 0));
    EXPECT_FALSE(o.velocity_given);
    call(o, "set_radius", {R::make_value(1.5f)});
    EXPECT_EQ(R::slot_value<R::ValueFLOAT>(call(o, "radius"), 0), 1.5f);
    EXPECT_EQ(R::slot_value<R::ValueVEC3>(call(o, "velocity"), 0), glm::vec3(2, 0, 0));
}

TEST(DynamicObstacleHandle, MovementBecomesVelocityOncePerRound)
{
    nav::DynamicObstacleHandle o("obstacle");
    o.measure_velocity(0.5f);
    EXPECT_EQ(o.velocity(), glm::vec3(0)); // a new obstacle stands
    o.set_position({1, 0, 0});
    // A round of zero length must neither divide by zero nor use up the movement: the next
    // measurement still sees 1 m in 0.5 s and gives 2 m/s.
    o.measure_velocity(0.0f);
    EXPECT_EQ(o.velocity(), glm::vec3(0));
    o.measure_velocity(0.5f);
    EXPECT_EQ(o.velocity(), glm::vec3(2, 0, 0));
    o.measure_velocity(0.5f);
    EXPECT_EQ(o.velocity(), glm::vec3(0)); // not moved again
    // The movement alone, from x = 1 to x = 2 in 0.5 s, would measure as 2 m/s, so (5, 5, 5) can
    // only be the given velocity.
    o.set_position({2, 0, 0}, {5, 5, 5});
    o.measure_velocity(0.5f);
    EXPECT_EQ(o.velocity(), glm::vec3(5, 5, 5)); // given velocities are kept
}

} // namespace
