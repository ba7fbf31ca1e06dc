#include "anim/animation_player.hpp"

#include <algorithm>
#include <cmath>

#include "anim/animation.hpp"
#include "anim/interpolator.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/execution_failure.hpp"
#include "log_line.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace anim {

namespace {

float passed_seconds()
{
    const osi::Timer* timer = osi::get_timer();
    return timer ? static_cast<float>(timer->passed_seconds()) : 0.0f;
}

template <typename T>
const LinearInterpolator<T>& blender()
{
    static const LinearInterpolator<T> interpolator;
    return interpolator;
}

} // namespace

BlendedPlayer::BlendedPlayer(std::string name, IAnimation* animation, com::Folder* root)
    : AnimationPlayer(std::move(name), animation, root)
{
}

BlendedPlayer::~BlendedPlayer() noexcept(false) = default;

IAnimation* BlendedPlayer::next_animation() const { return static_cast<IAnimation*>(next_animation_.get()); }

void BlendedPlayer::set_next_animation(IAnimation* next) { next_animation_ = next ? next->ref() : com::ItemRef(); }

void BlendedPlayer::register_functions()
{
    AnimationPlayer::register_functions();
    register_function(com::Reflection::bind("fade", [this](com::ContextItem* next, float duration) {
        auto* animation = dynamic_cast<IAnimation*>(next);
        if (animation == nullptr)
            throw com::Reflection::TypeError("fade: the item is no animation");
        blend_to(animation, duration);
    }));
}

void BlendedPlayer::blend_to(IAnimation* next, float duration)
{
    if (blending_)
        return;
    set_next_animation(next);
    blend_duration_ = duration;
    blend_start_ = passed_seconds();
    blending_ = true;
}

// A setter that only the current animation drives keeps the current value: blending it against
// a value nobody asked for would pull vectors toward zero and make quaternions of no rotation.
template <typename T>
void BlendedPlayer::blend(const AnimatedValues& next)
{
    const detail::SetterMap<T>& later = next.of<T>();
    detail::SetterMap<T>& out = values_.of<T>();
    for (const auto& [key, value] : current_.of<T>()) {
        const T* other = later.find(key);
        if (other == nullptr)
            out[key] = value;
        else
            blender<T>().interpolate_value(out[key], value, *other, blend_factor_);
    }
}

void BlendedPlayer::end_blend(float time)
{
    blending_ = false;
    animation_ = next_animation_;
    next_animation_.reset();
    blend_factor_ = 0.0f;
    blend_duration_ = -1.0f;
    time_ = time;
}

void BlendedPlayer::apply(AnimatedValues& out, com::Folder* root, float time)
{
    current_.clear();
    animation()->apply(current_, root, time);
    if (blending_ && next_animation() == nullptr) {
        // The animation faded to is gone: stay with the current one.
        detail::log_line("player '" + name() + "': the animation it fades to is gone; the fade ends");
        blending_ = false;
        blend_factor_ = 0.0f;
        blend_duration_ = -1.0f;
    }
    if (!blending_) {
        values_.assign(current_);
        out.assign(values_);
        return;
    }
    const float now = passed_seconds();
    float lt = now - blend_start_;
    if (blend_duration_ != -1.0f)
        blend_factor_ = std::max(0.0f, std::min(1.0f, lt / blend_duration_));
    IAnimation* next = next_animation();
    const float next_end = next->end();
    // A fade far longer than the next animation wraps in one step rather than spinning.
    if (lt > 64.0f * next_end)
        lt = std::fmod(lt, next_end);
    while (lt > next_end)
        lt -= next_end;
    next_.clear();
    next->apply(next_, root, lt);
    // Values of earlier rounds whose item has been erased (a respawn under the same name) go.
    values_.drop_expired();
    blend<bool>(next_);
    blend<float>(next_);
    blend<glm::vec3>(next_);
    blend<glm::quat>(next_);
    if (now >= blend_start_ + blend_duration_)
        end_blend(lt);
    out.assign(values_);
}

} // namespace anim
