#pragma once

// A room: an oriented box (half extents in the axes of the frame its "frame.link" targets)
// with the acoustic values of the space inside it.

#include <string>

#include "audio/detail/link_bound_folder.hpp"
#include "math/geometry/shape.hpp"

namespace com {
class Frame;
}

namespace audio {

// A cutoff of 0 or less means no filter; the stored form of no filter is -1.
float stored_cutoff(float value);
// The lower of two filters; a missing filter gives way to the other.
float combine_cutoff(float a, float b);

class AudioSector : public detail::LinkBoundFolder {
public:
    static inline const std::string frame_link = "frame.link";

    explicit AudioSector(std::string name);
    ~AudioSector() noexcept(false) override;

    // Inside the box or on its boundary; nothing is inside a box without frame or extent.
    bool contains(const glm::vec3& point) const;

    com::Frame* frame() const noexcept { return frame_; }
    const geometry::Box& box() const noexcept { return box_; }
    void set_half_extents(const glm::vec3& half_extents) { box_.set_half_extents(half_extents); }
    float room_size() const noexcept { return room_size_; }
    float damping() const noexcept { return damping_; }
    float wet() const noexcept { return wet_; }
    float cutoff() const noexcept { return cutoff_; }
    bool background() const noexcept { return background_; }
    void set_room_size(float value);
    void set_damping(float value);
    void set_wet(float value);
    void set_cutoff(float value) { cutoff_ = stored_cutoff(value); }
    // A background sector holds only the points no other sector holds.
    void set_background(bool value) noexcept { background_ = value; }

protected:
    std::span<const std::string_view> bound_links() const override;
    void bind(std::string_view name, com::ContextItem* target) override;

private:
    com::Frame* frame_ = nullptr;
    geometry::Box box_{glm::vec3(0.0f)};
    float room_size_ = 0.5f;
    float damping_ = 0.5f;
    float wet_ = 0.15f;
    float cutoff_ = -1.0f;
    bool background_ = false;
};

} // namespace audio
