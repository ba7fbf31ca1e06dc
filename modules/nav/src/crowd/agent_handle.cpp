/*
 * Exposes agents and moving obstacles through reflection, each bound function forwarding to the
 * method of the handle it was registered on. An obstacle's velocity is either given along with its
 * position or measured from two positions, and the last set_position call decides which.
 */
#include "nav/crowd/agent_handle.hpp"

#include <utility>

#include "com/reflection/bind.hpp"

namespace nav {

namespace R = com::Reflection;

AgentHandle::AgentHandle(std::string name) : com::File(std::move(name)) {}
AgentHandle::~AgentHandle() noexcept(false) = default;

void AgentHandle::register_functions()
{
    com::File::register_functions();
    register_function(R::bind("request_move", [this](const glm::vec3& target) { request_move(target); }));
    register_function(R::bind("position", [this]() { return position(); }));
    register_function(R::bind("velocity", [this]() { return velocity(); }));
    register_function(R::bind("reached_goal", [this]() { return reached_goal(); }));
    // Wraps each point as its own reflection value, in path order; an empty path gives an empty
    // list.
    register_function(R::bind("path", [this]() {
        std::vector<R::ValuePtr> points;
        for (const glm::vec3& p : path())
            points.push_back(R::make_value(p));
        return points;
    }));
    register_function(R::bind("enable", [this]() { enable(); }));
    register_function(R::bind("disable", [this]() { disable(); }));
    register_function(R::bind("is_enabled", [this]() { return is_enabled(); }));
}

DynamicObstacleHandle::DynamicObstacleHandle(std::string name) : com::File(std::move(name)) {}
DynamicObstacleHandle::~DynamicObstacleHandle() noexcept(false) = default;

void DynamicObstacleHandle::set_position(const glm::vec3& p)
{
    previous_position = position_value;
    position_value = p;
    velocity_given = false;
}

// The given velocity holds until a set_position without one clears the flag.
void DynamicObstacleHandle::set_position(const glm::vec3& p, const glm::vec3& v)
{
    previous_position = position_value;
    position_value = p;
    velocity_value = v;
    velocity_given = true;
}

// Moving from x = 0 to x = 1 with dt = 0.5 gives 2 along x. The previous position then catches up,
// so an obstacle that is not moved again measures zero next time. A dt of zero or less changes
// nothing, which avoids the division and leaves the move to be measured later.
void DynamicObstacleHandle::measure_velocity(float dt)
{
    if (dt <= 0.0f || velocity_given)
        return;
    velocity_value = (position_value - previous_position) / dt;
    previous_position = position_value;
}

void DynamicObstacleHandle::register_functions()
{
    com::File::register_functions();
    register_function(R::bind("set_position", [this](const glm::vec3& p) { set_position(p); }));
    register_function(R::bind("set_radius", [this](float r) { set_radius(r); }));
    register_function(R::bind("position", [this]() { return position(); }));
    register_function(R::bind("velocity", [this]() { return velocity(); }));
    register_function(R::bind("radius", [this]() { return radius(); }));
}

} // namespace nav
