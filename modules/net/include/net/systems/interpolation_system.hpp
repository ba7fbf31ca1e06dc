#pragma once

// Client-side playback of received values behind a delay. Not built yet: its per-round update
// does nothing.

#include <string>

#include "com/reflection/value.hpp"
#include "net/systems/round_system.hpp"

namespace net {

class InterpolationSystem : public detail::RoundSystem {
public:
    static std::string default_name() { return "interpolation_system"; }
    InterpolationSystem();
    ~InterpolationSystem() noexcept(false) override;

    void update(float dt);
    bool has_property(const com::ContextItem* item, const std::string& property) const;
    void add_snapshot(com::ContextItem* item, const std::string& property, double server_time,
                      const com::Reflection::ValuePtr& value);
};

} // namespace net
