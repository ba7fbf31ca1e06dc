/*
 * Plays back registered properties from timed snapshots: each property has its own Interpolation,
 * and add_snapshot feeds it values with their server time. Registering also places a record of the
 * settings in the mirror, and record_inserted goes the other way, building the property from a
 * record that appears there. Interpolators and extrapolators come as C++ objects or as paths to
 * context items called by reflection, and a record can keep only the path. Register a property
 * before giving it adapters or snapshots, since those calls change nothing for an unknown one.
 */
#include "net/systems/interpolation_system.hpp"

#include <algorithm>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "net/systems/reflected_adapters.hpp"

namespace net {

using namespace com::Reflection;

using detail::adapter_function;
using detail::property_type;

ContextInterpolatedProperty::ContextInterpolatedProperty(std::string name, float delay_,
                                                         std::vector<std::string> extrapolator_path_,
                                                         float max_extrapolation_time_,
                                                         std::vector<std::string> interpolator_path_)
    : com::File(std::move(name)),
      delay(delay_),
      extrapolator_path(std::move(extrapolator_path_)),
      max_extrapolation_time(max_extrapolation_time_),
      interpolator_path(std::move(interpolator_path_))
{
}

ContextInterpolatedProperty::~ContextInterpolatedProperty() noexcept(false) = default;

void ContextInterpolatedProperty::register_functions()
{
    com::File::register_functions();
    // The delay has a getter but no setter here, as it is taken when the property is added. The
    // setters below change the record alone, and a property already playing keeps its adapters.
    register_function(bind("delay", [this]() { return delay; }));
    register_function(bind("extrapolator_path", [this]() { return extrapolator_path; }));
    register_function(
        bind("set_extrapolator_path", [this](const std::vector<std::string>& path) { extrapolator_path = path; }));
    register_function(bind("max_extrapolation_time", [this]() { return max_extrapolation_time; }));
    register_function(bind("set_max_extrapolation_time", [this](float seconds) { max_extrapolation_time = seconds; }));
    register_function(bind("interpolator_path", [this]() { return interpolator_path; }));
    register_function(
        bind("set_interpolator_path", [this](const std::vector<std::string>& path) { interpolator_path = path; }));
}

InterpolationSystem::InterpolationSystem() : PlaybackSystem(default_name(), "interpolated", "InterpolationSystem") {}

InterpolationSystem::~InterpolationSystem() noexcept(false) = default;

void InterpolationSystem::register_functions()
{
    PlaybackSystem::register_functions();
    register_function(
        bind("register_property", [this](const std::vector<std::string>& path, const std::string& name, float delay) {
            register_property(detail::locate_from_root(path), name, delay);
        }));
    register_function(
        bind("unregister_property", [this](const std::vector<std::string>& path, const std::string& name) {
            unregister_property(detail::locate_from_root(path), name);
        }));
    register_function(bind("set_interpolator",
                           [this](const std::vector<std::string>& path, const std::string& name,
                                  const std::vector<std::string>& interpolator) {
                               com::ContextItem* item = detail::locate_from_root(path);
                               Interpolator made;
                               // If no interpolator can be built, the property and its record stay
                               // as they were.
                               if (!make_interpolator(item, name, interpolator, made))
                                   return;
                               set_interpolator(item, name, std::move(made));
                               // This must follow set_interpolator, which clears the path in the
                               // record. The other way round, the path just written would be lost
                               // and record_inserted could not rebuild the interpolator.
                               if (auto* record = record_of(item, name))
                                   record->interpolator_path = interpolator;
                           }));
}

bool InterpolationSystem::add_property(com::ContextItem& item, const std::string& name, float delay)
{
    if (find_property(&item, name))
        return false;
    const Type type = property_type(item, name);
    // Stopping here keeps functions().at(name) below from being reached for a property without a
    // type, and leaves no empty entry in objects_.
    if (type == Type::NONE)
        return false;
    const ValuePtr initial = com::make_default_value(type);
    Interpolation interpolation(delay, initial);
    Object& object = objects_[&item];
    // Entries are keyed by address, which a new item may share with a destroyed one. When the
    // stored reference does not lead to this item, the old properties are thrown away and the
    // entry starts afresh.
    if (object.item.get() != &item)
        object = Object{item.ref(), {}};
    // The deep copy gives the property a value of its own, apart from the one handed to the
    // interpolation, so a change to one cannot show in the other.
    object.properties.emplace(
        name, InterpolatedProperty{item.functions().at(name).call, {initial->deep_copy()}, std::move(interpolation)});
    return true;
}

void InterpolationSystem::register_property(com::ContextItem* item, const std::string& name, float delay)
{
    // Whether a record can be placed is checked before the property is added, so a refusal leaves
    // no property without its record.
    if (!item || find_property(item, name) || !mirror_.can_place(*item, name))
        return;
    if (!add_property(*item, name, delay))
        return;
    mirror_.place_own(*item, new ContextInterpolatedProperty(name, delay));
}

ContextInterpolatedProperty* InterpolationSystem::record_of(com::ContextItem* item, const std::string& name) const
{
    // Null comes back for a null item, for an item without a mirror folder and when the folder has
    // no such record, so callers test the result.
    com::Folder* item_folder = item ? mirror_.find(*item) : nullptr;
    return item_folder ? item_folder->find<ContextInterpolatedProperty>(name) : nullptr;
}

void InterpolationSystem::set_interpolator(com::ContextItem* item, const std::string& name, Interpolator interpolator)
{
    if (InterpolatedProperty* property = find_property(item, name)) {
        property->interpolation.set_interpolator(std::move(interpolator));
        // An interpolator given as an object has no path. A path left from an earlier one would
        // make record_inserted build the wrong interpolator.
        if (auto* record = record_of(item, name))
            record->interpolator_path.clear();
    }
}

void InterpolationSystem::reset_interpolator(com::ContextItem* item, const std::string& name)
{
    if (InterpolatedProperty* property = find_property(item, name)) {
        property->interpolation.reset_interpolator();
        // The path goes too, so that a property built from this record does not get the
        // interpolator that was just removed.
        if (auto* record = record_of(item, name))
            record->interpolator_path.clear();
    }
}

void InterpolationSystem::set_extrapolator(com::ContextItem* item, const std::string& name, Extrapolator extrapolator,
                                           float max_extrapolation_time)
{
    if (InterpolatedProperty* property = find_property(item, name)) {
        property->interpolation.set_extrapolator(std::move(extrapolator), max_extrapolation_time);
        if (auto* record = record_of(item, name))
            record->max_extrapolation_time = max_extrapolation_time;
    }
}

void InterpolationSystem::clear_extrapolator(com::ContextItem* item, const std::string& name)
{
    if (InterpolatedProperty* property = find_property(item, name)) {
        property->interpolation.clear_extrapolator();
        if (auto* record = record_of(item, name)) {
            // An empty path makes record_inserted skip the extrapolator, which matches the
            // property here.
            record->extrapolator_path.clear();
            record->max_extrapolation_time = 0.0f;
        }
    }
}

StampVerdict InterpolationSystem::add_snapshot(com::ContextItem* item, const std::string& property, double server_time,
                                               const ValuePtr& value)
{
    InterpolatedProperty* registered = find_property(item, property);
    // An unregistered property also yields taken, so the verdict does not show whether the
    // snapshot was stored.
    return registered ? registered->interpolation.add_snapshot(server_time, value) : StampVerdict::taken;
}

void InterpolationSystem::register_property(const Path& path, const std::string& name, float delay)
{
    register_property(detail::locate_from_root(path), name, delay);
}

void InterpolationSystem::unregister_property(const Path& path, const std::string& name)
{
    unregister_property(detail::locate_from_root(path), name);
}

void InterpolationSystem::set_interpolator(const Path& path, const std::string& name, Interpolator interpolator)
{
    set_interpolator(detail::locate_from_root(path), name, std::move(interpolator));
}

void InterpolationSystem::reset_interpolator(const Path& path, const std::string& name)
{
    reset_interpolator(detail::locate_from_root(path), name);
}

void InterpolationSystem::set_extrapolator(const Path& path, const std::string& name, Extrapolator extrapolator,
                                           float max_extrapolation_time)
{
    set_extrapolator(detail::locate_from_root(path), name, std::move(extrapolator), max_extrapolation_time);
}

void InterpolationSystem::clear_extrapolator(const Path& path, const std::string& name)
{
    clear_extrapolator(detail::locate_from_root(path), name);
}

// The lookup from the root runs for each snapshot; a caller that holds the item can use the
// pointer overload instead.
StampVerdict InterpolationSystem::add_snapshot(const Path& path, const std::string& property, double server_time,
                                               const ValuePtr& value)
{
    return add_snapshot(detail::locate_from_root(path), property, server_time, value);
}

bool InterpolationSystem::make_interpolator(com::ContextItem* item, const std::string& name,
                                            const std::vector<std::string>& path, Interpolator& out)
{
    if (!item)
        return false;
    const Type type = property_type(*item, name);
    if (type == Type::NONE)
        return false;
    com::ContextItem* adapter = detail::locate_from_root(path);
    // The property's own type sets the signature asked for: a float property needs {FLOAT, FLOAT,
    // FLOAT, FLOAT}, and the last place stays FLOAT whatever the type.
    const Function* function = adapter_function(adapter, "interpolate", {type, type, type, Type::FLOAT});
    if (!function)
        return false;
    // out is written only on success, so after false the caller's interpolator is unchanged.
    out = ReflectionInterpolator(*adapter, *function);
    return true;
}

bool InterpolationSystem::make_extrapolator(com::ContextItem* item, const std::string& name,
                                            const std::vector<std::string>& path, Extrapolator& out)
{
    return detail::make_reflected_extrapolator(item, name, path, out);
}

void InterpolationSystem::record_inserted(com::Folder& item_folder, ContextInterpolatedProperty& record)
{
    com::ContextItem* target = detail::MirrorFolder::target_of(item_folder);
    const std::string& name = record.name();
    // A property already registered here keeps its settings, and the record is then ignored.
    if (!target || find_property(target, name) || !add_property(*target, name, record.delay))
        return;
    InterpolatedProperty* property = find_property(target, name);
    Extrapolator extrapolator;
    // Adapters are optional: with an empty path or a failed build the property stays registered,
    // just without that adapter.
    if (!record.extrapolator_path.empty() && make_extrapolator(target, name, record.extrapolator_path, extrapolator))
        property->interpolation.set_extrapolator(std::move(extrapolator), record.max_extrapolation_time);
    Interpolator interpolator;
    if (!record.interpolator_path.empty() && make_interpolator(target, name, record.interpolator_path, interpolator))
        property->interpolation.set_interpolator(std::move(interpolator));
}

} // namespace net
