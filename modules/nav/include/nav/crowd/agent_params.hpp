#pragma once

namespace nav {

// Physical parameters of one crowd agent, as add_agent takes them.
struct AgentParams {
    float radius = 0.6f;
    float height = 2.0f;
    float max_speed = 3.5f;
    float max_acceleration = 8.0f;
    float neighbor_dist = 5.0f;
    float time_horizon = 2.5f;
};

} // namespace nav
