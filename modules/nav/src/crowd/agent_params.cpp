/*
 * Checks an agent's parameters against fixed inclusive ranges and describes the first one that
 * fails, or returns an empty string.
 */
#include "nav/crowd/agent_params.hpp"

#include <fmt/format.h>

namespace nav {

std::string agent_params_problem(const AgentParams& params)
{
    const struct {
        const char* name;
        float value;
        float least;
        float most;
    } ranges[] = {
        {"radius", params.radius, 0.01f, 50.0f},
        {"height", params.height, 0.0f, 100.0f},
        {"max_speed", params.max_speed, 0.01f, 100.0f},
        {"max_acceleration", params.max_acceleration, 0.01f, 10000.0f},
        {"neighbor_dist", params.neighbor_dist, 0.0f, 1000.0f},
        {"time_horizon", params.time_horizon, 0.1f, 60.0f},
    };
    // Table order decides which problem is reported: with radius 0 and height -1 the message names
    // only the radius, since 0 is below 0.01.
    for (const auto& r : ranges)
        // Written so that NaN fails too.
        if (!(r.value >= r.least && r.value <= r.most))
            return fmt::format("[nav] Agent parameter {} must lie in {}..{}; {} given.", r.name, r.least, r.most,
                               r.value);
    return {};
}

} // namespace nav
