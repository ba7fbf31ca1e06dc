/*
 * Folds named areas and per-name costs into a cost per area id, 1 by default, and a mask of
 * included flags.
 */
#include "nav/scene/area_types.hpp"

namespace nav {

ResolvedAreaCosts resolve_area_costs(const AreaTypes& areas, const AreaCosts& costs)
{
    ResolvedAreaCosts resolved;
    resolved.cost.fill(1.0f);
    for (const auto& [name, area] : areas) {
        const auto it = costs.find(name);
        // A cost of zero or less keeps the area's flags out of the mask.
        if (it != costs.end() && it->second <= 0.0f)
            continue;
        resolved.include = std::uint16_t(resolved.include | area.flags);
        if (it != costs.end() && area.id < resolved.cost.size())
            resolved.cost[area.id] = it->second;
    }
    return resolved;
}

} // namespace nav
