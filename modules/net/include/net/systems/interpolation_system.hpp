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
#include "net/systems/round_system.hpp"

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
    std::function<void(com::Reflection::Arguments&)> setter;
    com::Reflection::Arguments arguments;
    Interpolation interpolation;
};

class InterpolationSystem : public detail::RoundSystem {
public:
    static std::string default_name() { return "interpolation_system"; }
    InterpolationSystem();
    ~InterpolationSystem() noexcept(false) override;

    void initialize() override;
    void release() override;
    void on_folder_inserted(com::Folder* folder, com::Folder* item) override;
    void on_file_inserted(com::Folder* folder, com::File* item) override;
    void on_file_erase(com::Folder* folder, com::File* item) override;
    void register_functions() override;

    void register_property(com::ContextItem* item, const std::string& name, float delay);
    void unregister_property(com::ContextItem* item, const std::string& name);
    void set_interpolator(com::ContextItem* item, const std::string& name, Interpolator interpolator);
    void reset_interpolator(com::ContextItem* item, const std::string& name);
    void set_extrapolator(com::ContextItem* item, const std::string& name, Extrapolator extrapolator, float max_extrapolation_time);
    void clear_extrapolator(com::ContextItem* item, const std::string& name);
    // The same with a path from the root in place of the item; nothing when no item is there.
    using Path = std::vector<std::string>;
    void register_property(const Path& path, const std::string& name, float delay);
    void unregister_property(const Path& path, const std::string& name);
    void set_interpolator(const Path& path, const std::string& name, Interpolator interpolator);
    void reset_interpolator(const Path& path, const std::string& name);
    void set_extrapolator(const Path& path, const std::string& name, Extrapolator extrapolator, float max_extrapolation_time);
    void clear_extrapolator(const Path& path, const std::string& name);
    void add_snapshot(const Path& path, const std::string& property, double server_time, const com::Reflection::ValuePtr& value);
    void add_snapshot(com::ContextItem* item, const std::string& property, double server_time,
                      const com::Reflection::ValuePtr& value);
    bool has_property(const com::ContextItem* item, const std::string& property) const;
    InterpolatedProperty* find_property(const com::ContextItem* item, const std::string& name);
    void update(float dt);

    // Adapters over an item's reflected "interpolate" (output, a, b, t) and "extrapolate"
    // (output, from, dt) whose entries match the property's type.
    bool make_interpolator(com::ContextItem* item, const std::string& name, const std::vector<std::string>& path, Interpolator& out);
    bool make_extrapolator(com::ContextItem* item, const std::string& name, const std::vector<std::string>& path, Extrapolator& out);

    std::size_t registered_items() const noexcept { return objects_.size(); }
    com::Folder* interpolated_folder() const { return mirror_.folder(); }

private:
    struct Object {
        com::ItemRef item;
        std::unordered_map<std::string, InterpolatedProperty> properties;
    };
    // Registers in memory; false when the item has no such setter or it takes no typed value.
    bool add_property(com::ContextItem& item, const std::string& name, float delay);
    void remove_property(const com::ContextItem* item, const std::string& name);
    ContextInterpolatedProperty* record_of(com::ContextItem* item, const std::string& name) const;
    void drop_destroyed_items();
    // One property's turn of the round; what its item's code throws unregisters it.
    void update_property(Object& object, const std::string& name, InterpolatedProperty& property, float dt);

    detail::MirrorFolder mirror_;
    std::unordered_map<const com::ContextItem*, Object> objects_;
    // A record file went: its folder may be empty now (it is still listed while its erase is told).
    bool records_changed_ = false;
    // Kept warm between rounds: the pass's keys, and the setter and values of the call running.
    detail::NamedKeys pass_;
    std::function<void(com::Reflection::Arguments&)> running_setter_;
    com::Reflection::Arguments running_arguments_;
};

} // namespace net
