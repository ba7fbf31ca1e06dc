/*
 * Plays an animation onto a folder tree. Each update moves the clock, wraps or clamps it, has
 * apply collect values keyed by setter, and only then calls the setters, type by type. The
 * animation and root are held as item references and looked up again on each update; if either is
 * gone, the player stops until reset() clears that state, which is separate from being paused.
 */
#include "anim/animation_player.hpp"

#include <algorithm>
#include <cmath>

#include "anim/animation.hpp"
#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/value.hpp"
#include "log_line.hpp"

namespace anim {

namespace detail {

// Left without a body, so a value type that has no specialisation fails to compile.
template <typename T>
struct ValueClass;
template <>
struct ValueClass<bool> {
    using type = com::Reflection::ValueBOOL;
};
template <>
struct ValueClass<float> {
    using type = com::Reflection::ValueFLOAT;
};
template <>
struct ValueClass<glm::vec3> {
    using type = com::Reflection::ValueVEC3;
};
template <>
struct ValueClass<glm::quat> {
    using type = com::Reflection::ValueQUAT;
};

// One list per type, made on first use and reused, so a setter call needs no new allocation. It
// holds just the latest value written.
template <typename T>
com::Reflection::Arguments& setter_arguments()
{
    static com::Reflection::Arguments arguments{std::make_shared<typename ValueClass<T>::type>()};
    return arguments;
}

// The template's body is in this file, so other files can link only to the types instantiated
// here.
template com::Reflection::Arguments& setter_arguments<bool>();
template com::Reflection::Arguments& setter_arguments<float>();
template com::Reflection::Arguments& setter_arguments<glm::vec3>();
template com::Reflection::Arguments& setter_arguments<glm::quat>();

} // namespace detail

namespace {

// Writes each value into the shared list of its type and calls the setter with it.
template <typename T>
void call_setters(const detail::SetterMap<T>& values)
{
    com::Reflection::Arguments& arguments = detail::setter_arguments<T>();
    auto& slot = static_cast<typename detail::ValueClass<T>::type&>(*arguments[0]);
    for (const auto& [key, value] : values) {
        // An earlier setter of this round may have erased the item.
        if (!key.live())
            continue;
        slot.value = value;
        key.setter->call(arguments);
    }
}

// More wraps than this are done in one step: a huge play time must not spin the loop.
constexpr float max_wrap_steps = 64.0f;

} // namespace

AnimationPlayer::AnimationPlayer(std::string name, IAnimation* animation, com::Folder* root)
    : com::File(std::move(name))
{
    set_animation(animation);
    root_ = root ? root->ref() : com::ItemRef();
}

AnimationPlayer::~AnimationPlayer() noexcept(false) = default;

IAnimation* AnimationPlayer::animation() const { return static_cast<IAnimation*>(animation_.get()); }
com::Folder* AnimationPlayer::root() const { return static_cast<com::Folder*>(root_.get()); }

void AnimationPlayer::set_animation(IAnimation* animation)
{
    animation_ = animation ? animation->ref() : com::ItemRef();
}

void AnimationPlayer::stop(const std::string& reason)
{
    // Keeps the log to one line per stop, with the first reason.
    if (stopped_)
        return;
    stopped_ = true;
    detail::log_line("player '" + name() + "' stopped: " + reason);
}

void AnimationPlayer::reset()
{
    time_ = 0.0f;
    paused_ = false;
    stopped_ = false;
}

void AnimationPlayer::register_functions()
{
    com::File::register_functions();
    namespace R = com::Reflection;
    register_function(R::bind("play", [this]() { set_paused(false); }));
    register_function(R::bind("pause", [this]() { set_paused(true); }));
    // Unlike the member stop(), this pauses and rewinds, so "play" can start it again.
    register_function(R::bind("stop", [this]() {
        set_paused(true);
        time_ = 0.0f;
    }));
    register_function(R::bind("reset", [this]() { reset(); }));
    register_function(R::bind("set_speed", [this](float speed) { set_speed(speed); }));
}

void AnimationPlayer::update(float dt)
{
    if (paused_ || stopped_)
        return;
    IAnimation* played = animation();
    if (played == nullptr || root() == nullptr) {
        stop(played == nullptr ? "its animation is gone" : "its root folder is gone");
        return;
    }
    time_ += dt * (reversed_ ? -1.0f : 1.0f) * speed_;
    time_ = looping_ ? wrap_time(time_) : std::max(0.0f, std::min(played->duration(), time_));
    // The container is reused; without clearing, setters of an earlier round would be called
    // again.
    out_.clear();
    apply(out_, root(), time_);
    call_setters(out_.bools);
    call_setters(out_.floats);
    call_setters(out_.vec3s);
    call_setters(out_.quats);
}

float AnimationPlayer::wrap_time(float t) const
{
    const IAnimation* played = animation();
    const float duration = played->duration();
    // A NaN, an infinity or a duration of zero would keep the loops below from ending properly.
    if (!std::isfinite(t) || duration <= 0.0f)
        return played->start();
    // With start 0 and duration 2, t = 201 becomes 1 in one step. fmod keeps the sign, so -201
    // gives -1, which the first loop lifts to 1.
    if (played->start() - t > max_wrap_steps * duration || t - played->end() > max_wrap_steps * duration)
        t = played->start() + std::fmod(t - played->start(), duration);
    while (played->start() > t)
        t += duration;
    while (t > played->end())
        t -= duration;
    return t;
}

void AnimationPlayer::set_speed(float speed)
{
    // A negative speed flips the current direction rather than setting it: -2 given twice plays
    // forward again.
    if (speed < 0.0f) {
        reversed_ = !reversed_;
        speed = -speed;
    } else if (std::abs(speed) < 1e-5f) {
        // A speed near zero pauses and stores 1, so a later "play" moves at normal speed.
        paused_ = true;
        speed = 1.0f;
    }
    speed_ = speed;
}

} // namespace anim
