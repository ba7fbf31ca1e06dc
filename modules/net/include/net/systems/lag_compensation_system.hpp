#pragma once

// Server-side history of registered properties for rewinding them to a client's view. The
// history is not built yet: sample and trim are called in every server step and do nothing.

#include <string>

#include "com/library.hpp"

namespace net {

class LagCompensationSystem : public com::Library {
public:
    static std::string default_name() { return "lag_compensation_system.lib"; }
    LagCompensationSystem();
    ~LagCompensationSystem() noexcept(false) override;

    void sample();
    void trim();

    com::ContextItem* clone() override { return nullptr; }
};

} // namespace net
