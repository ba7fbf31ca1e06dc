/*
 * Turns item paths and names into 32-bit FNV-1a ids and shares the texts behind them with peers.
 * Registering a text makes its id this peer's own and queues it; broadcast_new_ids sends the queue
 * once, and send_tables gives one client the whole vouched table. Incoming id messages run through
 * learn_ids, which charges each newly taught entry to its sender's budget and notes who taught it.
 * When a peer leaves, forget_peer drops the texts that only it vouched for and keeps its spent
 * budget for a return from the same address. Own texts outlive all peers.
 */
#include "net/context_id_table.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "net/detail/log.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/message_type.hpp"
#include "net/wire/writer.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace net {

namespace {

// A queued text is broadcast once, so a lost message would leave its receivers with an id they
// cannot resolve.
constexpr bool ids_reliable = true;
constexpr bool ids_ordered = true;

// Takes the running hash, so a text can be fed in pieces. The cast matters where char is signed:
// byte 0xE9 would otherwise be sign-extended and flip the upper 24 bits too, giving peers
// different ids for one text.
std::uint32_t hash_bytes(std::uint32_t hash, std::string_view bytes) noexcept
{
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= ContextIdTable::prime;
    }
    return hash;
}

// Must agree with the writer's compact size, since split cuts messages by it: 127 takes one byte,
// 128 two, 16384 four.
std::size_t compact_bytes(std::size_t size) noexcept { return size < 0x80 ? 1 : size < 0x4000 ? 2 : 4; }

std::size_t text_bytes(const std::string& text) noexcept { return compact_bytes(text.size()) + text.size(); }

std::size_t path_bytes(const ItemPath& path) noexcept
{
    std::size_t bytes = compact_bytes(path.size());
    for (const auto& name : path)
        bytes += text_bytes(name);
    return bytes;
}

// The budget's measure, not the wire size: each name costs its length plus one, so {"a", "bc"}
// costs 2 + 3 = 5 and an empty name still costs 1.
std::size_t path_text_bytes(const ItemPath& path) noexcept
{
    std::size_t bytes = 0;
    for (const auto& name : path)
        bytes += name.size() + 1;
    return bytes;
}

// The id, the charged size, and the reading of one entry of an id message, by its kind.
std::uint32_t id_of(const ItemPath& path) noexcept { return ContextIdTable::path_id(path); }
// These overloads let learn_ids serve paths and names with one body; the entry's type picks the
// right one.
std::uint32_t id_of(const std::string& name) noexcept { return ContextIdTable::name_id(name); }
std::size_t charged_bytes(const ItemPath& path) noexcept { return path_text_bytes(path); }
std::size_t charged_bytes(const std::string& name) noexcept { return name.size() + 1; }
void read_entry(wire::Reader& reader, ItemPath& path) { path = reader.path(); }
void read_entry(wire::Reader& reader, std::string& name) { name = reader.text(); }

// While there is no timer the time reads 0, so ages computed from it do not grow.
double seconds_now()
{
    osi::Timer* timer = osi::get_timer();
    return timer ? timer->passed_seconds() : 0.0;
}

// Raised only when both texts are this peer's own; a text learned from a peer gives way instead.
[[noreturn]] void collision() { throw Error(Refusal::collision, "[ContextIdTable] FNV-1a-32 hash collision"); }

// Entries of one tag, cut into messages under the byte limit and the u16 count.
template <typename Entry, typename Size, typename Write>
std::vector<std::vector<std::uint8_t>> split(std::uint8_t tag, const std::vector<Entry>& entries, Size size_of,
                                             Write write)
{
    // One tag byte and the u16 count, which therefore sits at offset 1.
    constexpr std::size_t header = 3;
    std::vector<std::vector<std::uint8_t>> messages;
    std::uint16_t count = 0;
    for (const Entry& entry : entries) {
        const std::size_t bytes = size_of(entry);
        // The current size already includes the header. An entry is not cut: one that does not fit
        // beside the others starts the next message.
        if (messages.empty() || count == max_messages_per_packet ||
            messages.back().size() + bytes > ContextIdTable::max_id_message_bytes) {
            // The count must be patched before the next message is added, while back() still means
            // the finished one.
            if (!messages.empty())
                wire::Writer(messages.back()).patch_u16(1, count);
            messages.emplace_back();
            // Only a guess of 32 bytes per entry to save reallocations; the vector still grows
            // when entries are longer.
            messages.back().reserve(
                std::min<std::size_t>(header + 32 * entries.size(), ContextIdTable::max_id_message_bytes));
            wire::Writer writer(messages.back());
            writer.u8(tag);
            writer.u16(0);
            count = 0;
        }
        wire::Writer writer(messages.back());
        write(writer, entry);
        ++count;
    }
    // The loop closes a message only when it opens another, so the last one gets its count here.
    // No entries give no messages.
    if (!messages.empty())
        wire::Writer(messages.back()).patch_u16(1, count);
    return messages;
}

} // namespace

ContextIdTable::ContextIdTable() : com::Library(default_name()) {}

ContextIdTable::~ContextIdTable() noexcept(false) = default;

// Hashes the names as if joined by "/", without building the text: {"a", "b"} gets the id name_id
// gives "a/b". An empty path yields the offset basis.
std::uint32_t ContextIdTable::path_id(std::span<const std::string> path) noexcept
{
    std::uint32_t hash = offset_basis;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0)
            hash = hash_bytes(hash, "/");
        hash = hash_bytes(hash, path[i]);
    }
    return hash;
}

std::uint32_t ContextIdTable::name_id(std::string_view name) noexcept { return hash_bytes(offset_basis, name); }

// Refuses a path the wire form cannot carry before storing it, as it would otherwise throw later,
// when the queue is written.
std::uint32_t ContextIdTable::register_path(const ItemPath& path)
{
    if (!wire::path_fits(path))
        throw Error(Refusal::over_limit,
                    fmt::format("[ContextIdTable] Path '{}' cannot travel: at most {} names of at most {} bytes",
                                fmt::join(path, "/"), wire::max_path_names, wire::max_text_bytes));
    const std::uint32_t id = path_id(path);
    // An existing entry is left as it is, so the comparison below sees the old text.
    auto [entry, inserted] = paths_.try_emplace(id, path);
    if (!inserted && entry->second != path) {
        if (own_path_ids_.contains(id))
            collision();
        detail::log("Path '{}' replaces the text '{}' a peer sent for id {}", fmt::join(path, "/"),
                    fmt::join(entry->second, "/"), id);
        // Teachers of the old text may stay listed under this id; the id becomes own just below,
        // which keeps forget_taught from erasing the new text.
        entry->second = path;
    }
    // True only on the first registration, even if a peer had taught the text before, so an own id
    // is queued once.
    if (own_path_ids_.insert(id).second) {
        pending_paths_.push_back(path);
        new_path_ids_.insert(id);
    }
    return id;
}

// Follows the steps of register_path on separate maps and sets, so a name and a path with the same
// hash do not clash.
std::uint32_t ContextIdTable::register_name(std::string_view name)
{
    if (name.size() > wire::max_text_bytes)
        throw Error(Refusal::over_limit,
                    fmt::format("[ContextIdTable] Name of {} bytes cannot travel: at most {} bytes", name.size(),
                                wire::max_text_bytes));
    const std::uint32_t id = name_id(name);
    auto [entry, inserted] = names_.try_emplace(id, name);
    if (!inserted && entry->second != name) {
        if (own_name_ids_.contains(id))
            collision();
        detail::log("Name '{}' replaces the text '{}' a peer sent for id {}", name, entry->second, id);
        entry->second = std::string(name);
    }
    if (own_name_ids_.insert(id).second) {
        pending_names_.emplace_back(name);
        new_name_ids_.insert(id);
    }
    return id;
}

// The pointer stays good while other entries come and go, but dies with its own entry, which
// forget_peer can erase.
const ItemPath* ContextIdTable::find_path(std::uint32_t id) const
{
    auto found = paths_.find(id);
    return found == paths_.end() ? nullptr : &found->second;
}

const std::string* ContextIdTable::find_name(std::uint32_t id) const
{
    auto found = names_.find(id);
    return found == names_.end() ? nullptr : &found->second;
}

// The tag alone tells new ids from a full table; the layout is the same.
std::vector<std::vector<std::uint8_t>> ContextIdTable::write_path_ids(std::uint8_t tag,
                                                                      const std::vector<ItemPath>& paths)
{
    return split(tag, paths, path_bytes, [](wire::Writer& writer, const ItemPath& path) { writer.path(path); });
}

std::vector<std::vector<std::uint8_t>> ContextIdTable::write_name_ids(std::uint8_t tag,
                                                                      const std::vector<std::string>& names)
{
    return split(tag, names, text_bytes, [](wire::Writer& writer, const std::string& name) { writer.text(name); });
}

// Returns whether anything was queued, not whether a peer received it. The driver is used only
// when something is pending.
bool ContextIdTable::broadcast_new_ids()
{
    bool sent = false;
    Driver* net_driver = driver();
    if (!pending_paths_.empty()) {
        // A moved-from vector has no promised content, so the clear is what makes the queue surely
        // empty.
        const std::vector<ItemPath> paths = std::move(pending_paths_);
        pending_paths_.clear();
        for (const auto& message : write_path_ids(static_cast<std::uint8_t>(MessageType::path_ids), paths))
            net_driver->broadcast(message, ids_reliable, ids_ordered, channel());
        sent = true;
    }
    if (!pending_names_.empty()) {
        const std::vector<std::string> names = std::move(pending_names_);
        pending_names_.clear();
        for (const auto& message : write_name_ids(static_cast<std::uint8_t>(MessageType::name_ids), names))
            net_driver->broadcast(message, ids_reliable, ids_ordered, channel());
        sent = true;
    }
    return sent;
}

void ContextIdTable::send_tables(int client)
{
    // Flushing first means the table repeats ids the client may just have got. That costs it
    // nothing: learn_ids skips a text the same sender already taught.
    broadcast_new_ids();
    Driver* net_driver = driver();
    // Only what this peer stands behind: its own ids and those connected clients taught it.
    const auto vouched = [](const auto& own, const Learned& learned, std::uint32_t id) {
        return own.contains(id) || learned.teachers.contains(id);
    };
    std::vector<ItemPath> paths;
    paths.reserve(paths_.size());
    for (const auto& [id, path] : paths_)
        if (vouched(own_path_ids_, learned_paths_, id))
            paths.push_back(path);
    for (const auto& message : write_path_ids(static_cast<std::uint8_t>(MessageType::path_id_table), paths))
        net_driver->send(client, message, ids_reliable, ids_ordered, channel());
    std::vector<std::string> names;
    names.reserve(names_.size());
    for (const auto& [id, name] : names_)
        if (vouched(own_name_ids_, learned_names_, id))
            names.push_back(name);
    for (const auto& message : write_name_ids(static_cast<std::uint8_t>(MessageType::name_id_table), names))
        net_driver->send(client, message, ids_reliable, ids_ordered, channel());
}

// Empties only the marks of newly registered ids; the pending queues are separate and still wait
// for their broadcast.
void ContextIdTable::clear_new_ids()
{
    if (!new_path_ids_.empty())
        new_path_ids_.clear();
    if (!new_name_ids_.empty())
        new_name_ids_.clear();
}

// A client listens to its server, peer 0, and a server to everyone but 0. Without a role any
// sender is accepted.
bool ContextIdTable::accepts_ids_from(int sender) const
{
    switch (driver()->role()) {
    case SocketRole::client:
        return sender == 0;
    case SocketRole::server:
        return sender != 0;
    case SocketRole::none:
        return true;
    }
    return false;
}

// Makes the record at the first charge. The returned reference survives later insertions, but not
// the erasing of this connection.
ContextIdTable::Connection& ContextIdTable::connection_of(int sender)
{
    if (auto known = connections_.find(sender); known != connections_.end())
        return known->second;
    const bool server = driver()->role() == SocketRole::server;
    Connection connection;
    connection.identity = driver()->socket().peer_address(sender);
    connection.addressed = !connection.identity.empty();
    if (!connection.addressed)
        connection.identity = fmt::format("#{}", sender);
    connection.limit = server ? Charge{client_id_entries, client_id_bytes} : Charge{server_id_entries, server_id_bytes};
    // Must come before the lookup, or a charge older than the window would still be inherited.
    drop_lapsed(seconds_now());
    // A connection made after the leave (ids grow with each connection; a client's server is
    // always 0) takes over what the leavers held: a client that comes back has only what it had
    // left, and the connections that were there already keep their own.
    if (auto carried = carried_.find(connection.identity);
        carried != carried_.end() && (sender == 0 || sender > carried->second.last_leaver)) {
        // If 5 and 7 share an address and 7 leaves, 5 does not inherit (5 is not above 7), but 8
        // does. Erasing the entry lets just one newcomer take it over.
        connection.charge = carried->second.charge;
        carried_.erase(carried);
    }
    return connections_.emplace(sender, std::move(connection)).first->second;
}

void ContextIdTable::drop_lapsed(double now)
{
    std::erase_if(carried_, [now](const auto& entry) { return now - entry.second.left_at >= budget_window; });
}

// Both limits are tested before either count moves, so a refused entry costs nothing. Reaching a
// limit exactly is allowed: with 3 entries the third passes and the fourth is refused. Without a
// role nothing is counted and no connection is made.
bool ContextIdTable::charge(int sender, std::size_t bytes)
{
    if (driver()->role() == SocketRole::none)
        return true;
    Connection& connection = connection_of(sender);
    Charge& charge = connection.charge;
    if (charge.entries + 1 > connection.limit.entries || charge.bytes + bytes > connection.limit.bytes)
        return false;
    ++charge.entries;
    charge.bytes += bytes;
    return true;
}

bool ContextIdTable::taught_by(const Learned& learned, std::uint32_t id, int sender)
{
    auto teachers = learned.teachers.find(id);
    return teachers != learned.teachers.end() &&
        std::find(teachers->second.begin(), teachers->second.end(), sender) != teachers->second.end();
}

// Keeps the two directions in step: teachers maps an id to its peers, taught a peer to its ids.
// The early return keeps both lists free of duplicates, so a departing peer is removed in one go.
void ContextIdTable::note_teacher(Learned& learned, std::uint32_t id, int sender)
{
    std::vector<int>& teachers = learned.teachers[id];
    if (std::find(teachers.begin(), teachers.end(), sender) != teachers.end())
        return;
    teachers.push_back(sender);
    learned.taught[sender].push_back(id);
}

// A text goes with its last teacher unless it is own. If 2 and 3 both taught an id, it survives
// the leaving of 2 and is erased with 3.
template <typename Map, typename Own>
void ContextIdTable::forget_taught(Learned& learned, Map& texts, const Own& own, int peer)
{
    auto taught = learned.taught.find(peer);
    if (taught == learned.taught.end())
        return;
    for (const std::uint32_t id : taught->second) {
        auto teachers = learned.teachers.find(id);
        if (teachers == learned.teachers.end())
            continue;
        std::erase(teachers->second, peer);
        if (!teachers->second.empty())
            continue;
        // The empty list has to go too, because send_tables takes the mere presence of the id as a
        // voucher.
        learned.teachers.erase(teachers);
        if (!own.contains(id))
            texts.erase(id);
    }
    learned.taught.erase(taught);
}

void ContextIdTable::forget_peer(int peer)
{
    // Texts are dropped before the connection is looked up, since a peer that taught while there
    // was no role has texts but no connection.
    forget_taught(learned_paths_, paths_, own_path_ids_, peer);
    forget_taught(learned_names_, names_, own_name_ids_, peer);
    auto found = connections_.find(peer);
    if (found == connections_.end())
        return;
    const double now = seconds_now();
    drop_lapsed(now);
    // Without an address nobody can come back as this peer: there is nothing to carry.
    if (!found->second.addressed) {
        connections_.erase(found);
        return;
    }
    // Several leavers of one identity carry at most one budget: no connection can start with more.
    const Connection& connection = found->second;
    // Creates a zero charge for the first leaver of this identity.
    Carried& carried = carried_[connection.identity];
    // With a limit of 100 entries, leavers that used 70 and 50 carry min(120, 100) = 100.
    carried.charge.entries = std::min(carried.charge.entries + connection.charge.entries, connection.limit.entries);
    carried.charge.bytes = std::min(carried.charge.bytes + connection.charge.bytes, connection.limit.bytes);
    // Each leaver restarts the window for the whole carried charge.
    carried.left_at = now;
    carried.last_leaver = std::max(carried.last_leaver, peer);
    connections_.erase(found);
}

void ContextIdTable::forget_peers()
{
    // Walks a copy, because forget_peer erases from the very map being listed.
    for (auto* learned : {&learned_paths_, &learned_names_})
        for (const auto& [peer, ids] : std::unordered_map<int, std::vector<std::uint32_t>>(learned->taught))
            forget_peer(peer);
    // Whatever is not own goes, teacher or not.
    std::erase_if(paths_, [this](const auto& entry) { return !own_path_ids_.contains(entry.first); });
    std::erase_if(names_, [this](const auto& entry) { return !own_name_ids_.contains(entry.first); });
    learned_paths_ = {};
    learned_names_ = {};
    connections_.clear();
    // Must follow the loop above, whose forget_peer calls fill this map; budgets then start
    // afresh.
    carried_.clear();
    // Own ids stay registered, so registering them again does not queue them; send_tables still
    // includes them.
    pending_paths_.clear();
    pending_names_.clear();
    clear_new_ids();
}

template <typename Text>
Refusal ContextIdTable::learn_ids(int sender, wire::Reader& reader, std::unordered_map<std::uint32_t, Text>& texts,
                                  const std::unordered_set<std::uint32_t>& own, Learned& learned)
{
    // A message from the wrong side is ignored unread and not reported as a refusal.
    if (!accepts_ids_from(sender))
        return Refusal::none;
    const std::uint16_t count = reader.u16();
    for (std::uint16_t i = 0; i < count; ++i) {
        Text text;
        read_entry(reader, text);
        // A count above the entries present ends here, at the first read past the end. Entries
        // learned before the fault stay.
        if (reader.error())
            return reader.refusal();
        // The id is computed from the text and not read from the message, so a peer cannot attach
        // a text to an id of its choice.
        const std::uint32_t id = id_of(text);
        auto known = texts.find(id);
        if (known != texts.end()) {
            // Another teacher of a learned text keeps it while it stays (and pays for it, so that
            // teaching what is known is no free way to grow the lists); an own text needs none.
            if (!own.contains(id) && known->second == text && !taught_by(learned, id, sender)) {
                if (!charge(sender, charged_bytes(text)))
                    return Refusal::over_budget;
                note_teacher(learned, id, sender);
            }
            // A different text under a known id is dropped without a charge: the first one stays.
            continue;
        }
        // Paid before storing, so a sender over budget adds nothing more, though its earlier
        // entries remain.
        if (!charge(sender, charged_bytes(text)))
            return Refusal::over_budget;
        texts.emplace(id, std::move(text));
        note_teacher(learned, id, sender);
    }
    return Refusal::none;
}

// A result of none also covers an ignored sender, so it does not prove that anything was learned.
Refusal ContextIdTable::on_path_ids_message(int sender, wire::Reader& reader)
{
    return learn_ids(sender, reader, paths_, own_path_ids_, learned_paths_);
}

Refusal ContextIdTable::on_name_ids_message(int sender, wire::Reader& reader)
{
    return learn_ids(sender, reader, names_, own_name_ids_, learned_names_);
}

} // namespace net
