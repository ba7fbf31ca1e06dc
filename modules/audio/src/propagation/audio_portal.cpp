/*
 * Joins two sectors and works out where sound passes through the opening between them. The sectors
 * and the frame arrive through links and are null while unresolved; the box gives the opening's
 * shape in the frame's space. The path search steps between sectors with other_side and places its
 * waypoints with crossing_point.
 */
#include "audio/propagation/audio_portal.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/detail/bounds.hpp"
#include "audio/propagation/audio_sector.hpp"
#include "com/frame.hpp"

namespace audio {

namespace {
constexpr std::array<std::string_view, 3> portal_links{"sector_a.link", "sector_b.link", "frame.link"};
}

AudioPortal::AudioPortal(std::string name) : detail::LinkBoundFolder(std::move(name)) {}
AudioPortal::~AudioPortal() noexcept(false) = default;

std::span<const std::string_view> AudioPortal::bound_links() const { return portal_links; }

void AudioPortal::bind(std::string_view name, com::ContextItem* target)
{
    if (name == sector_a_link)
        sector_a_ = dynamic_cast<AudioSector*>(target);
    else if (name == sector_b_link)
        sector_b_ = dynamic_cast<AudioSector*>(target);
    else
        frame_ = dynamic_cast<com::Frame*>(target);
}

AudioSector* AudioPortal::other_side(const AudioSector* sector) const noexcept
{
    if (sector == sector_a_)
        return sector_b_;
    if (sector == sector_b_)
        return sector_a_;
    return nullptr;
}

glm::vec3 AudioPortal::crossing_point(const glm::vec3& from, const glm::vec3& to) const
{
    if (!frame_)
        return (from + to) * 0.5f;
    const glm::vec3& half = box_.half_extents();
    // A box without size has no plane to cross, so the frame's own position serves as the
    // crossing.
    if (half == glm::vec3(0.0f))
        return frame_->position_in_world_space();
    const glm::vec3 a = frame_->transform_position_in(from);
    const glm::vec3 b = frame_->transform_position_in(to);
    // The thinnest axis is the normal; ties go to the lower axis.
    int n = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (half[axis] < half[n])
            n = axis;
    const int u = n == 0 ? 1 : 0;
    const int v = n == 2 ? 1 : 2;
    const float d = b[n] - a[n];
    // With a at 2 and b at -2 along the normal, d is -4 and the factor -2 / -4 = 0.5, halfway. A
    // line almost parallel to the plane keeps a, which avoids dividing by nearly zero.
    glm::vec3 hit = a;
    if (std::abs(d) >= 0.00001f)
        hit = a + (-a[n] / d) * (b - a);
    hit[n] = 0.0f;
    // A hit outside the opening moves to its nearest edge, so the path bends through the portal.
    hit[u] = std::clamp(hit[u], -std::abs(half[u]), std::abs(half[u]));
    hit[v] = std::clamp(hit[v], -std::abs(half[v]), std::abs(half[v]));
    return frame_->transform_position_out(hit);
}

void AudioPortal::set_transparency(float value) { transparency_ = detail::within(value, 0.0f, 1.0f); }
void AudioPortal::set_cutoff(float value) { cutoff_ = stored_cutoff(value); }

} // namespace audio
