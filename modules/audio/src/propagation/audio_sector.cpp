/*
 * Holds a room's sound values and a box in the space of a linked frame, and defines how cutoffs
 * are stored and combined.
 */
#include "audio/propagation/audio_sector.hpp"

#include <array>

#include "audio/detail/bounds.hpp"
#include "com/frame.hpp"

namespace audio {

namespace {
constexpr std::array<std::string_view, 1> sector_links{"frame.link"};
}

// NaN and negative values both become -1, the mark for no filter that combine_cutoff passes over.
float stored_cutoff(float value)
{
    if (std::isnan(value) || value < 0.0f)
        return -1.0f;
    return detail::at_least(value, 20.0f);
}

// The lower filter wins and an unset one gives way: 500 with 2000 gives 500, and so does -1 with
// 500.
float combine_cutoff(float a, float b)
{
    if (a > 0.0f && b > 0.0f)
        return std::min(a, b);
    return a > 0.0f ? a : b;
}

AudioSector::AudioSector(std::string name) : detail::LinkBoundFolder(std::move(name)) {}
AudioSector::~AudioSector() noexcept(false) = default;

std::span<const std::string_view> AudioSector::bound_links() const { return sector_links; }

void AudioSector::bind(std::string_view, com::ContextItem* target) { frame_ = dynamic_cast<com::Frame*>(target); }

bool AudioSector::contains(const glm::vec3& point) const
{
    const glm::vec3& half = box_.half_extents();
    // Without a frame or with a box of no size, the sector contains no point.
    if (!frame_ || half == glm::vec3(0.0f))
        return false;
    return AABB(box_.min_corner(), box_.max_corner()).contains(frame_->transform_position_in(point));
}

void AudioSector::set_room_size(float value) { room_size_ = detail::within(value, 0.0f, 1.0f); }
void AudioSector::set_damping(float value) { damping_ = detail::within(value, 0.0f, 1.0f); }
void AudioSector::set_wet(float value) { wet_ = detail::within(value, 0.0f, 1.0f); }

} // namespace audio
