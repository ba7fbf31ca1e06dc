#pragma once

// Extrapolation of received values with a glide to corrections. Not built yet: its per-round
// update does nothing.

#include <string>

#include "com/reflection/value.hpp"
#include "net/systems/round_system.hpp"

namespace net {

class DeadReckoningSystem : public detail::RoundSystem {
public:
    static std::string default_name() { return "dead_reckoning_system"; }
    DeadReckoningSystem();
    ~DeadReckoningSystem() noexcept(false) override;

    void update(float dt);
    bool has_property(const com::ContextItem* item, const std::string& property) const;
    void receive_value(com::ContextItem* item, const std::string& property, double server_time,
                       const com::Reflection::ValuePtr& value);
};

} // namespace net
