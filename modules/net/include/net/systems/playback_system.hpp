#pragma once

// What the two client-side playback systems (interpolation and dead reckoning) share: their
// registrations by (item, setter), mirrored as `Record` files in a folder of their own, and
// the round that advances every property and hands its value to the setter. `Property` holds
// `setter` and `arguments` and moves its value on with `advance(dt)`.

#include <functional>
#include <string>
#include <unordered_map>

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "com/reflection/value.hpp"
#include "com/tree_pin.hpp"
#include "net/detail/item_call_error.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/systems/mirror_system.hpp"
#include "net/systems/round_system.hpp"

namespace net::detail {

template <typename Record, typename Property>
class PlaybackSystem : public MirrorSystem<RoundSystem, Record> {
public:
    // `log_name` names the system in the log line of a dropped property.
    PlaybackSystem(std::string name, std::string mirror_name, const char* log_name)
        : MirrorSystem<RoundSystem, Record>(std::move(name), std::move(mirror_name)), log_name_(log_name)
    {
    }

    void unregister_property(com::ContextItem* item, const std::string& name)
    {
        if (!find_property(item, name))
            return;
        remove_property(item, name);
        this->erase_records(*item, [&name](const Record& record) { return record.name() == name; });
    }

    Property* find_property(const com::ContextItem* item, const std::string& name)
    {
        return find_named(objects_, item, name);
    }
    bool has_property(const com::ContextItem* item, const std::string& name) const
    {
        return const_cast<PlaybackSystem*>(this)->find_property(item, name) != nullptr;
    }

    void update(float dt)
    {
        // A setter that erases this system, or a folder above it, is refused until the pass ends.
        const com::TreePin in_use(*this);
        drop_destroyed_items();
        for_each_live_named(objects_, pass_, [this, dt](Object& object, const std::string& name, Property& property) {
            update_property(object, name, property, dt);
        });
    }

    std::size_t registered_items() const noexcept { return objects_.size(); }

protected:
    struct Object {
        com::ItemRef item;
        std::unordered_map<std::string, Property> properties;
    };

    void remove_property(const com::ContextItem* item, const std::string& name) { remove_named(objects_, item, name); }

    void drop_destroyed_items() { this->drop_orphan_records(drop_destroyed(objects_)); }

    void record_erased(com::Folder& item_folder, Record& record) override
    {
        if (com::ContextItem* target = MirrorFolder::target_of(item_folder))
            remove_property(target, record.name());
    }

    std::unordered_map<const com::ContextItem*, Object> objects_;

private:
    // One property's turn of the round; what its item's code throws unregisters it.
    void update_property(Object& object, const std::string& name, Property& property, float dt)
    {
        const com::ContextItem* key = object.item.get();
        try {
            property.advance(dt);
            if (!property.setter)
                return;
            // Copies: the setter may unregister its own property, or erase its item.
            running_setter_ = property.setter;
            running_arguments_ = property.arguments;
            naming_errors(name, [this] { running_setter_(running_arguments_); });
        } catch (const ItemCallError& error) {
            auto* item = const_cast<com::ContextItem*>(live_item(objects_, key));
            report_dropped(log_name_, item, error.function, error.what());
            if (item)
                unregister_property(item, name);
        }
        running_arguments_.clear();
    }

    const char* log_name_;
    // Kept warm between rounds: the pass's keys, and the setter and values of the call running.
    NamedKeys pass_;
    std::function<void(com::Reflection::Arguments&)> running_setter_;
    com::Reflection::Arguments running_arguments_;
};

} // namespace net::detail
