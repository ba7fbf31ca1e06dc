#pragma once

// 32-bit ids of item paths and of function and property names: the FNV-1a hash of the text
// (a path's names joined by "/", hashed in place), which every peer computes for itself. The
// table keeps the text behind every id this peer has met, ships the texts of its own new ids
// to the peers, and refuses two different texts of one id.
//
// Ids learned from peers are bounded both ways: a client takes id texts only from the server,
// at most server_id_entries entries and server_id_bytes bytes of text; the server takes at most
// client_id_entries entries and client_id_bytes bytes from each client connection, so that what
// one address can make it hold is one such budget per connection from it. What a connection
// taught goes when it leaves; what it was charged stays with its address for budget_window
// seconds (at most one budget's worth), and the next connection made from that address starts
// with it, so reconnecting refills nothing while the connections already there keep their own
// budgets. What is refused is logged (rate-limited) and the rest of its message dropped; on a
// server it counts as the client's fault. A learned text stays only while a peer that taught it
// is connected, unless this peer registered it too. A text learned from a peer never blocks
// this peer's own registration: its own text replaces it (with a log line). An id is queued for
// the peers the first time this peer registers it itself, also when it learned the text
// earlier.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "com/library.hpp"
#include "net/refusal.hpp"
#include "net/wire/reader.hpp"

namespace net {

using ItemPath = std::vector<std::string>;

class ContextIdTable : public com::Library {
public:
    static std::string default_name() { return "context_id_table.lib"; }
    static constexpr std::uint32_t offset_basis = 2166136261u;
    static constexpr std::uint32_t prime = 16777619u;
    static constexpr std::size_t client_id_entries = 4096;
    static constexpr std::size_t client_id_bytes = 256 * 1024;
    static constexpr std::size_t server_id_entries = 65536;
    static constexpr std::size_t server_id_bytes = 8 * 1024 * 1024;
    static constexpr double budget_window = 60.0;
    // Largest id message: it must fit a packet of its own after the packet framing.
    static constexpr std::size_t max_id_message_bytes = 524288 - 6 - 4 - 64;

    ContextIdTable();
    ~ContextIdTable() noexcept(false) override;

    static std::uint32_t path_id(std::span<const std::string> path) noexcept;
    static std::uint32_t name_id(std::string_view name) noexcept;

    // The id, now known and (the first time this peer registers it) queued. A path deeper than
    // 16 names or holding a name over 250 bytes, or a name over 250 bytes, cannot travel and
    // throws net::Error (over_limit); another own text of the same id throws net::Error
    // (collision) "[ContextIdTable] FNV-1a-32 hash collision" and the first text stays.
    std::uint32_t register_path(const ItemPath& path);
    std::uint32_t register_name(std::string_view name);

    const ItemPath* find_path(std::uint32_t id) const;
    const std::string* find_name(std::uint32_t id) const;
    bool has_pending_ids() const noexcept { return !pending_paths_.empty() || !pending_names_.empty(); }
    bool is_new_path_id(std::uint32_t id) const { return new_path_ids_.contains(id); }
    bool is_new_name_id(std::uint32_t id) const { return new_name_ids_.contains(id); }
    static int channel() noexcept { return 1; }

    // Sends the pending paths, then the pending names, to every connected peer; true when a
    // message was queued.
    bool broadcast_new_ids();
    // The server's greeting of a new client: the pending ids, then the whole tables (the ids
    // this peer registered and those it accepted from connected clients).
    void send_tables(int client);
    void clear_new_ids();

    // Handlers of the id messages (the reader is past the tag). Entries read whole before an
    // error are kept; nothing is made from the zeros of a failed read. A sender past its budget
    // gets over_budget and the rest of its message is not read; the driver drops and logs it.
    Refusal on_path_ids_message(int sender, wire::Reader& reader);
    Refusal on_name_ids_message(int sender, wire::Reader& reader);

    // Id messages of one tag, split so that each stays under max_id_message_bytes and 65535
    // entries.
    static std::vector<std::vector<std::uint8_t>> write_path_ids(std::uint8_t tag, const std::vector<ItemPath>& paths);
    static std::vector<std::vector<std::uint8_t>> write_name_ids(std::uint8_t tag,
                                                                 const std::vector<std::string>& names);

    // A peer left: what only it taught goes.
    void forget_peer(int peer);
    // The session ended: every learned text, budget and pending id goes; own texts stay.
    void forget_peers();

    std::size_t path_count() const noexcept { return paths_.size(); }
    // Connections charged for ids, and identities whose leavers' charge is still carried.
    std::size_t charged_connections() const noexcept { return connections_.size(); }
    std::size_t carried_identities() const noexcept { return carried_.size(); }
    std::size_t name_count() const noexcept { return names_.size(); }

    com::ContextItem* clone() override { return nullptr; }

private:
    struct Charge {
        std::size_t entries = 0;
        std::size_t bytes = 0;
    };
    // A connection's charge under its identity (its address, or its id when the transport has
    // none), against the limits of the role it was first charged in.
    struct Connection {
        std::string identity;
        bool addressed = false;
        Charge charge;
        Charge limit;
    };
    // What connections of one identity held when they left, taken over by the next one made.
    struct Carried {
        Charge charge;
        // Round time of the last leave; the charge lapses budget_window later.
        double left_at = 0.0;
        // The highest peer id among the leavers.
        int last_leaver = -1;
    };
    // The ids a peer taught, and the peers that taught each learned id.
    struct Learned {
        std::unordered_map<std::uint32_t, std::vector<int>> teachers;
        std::unordered_map<int, std::vector<std::uint32_t>> taught;
    };
    // Whether the sender may add one more text of `bytes` bytes (and charges it).
    bool charge(int sender, std::size_t bytes);
    Connection& connection_of(int sender);
    // Carried charges past their window go.
    void drop_lapsed(double now);
    bool accepts_ids_from(int sender) const;
    // Records that `sender` taught `id`.
    void note_teacher(Learned& learned, std::uint32_t id, int sender);
    static bool taught_by(const Learned& learned, std::uint32_t id, int sender);
    template <typename Map, typename Own>
    void forget_taught(Learned& learned, Map& texts, const Own& own, int peer);
    // One id message of paths or of names: what is read whole is learned and charged to the
    // sender; over_budget ends it.
    template <typename Text>
    Refusal learn_ids(int sender, wire::Reader& reader, std::unordered_map<std::uint32_t, Text>& texts,
                      const std::unordered_set<std::uint32_t>& own, Learned& learned);

    std::unordered_map<std::uint32_t, ItemPath> paths_;
    std::vector<ItemPath> pending_paths_;
    std::unordered_map<std::uint32_t, std::string> names_;
    std::vector<std::string> pending_names_;
    std::unordered_set<std::uint32_t> new_path_ids_;
    std::unordered_set<std::uint32_t> new_name_ids_;
    // Ids this peer registered itself (and so has queued once); the others were learned.
    std::unordered_set<std::uint32_t> own_path_ids_;
    std::unordered_set<std::uint32_t> own_name_ids_;
    Learned learned_paths_;
    Learned learned_names_;
    // The peers charged for ids, while connected.
    std::unordered_map<int, Connection> connections_;
    // By identity: what its connections that left lately were charged.
    std::unordered_map<std::string, Carried> carried_;
};

} // namespace net
