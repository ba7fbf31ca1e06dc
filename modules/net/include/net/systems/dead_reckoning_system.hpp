#pragma once

// Replicated properties shown by dead reckoning: each registered property (an item's setter)
// has an extrapolator and a net::DeadReckoning, and every round the value to show goes through
// the setter (the type's default value until the first value). Registrations are mirrored in
// "dead_reckoned"; they follow their item and are dropped once it is destroyed. A setter
// without a parameter type, or a property without an extrapolator, is refused. Rounds survive
// a setter erasing its item and unregister one that throws, as in interpolation.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/file.hpp"
#include "com/item_ref.hpp"
#include "com/reflection/value.hpp"
#include "net/interpolation/dead_reckoning.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/systems/playback_system.hpp"

namespace net {

struct ContextExtrapolatedProperty : com::File {
    ContextExtrapolatedProperty(std::string name, std::vector<std::string> extrapolator_path,
                                float max_extrapolation_time, bool interpolate_correction);
    ~ContextExtrapolatedProperty() noexcept(false) override;
    void register_functions() override;
    com::ContextItem* clone() override { return nullptr; }

    std::vector<std::string> extrapolator_path;
    float max_extrapolation_time;
    bool interpolate_correction;
};

struct DeadReckonedProperty {
    // The value to show after `dt` more seconds, into arguments[0].
    void advance(float dt) { dead_reckoning.update(arguments[0], dt); }

    std::function<void(com::Reflection::Arguments&)> setter;
    com::Reflection::Arguments arguments;
    DeadReckoning dead_reckoning;
};

class DeadReckoningSystem : public detail::PlaybackSystem<ContextExtrapolatedProperty, DeadReckonedProperty> {
public:
    static std::string default_name() { return "dead_reckoning_system"; }
    DeadReckoningSystem();
    ~DeadReckoningSystem() noexcept(false) override;

    void register_functions() override;
    using PlaybackSystem::unregister_property;

    void register_property(com::ContextItem* item, const std::string& name, Extrapolator extrapolator,
                           float max_extrapolation_time, bool interpolate_correction);
    // The same with a path from the root in place of the item (nothing when no item is there);
    // a registration by path always glides its corrections.
    void register_property(const std::vector<std::string>& path, const std::string& name, Extrapolator extrapolator,
                           float max_extrapolation_time);
    void unregister_property(const std::vector<std::string>& path, const std::string& name);
    // What became of the stamp (taken when nothing is registered under the name).
    StampVerdict receive_value(com::ContextItem* item, const std::string& property, double server_time,
                               const com::Reflection::ValuePtr& value);

    com::Folder* dead_reckoned_folder() const { return mirror_.folder(); }

private:
    bool add_property(com::ContextItem& item, const std::string& name, Extrapolator extrapolator,
                      float max_extrapolation_time, bool interpolate_correction);
    void register_with_record(com::ContextItem* item, const std::string& name, Extrapolator extrapolator,
                              std::vector<std::string> path, float max_extrapolation_time, bool interpolate_correction);
    void record_inserted(com::Folder& item_folder, ContextExtrapolatedProperty& record) override;
};

} // namespace net
