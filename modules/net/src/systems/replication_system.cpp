/*
 * Carries property values from the server to its peers. Each send pass samples the registered
 * getters and packs the values that changed, or are due for a resend, into as few messages as the
 * size limit allows, with ids standing for item paths and setter names. The receiver turns the ids
 * back into an item and a setter, checks its allow list, and passes the value to interpolation,
 * dead reckoning or the setter itself. Registrations live in objects_ and also as record files in
 * mirrored folders; the insert and erase callbacks keep the two in step.
 */
#include "net/systems/replication_system.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "net/config.hpp"
#include "net/context_id_table.hpp"
#include "net/detail/log.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/message_type.hpp"
#include "net/serialized_value.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/wire/writer.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"
#include "utils/assumptions.hpp"
#include "utils/random.hpp"

namespace net {

using namespace com::Reflection;

// The record file is named after the getter, the same name register_property tests with can_place.
ContextReplicatedProperty::ContextReplicatedProperty(std::string getter_, std::string setter_, float interval_)
    : ContextReplicatedProperty(getter_, getter_, std::move(setter_), interval_)
{
}

ContextReplicatedProperty::ContextReplicatedProperty(std::string name, std::string getter_, std::string setter_,
                                                     float interval_)
    : com::File(std::move(name)), getter(std::move(getter_)), setter(std::move(setter_)), interval(interval_)
{
}

ContextReplicatedProperty::~ContextReplicatedProperty() noexcept(false) = default;

ReplicationSystem::ReplicationSystem() : MirrorSystem(default_name(), "replicated") { send_buffer_.reserve(512); }

ReplicationSystem::~ReplicationSystem() noexcept(false) = default;

void ReplicationSystem::register_functions()
{
    MirrorSystem::register_functions();
    // An interval of 0 means a sample on every step, because the time since the last sample is
    // never below it.
    register_function(bind("register_property",
                           [this](const std::vector<std::string>& path, const std::string& getter,
                                  const std::string& setter) { register_property(path, getter, setter, 0.0); }));
    register_function(
        bind("register_property_with_interval",
             [this](const std::vector<std::string>& path, const std::string& getter, const std::string& setter,
                    float interval) { register_property(path, getter, setter, static_cast<double>(interval)); }));
    register_function(bind("unregister_property",
                           [this](const std::vector<std::string>& path, const std::string& getter,
                                  const std::string& setter) { unregister_property(path, getter, setter); }));
    register_function(bind("allow_replicated", [this](com::ContextItem& item, const std::string& setter) {
        allow_replicated(&item, setter);
    }));
    register_function(bind("disallow_replicated", [this](com::ContextItem& item, const std::string& setter) {
        disallow_replicated(&item, setter);
    }));
}

void ReplicationSystem::allow_replicated(com::ContextItem* item, const std::string& setter)
{
    ASSUMPTION(item != nullptr);
    ASSUMPTION(item != this);
    allowed_.allow(*item, setter);
}

void ReplicationSystem::disallow_replicated(com::ContextItem* item, const std::string& setter)
{
    allowed_.disallow(item, setter);
}

// The system itself is refused whatever the list says, so an incoming value cannot call this
// system's own reflected functions.
bool ReplicationSystem::is_replication_allowed(const com::ContextItem* item, const std::string& setter) const
{
    return item && item != this && allowed_.allows(item, setter);
}

// Looks up an entry and removes it on the way if it is stale, so a plain query may change
// objects_.
ReplicationSystem::Object* ReplicationSystem::object_of(const com::ContextItem* item)
{
    auto found = objects_.find(item);
    if (found == objects_.end())
        return nullptr;
    // An entry of an item that lived at this address before.
    if (found->second.item.get() != item) {
        objects_.erase(found);
        return nullptr;
    }
    return &found->second;
}

// A property is identified by its setter alone: the same setter paired with another getter counts
// as already registered.
bool ReplicationSystem::is_registered(com::ContextItem* item, const std::string& setter)
{
    Object* object = object_of(item);
    if (!object)
        return false;
    const std::uint32_t id = context_id_table()->register_name(setter);
    for (const auto& property : object->properties)
        if (property.property_id == id)
            return true;
    return false;
}

bool ReplicationSystem::add_property(com::ContextItem& item, const std::string& getter, const std::string& setter,
                                     double interval)
{
    auto& functions = item.functions();
    auto get = functions.find(getter);
    auto set = functions.find(setter);
    // For a function that returns, the first signature entry is the result, which is why an empty
    // signature is refused and the front is read as the property's type.
    if (get == functions.end() || set == functions.end() || !get->second.returns || get->second.signature.empty())
        return false;
    const Type type = get->second.signature.front();
    // What has no byte form could never be sent; the step must not fail on it later.
    if (!has_wire_form(type) || set->second.signature.size() != 1 || set->second.signature.front() != type)
        return false;
    // Ids are taken only after the checks, so a pair refused above claims none here.
    ContextIdTable* table = context_id_table();
    ReplicatedProperty property;
    property.object_id = table->register_path(item.path(com::root()));
    property.property_id = table->register_name(setter);
    if (table->has_pending_ids())
        table->broadcast_new_ids();
    property.getter = get->second;
    property.interval = interval;
    property.last_value = com::make_default_value(type);
    // The getter is called once now, and its result becomes the base for comparison. A value that
    // never changes therefore does not count as changed on the first step. The result is read back
    // from the slot because the getter may put another object there.
    Arguments arguments{property.last_value};
    property.getter.call(arguments);
    property.last_value = arguments[0];
    // A random starting age spreads the full resends of properties registered together. With a
    // resend interval of 10, a start of 7 makes the first resend due after 3 more, a start of 2
    // after 8.
    property.since_send = utils::random(0.0f, static_cast<float>(config()->get_replication_full_resend_interval()));
    Object& object = objects_[&item];
    // True for an entry just created, whose reference is empty, and for one left by an earlier
    // item at this address; both start with an empty property list.
    if (object.item.get() != &item)
        object = Object{item.ref(), {}};
    object.properties.push_back(std::move(property));
    return true;
}

void ReplicationSystem::register_property(com::ContextItem* item, const std::string& getter, const std::string& setter,
                                          double interval)
{
    if (driver()->role() != SocketRole::server || !item || is_registered(item, setter))
        return;
    // The record's file must fit before anything is registered.
    if (!mirror_.can_place(*item, getter)) {
        detail::log("'{}' of '{}' not registered: its record '{}' is taken", setter, item->name(), getter);
        return;
    }
    // The property is registered before its record is placed. Should placing the file lead to
    // record_inserted, that finds the setter known and does not add it a second time.
    if (!add_property(*item, getter, setter, interval))
        return;
    mirror_.place_own(*item, new ContextReplicatedProperty(getter, setter, static_cast<float>(interval)));
}

void ReplicationSystem::register_property(const std::vector<std::string>& path, const std::string& getter,
                                          const std::string& setter, double interval)
{
    com::Folder* root = com::root();
    register_property(root ? root->locate(path) : nullptr, getter, setter, interval);
}

// An entry is erased along with its last property, so what stays in objects_ has something to
// sample. References to the entry must not be used after this call.
void ReplicationSystem::remove_properties(const com::ContextItem* item, std::uint32_t property_id)
{
    auto found = objects_.find(item);
    if (found == objects_.end())
        return;
    std::erase_if(found->second.properties, [property_id](const auto& p) { return p.property_id == property_id; });
    if (found->second.properties.empty())
        objects_.erase(found);
}

void ReplicationSystem::unregister_property(com::ContextItem* item, const std::string& getter,
                                            const std::string& setter)
{
    if (!item || !object_of(item))
        return;
    // The property goes before its record, so a record_erased call set off by erase_records finds
    // nothing more to remove.
    remove_properties(item, context_id_table()->register_name(setter));
    erase_records(*item, [&](const ContextReplicatedProperty& record) {
        return record.getter == getter && record.setter == setter;
    });
}

void ReplicationSystem::unregister_property(const std::vector<std::string>& path, const std::string& getter,
                                            const std::string& setter)
{
    com::Folder* root = com::root();
    unregister_property(root ? root->locate(path) : nullptr, getter, setter);
}

// The second way to register: a record file that appears in an item's mirror folder on the server
// is turned into a sampled property, with the getter, setter and interval it carries.
void ReplicationSystem::record_inserted(com::Folder& item_folder, ContextReplicatedProperty& record)
{
    if (driver()->role() != SocketRole::server)
        return;
    com::ContextItem* target = detail::MirrorFolder::target_of(item_folder);
    if (!target || is_registered(target, record.setter))
        return;
    add_property(*target, record.getter, record.setter, static_cast<double>(record.interval));
}

// The reverse of record_inserted: deleting the record file stops the sampling of its setter.
void ReplicationSystem::record_erased(com::Folder& item_folder, ContextReplicatedProperty& record)
{
    if (com::ContextItem* target = detail::MirrorFolder::target_of(item_folder); target && object_of(target))
        remove_properties(target, context_id_table()->register_name(record.setter));
}

void ReplicationSystem::drop_destroyed_items() { drop_orphan_records(detail::drop_destroyed(objects_)); }

// Takes an item out of replication after its pass has failed, so the same failure does not come
// back on each step.
void ReplicationSystem::drop_failed(const com::ContextItem* key)
{
    // The item has to be resolved while its entry still exists, as the check for life goes through
    // objects_. The entry is then erased before the records, so their erase callbacks meet no
    // entry.
    com::ContextItem* item = const_cast<com::ContextItem*>(detail::live_item(objects_, key));
    if (!item) {
        objects_.erase(key);
        return;
    }
    objects_.erase(key);
    erase_records(*item, [](const ContextReplicatedProperty&) { return true; });
}

// Advances the clocks of each property and gathers those to send. Entries in `updates` point into
// object.properties, so they have to be written out before that list changes.
void ReplicationSystem::collect_updates(Object& object, std::vector<Update>& updates)
{
    const double step = static_cast<double>(config()->get_update_interval());
    const double resend = config()->get_replication_full_resend_interval();
    for (auto& property : object.properties) {
        // A getter may have erased its own item.
        if (!object.item.get())
            return;
        property.since_sample += step;
        property.since_send += step;
        // The clock restarts from zero after a sample: with steps of 0.05 and an interval of 0.12,
        // sampling happens on every third step, at 0.15.
        if (property.since_sample < property.interval)
            continue;
        property.since_sample = 0.0;
        // The getter gets a new value object each time; writing into last_value would destroy what
        // the result is compared with.
        Arguments arguments{com::make_default_value(property.last_value->type())};
        detail::call_if_live(object, property.getter, arguments);
        const ValuePtr& fresh = arguments[0];
        // A getter that yields nothing, or another type than at registration, is passed over for
        // this sample; the property stays registered.
        if (!fresh || fresh->type() != property.last_value->type())
            continue;
        const bool changed = !fresh->equals(property.last_value);
        // The resend of unchanged values lets a peer that missed an update, or joined later, catch
        // up. It is tested only when a sample is due, so a long sampling interval also delays it.
        if (changed || resend <= property.since_send) {
            updates.emplace_back(&property, fresh);
            property.since_send = 0.0;
            // A deep copy, because a getter may hand out an object it goes on changing. Sharing it
            // would compare the object with itself and hide the change.
            if (changed)
                property.last_value = fresh->deep_copy();
        }
    }
}

void ReplicationSystem::start_message(double server_time)
{
    send_buffer_.clear();
    wire::Writer writer(send_buffer_);
    writer.u8(static_cast<std::uint8_t>(MessageType::replication));
    writer.f64(server_time);
    // Placeholder for the entry count, known only when the message is complete; send_message fills
    // it in.
    writer.u16(0);
}

void ReplicationSystem::send_message(std::size_t count)
{
    if (count == 0)
        return;
    // The count sits behind one byte of message type and eight bytes of time, hence offset 9.
    wire::Writer(send_buffer_).patch_u16(9, static_cast<std::uint16_t>(count));
    driver()->broadcast(send_buffer_, false, false, 0);
}

// Splits the updates into entries that each repeat the object id: with a limit of 4, ten updates
// become entries of 4, 4 and 2, and count rises by 3. On a refusal a half-written entry stays in
// the buffer, and the caller must cut it back.
Refusal ReplicationSystem::write_object(std::uint32_t object_id, const std::vector<Update>& updates, std::size_t& count)
{
    wire::Writer writer(send_buffer_);
    for (std::size_t first = 0; first < updates.size(); first += max_properties_per_object) {
        const std::size_t n = std::min(max_properties_per_object, updates.size() - first);
        writer.u32(object_id);
        writer.u8(static_cast<std::uint8_t>(n));
        for (std::size_t i = first; i < first + n; ++i) {
            writer.u32(updates[i].first->property_id);
            if (const Refusal refusal = write_value(writer, updates[i].second); refusal != Refusal::none)
                return refusal;
        }
        ++count;
    }
    return Refusal::none;
}

// Packs the objects one after another into a shared message and sends it when the next object no
// longer fits. All messages of one pass carry the same time stamp, which is 0 if there is no
// timer.
void ReplicationSystem::send_updates()
{
    drop_destroyed_items();
    // A message must fit a packet of its own, framing included.
    const std::size_t max =
        static_cast<std::size_t>(driver()->max_message_size()) - packet_header_bytes - message_length_bytes;
    osi::Timer* timer = osi::get_timer();
    const double server_time = timer ? timer->passed_seconds() : 0.0;
    start_message(server_time);
    std::size_t count = 0;
    detail::for_each_contained(
        objects_, pass_, "ReplicationSystem",
        [&](Object& object) {
            updates_.clear();
            collect_updates(object, updates_);
            if (updates_.empty())
                return;
            const std::uint32_t object_id = updates_.front().first->object_id;
            // The second attempt is for an object that did not fit behind others. With a limit of
            // 1000, a message of 900 bytes and an object of 200, the buffer is cut back to 900 and
            // sent, and the object is written again into a fresh message.
            for (int attempt = 0; attempt < 2; ++attempt) {
                const std::size_t before = send_buffer_.size();
                // Counted apart from `count`, so an attempt that is rolled back leaves the
                // message's own count right.
                std::size_t entries = 0;
                if (const Refusal refusal = write_object(object_id, updates_, entries); refusal != Refusal::none) {
                    // A text the getter made too long for the wire: the item is skipped this step.
                    send_buffer_.resize(before);
                    detail::log("An update of object {} cannot be sent: {}", object_id, refusal_text(refusal));
                    break;
                }
                if (send_buffer_.size() <= max && count + entries <= max_messages_per_packet) {
                    count += entries;
                    break;
                }
                send_buffer_.resize(before);
                // If the message held only its header, or this is already the second attempt, a
                // new message would give no more room.
                if (before > header_bytes && attempt == 0) {
                    // The message as it stands leaves; the item starts the next one.
                    send_message(count);
                    start_message(server_time);
                    count = 0;
                    continue;
                }
                // The set of ids limits this to one log line per object instead of one on every
                // step.
                if (oversize_logged_.insert(object_id).second)
                    detail::log("Object {} is never sent: its updates alone exceed {} bytes", object_id, max);
                break;
            }
        },
        [this](const com::ContextItem* key) { drop_failed(key); });
    // Sends the last, partly filled message; with no entries it does nothing.
    send_message(count);
}

// Takes values from peer 0 only and applies each one as soon as it is read. An unknown id or a
// read error drops the rest of the message, but values applied before it stay.
void ReplicationSystem::on_replication_message(int sender, wire::Reader& reader)
{
    if (sender != 0)
        return;
    const double server_time = reader.f64();
    const std::uint16_t objects = reader.u16();
    ContextIdTable* table = context_id_table();
    for (std::uint16_t o = 0; o < objects && reader.ok(); ++o) {
        const ItemPath* path = table->find_path(reader.u32());
        if (reader.error() || !path || path->empty())
            return;
        // Path and setter name are copied out of the table, since a setter run by apply_value may
        // add ids and so move what the pointers refer to.
        const ItemPath object_path = *path;
        const std::uint8_t properties = reader.u8();
        if (reader.error() || properties == 0)
            return;
        for (std::uint8_t p = 0; p < properties; ++p) {
            const std::string* name = table->find_name(reader.u32());
            if (reader.error() || !name)
                return;
            const std::string setter = *name;
            ValuePtr value = deserialize_value(reader);
            if (reader.error())
                return;
            apply_value(object_path, setter, value, server_time, sender);
        }
    }
}

// Silent for a stamp that was taken. A rebased stamp is reported as a change of clock, and any
// other verdict as a dropped value.
void ReplicationSystem::note_stamp(StampVerdict verdict, const std::vector<std::string>& path,
                                   const std::string& setter, double server_time, int sender)
{
    if (verdict == StampVerdict::taken)
        return;
    const std::string what = fmt::format("'{}' of '{}' from peer {}", setter, fmt::join(path, "/"), sender);
    if (verdict == StampVerdict::rebased)
        driver()->warn(sender, detail::Warning::new_clock,
                       fmt::format("Playback of {} follows a new clock from time {}", what, server_time));
    else
        driver()->warn(sender, detail::Warning::bad_stamp,
                       fmt::format("Dropped a value for {}: its time stamp {} is {}", what, server_time,
                                   stamp_verdict_text(verdict)));
}

// Offers a value to its possible receivers in a fixed order, and the first that claims the
// property ends the search. The permission check precedes them all, so buffered playback cannot
// get round it.
void ReplicationSystem::apply_value(const std::vector<std::string>& path, const std::string& setter,
                                    const ValuePtr& value, double server_time, int sender)
{
    com::Folder* root = com::root();
    com::ContextItem* item = root ? root->locate(path) : nullptr;
    if (!item || !value)
        return;
    if (!is_replication_allowed(item, setter)) {
        ++refused_values_;
        driver()->warn(sender, detail::Warning::refused_value,
                       fmt::format("Refused a value for '{}' of '{}' from peer {}: not allowed for replication", setter,
                                   fmt::join(path, "/"), sender));
        return;
    }
    // An item registered for prediction takes nothing from replication, which would otherwise
    // overwrite the state prediction works on.
    if (prediction_system()->is_registered(item))
        return;
    // A property known to both systems goes to interpolation, as it is asked first.
    if (InterpolationSystem* interpolation = interpolation_system(); interpolation->has_property(item, setter)) {
        note_stamp(interpolation->add_snapshot(item, setter, server_time, value), path, setter, server_time, sender);
        return;
    }
    if (DeadReckoningSystem* reckoning = dead_reckoning_system(); reckoning->has_property(item, setter)) {
        note_stamp(reckoning->receive_value(item, setter, server_time, value), path, setter, server_time, sender);
        return;
    }
    auto& functions = item->functions();
    auto found = functions.find(setter);
    if (found == functions.end() || found->second.signature.size() != 1 ||
        found->second.signature.front() != value->type() || !found->second.call)
        return;
    // Called through a copy, because the setter may destroy the item or alter its function table
    // while it runs.
    const Function called = found->second;
    Arguments arguments{value};
    called.call(arguments);
}

} // namespace net
