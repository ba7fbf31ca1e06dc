#pragma once

// A track is one keyframed channel of an animation: keys in ascending time, the path from the
// player's root to the item it drives, and the name of that item's reflected setter. Applying
// it samples the keys and stores the value under the setter; the player calls the setter later.

#include <stdexcept>
#include <string>
#include <vector>

#include "anim/animated_values.hpp"
#include "anim/keyframe.hpp"
#include "com/file.hpp"

namespace com {
class Folder;
}

namespace anim {

// A track whose target does not resolve below the root, or has no setter of its name.
struct TrackTargetError : std::out_of_range {
    using std::out_of_range::out_of_range;
};

class IAnimationTrack : public com::File {
public:
    IAnimationTrack(std::string name, std::vector<std::string> path);
    ~IAnimationTrack() noexcept(false) override;

    virtual const std::string& function_name() const = 0;
    virtual void apply(AnimatedValues& out, float time, com::Folder* root) const = 0;

    const std::vector<std::string>& path() const noexcept { return path_; }
    // The setter of the item at the path below root with that item, looked up anew at each call
    // (nothing is cached: the target may have changed since). Throws TrackTargetError naming the
    // track and the path when the item or its setter is missing.
    SetterKey resolve_function(com::Folder* root) const;

private:
    std::vector<std::string> path_;
};

template <typename T>
class AnimationTrack : public IAnimationTrack {
public:
    AnimationTrack(std::string name, std::vector<std::string> path, std::string function_name,
                   std::vector<Keyframe<T>> keyframes);
    ~AnimationTrack() noexcept(false) override;

    // Binary search over the ascending key times; held at the first and last key outside them.
    // Fails an assumption on a track without keys.
    T get_value(float time) const;

    const std::string& function_name() const override { return function_name_; }
    void apply(AnimatedValues& out, float time, com::Folder* root) const override;
    com::ContextItem* clone() override;

    const std::vector<Keyframe<T>>& keyframes() const noexcept { return keyframes_; }

private:
    std::vector<Keyframe<T>> keyframes_;
    std::string function_name_;
};

#define VORN_ANIM_DECLARE_(T) extern template class AnimationTrack<T>;
VORN_ANIM_VALUE_TYPES_(VORN_ANIM_DECLARE_)
#undef VORN_ANIM_DECLARE_

} // namespace anim
