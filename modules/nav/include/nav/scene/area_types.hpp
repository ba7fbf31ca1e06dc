#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace nav {

// One area type of a scene: its area id (below 64) and its polygon flag bits.
struct AreaType {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;
};

using AreaTypes = std::unordered_map<std::string, AreaType>;
using AreaCosts = std::unordered_map<std::string, float>;

// Per-area search costs by area id, and the flag bits a search may enter.
struct ResolvedAreaCosts {
    std::array<float, 64> cost;
    std::uint16_t include = 0;
};

// Areas that `costs` gives 0 or less are left out; every other area is included, at the cost
// the map names or 1.
ResolvedAreaCosts resolve_area_costs(const AreaTypes& areas, const AreaCosts& costs);

} // namespace nav
