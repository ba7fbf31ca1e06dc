#pragma once

// A player plays one animation against one root folder. Each round the animator calls update:
// the play time advances (dt times direction first, then speed; wrapped or clamped), apply
// gathers the value of every track at that time, and each target's setter is called once, bools
// first, then floats, vectors and quaternions, through four argument lists shared by all players.
//
// The player names its animations and root by weak references: when one of them is erased the
// player stops (one log line) instead of reading a destroyed item.

#include <string>

#include "anim/animated_values.hpp"
#include "com/file.hpp"
#include "com/item_ref.hpp"

namespace com {
class Folder;
}

namespace anim {

class IAnimation;

class AnimationPlayer : public com::File {
public:
    AnimationPlayer(std::string name, IAnimation* animation, com::Folder* root);
    ~AnimationPlayer() noexcept(false) override;

    virtual void update(float dt);
    virtual void apply(AnimatedValues& out, com::Folder* root, float time) = 0;

    // Negative speeds reverse the direction; a speed near zero pauses.
    void set_speed(float speed);
    // Ends the play until reset or unpaused; says why in one log line.
    void stop(const std::string& reason);
    // Back to the start, playing: also a player stopped because its target or animation went,
    // once they are back.
    void reset();

    // "play", "stop", "pause", "reset" and "set_speed" by name.
    void register_functions() override;

    float wrap_time(float t) const;

    IAnimation* animation() const;
    com::Folder* root() const;
    float time() const noexcept { return time_; }
    float speed() const noexcept { return speed_; }
    bool looping() const noexcept { return looping_; }
    bool paused() const noexcept { return paused_; }
    bool reversed() const noexcept { return reversed_; }
    bool stopped() const noexcept { return stopped_; }
    const AnimatedValues& values() const noexcept { return values_; }

    void set_time(float time) noexcept { time_ = time; }
    void set_looping(bool looping) noexcept { looping_ = looping; }
    // Unpausing also lifts a stop, so that a player whose target came back plays again.
    void set_paused(bool paused) noexcept
    {
        paused_ = paused;
        if (!paused)
            stopped_ = false;
    }
    void set_reversed(bool reversed) noexcept { reversed_ = reversed; }

protected:
    void set_animation(IAnimation* animation);

    float time_ = 0.0f;
    com::ItemRef animation_;
    com::ItemRef root_;
    float speed_ = 1.0f;
    bool looping_ = true;
    bool paused_ = false;
    bool reversed_ = false;
    bool stopped_ = false;
    AnimatedValues values_;
    // What update hands to apply; kept so that a warm player allocates nothing.
    AnimatedValues out_;
};

// Plays one animation or cross-fades from it to a next one over a duration.
class BlendedPlayer : public AnimationPlayer {
public:
    BlendedPlayer(std::string name, IAnimation* animation, com::Folder* root);
    ~BlendedPlayer() noexcept(false) override;

    void apply(AnimatedValues& out, com::Folder* root, float time) override;

    // Starts a cross-fade unless one runs already; a duration of -1 ends it at the next apply.
    void blend_to(IAnimation* next, float duration);

    // Adds "fade" (animation item, seconds) to the player's functions.
    void register_functions() override;

    IAnimation* next_animation() const;
    void set_next_animation(IAnimation* next);
    bool blending() const noexcept { return blending_; }
    float blend_start() const noexcept { return blend_start_; }
    float blend_factor() const noexcept { return blend_factor_; }
    void set_blend_factor(float factor) noexcept { blend_factor_ = factor; }
    float blend_duration() const noexcept { return blend_duration_; }
    void set_blend_duration(float duration) noexcept { blend_duration_ = duration; }

private:
    template <typename T>
    void blend(const AnimatedValues& next);
    void end_blend(float time);

    bool blending_ = false;
    float blend_duration_ = -1.0f;
    float blend_start_ = 0.0f;
    float blend_factor_ = 0.0f;
    com::ItemRef next_animation_;
    // The two samplings of a round, reused.
    AnimatedValues current_;
    AnimatedValues next_;
};

namespace detail {
// The argument list of one value type, made once and shared by every player's setter calls.
template <typename T>
com::Reflection::Arguments& setter_arguments();
} // namespace detail

} // namespace anim
