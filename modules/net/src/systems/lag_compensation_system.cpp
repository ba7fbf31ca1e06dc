/*
 * Keeps a time-ordered history of values for registered items and can put those items back to an
 * earlier moment, then return them to the present. A registration is a getter and setter pair,
 * held in objects_ and mirrored as a record file; both ways of registering meet in add_property,
 * which refuses duplicates. sample() appends what the getters report and trim() drops what is too
 * old. rewind() saves the present and writes past values through the setters, and restore() must
 * follow to write the saved ones back.
 */
#include "net/systems/lag_compensation_system.hpp"

#include <algorithm>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "net/config.hpp"
#include "net/index.hpp"
#include "net/interpolators.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace net {

using namespace com::Reflection;

// The getter's name doubles as the file name. getter_ is copied twice because moving it for one
// argument could leave the other empty.
LagCompensatedProperty::LagCompensatedProperty(std::string getter_, std::string setter_)
    : LagCompensatedProperty(getter_, getter_, std::move(setter_))
{
}

LagCompensatedProperty::LagCompensatedProperty(std::string name, std::string getter_, std::string setter_)
    : com::File(std::move(name)), getter(std::move(getter_)), setter(std::move(setter_))
{
}

LagCompensatedProperty::~LagCompensatedProperty() noexcept(false) = default;

LagCompensationSystem::LagCompensationSystem() : MirrorSystem(default_name(), "lag_compensated") {}

LagCompensationSystem::~LagCompensationSystem() noexcept(false) = default;

void LagCompensationSystem::register_functions()
{
    MirrorSystem::register_functions();
    const auto locate = [](const std::vector<std::string>& path) -> com::ContextItem* {
        com::Folder* root = com::root();
        return root ? root->locate(path) : nullptr;
    };
    register_function(
        bind("register_property",
             [this, locate](const std::vector<std::string>& path, const std::string& getter,
                            const std::string& setter) { register_property(locate(path), getter, setter); }));
    register_function(bind("unregister_object",
                           [this, locate](const std::vector<std::string>& path) { unregister_object(locate(path)); }));
}

// Both functions must take exactly one argument of the same concrete type, because a value read
// through the getter is later handed to the setter. Two functions taking one UINT pass; UINT with
// ANY does not.
bool LagCompensationSystem::accepts_property(com::ContextItem* item, const std::string& getter,
                                             const std::string& setter)
{
    if (!item)
        return false;
    auto& functions = item->functions();
    auto get = functions.find(getter);
    auto set = functions.find(setter);
    return get != functions.end() && set != functions.end() && get->second.signature.size() == 1 &&
        set->second.signature.size() == 1 && get->second.signature[0] == set->second.signature[0] &&
        get->second.signature[0] != Type::ANY && get->second.call && set->second.call;
}

const std::vector<LagCompensationSystem::PropertyHistory>*
LagCompensationSystem::histories(const com::ContextItem* item) const
{
    auto found = objects_.find(item);
    // Keys are addresses, and a new item can take the address of a destroyed one. Comparing the
    // held reference with the key rejects such a stale entry.
    return found == objects_.end() || found->second.item.get() != item ? nullptr : &found->second.properties;
}

bool LagCompensationSystem::has_property(const com::ContextItem* item, const std::string& getter,
                                         const std::string& setter) const
{
    const auto* properties = histories(item);
    return properties && std::any_of(properties->begin(), properties->end(), [&](const PropertyHistory& h) {
               return h.getter_name == getter && h.setter_name == setter;
           });
}

bool LagCompensationSystem::add_property(com::ContextItem& item, const std::string& getter, const std::string& setter)
{
    if (!accepts_property(&item, getter, setter) || has_property(&item, getter, setter))
        return false;
    auto& functions = item.functions();
    const Type type = functions.at(getter).signature[0];
    PropertyHistory history;
    history.getter_name = getter;
    history.setter_name = setter;
    history.getter = functions.at(getter).call;
    history.setter = functions.at(setter).call;
    history.present_value = com::make_default_value(type);
    history.blended_value = com::make_default_value(type);
    // The getter fills present_value at once, so a restore() reached before this property's first
    // rewind() writes a real value and not a default. Running it before objects_ is touched also
    // means that a throwing getter leaves nothing registered.
    history.getter_arguments[0] = history.present_value;
    history.getter(history.getter_arguments);
    Object& object = objects_[&item];
    // A new entry refers to no item and a stale one to a destroyed item; in both cases the object
    // starts again with no properties.
    if (object.item.get() != &item)
        object = Object{item.ref(), {}};
    object.properties.push_back(std::move(history));
    return true;
}

void LagCompensationSystem::register_property(com::ContextItem* item, const std::string& getter,
                                              const std::string& setter)
{
    // The record must fit before anything is registered: one file per getter.
    if (!item || !accepts_property(item, getter, setter) || has_property(item, getter, setter) ||
        !mirror_.can_place(*item, getter))
        return;
    // Added before the record is placed, so that if the insertion comes back through
    // record_inserted, has_property already answers true and no second history appears.
    add_property(*item, getter, setter);
    mirror_.place_own(*item, new LagCompensatedProperty(getter, setter));
}

void LagCompensationSystem::unregister_object(com::ContextItem* item)
{
    if (!item)
        return;
    objects_.erase(item);
    if (com::Folder* item_folder = mirror_.find(*item)) {
        for (com::File* file : std::vector<com::File*>(item_folder->files()))
            item_folder->erase(file);
        mirror_.clean_up(item_folder, detail::holds<LagCompensatedProperty>);
    }
}

void LagCompensationSystem::record_inserted(com::Folder& item_folder, LagCompensatedProperty& record)
{
    if (com::ContextItem* target = detail::MirrorFolder::target_of(item_folder))
        add_property(*target, record.getter, record.setter);
}

void LagCompensationSystem::record_erased(com::Folder& item_folder, LagCompensatedProperty& record)
{
    com::ContextItem* target = detail::MirrorFolder::target_of(item_folder);
    auto found = target ? objects_.find(target) : objects_.end();
    if (found == objects_.end())
        return;
    std::erase_if(found->second.properties, [&record](const PropertyHistory& h) {
        return h.getter_name == record.getter && h.setter_name == record.setter;
    });
    if (found->second.properties.empty())
        objects_.erase(found);
}

// Prunes destroyed items and their mirror records before handing out the map, so rewind(),
// restore() and trim() loop without checking the items.
std::unordered_map<const com::ContextItem*, LagCompensationSystem::Object>& LagCompensationSystem::live_objects()
{
    drop_orphan_records(detail::drop_destroyed(objects_));
    return objects_;
}

double LagCompensationSystem::now()
{
    osi::Timer* timer = osi::get_timer();
    // Without a timer, time stands at 0.0, and sample() then keeps just the first value of a
    // property, since the next one is not newer.
    return timer ? timer->passed_seconds() : 0.0;
}

void LagCompensationSystem::sample()
{
    const double time = now();
    live_objects();
    detail::for_each_contained(
        objects_, pass_, "LagCompensationSystem",
        [time](Object& object) {
            for (auto& history : object.properties) {
                // A getter may have erased its own item.
                if (!object.item.get())
                    return;
                // The time moves once per round: later steps of the round add nothing.
                if (!history.samples.empty() && history.samples.back().time >= time)
                    continue;
                // A new value for each sample: the history keeps the pointer, so reusing one value
                // would let the getter overwrite earlier samples.
                history.getter_arguments[0] = com::make_default_value(history.present_value->type());
                detail::naming_errors(history.getter_name, [&history] { history.getter(history.getter_arguments); });
                history.samples.push_back(Sample{time, history.getter_arguments[0]});
            }
        },
        [this](const com::ContextItem* key) {
            // A live item goes through unregister_object so that its mirror records go as well;
            // for one already gone there is just the map entry to erase.
            if (auto* item = detail::live_item(objects_, key))
                unregister_object(const_cast<com::ContextItem*>(item));
            else
                objects_.erase(key);
        });
}

void LagCompensationSystem::trim()
{
    // With now() at 10.0 and a history of 0.5 the cutoff is 9.5: a sample at 9.4 goes, one at 9.5
    // stays. Samples are in ascending time, so checking the front is enough.
    const double cutoff = now() - static_cast<double>(config()->get_lag_compensation_history());
    for (auto& [item, object] : live_objects())
        for (auto& history : object.properties)
            while (!history.samples.empty() && history.samples.front().time < cutoff)
                history.samples.pop_front();
}

namespace {

// Needs at least one sample, which rewind() checks beforehand. The result refers into the history.
// Times outside the recorded range give the oldest or the newest value; nothing is extrapolated.
const ValuePtr& chosen_value(LagCompensationSystem::PropertyHistory& history, double time, bool interpolate)
{
    auto& samples = history.samples;
    if (!interpolate) {
        for (auto it = samples.rbegin(); it != samples.rend(); ++it)
            if (it->time <= time)
                return it->value;
        return samples.front().value;
    }
    auto next =
        std::lower_bound(samples.begin(), samples.end(), time, [](const auto& s, double t) { return s.time < t; });
    if (next == samples.begin())
        return next->value;
    if (next == samples.end())
        return samples.back().value;
    if (next->time == time)
        return next->value;
    const auto& previous = *(next - 1);
    const double span = next->time - previous.time;
    if (span <= 0.0)
        return next->value;
    // Samples at 1.0 and 1.5 with time 1.125 give 0.125 / 0.5 = 0.25, a quarter of the way from
    // previous to next.
    const float f = static_cast<float>(std::clamp((time - previous.time) / span, 0.0, 1.0));
    Interpolator blend = interpolators()->get_interpolator(history.present_value->type());
    if (!blend)
        return previous.value;
    blend(history.blended_value, previous.value, next->value, f);
    return history.blended_value;
}

} // namespace

bool LagCompensationSystem::rewind(double time, bool interpolate)
{
    // A second rewind would save past values as the present ones and lose the real state.
    if (rewound_)
        return false;
    rewound_ = true;
    for (auto& [item, object] : live_objects())
        for (auto& history : object.properties) {
            history.getter_arguments[0] = history.present_value;
            history.getter(history.getter_arguments);
            // Skipped after the present was saved, because restore() writes present_value back for
            // this property too.
            if (history.samples.empty())
                continue;
            history.setter_arguments[0] = chosen_value(history, time, interpolate);
            history.setter(history.setter_arguments);
        }
    return true;
}

void LagCompensationSystem::restore()
{
    if (!rewound_)
        return;
    rewound_ = false;
    for (auto& [item, object] : live_objects())
        for (auto& history : object.properties) {
            history.setter_arguments[0] = history.present_value;
            history.setter(history.setter_arguments);
        }
}

double LagCompensationSystem::rewind_time(float a, float b) const
{
    // With now() at 10.0, arguments of 0.05 and 0.1 give 9.824. A result before the first sample
    // makes chosen_value fall back to the oldest one.
    return now() - static_cast<double>(a) - static_cast<double>(b) - 0.026;
}

} // namespace net
