#pragma once

// An animation is a folder of tracks over one time range. Applying it applies each track in
// folder order, so tracks that drive the same setter overwrite each other in that order.

#include <string>
#include <vector>

#include "anim/animated_values.hpp"
#include "anim/animation_track.hpp"
#include "com/folder.hpp"

namespace anim {

class IAnimation : public com::Folder {
public:
    using com::Folder::Folder;
    ~IAnimation() noexcept(false) override;

    virtual void apply(AnimatedValues& out, com::Folder* root, float time) const = 0;
    virtual float duration() const = 0;
    virtual float start() const = 0;
    virtual float end() const = 0;
};

class Animation : public IAnimation {
public:
    explicit Animation(std::string name);
    ~Animation() noexcept(false) override;

    void apply(AnimatedValues& out, com::Folder* root, float time) const override;
    float duration() const override { return end_ - start_; }
    float start() const override { return start_; }
    float end() const override { return end_; }
    com::ContextItem* clone() override;

    // A new track last in the animation; the end grows to the track's last key time.
    template <typename T>
    AnimationTrack<T>* insert_track(const std::string& name, const std::vector<std::string>& path,
                                    const std::string& function_name, std::vector<Keyframe<T>> keyframes)
    {
        auto* track = push_back<AnimationTrack<T>>(name, path, function_name, std::move(keyframes));
        if (!track->keyframes().empty() && track->keyframes().back().time > end_)
            end_ = track->keyframes().back().time;
        return track;
    }

private:
    float start_ = 0.0f;
    // Never 0, so that wrapping a play time always ends.
    float end_ = 0.1f;
};

} // namespace anim
