// The argument-independent part of typed events: ids and reflected subscribers.

#include "com/event.hpp"

#include <random>

#include <boost/uuid/random_generator.hpp>
#include <fmt/format.h>

#include "com/context_error.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/type.hpp"

namespace com::detail {

// Value types left out here are filled in later, by learn_value_types or by the probe in
// subscribe_reflected.
EventBase::EventBase(std::string name, bool has_converter, std::optional<std::vector<Reflection::Type>> value_types)
    : File(std::move(name)), has_converter_(has_converter), value_types_(std::move(value_types))
{
}

// One generator per thread serves every event: a Mersenne Twister is some 5 KB, and engines
// hold thousands of events. Ids stay random version-4 UUIDs.
EventBase::Id EventBase::next_id()
{
    // Seeded once per thread and used without a lock. The generator refers to the engine, so the
    // engine must be declared first.
    thread_local std::mt19937 engine{std::random_device{}()};
    thread_local boost::uuids::basic_random_generator<std::mt19937> generator{engine};
    return generator();
}

// The first set of values decides the types and later calls change nothing. A null value is
// recorded as NONE, so a float followed by a null gives {FLOAT, NONE}.
void EventBase::learn_value_types(const Reflection::Arguments& values)
{
    if (value_types_)
        return;
    std::vector<Reflection::Type> types;
    types.reserve(values.size());
    for (const auto& value : values)
        types.push_back(value ? value->type() : Reflection::Type::NONE);
    value_types_ = std::move(types);
}

// Subscribing the same item and function again replaces the entry, so the function is still called
// once per event.
void EventBase::subscribe_reflected(ContextItem* item, const std::string& function_name)
{
    if (!item)
        throw Reflection::NullError("Item is null.");
    auto& table = item->functions();
    auto found = table.find(function_name);
    if (found == table.end())
        throw context_error("ContextItem does not have the specified callback function");
    const Reflection::Function& function = found->second;
    // The signature is compared only when there is a converter and its value types are known;
    // otherwise the subscription is accepted unchecked.
    if (has_converter_) {
        if (!value_types_)
            value_types_ = probe_value_types();
        if (value_types_) {
            // The subscriber is called with exactly the converter's values and nothing is read back.
            const auto& types = *value_types_;
            // With types {FLOAT, VEC3}, a signature {FLOAT, ANY} fits, while {FLOAT}, {VEC3,
            // FLOAT} and any function that returns a value are refused.
            bool fits = !function.returns && function.signature.size() == types.size();
            for (std::size_t i = 0; fits && i < types.size(); ++i)
                fits = function.signature[i] == Reflection::Type::ANY || function.signature[i] == types[i];
            if (!fits)
                throw Reflection::TypeError(
                    fmt::format("Function {} does not take the values of event {}.", function_name, name()));
        }
    }
    // Clearing dead entries here too keeps the map from growing on an event that is rarely fired.
    drop_expired();
    subscribers_[Key(item, function_name)] = std::make_shared<const Subscriber>(Subscriber{item->ref(), function});
    snapshot_.reset();
}

// A pair that was never subscribed is ignored. A pass already running works on its own snapshot,
// so the removal counts from the next call.
void EventBase::unsubscribe_reflected(ContextItem* item, const std::string& function_name)
{
    if (!item)
        throw Reflection::NullError("Item is null.");
    if (subscribers_.erase(Key(item, function_name)) == 1)
        snapshot_.reset();
}

// Entries of destroyed items stay in the map until drop_expired runs, so its size may be larger
// than this count.
std::size_t EventBase::reflected_subscriber_count() const
{
    std::size_t count = 0;
    for (const auto& entry : subscribers_)
        count += entry.second->item ? 1 : 0;
    return count;
}

void EventBase::drop_expired()
{
    bool dropped = false;
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        if (!it->second->item) {
            it = subscribers_.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped)
        snapshot_.reset();
}

void EventBase::call_reflected(Reflection::Arguments& values)
{
    if (subscribers_.empty())
        return;
    // The snapshot is rebuilt only after the subscriptions have changed, so repeated calls share
    // one vector.
    if (!snapshot_) {
        auto fresh = std::make_shared<std::vector<std::shared_ptr<const Subscriber>>>();
        fresh->reserve(subscribers_.size());
        for (const auto& entry : subscribers_)
            fresh->push_back(entry.second);
        snapshot_ = std::move(fresh);
    }
    // This local pointer keeps the vector alive when a subscriber subscribes, unsubscribes or
    // destroys the event, each of which lets go of snapshot_ during the loop.
    const auto snapshot = snapshot_;
    // Checked after each call, because no member may be touched once the event is gone.
    const ItemRef self = ref();
    bool expired = false;
    for (const auto& subscriber : *snapshot) {
        // A subscriber destroyed meanwhile (also by an earlier subscriber) is never called.
        if (!subscriber->item) {
            expired = true;
            continue;
        }
        Reflection::invoke(subscriber->function, values);
        if (!self)
            return; // the event itself was destroyed by this subscriber
    }
    // Cleaning waits until the loop is over, so one sweep removes all the dead entries that were
    // met.
    if (expired)
        drop_expired();
}

// Both functions capture `this` and go through the methods above, so reflected callers meet the
// same null and signature checks.
void EventBase::register_functions()
{
    File::register_functions();
    register_function(Reflection::bind("subscribe", [this](ContextItem* item, const std::string& function_name) {
        subscribe_reflected(item, function_name);
    }));
    register_function(Reflection::bind("unsubscribe", [this](ContextItem* item, const std::string& function_name) {
        unsubscribe_reflected(item, function_name);
    }));
}

} // namespace com::detail
