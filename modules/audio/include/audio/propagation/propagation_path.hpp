#pragma once

// One way sound takes from a source to a listener, with its acoustic values.

#include <vector>

#include <glm/vec3.hpp>

namespace audio {

class AudioSector;
class AudioPortal;

struct PropagationPath {
    bool found = false;
    // From the source's sector to the listener's.
    std::vector<AudioSector*> sectors;
    // In crossing order, with the point where each is crossed.
    std::vector<AudioPortal*> portals;
    std::vector<glm::vec3> waypoints;
    float transparency = 1.0f;
    float room_size = 0.5f;
    float damping = 0.5f;
    float wet = 0.0f;
    // Hz; -1 for no filter.
    float cutoff = -1.0f;
};

struct PathCandidate {
    PropagationPath path;
    float cost = 0.0f;
};

} // namespace audio
