#pragma once

// The check of the time stamps that arrive from the wire, before they reach playback or
// prediction. A stamp is taken when it is usable (finite, and small enough that a round's dt
// still moves a clock there) and lies within a window of the stream: no more than `behind`
// before the newest stamp taken, and no more than `ahead` past where that stamp has got to on
// the local clock since it came. The others are refused, but watched: when refused stamps keep
// following one another (each later than the one before and within the window of it) for
// `settle` of local time, the sender's clock has jumped for good and the window moves to them
// (a re-base). So one wild stamp changes nothing, and a clock that jumped, froze or ran back is
// followed again once it runs sanely. Stamps and the local clock (`now`, which the owner keeps)
// share one unit: seconds, or steps for ticks.

#include <cstdint>

namespace net {

enum class StampVerdict : std::uint8_t {
    // Within the window; it may still be older than the newest one.
    taken = 0,
    // The window moved to a clock that jumped: what was played before is to be dropped.
    rebased = 1,
    // Not finite, or beyond `largest`.
    unusable = 2,
    // Outside the window.
    outside = 3,
};

inline bool refused(StampVerdict verdict) noexcept
{
    return verdict == StampVerdict::unusable || verdict == StampVerdict::outside;
}

const char* stamp_verdict_text(StampVerdict verdict) noexcept;

struct StampLimits {
    double behind = 1.0;
    double ahead = 1.0;
    double settle = 0.1;
    double largest = 1e9;
};

class StampWindow {
public:
    explicit StampWindow(StampLimits limits) noexcept : limits_(limits) {}

    // Judges one stamp that arrives at local time `now`; a taken one later than the newest
    // becomes the newest.
    StampVerdict admit(double stamp, double now) noexcept;
    void set_settle(double settle) noexcept { limits_.settle = settle; }
    // The local clock was set forward (or back) by `by`: what was judged by it moves along.
    void shift_clock(double by) noexcept;

    bool has_stamp() const noexcept { return newest_.set; }
    double newest() const noexcept { return newest_.stamp; }
    const StampLimits& limits() const noexcept { return limits_; }

private:
    // A stamp and the local time it came at; `since` is when its run of agreeing stamps began.
    struct Mark {
        double stamp = 0.0;
        double at = 0.0;
        double since = 0.0;
        bool set = false;
    };
    bool within(const Mark& mark, double stamp, double now) const noexcept;

    StampLimits limits_;
    Mark newest_;
    // The latest refused stamp, with the run of refused stamps agreeing with it.
    Mark outsider_;
};

} // namespace net
