#pragma once

// A file item that stands for one kind of occurrence. Native subscribers are callbacks kept
// under random ids; reflected subscribers are an item and the name of one of its reflected
// functions, called with the values the event's converter makes from the arguments.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/functional/hash.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_hash.hpp>

#include "com/file.hpp"
#include "com/item_ref.hpp"
#include "com/reflection/function.hpp"

namespace com {

namespace detail {

// The part of every event that does not depend on its argument types.
class EventBase : public File {
public:
    using Id = boost::uuids::uuid;

    // `value_types`, when given, are the types of the converter's values; otherwise they are
    // learnt from the first conversion.
    EventBase(std::string name, bool has_converter, std::optional<std::vector<Reflection::Type>> value_types);

    // Adds or refreshes the reflected subscriber (item, function name). Refuses a null item
    // (NullError), a name the item lacks (context_error) and a function whose signature does not
    // take exactly the converter's values (TypeError).
    void subscribe_reflected(ContextItem* item, const std::string& function_name);
    // Removes the pair; a pair that is not subscribed is ignored.
    void unsubscribe_reflected(ContextItem* item, const std::string& function_name);
    std::size_t reflected_subscriber_count() const;

    void register_functions() override;

protected:
    Id next_id();
    // Calls every live reflected subscriber (over a snapshot) with the values.
    void call_reflected(Reflection::Arguments& values);
    // Types of the converter's values when known; a probe may fill them lazily.
    virtual std::optional<std::vector<Reflection::Type>> probe_value_types() { return std::nullopt; }
    void learn_value_types(const Reflection::Arguments& values);

private:
    struct Subscriber {
        ItemRef item;
        Reflection::Function function;
    };
    using Key = std::pair<const ContextItem*, std::string>;
    using Table = std::unordered_map<Key, std::shared_ptr<const Subscriber>, boost::hash<Key>>;

    void drop_expired();

    bool has_converter_;
    std::optional<std::vector<Reflection::Type>> value_types_;
    Table subscribers_;
    std::shared_ptr<const std::vector<std::shared_ptr<const Subscriber>>> snapshot_;
};

} // namespace detail

template <typename... Args>
class Event : public detail::EventBase {
public:
    using Callback = std::function<void(Args...)>;
    using Converter = std::function<Reflection::Arguments(Args...)>;

    explicit Event(std::string name, Converter converter = {},
                   std::optional<std::vector<Reflection::Type>> value_types = std::nullopt)
        : EventBase(std::move(name), static_cast<bool>(converter), std::move(value_types)),
          converter_(std::move(converter))
    {
    }

    // Adds a native subscriber under a fresh random id.
    Id subscribe(Callback callback)
    {
        Id id = next_id();
        callbacks_[id] = std::make_shared<Callback>(std::move(callback));
        callback_snapshot_.reset();
        return id;
    }

    // Removes a native subscriber; false when the id is unknown.
    bool unsubscribe(const Id& id)
    {
        const bool removed = callbacks_.erase(id) == 1;
        if (removed)
            callback_snapshot_.reset();
        return removed;
    }

    std::size_t native_subscriber_count() const { return callbacks_.size(); }

    // Fires: every native callback, then the converter once and every reflected subscriber.
    // Subscribing or unsubscribing meanwhile takes effect from the next firing; a subscriber
    // that destroys the event ends the firing.
    void invoke(Args... args)
    {
        if (!callback_snapshot_) {
            auto fresh = std::make_shared<std::vector<std::shared_ptr<Callback>>>();
            fresh->reserve(callbacks_.size());
            for (const auto& entry : callbacks_)
                fresh->push_back(entry.second);
            callback_snapshot_ = std::move(fresh);
        }
        const auto snapshot = callback_snapshot_;
        // A subscriber may erase the event (say, a widget closed by its own click): stop then.
        const ItemRef self = ref();
        for (const auto& callback : *snapshot) {
            (*callback)(args...);
            if (!self)
                return;
        }
        if (!converter_)
            return;
        Reflection::Arguments values = converter_(args...);
        learn_value_types(values);
        call_reflected(values);
    }

protected:
    std::optional<std::vector<Reflection::Type>> probe_value_types() override
    {
        // Conversion of default arguments tells the value types before the first firing.
        if constexpr ((std::is_default_constructible_v<std::remove_cvref_t<Args>> && ...)) {
            if (!converter_)
                return std::nullopt;
            std::tuple<std::remove_cvref_t<Args>...> defaults{};
            Reflection::Arguments values = std::apply([this](auto&... a) { return converter_(a...); }, defaults);
            std::vector<Reflection::Type> types;
            for (const auto& value : values)
                types.push_back(value ? value->type() : Reflection::Type::NONE);
            return types;
        } else {
            return std::nullopt;
        }
    }

private:
    Converter converter_;
    std::unordered_map<Id, std::shared_ptr<Callback>, boost::hash<Id>> callbacks_;
    std::shared_ptr<const std::vector<std::shared_ptr<Callback>>> callback_snapshot_;
};

} // namespace com
