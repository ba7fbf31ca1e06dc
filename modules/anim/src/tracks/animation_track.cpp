/*
 * Samples keyframed values at a time and files each one under the setter that is to receive it.
 * apply gets the value from get_value, has resolve_function look up the path and the function name
 * below the given root, and stores the result in AnimatedValues without calling the setter. The
 * lookup is repeated on each apply, so an item replaced under the same path is found the next
 * time.
 */
#include "anim/animation_track.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "com/folder.hpp"
#include "utils/assumptions.hpp"

namespace anim {

IAnimationTrack::IAnimationTrack(std::string name, std::vector<std::string> path)
    : com::File(std::move(name)), path_(std::move(path))
{
}

IAnimationTrack::~IAnimationTrack() noexcept(false) = default;

SetterKey IAnimationTrack::resolve_function(com::Folder* root) const
{
    com::ContextItem* target = root ? root->locate(path_) : nullptr;
    if (target == nullptr)
        throw TrackTargetError(fmt::format("track '{}': no item at '{}'", name(), fmt::join(path_, "/")));
    const com::Reflection::FunctionTable& table = target->functions();
    const auto found = table.find(function_name());
    if (found == table.end())
        throw TrackTargetError(
            fmt::format("track '{}': the item at '{}' has no '{}'", name(), fmt::join(path_, "/"), function_name()));
    // The key holds the address of an entry in the target's own function table, so it must not be
    // used once that item is gone.
    return SetterKey{&found->second, target->ref()};
}

template <typename T>
AnimationTrack<T>::AnimationTrack(std::string name, std::vector<std::string> path, std::string function_name,
                                  std::vector<Keyframe<T>> keyframes)
    : IAnimationTrack(std::move(name), std::move(path)),
      keyframes_(std::move(keyframes)),
      function_name_(std::move(function_name))
{
}

template <typename T>
AnimationTrack<T>::~AnimationTrack() noexcept(false) = default;

template <typename T>
T AnimationTrack<T>::get_value(float time) const
{
    ASSUMPTION(!keyframes_.empty());
    // Finds the first key strictly later than time, so a time equal to a key's yields that key.
    // This relies on the keys being sorted by time.
    const auto later = std::upper_bound(keyframes_.begin(), keyframes_.end(), time,
                                        [](float t, const Keyframe<T>& key) { return t < key.time; });
    if (later == keyframes_.begin())
        return keyframes_.front().value;
    if (later == keyframes_.end())
        return keyframes_.back().value;
    const Keyframe<T>& a = *(later - 1);
    const Keyframe<T>& b = *later;
    T out = a.value;
    // Here a.time <= time < b.time, so the divisor is above zero and the factor lies in [0, 1).
    // Keys at 0 and 2 sampled at 0.5 give 0.25.
    return a.interpolator->interpolate(out, a, b, (time - a.time) / (b.time - a.time));
}

template <typename T>
void AnimationTrack<T>::apply(AnimatedValues& out, float time, com::Folder* root) const
{
    const T value = get_value(time);
    out.of<T>()[resolve_function(root)] = value;
}

template <typename T>
com::ContextItem* AnimationTrack<T>::clone()
{
    return new AnimationTrack<T>(name(), path(), function_name_, keyframes_);
}

#define VORN_ANIM_DEFINE_(T) template class AnimationTrack<T>;
VORN_ANIM_VALUE_TYPES_(VORN_ANIM_DEFINE_)
#undef VORN_ANIM_DEFINE_

} // namespace anim
