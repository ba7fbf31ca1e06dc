// The best-first search over portals: each portal is one search state, whichever way it is
// crossed, and keeps only its best arrival.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <queue>
#include <unordered_map>

#include <glm/geometric.hpp>

#include "audio/propagation/audio_portal.hpp"
#include "audio/propagation/sound_propagation_system.hpp"

namespace audio::detail {

namespace {

constexpr float stale_margin = 0.000001f;
// The cost divisor never falls below this, so an opaque portal costs 100 times its distance.
constexpr float min_transparency = 0.01f;

struct SearchNode {
    float f;
    float g;
    const AudioPortal* portal; // null for the source
    AudioSector* sector;

    bool operator>(const SearchNode& other) const { return f > other.f; }
};

// What the search knows of a portal (null: the source).
struct Arrival {
    float g = 0.0f;
    const AudioPortal* came_via = nullptr;
    AudioSector* arrived_in = nullptr;
    glm::vec3 position{0.0f};
};

PropagationPath default_found(AudioSector* sector)
{
    PropagationPath path;
    path.found = true;
    if (sector)
        path.sectors.push_back(sector);
    return path;
}

using Arrivals = std::unordered_map<const AudioPortal*, Arrival>;
using OpenSet = std::priority_queue<SearchNode, std::vector<SearchNode>, std::greater<>>;

// Where a search ends: the listener's sector and position, and the one portal the path must
// enter that sector by (null: any).
struct Target {
    AudioSector* sector;
    glm::vec3 position;
    const AudioPortal* goal;
};

PropagationPath trace_back(const Arrivals& arrivals, const AudioPortal* goal, AudioSector* source_sector)
{
    PropagationPath path;
    path.found = true;
    for (const AudioPortal* portal = goal; portal; portal = arrivals.at(portal).came_via) {
        const Arrival& arrival = arrivals.at(portal);
        path.portals.push_back(const_cast<AudioPortal*>(portal));
        path.waypoints.push_back(arrival.position);
        if (arrival.arrived_in)
            path.sectors.push_back(arrival.arrived_in);
    }
    if (source_sector)
        path.sectors.push_back(source_sector);
    std::reverse(path.portals.begin(), path.portals.end());
    std::reverse(path.waypoints.begin(), path.waypoints.end());
    std::reverse(path.sectors.begin(), path.sectors.end());
    return path;
}

// Opens every portal out of the current sector whose crossing improves on its best arrival.
void expand(const SearchNode& current, const Arrival from, const std::vector<AudioPortal*>& portals,
            const Target& target, OpenSet& open_set, Arrivals& arrivals)
{
    for (const AudioPortal* portal : portals) {
        if (!portal || !portal->connects(current.sector) || portal == current.portal)
            continue;
        AudioSector* next = portal->other_side(current.sector);
        const bool enters_listener = next == target.sector;
        if (enters_listener && target.goal && portal != target.goal)
            continue;
        const glm::vec3 crossing = portal->crossing_point(from.position, target.position);
        float next_g =
            from.g + glm::length(crossing - from.position) / std::max(portal->transparency(), min_transparency);
        if (enters_listener)
            next_g += glm::length(crossing - target.position);
        const float h = enters_listener ? 0.0f : glm::length(crossing - target.position);
        const auto seen = arrivals.find(portal);
        if (seen != arrivals.end() && next_g >= seen->second.g - stale_margin)
            continue;
        arrivals[portal] = Arrival{next_g, current.portal, next, crossing};
        open_set.push({next_g + h, next_g, portal, next});
    }
}

// Best first from the source until a state in the listener's sector is taken: the portal that
// reached it (null for the source itself), or nothing when no path leads there.
std::optional<const AudioPortal*> search(const std::vector<AudioPortal*>& portals, AudioSector* source_sector,
                                         const glm::vec3& source, const Target& target, Arrivals& arrivals)
{
    OpenSet open_set;
    arrivals[nullptr] = Arrival{0.0f, nullptr, nullptr, source};
    open_set.push({glm::length(target.position - source), 0.0f, nullptr, source_sector});
    while (!open_set.empty()) {
        const SearchNode current = open_set.top();
        open_set.pop();
        if (current.sector == target.sector)
            return current.portal;
        const auto known = arrivals.find(current.portal);
        if (known == arrivals.end() || current.g > known->second.g + stale_margin)
            continue;
        expand(current, known->second, portals, target, open_set, arrivals);
    }
    return std::nullopt;
}

} // namespace

PropagationPath find_path(const std::vector<AudioPortal*>& portals, AudioSector* source_sector, const glm::vec3& source,
                          AudioSector* listener_sector, const glm::vec3& listener, const AudioPortal* goal, float* cost)
{
    if (cost)
        *cost = std::numeric_limits<float>::infinity();
    if (source_sector == listener_sector) {
        if (cost)
            *cost = 0.0f;
        return default_found(source_sector);
    }
    Arrivals arrivals;
    const std::optional<const AudioPortal*> reached =
        search(portals, source_sector, source, Target{listener_sector, listener, goal}, arrivals);
    if (!reached)
        return {};
    if (cost)
        *cost = arrivals.at(*reached).g;
    return trace_back(arrivals, *reached, source_sector);
}

} // namespace audio::detail
