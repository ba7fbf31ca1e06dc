#pragma once

// Client-side prediction of owned items with server reconciliation. Not built yet: the driver
// calls its step and update, which do nothing, and prediction messages are dropped.

#include <string>

#include "com/library.hpp"
#include "net/wire/reader.hpp"

namespace net {

class PredictionSystem : public com::Library {
public:
    static std::string default_name() { return "prediction_system.lib"; }
    PredictionSystem();
    ~PredictionSystem() noexcept(false) override;

    void fixed_step();
    void update(float dt);
    void on_prediction_message(int sender, wire::Reader& reader);
    // Whether prediction owns the item's state (replicated values for it are dropped).
    bool is_registered(const com::ContextItem* item) const;

    com::ContextItem* clone() override { return nullptr; }
};

} // namespace net
