#pragma once

// Sound through rooms and doors. For one source and one listener: find the sectors holding
// them, search the portal graph for the cheapest way into the listener's sector through each of
// its portals (a portal costs its crossing distance divided by its transparency), keep the best
// few, give each its acoustic values and blend them into one path that also carries the
// direction the sound seems to come from. Queries keep no state between calls.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/propagation/propagation_path.hpp"
#include "com/library.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace audio {

class AudioSector;
class AudioPortal;
class PropagationConfig;

class SoundPropagationSystem : public com::Library {
public:
    static constexpr const char* default_name = "sound_propagation_system.lib";
    static constexpr const char* sectors_name = "sectors";
    static constexpr const char* portals_name = "portals";

    SoundPropagationSystem();
    ~SoundPropagationSystem() noexcept(false) override;

    void initialize() override;
    void release() override;
    void on_folder_inserted(com::Folder* folder, com::Folder* item) override;
    void on_folder_erase(com::Folder* folder, com::Folder* item) override;
    com::ContextItem* clone() override { return nullptr; }

    PropagationConfig* propagation_config() const;
    AudioSector* create_sector(const std::string& name);
    AudioPortal* create_portal(const std::string& name);
    void erase_sector(AudioSector* sector);
    void erase_portal(AudioPortal* portal);
    const std::vector<AudioSector*>& sector_list() const noexcept { return sector_list_; }
    const std::vector<AudioPortal*>& portal_list() const noexcept { return portal_list_; }

    // The first ordinary sector holding the point, else the first background one, else null.
    AudioSector* find_sector(const glm::vec3& point) const;
    // Candidates best first, one per portal of the listener's sector, not yet evaluated.
    // The source and the listener are given by their frames.
    std::vector<PathCandidate> find_paths(const com::Frame* source, const com::Frame* listener) const;
    std::vector<PathCandidate> search_paths(AudioSector* source_sector, const glm::vec3& source,
                                            AudioSector* listener_sector, const glm::vec3& listener,
                                            std::uint32_t max_paths) const;
    void evaluate_path(PropagationPath& path, const glm::vec3& source, const glm::vec3& listener) const;
    PropagationPath blend_paths(const std::vector<PathCandidate>& candidates, const glm::vec3& listener) const;
    // Without a frame on either side the sound is taken as direct and unfiltered.
    PropagationPath propagate(const com::Frame* source, const com::Frame* listener) const;

private:
    com::Folder* sectors_ = nullptr;
    com::Folder* portals_ = nullptr;
    std::vector<AudioSector*> sector_list_;
    std::vector<AudioPortal*> portal_list_;
};

namespace detail {
// The cheapest way from the source's sector into the listener's, entering the listener's
// sector only through the goal portal when one is given. The cost is +infinity when none.
PropagationPath find_path(const std::vector<AudioPortal*>& portals, AudioSector* source_sector, const glm::vec3& source,
                          AudioSector* listener_sector, const glm::vec3& listener, const AudioPortal* goal,
                          float* cost = nullptr);
} // namespace detail

} // namespace audio
