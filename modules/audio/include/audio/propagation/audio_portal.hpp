#pragma once

// An opening between two sectors: a thin oriented box whose thinnest axis is its normal.

#include <string>

#include "audio/detail/link_bound_folder.hpp"
#include "math/geometry/shape.hpp"

namespace com {
class Frame;
}

namespace audio {

class AudioSector;

class AudioPortal : public detail::LinkBoundFolder {
public:
    static inline const std::string sector_a_link = "sector_a.link";
    static inline const std::string sector_b_link = "sector_b.link";
    static inline const std::string frame_link = "frame.link";

    explicit AudioPortal(std::string name);
    ~AudioPortal() noexcept(false) override;

    // True for either side, so a null sector connects to a portal with an unset side.
    bool connects(const AudioSector* sector) const noexcept { return sector == sector_a_ || sector == sector_b_; }
    AudioSector* other_side(const AudioSector* sector) const noexcept;
    // Where the straight line from `from` to `to` meets the opening, kept within its extent.
    glm::vec3 crossing_point(const glm::vec3& from, const glm::vec3& to) const;

    AudioSector* sector_a() const noexcept { return sector_a_; }
    AudioSector* sector_b() const noexcept { return sector_b_; }
    com::Frame* frame() const noexcept { return frame_; }
    const geometry::Box& box() const noexcept { return box_; }
    void set_half_extents(const glm::vec3& half_extents) { box_.set_half_extents(half_extents); }
    float transparency() const noexcept { return transparency_; }
    float cutoff() const noexcept { return cutoff_; }
    void set_transparency(float value);
    void set_cutoff(float value);

protected:
    std::span<const std::string_view> bound_links() const override;
    void bind(std::string_view name, com::ContextItem* target) override;

private:
    AudioSector* sector_a_ = nullptr;
    AudioSector* sector_b_ = nullptr;
    com::Frame* frame_ = nullptr;
    geometry::Box box_{glm::vec3(0.0f)};
    float transparency_ = 1.0f;
    float cutoff_ = -1.0f;
};

} // namespace audio
