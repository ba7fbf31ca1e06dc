#pragma once

#include <array>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace nav::detail {

// Candidate velocities of one agent on rings in the ground plane: the preferred velocity, zero,
// then `angles` directions on each of `rings` speeds. Every slot turns its directions by its
// number times the golden-ratio fraction of a turn, so neighbours sample different directions.
// The unit directions are kept per slot and recomputed only when the pattern changes.
class RingPattern {
public:
    static constexpr int max_angles = 64;
    static constexpr int max_rings = 8;
    static constexpr int max_candidates = 2 + max_angles * max_rings;

    RingPattern() { configure(32, 4); }
    // Clamps to 1..64 directions and 1..8 rings.
    void configure(int angles, int rings);
    int angles() const { return angles_; }
    int rings() const { return rings_; }
    int candidate_count() const { return 2 + angles_ * rings_; }

    // Writes the candidates of `slot` into `out` (room for max_candidates); returns their count.
    int fill(int slot, float max_speed, const glm::vec2& preferred, glm::vec2* out) const;

private:
    int angles_ = 0;
    int rings_ = 0;
    std::array<std::array<glm::vec2, max_angles>, 64> directions_{};
};

// Candidate velocities on spherical shells: the preferred velocity, zero, then for each of
// `radial` speeds `latitudes` x `longitudes` directions around the y axis, never on its poles.
class ShellPattern {
public:
    static constexpr int max_latitudes = 12;
    static constexpr int max_longitudes = 32;
    static constexpr int max_shells = 8;
    static constexpr int max_candidates = 2 + max_latitudes * max_longitudes * max_shells;

    ShellPattern() { configure(3, 8, 3); }
    // Clamps to 1..12 latitudes, 1..32 longitudes and 1..8 shells.
    void configure(int latitudes, int longitudes, int radial);
    int latitudes() const { return latitudes_; }
    int longitudes() const { return longitudes_; }
    int shells() const { return shells_; }
    int candidate_count() const { return 2 + latitudes_ * longitudes_ * shells_; }

    int fill(int slot, float max_speed, const glm::vec3& preferred, glm::vec3* out) const;

private:
    int latitudes_ = 0;
    int longitudes_ = 0;
    int shells_ = 0;
    std::array<float, max_latitudes> sin_lat_{};
    std::array<float, max_latitudes> cos_lat_{};
    std::array<std::array<glm::vec2, max_longitudes>, 64> longitude_{}; // (cos, sin) per slot
};

// Why a ring or shell configuration cannot be used as given ("[nav] ..."), or empty when every
// value lies in its range. The crowds clamp whatever they are given; callers that take the
// values from outside report with these first.
std::string ring_pattern_problem(int angles, int rings);
std::string shell_pattern_problem(int latitudes, int longitudes, int radial);

} // namespace nav::detail
