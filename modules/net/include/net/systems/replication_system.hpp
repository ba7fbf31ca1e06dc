#pragma once

// Server-side replication of item properties to every client. A property is a getter the
// server samples and a setter the clients call. Each server step samples the properties that
// are due and broadcasts those that changed, or that were not sent for a full resend interval,
// unreliable, in messages of whole objects:
//
//   u8 tag 2 | f64 server time | u16 object count (patched in place, bytes 9-10) |
//   objects: u32 object id, u8 property count, then per property u32 id + value
//
// A client applies a value only to a setter that local code allowed for replication on that
// item (`allow_replicated`, a list of its own beside the remote-call one; nothing by default);
// a refused value is dropped with a rate-limited line naming the peer, the path and the name.
// An allowed value goes to prediction (dropped), interpolation or dead reckoning when one of
// them owns the property, else to the setter. A value whose time stamp playback refuses (or
// that moves playback to a new server clock) is reported with a rate-limited line.
// Registrations are mirrored in "replicated".
//
// Registrations follow their item: one that was destroyed is dropped (with its record) at the
// next step; one whose getter throws goes at once with a log line. More than 255 updates of
// one item travel as several object entries, more than 65535 objects start a new message, and
// an item too large for any message is logged once.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "com/file.hpp"
#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "com/reflection/function.hpp"
#include "net/detail/allow_list.hpp"
#include "net/interpolation/stamp_window.hpp"
#include "net/refusal.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/systems/mirror_system.hpp"
#include "net/wire/reader.hpp"

namespace net {

struct ContextReplicatedProperty : com::File {
    ContextReplicatedProperty(std::string getter, std::string setter, float interval);
    ContextReplicatedProperty(std::string name, std::string getter, std::string setter, float interval);
    ~ContextReplicatedProperty() noexcept(false) override;
    com::ContextItem* clone() override { return nullptr; }

    std::string getter;
    std::string setter;
    float interval;
};

struct ReplicatedProperty {
    std::uint32_t object_id = 0;
    std::uint32_t property_id = 0;
    com::Reflection::ValuePtr last_value;
    com::Reflection::Function getter;
    double interval = 0.0;
    double since_sample = 0.0;
    double since_send = 0.0;
};

class ReplicationSystem : public detail::MirrorSystem<com::Library, ContextReplicatedProperty> {
public:
    static std::string default_name() { return "replication_system.lib"; }
    static constexpr std::size_t header_bytes = 11;
    static constexpr std::size_t max_properties_per_object = 255;

    ReplicationSystem();
    ~ReplicationSystem() noexcept(false) override;

    void register_functions() override;

    // Server only; silently nothing when the item lacks the functions, is registered already,
    // its getter's type has no wire form, or its property file cannot be placed.
    void register_property(com::ContextItem* item, const std::string& getter, const std::string& setter,
                           double interval);
    void register_property(const std::vector<std::string>& path, const std::string& getter, const std::string& setter,
                           double interval);
    void unregister_property(com::ContextItem* item, const std::string& getter, const std::string& setter);
    void unregister_property(const std::vector<std::string>& path, const std::string& getter,
                             const std::string& setter);
    bool is_registered(com::ContextItem* item, const std::string& setter);

    void send_updates();
    void on_replication_message(int sender, wire::Reader& reader);
    void apply_value(const std::vector<std::string>& path, const std::string& setter,
                     const com::Reflection::ValuePtr& value, double server_time, int sender = 0);

    // The client's allow-list of replicated setters. Allowing a function of this system fails
    // an assumption check.
    void allow_replicated(com::ContextItem* item, const std::string& setter);
    void disallow_replicated(com::ContextItem* item, const std::string& setter);
    bool is_replication_allowed(const com::ContextItem* item, const std::string& setter) const;
    std::uint64_t refused_values() const noexcept { return refused_values_; }

    std::size_t registered_items() const noexcept { return objects_.size(); }
    com::Folder* replicated_folder() const { return mirror_.folder(); }

    com::ContextItem* clone() override { return nullptr; }

private:
    struct Object {
        com::ItemRef item;
        std::vector<ReplicatedProperty> properties;
    };
    using Update = std::pair<const ReplicatedProperty*, com::Reflection::ValuePtr>;

    // Registers without touching the tree; false when the item does not fit.
    bool add_property(com::ContextItem& item, const std::string& getter, const std::string& setter, double interval);
    void remove_properties(const com::ContextItem* item, std::uint32_t property_id);
    Object* object_of(const com::ContextItem* item);
    void drop_destroyed_items();
    // The item whose getter threw goes with all its properties and records.
    void drop_failed(const com::ContextItem* key);
    void collect_updates(Object& object, std::vector<Update>& updates);
    // Writes one item's updates as object entries of at most 255 properties each (adding them
    // to `count`), or returns why one of its values cannot travel (what it wrote must then go).
    Refusal write_object(std::uint32_t object_id, const std::vector<Update>& updates, std::size_t& count);
    void start_message(double server_time);
    void send_message(std::size_t count);
    // The line for a stamp that playback did not simply take.
    void note_stamp(StampVerdict verdict, const std::vector<std::string>& path, const std::string& setter,
                    double server_time, int sender);

    void record_inserted(com::Folder& item_folder, ContextReplicatedProperty& record) override;
    void record_erased(com::Folder& item_folder, ContextReplicatedProperty& record) override;
    void forget_registrations() override { objects_.clear(); }

    std::unordered_map<const com::ContextItem*, Object> objects_;
    std::vector<std::uint8_t> send_buffer_;
    std::vector<Update> updates_;
    std::vector<const com::ContextItem*> pass_;
    std::unordered_set<std::uint32_t> oversize_logged_;
    detail::AllowList allowed_;
    std::uint64_t refused_values_ = 0;
};

} // namespace net
