#include "net/context_id_table.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/message_type.hpp"
#include "net/wire/writer.hpp"

namespace net {

namespace {

constexpr bool ids_reliable = true;
constexpr bool ids_ordered = true;

std::uint32_t hash_bytes(std::uint32_t hash, std::string_view bytes) noexcept
{
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= ContextIdTable::prime;
    }
    return hash;
}

std::size_t compact_bytes(std::size_t size) noexcept { return size < 0x80 ? 1 : size < 0x4000 ? 2 : 4; }

std::size_t text_bytes(const std::string& text) noexcept { return compact_bytes(text.size()) + text.size(); }

std::size_t path_bytes(const ItemPath& path) noexcept
{
    std::size_t bytes = compact_bytes(path.size());
    for (const auto& name : path)
        bytes += text_bytes(name);
    return bytes;
}

std::size_t path_text_bytes(const ItemPath& path) noexcept
{
    std::size_t bytes = 0;
    for (const auto& name : path)
        bytes += name.size() + 1;
    return bytes;
}

[[noreturn]] void collision() { throw std::runtime_error("[ContextIdTable] FNV-1a-32 hash collision"); }

// Entries of one tag, cut into messages under the byte limit and the u16 count.
template <typename Entry, typename Size, typename Write>
std::vector<std::vector<std::uint8_t>> split(std::uint8_t tag, const std::vector<Entry>& entries, Size size_of, Write write)
{
    constexpr std::size_t header = 3;
    std::vector<std::vector<std::uint8_t>> messages;
    std::uint16_t count = 0;
    for (const Entry& entry : entries) {
        const std::size_t bytes = size_of(entry);
        if (messages.empty() || count == max_messages_per_packet ||
            messages.back().size() + bytes > ContextIdTable::max_id_message_bytes) {
            if (!messages.empty())
                wire::Writer(messages.back()).patch_u16(1, count);
            messages.emplace_back();
            messages.back().reserve(std::min<std::size_t>(header + 32 * entries.size(), ContextIdTable::max_id_message_bytes));
            wire::Writer writer(messages.back());
            writer.u8(tag);
            writer.u16(0);
            count = 0;
        }
        wire::Writer writer(messages.back());
        write(writer, entry);
        ++count;
    }
    if (!messages.empty())
        wire::Writer(messages.back()).patch_u16(1, count);
    return messages;
}

} // namespace

ContextIdTable::ContextIdTable() : com::Library(default_name()) {}

ContextIdTable::~ContextIdTable() noexcept(false) = default;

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

std::uint32_t ContextIdTable::register_path(const ItemPath& path)
{
    if (!wire::path_fits(path))
        throw std::runtime_error(fmt::format("[ContextIdTable] Path '{}' cannot travel: at most {} names of at most {} bytes",
                                             fmt::join(path, "/"), wire::max_path_names, wire::max_text_bytes));
    const std::uint32_t id = path_id(path);
    auto [entry, inserted] = paths_.try_emplace(id, path);
    if (!inserted && entry->second != path) {
        if (own_path_ids_.contains(id))
            collision();
        fmt::print(stderr, "[ContextIdTable] Path '{}' replaces the text '{}' a peer sent for id {}\n", fmt::join(path, "/"),
                   fmt::join(entry->second, "/"), id);
        entry->second = path;
    }
    if (own_path_ids_.insert(id).second) {
        pending_paths_.push_back(path);
        new_path_ids_.insert(id);
    }
    return id;
}

std::uint32_t ContextIdTable::register_name(std::string_view name)
{
    if (name.size() > wire::max_text_bytes)
        throw std::runtime_error(fmt::format("[ContextIdTable] Name of {} bytes cannot travel: at most {} bytes", name.size(),
                                             wire::max_text_bytes));
    const std::uint32_t id = name_id(name);
    auto [entry, inserted] = names_.try_emplace(id, name);
    if (!inserted && entry->second != name) {
        if (own_name_ids_.contains(id))
            collision();
        fmt::print(stderr, "[ContextIdTable] Name '{}' replaces the text '{}' a peer sent for id {}\n", name, entry->second, id);
        entry->second = std::string(name);
    }
    if (own_name_ids_.insert(id).second) {
        pending_names_.emplace_back(name);
        new_name_ids_.insert(id);
    }
    return id;
}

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

std::vector<std::vector<std::uint8_t>> ContextIdTable::write_path_ids(std::uint8_t tag, const std::vector<ItemPath>& paths)
{
    return split(tag, paths, path_bytes, [](wire::Writer& writer, const ItemPath& path) { writer.path(path); });
}

std::vector<std::vector<std::uint8_t>> ContextIdTable::write_name_ids(std::uint8_t tag, const std::vector<std::string>& names)
{
    return split(tag, names, text_bytes, [](wire::Writer& writer, const std::string& name) { writer.text(name); });
}

bool ContextIdTable::broadcast_new_ids()
{
    bool sent = false;
    Driver* net_driver = driver();
    if (!pending_paths_.empty()) {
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
    broadcast_new_ids();
    Driver* net_driver = driver();
    if (!paths_.empty()) {
        std::vector<ItemPath> paths;
        paths.reserve(paths_.size());
        for (const auto& entry : paths_)
            paths.push_back(entry.second);
        for (const auto& message : write_path_ids(static_cast<std::uint8_t>(MessageType::path_id_table), paths))
            net_driver->send(client, message, ids_reliable, ids_ordered, channel());
    }
    if (!names_.empty()) {
        std::vector<std::string> names;
        names.reserve(names_.size());
        for (const auto& entry : names_)
            names.push_back(entry.second);
        for (const auto& message : write_name_ids(static_cast<std::uint8_t>(MessageType::name_id_table), names))
            net_driver->send(client, message, ids_reliable, ids_ordered, channel());
    }
}

void ContextIdTable::clear_new_ids()
{
    if (!new_path_ids_.empty())
        new_path_ids_.clear();
    if (!new_name_ids_.empty())
        new_name_ids_.clear();
}

bool ContextIdTable::accepts_ids_from(int sender) const
{
    switch (driver()->role()) {
    case SocketRole::client: return sender == 0;
    case SocketRole::server: return sender != 0;
    case SocketRole::none: return true;
    }
    return false;
}

bool ContextIdTable::charge(int sender, std::size_t bytes)
{
    if (driver()->role() != SocketRole::server)
        return true;
    Budget& budget = budgets_[sender];
    if (budget.entries + 1 > client_id_entries || budget.bytes + bytes > client_id_bytes)
        return false;
    ++budget.entries;
    budget.bytes += bytes;
    return true;
}

void ContextIdTable::on_path_ids_message(int sender, wire::Reader& reader)
{
    if (!accepts_ids_from(sender))
        return;
    const std::uint16_t count = reader.u16();
    for (std::uint16_t i = 0; i < count; ++i) {
        ItemPath path = reader.path();
        if (reader.error())
            return;
        const std::uint32_t id = path_id(path);
        if (paths_.contains(id))
            continue;
        if (!charge(sender, path_text_bytes(path)))
            throw std::runtime_error(fmt::format("[ContextIdTable] Peer {} sent more path ids than it may", sender));
        paths_.emplace(id, std::move(path));
    }
}

void ContextIdTable::on_name_ids_message(int sender, wire::Reader& reader)
{
    if (!accepts_ids_from(sender))
        return;
    const std::uint16_t count = reader.u16();
    for (std::uint16_t i = 0; i < count; ++i) {
        std::string name = reader.text();
        if (reader.error())
            return;
        const std::uint32_t id = name_id(name);
        if (names_.contains(id))
            continue;
        if (!charge(sender, name.size() + 1))
            throw std::runtime_error(fmt::format("[ContextIdTable] Peer {} sent more name ids than it may", sender));
        names_.emplace(id, std::move(name));
    }
}

} // namespace net
