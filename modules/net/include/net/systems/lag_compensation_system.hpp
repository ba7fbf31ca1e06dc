#pragma once

// Server-side history of registered properties (a getter and a setter of one item): each
// server step appends the values, stamped with the run loop's time (one sample per round, as
// the time moves once per round), and trims what is older than the configured history. Server
// code may rewind every property to an earlier time (interpolated or not), look, and restore
// the present values. Registrations are mirrored in "lag_compensated"; an entry goes with its
// property file, and with its item once that is destroyed. An item whose getter throws while
// sampled is unregistered with a log line; the others are sampled.

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/file.hpp"
#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "com/reflection/function.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/systems/mirror_system.hpp"

namespace net {

struct LagCompensatedProperty : com::File {
    LagCompensatedProperty(std::string getter, std::string setter);
    LagCompensatedProperty(std::string name, std::string getter, std::string setter);
    ~LagCompensatedProperty() noexcept(false) override;
    com::ContextItem* clone() override { return nullptr; }

    std::string getter;
    std::string setter;
};

class LagCompensationSystem : public detail::MirrorSystem<com::Library, LagCompensatedProperty> {
public:
    static std::string default_name() { return "lag_compensation_system.lib"; }

    struct Sample {
        double time = 0.0;
        com::Reflection::ValuePtr value;
    };
    struct PropertyHistory {
        std::string getter_name, setter_name;
        std::function<void(com::Reflection::Arguments&)> getter, setter;
        com::Reflection::ValuePtr present_value;
        std::deque<Sample> samples;
        com::Reflection::ValuePtr blended_value;
        com::Reflection::Arguments getter_arguments{1}, setter_arguments{1};
    };

    LagCompensationSystem();
    ~LagCompensationSystem() noexcept(false) override;

    void register_functions() override;

    void register_property(com::ContextItem* item, const std::string& getter, const std::string& setter);
    void unregister_object(com::ContextItem* item);
    void sample();
    void trim();
    // False (and nothing done) while already rewound.
    bool rewind(double time, bool interpolate);
    void restore();
    double rewind_time(float a, float b) const;

    bool has_property(const com::ContextItem* item, const std::string& getter, const std::string& setter) const;
    const std::vector<PropertyHistory>* histories(const com::ContextItem* item) const;
    com::Folder* lag_compensated_folder() const { return mirror_.folder(); }

    com::ContextItem* clone() override { return nullptr; }

private:
    struct Object {
        com::ItemRef item;
        std::vector<PropertyHistory> properties;
    };
    static bool accepts_property(com::ContextItem* item, const std::string& getter, const std::string& setter);
    bool add_property(com::ContextItem& item, const std::string& getter, const std::string& setter);
    // Every live registration; entries of destroyed items and their records go first.
    std::unordered_map<const com::ContextItem*, Object>& live_objects();
    static double now();

    void record_inserted(com::Folder& item_folder, LagCompensatedProperty& record) override;
    void record_erased(com::Folder& item_folder, LagCompensatedProperty& record) override;
    void forget_registrations() override { objects_.clear(); }

    std::unordered_map<const com::ContextItem*, Object> objects_;
    bool rewound_ = false;
    std::vector<const com::ContextItem*> pass_;
};

} // namespace net
