/*
 * Generates candidate velocities as a fixed pattern scaled to an agent's top speed, on rings in
 * the plane or shells in space. configure does the trigonometry once for 64 slots, each turned
 * differently, and fill then only multiplies table entries, so configure has to run before fill.
 * The separate problem functions report counts that configure would silently clamp.
 */
#include "nav/crowd/candidate_patterns.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "math/constants.hpp"

namespace nav::detail {

namespace {

using geometry::pi;
using geometry::two_pi;

constexpr float ring_scale[RingPattern::max_rings] = {1.0f, 0.75f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f};
constexpr float shell_scale[ShellPattern::max_shells] = {1.0f,    0.6f,     0.25f,     0.125f,
                                                         0.0625f, 0.03125f, 0.015625f, 0.0078125f};

// Turn of a slot's first direction; deliberately not reduced to one turn.
float slot_turn(int slot) { return float(slot) * 0.618034f * two_pi; }

std::string range_problem(const char* what, int value, int most)
{
    if (value >= 1 && value <= most)
        return {};
    return fmt::format("[nav] {} must lie in 1..{}; {} given.", what, most, value);
}

} // namespace

std::string ring_pattern_problem(int angles, int rings)
{
    std::string problem = range_problem("Directions per ring", angles, RingPattern::max_angles);
    return problem.empty() ? range_problem("Rings", rings, RingPattern::max_rings) : problem;
}

std::string shell_pattern_problem(int latitudes, int longitudes, int radial)
{
    // The order of this list decides which message wins when several counts are out of range.
    for (std::string problem : {range_problem("Latitudes", latitudes, ShellPattern::max_latitudes),
                                range_problem("Longitudes", longitudes, ShellPattern::max_longitudes),
                                range_problem("Shells", radial, ShellPattern::max_shells)})
        if (!problem.empty())
            return problem;
    return {};
}

void RingPattern::configure(int angles, int rings)
{
    // Clamping to at least 1 also keeps the division by the number of angles below defined.
    angles = std::clamp(angles, 1, max_angles);
    rings = std::clamp(rings, 1, max_rings);
    // Stored before the early return because the direction table does not depend on the number of
    // rings; changing only the rings rebuilds nothing.
    rings_ = rings;
    if (angles == angles_)
        return;
    angles_ = angles;
    for (int slot = 0; slot < 64; ++slot) {
        const float start = slot_turn(slot);
        for (int k = 0; k < angles; ++k) {
            const float angle = start + (float(k) / float(angles)) * two_pi;
            directions_[std::size_t(slot)][std::size_t(k)] = {std::cos(angle), std::sin(angle)};
        }
    }
}

// Writes 2 + angles * rings entries and returns that number, so out needs room for them: 8 angles
// on 3 rings make 26. The slot must lie in 0..63. The preferred velocity goes in as given, even if
// it is longer than max_speed.
int RingPattern::fill(int slot, float max_speed, const glm::vec2& preferred, glm::vec2* out) const
{
    int n = 0;
    out[n++] = preferred;
    out[n++] = glm::vec2(0.0f);
    const auto& dirs = directions_[std::size_t(slot)];
    for (int j = 0; j < rings_; ++j) {
        const float r = max_speed * ring_scale[j];
        for (int k = 0; k < angles_; ++k)
            out[n++] = r * dirs[std::size_t(k)];
    }
    return n;
}

void ShellPattern::configure(int latitudes, int longitudes, int radial)
{
    latitudes = std::clamp(latitudes, 1, max_latitudes);
    longitudes = std::clamp(longitudes, 1, max_longitudes);
    shells_ = std::clamp(radial, 1, max_shells);
    // Latitudes and longitudes have separate tables, so a change in one count leaves the other
    // table alone.
    if (latitudes != latitudes_) {
        latitudes_ = latitudes;
        for (int a = 0; a < latitudes; ++a) {
            // The half step puts each latitude in the middle of its band and keeps it off the
            // poles, where all longitudes would collapse into one direction. Two latitudes give 45
            // and 135 degrees.
            const float theta = pi * (float(a) + 0.5f) / float(latitudes);
            sin_lat_[std::size_t(a)] = std::sin(theta);
            cos_lat_[std::size_t(a)] = std::cos(theta);
        }
    }
    if (longitudes != longitudes_) {
        longitudes_ = longitudes;
        for (int slot = 0; slot < 64; ++slot) {
            const float start = slot_turn(slot);
            for (int b = 0; b < longitudes; ++b) {
                const float phi = start + two_pi * float(b) / float(longitudes);
                longitude_[std::size_t(slot)][std::size_t(b)] = {std::cos(phi), std::sin(phi)};
            }
        }
    }
}

int ShellPattern::fill(int slot, float max_speed, const glm::vec3& preferred, glm::vec3* out) const
{
    int n = 0;
    out[n++] = preferred;
    out[n++] = glm::vec3(0.0f);
    const auto& lon = longitude_[std::size_t(slot)];
    for (int s = 0; s < shells_; ++s) {
        const float r = max_speed * shell_scale[s];
        for (int a = 0; a < latitudes_; ++a) {
            const float across = r * sin_lat_[std::size_t(a)];
            const float along = r * cos_lat_[std::size_t(a)];
            for (int b = 0; b < longitudes_; ++b) {
                const glm::vec2 cs = lon[std::size_t(b)];
                // The second coordinate is the polar axis. Since the squares of sine and cosine
                // add up to one, each candidate has length r.
                out[n++] = {across * cs.x, along, across * cs.y};
            }
        }
    }
    return n;
}

} // namespace nav::detail
