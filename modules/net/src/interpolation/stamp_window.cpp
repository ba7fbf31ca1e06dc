/*
 * Judges whether a sender's time stamp fits its stream, measured against the local clock. One mark
 * holds the newest accepted stamp and when it came; the other follows stamps that fell outside. A
 * single wild stamp is refused, but a run that keeps rising and fits together for the settle time
 * replaces the first mark, so a sender with a restarted clock is taken up again.
 */
#include "net/interpolation/stamp_window.hpp"

#include <cmath>
#include <initializer_list>

namespace net {

const char* stamp_verdict_text(StampVerdict verdict) noexcept
{
    switch (verdict) {
    case StampVerdict::taken:
        return "taken";
    case StampVerdict::rebased:
        return "a new clock";
    case StampVerdict::unusable:
        return "not a usable time";
    case StampVerdict::outside:
        return "outside the window of the stream";
    }
    return "unknown";
}

bool StampWindow::within(const Mark& mark, double stamp, double now) const noexcept
{
    // The upper bound grows with local time: for a mark at 10, 2 seconds passed and 1 allowed
    // ahead, stamps up to 13 fit.
    return stamp >= mark.stamp - limits_.behind && stamp <= mark.stamp + (now - mark.at) + limits_.ahead;
}

void StampWindow::shift_clock(double by) noexcept
{
    // Both marks move by the same amount as the caller's clock, so the elapsed times taken from
    // them stay the same.
    for (Mark* mark : {&newest_, &outsider_}) {
        mark->at += by;
        mark->since += by;
    }
}

StampVerdict StampWindow::admit(double stamp, double now) noexcept
{
    if (!std::isfinite(stamp) || std::abs(stamp) > limits_.largest)
        return StampVerdict::unusable;
    if (!newest_.set || within(newest_, stamp, now)) {
        if (!newest_.set || stamp > newest_.stamp)
            newest_ = Mark{stamp, now, now, true};
        // The stream's own clock goes on: earlier outsiders were wild ones.
        outsider_ = Mark{};
        return StampVerdict::taken;
    }
    if (outsider_.set && stamp > outsider_.stamp && within(outsider_, stamp, now)) {
        outsider_.stamp = stamp;
        outsider_.at = now;
        if (now - outsider_.since >= limits_.settle) {
            newest_ = outsider_;
            outsider_ = Mark{};
            return StampVerdict::rebased;
        }
        return StampVerdict::outside;
    }
    // A stamp that does not continue the run starts a new one, and the settle time counts from
    // zero again.
    outsider_ = Mark{stamp, now, now, true};
    return StampVerdict::outside;
}

} // namespace net
