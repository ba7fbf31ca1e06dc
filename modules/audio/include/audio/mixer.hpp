#pragma once

// The mixing tree. A mixer sums its child mixers (first) and its sources into one interleaved
// buffer, plays the sum at its pitch, runs its effects over it and scales it by its gain. The
// sum is plain addition: nothing limits or clips it.

#include <span>
#include <string>
#include <vector>

#include "com/file.hpp"
#include "com/folder.hpp"

namespace audio {

// A sound producer placed in a mixer's "sources".
class SourceNode : public com::Folder {
public:
    using com::Folder::Folder;
    // Writes the next frames * channels samples into the front of the buffer, overwriting
    // whatever is there.
    virtual void render(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) = 0;
    com::ContextItem* clone() override { return nullptr; }
};

// An effect placed in a mixer's "effects"; transforms the buffer in place.
class Process : public com::File {
public:
    using com::File::File;
    virtual void process(std::span<float> buffer, unsigned frames, unsigned rate) = 0;
    com::ContextItem* clone() override { return nullptr; }
};

class Mixer : public com::Folder {
public:
    static inline const std::string sources_name = "sources";
    static inline const std::string effects_name = "effects";
    static inline const std::string children_name = "children";

    explicit Mixer(std::string name);
    ~Mixer() noexcept(false) override;

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override { return nullptr; }

    Mixer* add_child(const std::string& name);
    Mixer* child(const std::string& name) const;
    void erase_child(Mixer* mixer);

    com::Folder* sources() const noexcept { return sources_; }
    com::Folder* effects() const noexcept { return effects_; }
    com::Folder* children() const noexcept { return children_; }

    float gain() const noexcept { return gain_; }
    float pitch() const noexcept { return pitch_; }
    bool enabled() const noexcept { return enabled_; }
    // Within [0, 1].
    void set_gain(float value);
    // Within [0.5, 2].
    void set_pitch(float value);
    void set_enabled(bool value) noexcept { enabled_ = value; }

    // Fills the first frames * channels samples of out; a disabled mixer zeroes all of out.
    void mix(std::span<float> out, unsigned frames, unsigned rate, unsigned channels);

private:
    void render(std::span<float> out, unsigned frames, unsigned rate, unsigned channels);
    void add_scratch(std::span<float> out, std::size_t samples) const;
    void apply_effects(std::span<float> out, unsigned frames, unsigned rate);

    com::Folder* sources_ = nullptr;
    com::Folder* effects_ = nullptr;
    com::Folder* children_ = nullptr;
    float gain_ = 1.0f;
    float pitch_ = 1.0f;
    bool enabled_ = true;
    // One contributor's output; grows, never shrinks.
    std::vector<float> scratch_;
    // The mix at the pitched length; grows, never shrinks.
    std::vector<float> resample_buffer_;
};

namespace detail {
// Linear interpolation of in_frames frames onto out_frames frames.
void resample_linear(std::span<const float> in, unsigned in_frames, std::span<float> out, unsigned out_frames,
                     unsigned channels);
} // namespace detail

} // namespace audio
