#pragma once

// Round count, running time, the time gathered for the round in progress and the pause flag.

#include <cstdint>
#include <string>

#include "com/file.hpp"

namespace osi {

class Timer : public com::File {
public:
    static constexpr const char* default_name = "timer";

    explicit Timer(std::string name = default_name);

    std::uint64_t passed_rounds() const noexcept { return passed_rounds_; }
    double passed_seconds() const noexcept { return passed_seconds_; }
    float dt() const noexcept { return dt_; }
    bool paused() const noexcept { return paused_; }
    void set_paused(bool paused) noexcept { paused_ = paused; }

    // Written by the run loop.
    void set_dt(float dt) noexcept { dt_ = dt; }
    // Counts the round and adds its dt to the running time; dt returns to 0.
    void finish_round() noexcept
    {
        ++passed_rounds_;
        passed_seconds_ += static_cast<double>(dt_);
        dt_ = 0.0f;
    }

    com::ContextItem* clone() override;
    void register_functions() override;

private:
    std::uint64_t passed_rounds_ = 0;
    double passed_seconds_ = 0.0;
    float dt_ = 0.0f;
    bool paused_ = false;
};

} // namespace osi
