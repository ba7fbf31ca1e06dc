#pragma once

// Client-side playback of received values behind a delay. Not built yet: its per-round update
// does nothing.

#include <string>

#include "net/systems/round_system.hpp"

namespace net {

class InterpolationSystem : public detail::RoundSystem {
public:
    static std::string default_name() { return "interpolation_system"; }
    InterpolationSystem();
    ~InterpolationSystem() noexcept(false) override;

    void update(float dt);
};

} // namespace net
