/*
 * Finds how sound travels from a source to a listener through sectors and portals, and turns the
 * routes into one set of filter and reverb values. A query locates the sector of each end,
 * searches one route per portal into the listener's sector, evaluates each route by its length and
 * the places it crosses, and blends them by cost. The searches read two flat lists, which the
 * folder callbacks registered in initialize keep in step with the sector and portal folders.
 */
#include "audio/propagation/sound_propagation_system.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "audio/propagation/audio_portal.hpp"
#include "audio/propagation/audio_sector.hpp"
#include "audio/propagation/propagation_config.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "utils/assumptions.hpp"

namespace audio {

namespace {

// The values every query uses where no config exists.
const PropagationConfig& settings_of(const PropagationConfig* config)
{
    // Built on first use and shared by all queries that find no config.
    static const PropagationConfig defaults;
    return config ? *config : defaults;
}

template <typename T>
void remove_all(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

template <typename T>
void append_once(std::vector<T*>& list, T* item)
{
    // A portal listed twice would be searched twice and count double in the blend.
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// Averages and filters over the sectors and portals a path goes through.
void take_path_values(PropagationPath& path)
{
    float room_size = 0.0f, damping = 0.0f, wet = 0.0f, sector_cutoff = -1.0f;
    int sectors = 0;
    for (const AudioSector* sector : path.sectors)
        if (sector) {
            room_size += sector->room_size();
            damping += sector->damping();
            wet += sector->wet();
            sector_cutoff = combine_cutoff(sector_cutoff, sector->cutoff());
            ++sectors;
        }
    // Room values are plain means: wet values of 0.2 and 0.6 give 0.4. A path without sectors
    // keeps the values it came with.
    if (sectors > 0) {
        path.room_size = room_size / static_cast<float>(sectors);
        path.damping = damping / static_cast<float>(sectors);
        path.wet = wet / static_cast<float>(sectors);
    }
    float transparency = 1.0f, portal_cutoff = -1.0f;
    for (const AudioPortal* portal : path.portals)
        if (portal) {
            // Losses multiply: two portals at 0.5 let 0.25 through.
            transparency *= portal->transparency();
            portal_cutoff = combine_cutoff(portal_cutoff, portal->cutoff());
        }
    path.cutoff = combine_cutoff(sector_cutoff, portal_cutoff);
    path.transparency = std::clamp(transparency, 0.0f, 1.0f);
}

// Without waypoints this is the straight distance from source to listener.
float polyline_length(const glm::vec3& source, const std::vector<glm::vec3>& waypoints, const glm::vec3& listener)
{
    float length = 0.0f;
    glm::vec3 previous = source;
    for (const glm::vec3& point : waypoints) {
        length += glm::length(point - previous);
        previous = point;
    }
    return length + glm::length(listener - previous);
}

} // namespace

SoundPropagationSystem::SoundPropagationSystem() : com::Library(default_name) {}
SoundPropagationSystem::~SoundPropagationSystem() noexcept(false) = default;

PropagationConfig* SoundPropagationSystem::propagation_config() const
{
    // Looked up on each call rather than kept, so there is no pointer to maintain when the config
    // is erased or replaced.
    return folder() ? folder()->find<PropagationConfig>(PropagationConfig::default_name) : nullptr;
}

void SoundPropagationSystem::initialize()
{
    com::Library::initialize();
    com::Folder* home = folder();
    // A config that is already there keeps its values.
    if (!propagation_config())
        home->push_back<PropagationConfig>();
    sectors_ = home->push_back<com::Folder>(std::string(sectors_name));
    // Registered before create_sector can add anything, since the lists learn of items only
    // through these callbacks.
    sectors_->register_on_folder_inserted(this);
    sectors_->register_on_folder_erase(this);
    portals_ = home->push_back<com::Folder>(std::string(portals_name));
    portals_->register_on_folder_inserted(this);
    portals_->register_on_folder_erase(this);
}

void SoundPropagationSystem::release()
{
    // The callbacks are detached before the folders are erased below, so that erasing does not
    // call back into this object.
    for (com::Folder* list_folder : {sectors_, portals_})
        if (list_folder) {
            list_folder->unregister_on_folder_inserted(this);
            list_folder->unregister_on_folder_erase(this);
        }
    sector_list_.clear();
    portal_list_.clear();
    for (com::Folder* list_folder : {sectors_, portals_})
        if (list_folder && folder())
            folder()->erase(list_folder);
    sectors_ = nullptr;
    portals_ = nullptr;
    com::Library::release();
}

void SoundPropagationSystem::on_folder_inserted(com::Folder*, com::Folder* item)
{
    if (auto* sector = dynamic_cast<AudioSector*>(item))
        append_once(sector_list_, sector);
    else if (auto* portal = dynamic_cast<AudioPortal*>(item))
        append_once(portal_list_, portal);
}

// The queries follow these raw pointers without a check, so an item has to leave its list when it
// leaves its folder.
void SoundPropagationSystem::on_folder_erase(com::Folder*, com::Folder* item)
{
    if (auto* sector = dynamic_cast<AudioSector*>(item))
        remove_all(sector_list_, sector);
    else if (auto* portal = dynamic_cast<AudioPortal*>(item))
        remove_all(portal_list_, portal);
}

AudioSector* SoundPropagationSystem::create_sector(const std::string& name)
{
    ASSUMPTION(sectors_ != nullptr);
    auto* sector = sectors_->push_back<AudioSector>(name);
    // The link starts empty, and until it leads to a frame the sector contains no point.
    sector->push_back<com::Link>(AudioSector::frame_link, nullptr);
    return sector;
}

AudioPortal* SoundPropagationSystem::create_portal(const std::string& name)
{
    ASSUMPTION(portals_ != nullptr);
    auto* portal = portals_->push_back<AudioPortal>(name);
    // All three links start empty; without a frame, crossing_point falls back to the midpoint
    // between its two points.
    for (const std::string* link : {&AudioPortal::sector_a_link, &AudioPortal::sector_b_link, &AudioPortal::frame_link})
        portal->push_back<com::Link>(*link, nullptr);
    return portal;
}

void SoundPropagationSystem::erase_sector(AudioSector* sector)
{
    ASSUMPTION(sector != nullptr && sectors_ != nullptr && sector->is_under(sectors_));
    // The sector may sit deeper than directly under sectors_, so it is erased from its own parent
    // folder.
    sector->folder()->erase(sector);
}

void SoundPropagationSystem::erase_portal(AudioPortal* portal)
{
    ASSUMPTION(portal != nullptr && portals_ != nullptr && portal->is_under(portals_));
    portal->folder()->erase(portal);
}

// Background sectors are tried only when no other sector contains the point, so a room inside a
// large background sector wins. Within each group the one listed first is taken. Null means the
// point lies in no sector.
AudioSector* SoundPropagationSystem::find_sector(const glm::vec3& point) const
{
    for (AudioSector* sector : sector_list_)
        if (!sector->background() && sector->contains(point))
            return sector;
    for (AudioSector* sector : sector_list_)
        if (sector->background() && sector->contains(point))
            return sector;
    return nullptr;
}

// Each search is bound to enter the listener's sector by one given portal, so the candidates
// differ in where the sound arrives. One unbound search would yield just the cheapest route.
std::vector<PathCandidate> SoundPropagationSystem::search_paths(AudioSector* source_sector, const glm::vec3& source,
                                                                AudioSector* listener_sector, const glm::vec3& listener,
                                                                std::uint32_t max_paths) const
{
    std::vector<PathCandidate> candidates;
    // Two points outside every sector are both null here and so count as sharing one: they get the
    // direct path at no cost.
    if (source_sector == listener_sector) {
        candidates.push_back({detail::find_path({}, source_sector, source, listener_sector, listener, nullptr), 0.0f});
        return candidates;
    }
    for (const AudioPortal* goal : portal_list_) {
        if (!goal || !goal->connects(listener_sector))
            continue;
        float cost = 0.0f;
        PropagationPath path =
            detail::find_path(portal_list_, source_sector, source, listener_sector, listener, goal, &cost);
        if (path.found && std::isfinite(cost))
            candidates.push_back({std::move(path), cost});
    }
    // Sorting comes before the cut so that the costliest routes are the ones dropped.
    std::sort(candidates.begin(), candidates.end(),
              [](const PathCandidate& a, const PathCandidate& b) { return a.cost < b.cost; });
    if (candidates.size() > max_paths)
        candidates.resize(max_paths);
    return candidates;
}

std::vector<PathCandidate> SoundPropagationSystem::find_paths(const com::Frame* source,
                                                              const com::Frame* listener) const
{
    if (!source || !listener)
        return {};
    const glm::vec3 source_position = source->position_in_world_space();
    const glm::vec3 listener_position = listener->position_in_world_space();
    return search_paths(find_sector(source_position), source_position, find_sector(listener_position),
                        listener_position, settings_of(propagation_config()).max_paths());
}

void SoundPropagationSystem::evaluate_path(PropagationPath& path, const glm::vec3& source,
                                           const glm::vec3& listener) const
{
    const PropagationConfig& settings = settings_of(propagation_config());
    // Has to run first: it overwrites the transparency and cutoff that the distance terms below
    // then adjust.
    take_path_values(path);
    const float length = polyline_length(source, path.waypoints, listener);
    // Rises from 0 at no distance to 1 at the reference distance and stays there for longer paths.
    const float t = std::clamp(length / settings.distance_reference(), 0.0f, 1.0f);
    // The decay is exponential: an absorption of 0.01 over a length of 100 leaves about 0.37 of
    // the transparency.
    path.transparency = std::clamp(path.transparency * std::exp(-settings.air_absorption() * length), 0.0f, 1.0f);
    const float base = path.cutoff > 0.0f ? path.cutoff : settings.unoccluded_cutoff();
    // The bounds are taken in either order: a lowest cutoff set above the highest is no fault.
    const float low = std::min(settings.min_filter_cutoff(), settings.unoccluded_cutoff());
    const float high = std::max(settings.min_filter_cutoff(), settings.unoccluded_cutoff());
    // With a base of 20000, a scale of 0.25 and t at 0.5, the factor is 1 - 0.5 + 0.125 = 0.625,
    // which gives 12500 before the bounds apply.
    path.cutoff = std::clamp(base * (1.0f - t + settings.distance_cutoff_scale() * t), low, high);
    path.wet = std::clamp(path.wet + settings.distance_wet() * t, 0.0f, 1.0f);
}

// Expects paths that evaluate_path has already filled in. A single candidate is returned whole,
// with its sectors, portals and waypoints; a blend of several carries no sectors or portals and at
// most one waypoint.
PropagationPath SoundPropagationSystem::blend_paths(const std::vector<PathCandidate>& candidates,
                                                    const glm::vec3& listener) const
{
    if (candidates.empty())
        return {};
    if (candidates.size() == 1)
        return candidates.front().path;
    const PropagationConfig& settings = settings_of(propagation_config());
    // Costs are taken relative to the cheapest: the weights are the same, but long or opaque
    // paths no longer underflow to zero all at once.
    float cheapest = candidates.front().cost;
    for (const PathCandidate& candidate : candidates)
        cheapest = std::min(cheapest, candidate.cost);
    std::vector<float> weights;
    weights.reserve(candidates.size());
    float total = 0.0f;
    for (const PathCandidate& candidate : candidates) {
        // With a falloff of 0.5 and costs of 10 and 12, the weights are 1 and about 0.37, or
        // shares of 0.73 and 0.27. The cheapest path weighs 1 for finite values, which keeps the
        // total above zero.
        weights.push_back(std::exp(-settings.path_weight_falloff() * (candidate.cost - cheapest)));
        total += weights.back();
    }
    PropagationPath result;
    float transparency = 0.0f, room_size = 0.0f, damping = 0.0f, wet = 0.0f, cutoff = 0.0f;
    bool filtered = false;
    glm::vec3 direction(0.0f);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const PropagationPath& path = candidates[i].path;
        if (!path.found)
            continue;
        const float w = weights[i] / total;
        result.found = true;
        transparency += w * path.transparency;
        room_size += w * path.room_size;
        damping += w * path.damping;
        wet += w * path.wet;
        // An unfiltered path counts with the unoccluded cutoff, since averaging in its -1 would
        // drag the result down. If no path is filtered, the result is marked unfiltered again
        // below.
        cutoff += w * (path.cutoff > 0.0f ? path.cutoff : settings.unoccluded_cutoff());
        filtered = filtered || path.cutoff > 0.0f;
        for (const glm::vec3& waypoint : path.waypoints)
            if (glm::length(waypoint - listener) > 0.00001f) {
                direction += w * glm::normalize(waypoint - listener);
                break;
            }
    }
    result.transparency = std::clamp(transparency, 0.0f, 1.0f);
    result.room_size = std::clamp(room_size, 0.0f, 1.0f);
    result.damping = std::clamp(damping, 0.0f, 1.0f);
    result.wet = std::clamp(wet, 0.0f, 1.0f);
    result.cutoff = filtered ? cutoff : -1.0f;
    // Opposite directions can cancel out, and then no waypoint is given. Otherwise the waypoint
    // lies one unit from the listener in the weighted mean direction.
    if (glm::length(direction) > 0.00001f)
        result.waypoints.push_back(listener + glm::normalize(direction));
    return result;
}

PropagationPath SoundPropagationSystem::propagate(const com::Frame* source, const com::Frame* listener) const
{
    // With either end missing there is nothing to measure, so the sound counts as arriving
    // directly, with a path's default values.
    if (!source || !listener) {
        PropagationPath direct;
        direct.found = true;
        return direct;
    }
    std::vector<PathCandidate> candidates = find_paths(source, listener);
    // No chain of portals leads to the listener: the returned path keeps its default found flag,
    // unlike the direct path above, which sets it.
    if (candidates.empty())
        return {};
    const glm::vec3 source_position = source->position_in_world_space();
    const glm::vec3 listener_position = listener->position_in_world_space();
    // Each route is evaluated on its own before blending, because the blend averages the finished
    // values and never looks at path lengths itself.
    for (PathCandidate& candidate : candidates)
        evaluate_path(candidate.path, source_position, listener_position);
    return blend_paths(candidates, listener_position);
}

} // namespace audio
