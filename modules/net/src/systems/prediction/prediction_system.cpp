// Registration, the "predicted" links, message dispatch and the step and round entry points.

#include "net/systems/prediction_system.hpp"

#include <cstdint>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "net/context_id_table.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"

namespace net {

using namespace com::Reflection;

namespace {

// A function that is listed but has no call behind it counts as missing, since registration stores
// these functions to invoke them later.
bool offers(com::ContextItem& item, std::initializer_list<const char*> names)
{
    auto& functions = item.functions();
    for (const char* name : names) {
        auto found = functions.find(std::string_view(name));
        if (found == functions.end() || !found->second.call)
            return false;
    }
    return true;
}

bool offers_owner(com::ContextItem& item)
{
    auto& functions = item.functions();
    auto found = functions.find(std::string_view("owner"));
    return found != functions.end() && found->second.call && found->second.signature.size() == 1 &&
        found->second.signature[0] == Type::UINT;
}

} // namespace

PredictionSystem::PredictionSystem()
    : com::Library(default_name()),
      client_(*this),
      server_(*this),
      server_ticks_(StampLimits{tick_window, tick_window, 0.0, static_cast<double>(UINT32_MAX)})
{
    // write_input_message clears this buffer and fills it again, so the reserved capacity is
    // reused from message to message.
    send_buffer_.reserve(1024);
}

PredictionSystem::~PredictionSystem() noexcept(false) = default;

Arguments PredictionSystem::make_default_arguments(const Function& function)
{
    Arguments arguments;
    arguments.reserve(function.signature.size());
    for (Type type : function.signature)
        arguments.push_back(com::make_default_value(type));
    return arguments;
}

void PredictionSystem::initialize()
{
    com::Library::initialize();
    com::Folder* holder = folder();
    // Without a holder folder there are no links, but items can still be registered:
    // register_object stops before the link step.
    if (!holder)
        return;
    auto* predicted = holder->push_back<com::Folder>(holder->generate_unique_name(folder_name, ""));
    predicted->register_on_link_inserted(this);
    predicted->register_on_link_erase(this);
    predicted_ = predicted->ref();
}

void PredictionSystem::release()
{
    if (com::Folder* predicted = predicted_folder()) {
        // Listening ends first, so erasing the folder does not come back through on_link_erase for
        // its links.
        predicted->unregister_on_link_inserted(this);
        predicted->unregister_on_link_erase(this);
        pending_links_.clear();
        if (com::Folder* parent = predicted->folder())
            parent->erase(predicted);
    }
    predicted_.reset();
    com::Library::release();
}

void PredictionSystem::register_functions()
{
    com::Library::register_functions();
    register_function(bind("register_object",
                           [this](const std::vector<std::string>& path) { register_object(path, default_threshold); }));
    register_function(
        bind("unregister_object", [this](const std::vector<std::string>& path) { unregister_object(path); }));
}

com::Folder* PredictionSystem::predicted_folder() const { return static_cast<com::Folder*>(predicted_.get()); }

com::Link* PredictionSystem::link_of(const com::ContextItem& item) const
{
    com::Folder* predicted = predicted_folder();
    if (!predicted)
        return nullptr;
    if (auto* named = predicted->find<com::Link>(item.name() + ".link"); named && named->target() == &item)
        return named;
    // A link can carry a different, generated name when another item took the plain one, so the
    // targets have to be compared.
    for (com::Link* link : predicted->links())
        if (link->target() == &item)
            return link;
    return nullptr;
}

bool PredictionSystem::server_role() const { return driver()->role() == SocketRole::server; }

bool PredictionSystem::is_registered(const com::ContextItem* item) const
{
    if (!item)
        return false;
    return server_role() ? server_.contains(item) : client_.contains(item);
}

// Both roles need simulate, get_state and set_state; a client also needs gather_input, and a
// server an owner function taking one UINT. An item that falls short is ignored silently. Tables
// are filled before the link is made, so a repeated call ends at is_registered.
void PredictionSystem::register_object(com::ContextItem* item, float threshold)
{
    if (!item || is_registered(item))
        return;
    const bool server = server_role();
    if (!server && !offers(*item, {"gather_input"}))
        return;
    if (!offers(*item, {"simulate", "get_state", "set_state"}) || (server && !offers_owner(*item)))
        return;
    if (server)
        server_.add(*item);
    else
        client_.add(*item, threshold);
    com::Folder* predicted = predicted_folder();
    if (!predicted || link_of(*item))
        return;
    // Marks the coming insertion as this method's own, so on_link_inserted consumes the mark and
    // does not register the item again.
    pending_links_.insert(item);
    // A name of its own: a second item of the same name must not share the first one's link.
    predicted->push_back<com::Link>(predicted->generate_unique_name(item->name(), ".link"), item);
}

void PredictionSystem::register_object(const std::vector<std::string>& path, float threshold)
{
    com::Folder* root = com::root();
    register_object(root ? root->locate(path) : nullptr, threshold);
}

void PredictionSystem::unregister_object(com::ContextItem* item)
{
    if (!item)
        return;
    if (server_role())
        server_.remove(item);
    else
        client_.remove(item);
    // The table entry is already gone, so when this erasure reaches on_link_erase, the removal
    // there has nothing left to do.
    if (com::Link* link = link_of(*item))
        predicted_folder()->erase(link);
    pending_links_.erase(item);
}

void PredictionSystem::unregister_object(const std::vector<std::string>& path)
{
    com::Folder* root = com::root();
    unregister_object(root ? root->locate(path) : nullptr);
}

void PredictionSystem::on_link_inserted(com::Folder* folder, com::Link* link)
{
    if (!folder || folder != predicted_folder() || !link)
        return;
    com::ContextItem* target = link->target();
    if (pending_links_.erase(target) > 0)
        return;
    // A link placed directly in the folder registers its target. register_object then finds that
    // link through link_of and adds no second one.
    register_object(target, default_threshold);
}

void PredictionSystem::on_link_erase(com::Folder* folder, com::Link* link)
{
    if (!folder || folder != predicted_folder() || !link)
        return;
    com::ContextItem* target = link->target();
    // The link of a destroyed item has no target to look up; drop_destroyed() clears its table
    // entry.
    if (!target)
        return;
    pending_links_.erase(target);
    if (server_role())
        server_.remove(target);
    else
        client_.remove(target);
}

void PredictionSystem::set_input_fallback(const com::ContextItem* item, std::uint8_t mode)
{
    if (!item || !server_role())
        return;
    if (ServerObject* object = server_.find(item))
        object->queue.fallback = mode;
}

void PredictionSystem::drop_destroyed()
{
    // Two separate statements, so both tables are pruned; joined with || the second call would be
    // skipped whenever the first returned true.
    const bool server_dropped = server_.drop_destroyed();
    const bool client_dropped = client_.drop_destroyed();
    com::Folder* predicted = predicted_folder();
    if (!(server_dropped || client_dropped) || !predicted)
        return;
    // Works on a copy of the list because erasing a link changes the folder's own one.
    for (com::Link* link : std::vector<com::Link*>(predicted->links()))
        if (!link->target())
            predicted->erase(link);
}

void PredictionSystem::fixed_step()
{
    drop_destroyed();
    if (server_role()) {
        server_.fixed_step();
        ++step;
        return;
    }
    if (!synced || steps_this_round >= max_steps_per_round)
        return;
    // A client behind its target catches up, within the round's budget.
    do {
        // With step 10, target 13 and enough budget this runs three steps and stops at 13. A
        // client already at or past its target still runs one step per call while budget remains.
        ++steps_this_round;
        client_.step();
        ++step;
    } while (synced && step < target_step && steps_this_round < max_steps_per_round);
}

void PredictionSystem::update(float dt)
{
    drop_destroyed();
    // Opens a new budget for fixed_step(), which may be called several times before the next
    // update().
    steps_this_round = 0;
    if (driver()->role() == SocketRole::client)
        client_.smooth(dt);
}

void PredictionSystem::forget_server()
{
    synced = false;
    // The new window keeps the limits but forgets the ticks seen. step and the histories stay
    // until the next admitted tick message, where on_tick() moves the counter and decides which
    // histories to clear.
    server_ticks_ = StampWindow(server_ticks_.limits());
}

com::ContextItem* PredictionSystem::item_of(std::uint32_t object_id) const
{
    // An id resolves through its path to an item, and the result is null if one of these is
    // missing or the item is not registered.
    const ItemPath* path = context_id_table()->find_path(object_id);
    com::Folder* root = com::root();
    com::ContextItem* item = path && root ? root->locate(*path) : nullptr;
    return is_registered(item) ? item : nullptr;
}

void PredictionSystem::on_prediction_message(int sender, wire::Reader& reader)
{
    // The byte comes from the peer and may match no known kind. Such messages, and kinds meant for
    // the other role, fall through unhandled.
    const auto kind = static_cast<PredictionMessageKind>(reader.u8());
    if (reader.error())
        return;
    const SocketRole role = driver()->role();
    if (kind == PredictionMessageKind::input && role == SocketRole::server)
        on_input(sender, reader);
    else if (kind == PredictionMessageKind::state && role == SocketRole::client)
        on_state(sender, reader);
    else if (kind == PredictionMessageKind::tick && role == SocketRole::client)
        on_tick(sender, reader);
}

} // namespace net
