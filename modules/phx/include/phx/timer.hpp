#pragma once

// The physics time step; contact position correction is divided by it.

#include <string>

#include "com/file.hpp"
#include "phx/time_step.hpp"

namespace phx {

class Timer : public com::File {
public:
    static inline const std::string item_name = "phx_timer";

    explicit Timer(float time_step = default_time_step) : com::File(item_name), time_step_(time_step) {}
    ~Timer() noexcept(false) override = default;

    float time_step() const noexcept { return time_step_; }

private:
    float time_step_;
};

} // namespace phx
