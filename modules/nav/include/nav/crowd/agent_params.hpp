#pragma once

#include <string>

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

// What a crowd accepts, every value finite and within (both ends included):
//   radius            0.01 .. 50 m
//   height            0 .. 100 m
//   max_speed         0.01 .. 100 m/s
//   max_acceleration  0.01 .. 10,000 m/s^2
//   neighbor_dist     0 .. 1,000 m
//   time_horizon      0.1 .. 60 s (the shortest look-ahead the arrival uses)
// Why `params` cannot be used ("[nav] Agent parameter ..." naming the first value out of its
// range), or empty when every value lies in its range.
std::string agent_params_problem(const AgentParams& params);

} // namespace nav
