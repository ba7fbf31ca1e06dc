#pragma once

#include <optional>
#include <string_view>

namespace nav {

// How a crowd chooses each agent's velocity among those that avoid its neighbours:
// `sampled` weighs a fixed set of candidates by cost (sampled reciprocal velocity obstacles);
// `optimal` takes the velocity nearest the preferred one that every neighbour's reciprocal
// half-space permits (a linear program), or the least penetrating one when none does.
enum class VelocitySolver { sampled, optimal };

// "sampled" or "optimal".
const char* velocity_solver_name(VelocitySolver solver);
// The solver of that name; none for any other text.
std::optional<VelocitySolver> velocity_solver_named(std::string_view name);

} // namespace nav
