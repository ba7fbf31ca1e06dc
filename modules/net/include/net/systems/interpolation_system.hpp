#pragma once

// Client-side playback of replicated properties: each registered property (an item's setter)
// keeps its snapshots in a net::Interpolation, and every round the value to show goes through
// the setter (the type's default value until the first snapshot). Registrations are mirrored in
// "interpolated"; they follow their item and are dropped once it is destroyed. A setter without
// a parameter type is refused. A round walks a list of (item, property) taken first and calls
// a setter only while its item lives, so that a setter may erase its own item; one that throws
// (or whose reflected interpolator or extrapolator throws) is unregistered with a log line.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/file.hpp"
#include "com/item_ref.hpp"
#include "com/reflection/value.hpp"
#include "net/interpolation/interpolation.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/systems/playback_system.hpp"

namespace net {

struct ContextInterpolatedProperty : com::File {
    ContextInterpolatedProperty(std::string name, float delay, std::vector<std::string> extrapolator_path = {},
                                float max_extrapolation_time = 0.0f, std::vector<std::string> interpolator_path = {});
    ~ContextInterpolatedProperty() noexcept(false) override;
    void register_functions() override;
    com::ContextItem* clone() override { return nullptr; }

    float delay;
    std::vector<std::string> extrapolator_path;
    float max_extrapolation_time;
    std::vector<std::string> interpolator_path;
};

struct InterpolatedProperty {
    // The value to show after `dt` more seconds, into arguments[0].
    void advance(float dt) { interpolation.update(arguments[0], dt); }

    std::function<void(com::Reflection::Arguments&)> setter;
    com::Reflection::Arguments arguments;
    Interpolation interpolation;
};

class InterpolationSystem : public detail::PlaybackSystem<ContextInterpolatedProperty, InterpolatedProperty> {
public:
    static std::string default_name() { return "interpolation_system"; }
    InterpolationSystem();
    ~InterpolationSystem() noexcept(false) override;

    void register_functions() override;
    using PlaybackSystem::unregister_property;

    void register_property(com::ContextItem* item, const std::string& name, float delay);
    void set_interpolator(com::ContextItem* item, const std::string& name, Interpolator interpolator);
    void reset_interpolator(com::ContextItem* item, const std::string& name);
    void set_extrapolator(com::ContextItem* item, const std::string& name, Extrapolator extrapolator,
                          float max_extrapolation_time);
    void clear_extrapolator(com::ContextItem* item, const std::string& name);
    // The same with a path from the root in place of the item; nothing when no item is there.
    using Path = std::vector<std::string>;
    void register_property(const Path& path, const std::string& name, float delay);
    void unregister_property(const Path& path, const std::string& name);
    void set_interpolator(const Path& path, const std::string& name, Interpolator interpolator);
    void reset_interpolator(const Path& path, const std::string& name);
    void set_extrapolator(const Path& path, const std::string& name, Extrapolator extrapolator,
                          float max_extrapolation_time);
    void clear_extrapolator(const Path& path, const std::string& name);
    // What became of the stamp (taken when nothing is registered under the name).
    StampVerdict add_snapshot(const Path& path, const std::string& property, double server_time,
                              const com::Reflection::ValuePtr& value);
    StampVerdict add_snapshot(com::ContextItem* item, const std::string& property, double server_time,
                              const com::Reflection::ValuePtr& value);

    // Adapters over an item's reflected "interpolate" (output, a, b, t) and "extrapolate"
    // (output, from, dt) whose entries match the property's type.
    bool make_interpolator(com::ContextItem* item, const std::string& name, const std::vector<std::string>& path,
                           Interpolator& out);
    bool make_extrapolator(com::ContextItem* item, const std::string& name, const std::vector<std::string>& path,
                           Extrapolator& out);

    com::Folder* interpolated_folder() const { return mirror_.folder(); }

private:
    // Registers in memory; false when the item has no such setter or it takes no typed value.
    bool add_property(com::ContextItem& item, const std::string& name, float delay);
    ContextInterpolatedProperty* record_of(com::ContextItem* item, const std::string& name) const;
    void record_inserted(com::Folder& item_folder, ContextInterpolatedProperty& record) override;
};

} // namespace net
