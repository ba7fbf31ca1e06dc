#pragma once

// Watches the client's prediction of its avatar from outside: before a client round it keeps
// the predictions still waiting for the server, after the round it holds the prediction for
// the newest tick the server has answered against the state the server simulated for that
// tick. A prediction off by the prediction's own threshold is a reconciliation; its position
// distance is the correction. Once a round, at the newest answered tick.

#include <cstdint>
#include <map>

#include "com/reflection/value.hpp"

namespace gam::phx_net {

class Avatar;

class CorrectionMeter {
public:
    // Both avatars live while the meter is used; the client's is registered for prediction
    // with `threshold` in the client tree.
    CorrectionMeter(const Avatar& server, Avatar& client, float threshold);

    // Inside the client tree's scope, before and after its round.
    void before_round();
    void after_round();

    std::uint32_t reconciliations() const noexcept { return reconciliations_; }
    // Answers for ticks whose prediction the client no longer held (it took the server's
    // state as it came).
    std::uint32_t resets() const noexcept { return resets_; }
    std::uint32_t answered() const noexcept { return answered_; }
    double largest_correction() const noexcept { return largest_; }

private:
    const Avatar& server_;
    Avatar& client_;
    float threshold_;
    std::uint32_t acknowledged_ = 0;
    std::map<std::uint32_t, com::Reflection::Arguments> waiting_;
    std::uint32_t reconciliations_ = 0;
    std::uint32_t resets_ = 0;
    std::uint32_t answered_ = 0;
    double largest_ = 0.0;
};

} // namespace gam::phx_net
