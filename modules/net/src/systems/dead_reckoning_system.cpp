/*
 * Keeps registered properties moving between server values: each has a DeadReckoning that takes
 * values through receive_value and an Extrapolator with a time limit. Registering adds the
 * property and then places a record of its settings in the mirror; record_inserted works the other
 * way and adds a property from a record that appears there. That needs an extrapolator found by
 * path, since one passed as a C++ object leaves no path in the record.
 */
#include "net/systems/dead_reckoning_system.hpp"

#include <algorithm>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "net/systems/reflected_adapters.hpp"

namespace net {

using namespace com::Reflection;

ContextExtrapolatedProperty::ContextExtrapolatedProperty(std::string name, std::vector<std::string> extrapolator_path_,
                                                         float max_extrapolation_time_, bool interpolate_correction_)
    : com::File(std::move(name)),
      extrapolator_path(std::move(extrapolator_path_)),
      max_extrapolation_time(max_extrapolation_time_),
      interpolate_correction(interpolate_correction_)
{
}

ContextExtrapolatedProperty::~ContextExtrapolatedProperty() noexcept(false) = default;

void ContextExtrapolatedProperty::register_functions()
{
    com::File::register_functions();
    register_function(bind("extrapolator_path", [this]() { return extrapolator_path; }));
    // These setters change the record's fields and nothing else. A property already added keeps
    // the settings add_property gave it.
    register_function(
        bind("set_extrapolator_path", [this](const std::vector<std::string>& path) { extrapolator_path = path; }));
    register_function(bind("max_extrapolation_time", [this]() { return max_extrapolation_time; }));
    register_function(bind("set_max_extrapolation_time", [this](float seconds) { max_extrapolation_time = seconds; }));
    register_function(bind("interpolate_correction", [this]() { return interpolate_correction; }));
    register_function(bind("set_interpolate_correction", [this](bool glide) { interpolate_correction = glide; }));
}

DeadReckoningSystem::DeadReckoningSystem() : PlaybackSystem(default_name(), "dead_reckoned", "DeadReckoningSystem") {}

DeadReckoningSystem::~DeadReckoningSystem() noexcept(false) = default;

void DeadReckoningSystem::register_functions()
{
    PlaybackSystem::register_functions();
    register_function(bind("register_property",
                           [this](const std::vector<std::string>& path, const std::string& name,
                                  const std::vector<std::string>& extrapolator, float max) {
                               com::ContextItem* item = detail::locate_from_root(path);
                               Extrapolator made;
                               // Nothing is registered unless the extrapolator can be built. Its
                               // path goes into the record so that record_inserted can build it
                               // again.
                               if (detail::make_reflected_extrapolator(item, name, extrapolator, made))
                                   register_with_record(item, name, std::move(made), extrapolator, max, true);
                           }));
    register_function(
        bind("unregister_property", [this](const std::vector<std::string>& path, const std::string& name) {
            unregister_property(detail::locate_from_root(path), name);
        }));
}

bool DeadReckoningSystem::add_property(com::ContextItem& item, const std::string& name, Extrapolator extrapolator,
                                       float max_extrapolation_time, bool interpolate_correction)
{
    // An empty extrapolator is refused, and a second registration does not replace the first.
    if (!extrapolator || find_property(&item, name))
        return false;
    const Type type = detail::property_type(item, name);
    if (type == Type::NONE)
        return false;
    Object& object = objects_[&item];
    // Objects are keyed by address, and a new item can get the address of a destroyed one. If the
    // stored reference does not lead to this item, the entry is replaced, so old properties are
    // not carried over to it.
    if (object.item.get() != &item)
        object = Object{item.ref(), {}};
    // functions().at(name) throws for an unknown name, so the type check has to come first. The
    // property starts from its type's default value.
    object.properties.emplace(
        name,
        DeadReckonedProperty{item.functions().at(name).call,
                             {com::make_default_value(type)},
                             DeadReckoning(std::move(extrapolator), max_extrapolation_time, interpolate_correction)});
    return true;
}

void DeadReckoningSystem::register_with_record(com::ContextItem* item, const std::string& name,
                                               Extrapolator extrapolator, std::vector<std::string> path,
                                               float max_extrapolation_time, bool interpolate_correction)
{
    // can_place is asked before the property is added, so a refusal does not leave a property
    // without a record.
    if (!item || find_property(item, name) || !mirror_.can_place(*item, name))
        return;
    if (!add_property(*item, name, std::move(extrapolator), max_extrapolation_time, interpolate_correction))
        return;
    // The property exists by now, so record_inserted would find it and leave it alone if called
    // for this record.
    mirror_.place_own(
        *item, new ContextExtrapolatedProperty(name, std::move(path), max_extrapolation_time, interpolate_correction));
}

void DeadReckoningSystem::register_property(com::ContextItem* item, const std::string& name, Extrapolator extrapolator,
                                            float max_extrapolation_time, bool interpolate_correction)
{
    // The empty path says that this extrapolator cannot be found in the context, and
    // record_inserted skips such a record.
    register_with_record(item, name, std::move(extrapolator), {}, max_extrapolation_time, interpolate_correction);
}

void DeadReckoningSystem::register_property(const std::vector<std::string>& path, const std::string& name,
                                            Extrapolator extrapolator, float max_extrapolation_time)
{
    register_property(detail::locate_from_root(path), name, std::move(extrapolator), max_extrapolation_time, true);
}

void DeadReckoningSystem::unregister_property(const std::vector<std::string>& path, const std::string& name)
{
    unregister_property(detail::locate_from_root(path), name);
}

StampVerdict DeadReckoningSystem::receive_value(com::ContextItem* item, const std::string& property, double server_time,
                                                const ValuePtr& value)
{
    DeadReckonedProperty* registered = find_property(item, property);
    // An unregistered property also answers taken, so the verdict does not tell whether the value
    // was used.
    return registered ? registered->dead_reckoning.receive_value(server_time, value) : StampVerdict::taken;
}

void DeadReckoningSystem::record_inserted(com::Folder& item_folder, ContextExtrapolatedProperty& record)
{
    com::ContextItem* target = detail::MirrorFolder::target_of(item_folder);
    // A property that is already registered keeps its own extrapolator, even if the record names
    // another.
    if (!target || find_property(target, record.name()) || record.extrapolator_path.empty())
        return;
    Extrapolator extrapolator;
    if (detail::make_reflected_extrapolator(target, record.name(), record.extrapolator_path, extrapolator))
        add_property(*target, record.name(), std::move(extrapolator), record.max_extrapolation_time,
                     record.interpolate_correction);
}

} // namespace net
