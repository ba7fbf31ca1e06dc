// The server's half of prediction: input queues filled by the owners, one simulated tick per
// server step, the state back to the owner, and the periodic tick broadcast.

#include <optional>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "net/config.hpp"
#include "net/context_id_table.hpp"
#include "net/detail/log.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/message_type.hpp"
#include "net/serialized_value.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/wire/writer.hpp"

namespace net {

using namespace com::Reflection;

// A null result covers an unknown item as well as an entry whose item is gone, so callers test the
// pointer and need not look at the item reference themselves.
PredictionSystem::ServerObject* PredictionSystem::ServerSide::find(const com::ContextItem* item)
{
    return detail::find_live(objects_, item);
}

bool PredictionSystem::ServerSide::drop_destroyed() { return detail::drop_destroyed(objects_); }

// The item must already have functions named simulate, get_state and owner, because the lookups
// are used as found. The argument lists made here last as long as the entry: object.input fixes
// the count and types that on_input demands of each incoming input, and object.state is the slot
// list get_state fills on each tick.
void PredictionSystem::ServerSide::add(com::ContextItem& item)
{
    if (contains(&item))
        return;
    auto& functions = item.functions();
    ServerObject object;
    object.item = item.ref();
    object.simulate = functions.find(std::string_view("simulate"))->second;
    object.get_state = functions.find(std::string_view("get_state"))->second;
    object.input = make_default_arguments(object.simulate);
    object.state = make_default_arguments(object.get_state);
    // The owner is asked for once, at registration, and the answer is kept. An item that changes
    // hands later still takes input from, and reports to, the peer stored here.
    const Function& owner = functions.find(std::string_view("owner"))->second;
    Arguments owner_arguments = make_default_arguments(owner);
    invoke(owner, owner_arguments);
    object.owner = slot_value<ValueUINT>(owner_arguments, 0);
    ContextIdTable* table = context_id_table();
    table->register_path(item.path(com::root()));
    // Plain assignment also replaces an entry left under the same address by an item that no
    // longer exists.
    objects_[&item] = std::move(object);
    // The state messages name the item by id only, so the peers are told of a new id right away.
    if (table->has_pending_ids())
        table->broadcast_new_ids();
}

// Time past the interval is not carried over: with steps of 0.1 and a sync interval of 0.25 the
// tick goes out on every third step, at 0.3, and counting starts again from zero. The broadcast
// comes before the objects are simulated.
void PredictionSystem::ServerSide::fixed_step()
{
    system_.tick_sync_elapsed += config()->get_update_interval();
    if (config()->get_prediction_tick_sync_interval() <= system_.tick_sync_elapsed) {
        broadcast_tick();
        system_.tick_sync_elapsed = 0.0f;
    }
    simulate_objects();
}

// Uses the same send buffer as send_state, so each message has to be cleared, built and handed to
// the driver before the next one starts.
void PredictionSystem::ServerSide::broadcast_tick()
{
    auto& buffer = system_.send_buffer_;
    buffer.clear();
    wire::Writer writer(buffer);
    writer.u8(static_cast<std::uint8_t>(MessageType::prediction));
    writer.u8(static_cast<std::uint8_t>(PredictionMessageKind::tick));
    writer.u32(system_.step);
    driver()->broadcast(buffer, false, false, 0);
}

// Fills object.input for the tick and tells whether the object should be simulated. It returns
// false only when nothing is queued for the tick and no input has been consumed before, so an
// object does not move until its owner's first input is due.
bool PredictionSystem::ServerSide::take_input(ServerObject& object, std::uint32_t tick)
{
    InputQueue& queue = object.queue;
    const auto copy_into = [&object](const Arguments& from) {
        for (std::size_t j = 0; j < object.input.size() && j < from.size(); ++j)
            object.input[j] = from[j];
    };
    if (auto found = queue.inputs.find(tick); found != queue.inputs.end()) {
        // Copy first, move second: once the move has emptied the queued entry there would be
        // nothing left to copy.
        copy_into(found->second);
        queue.last_input = std::move(found->second);
        queue.inputs.erase(found);
        return true;
    }
    if (queue.last_input.empty())
        return false;
    // A gap after the first input is filled by the chosen fallback. With any other fallback value
    // object.input stays as the last call left it, and the tick is simulated all the same.
    if (queue.fallback == static_cast<std::uint8_t>(InputFallback::defaults)) {
        for (auto& value : object.input)
            value = com::make_default_value(value ? value->type() : Type::NONE);
    } else if (queue.fallback == static_cast<std::uint8_t>(InputFallback::repeat_last)) {
        copy_into(queue.last_input);
    }
    return true;
}

// Each object advances by one tick per step, whether or not its input arrived. If the first queued
// input is for tick 12 and last_tick is 9, ticks 10 and 11 pass without a call and 12 is the first
// one simulated and reported.
void PredictionSystem::ServerSide::simulate_objects()
{
    detail::for_each_contained(
        objects_, pass_, "PredictionSystem",
        [this](ServerObject& object) {
            InputQueue& queue = object.queue;
            // Before the first input last_tick has no meaning yet; on_input sets it when that
            // input arrives.
            if (queue.inputs.empty() && queue.last_input.empty())
                return;
            const std::uint32_t tick = queue.last_tick + 1;
            if (take_input(object, tick)) {
                detail::call_if_live(object, object.simulate, object.input);
                detail::call_if_live(object, object.get_state, object.state);
                // The item may have gone with its own call.
                if (com::ContextItem* item = object.item.get())
                    send_state(object.owner, item->path(com::root()), tick, object.state);
            }
            queue.last_tick = tick;
            // Ticks up to this one are never asked for again.
            queue.inputs.erase(queue.inputs.begin(), queue.inputs.upper_bound(tick));
        },
        [this](const com::ContextItem* key) { drop_failed(system_, objects_, key); });
}

// After the two type bytes come the tick, the object id, a one-byte value count and the values.
// The tick is the one whose input was just simulated, which lets the owner compare the state with
// its own result for that tick.
void PredictionSystem::ServerSide::send_state(std::uint32_t owner, const std::vector<std::string>& path,
                                              std::uint32_t tick, const Arguments& state)
{
    auto& buffer = system_.send_buffer_;
    buffer.clear();
    wire::Writer writer(buffer);
    writer.u8(static_cast<std::uint8_t>(MessageType::prediction));
    writer.u8(static_cast<std::uint8_t>(PredictionMessageKind::state));
    writer.u32(tick);
    writer.u32(context_id_table()->register_path(path));
    writer.u8(static_cast<std::uint8_t>(state.size()));
    for (const auto& value : state)
        serialize_value(writer, value);
    driver()->send(static_cast<int>(owner), buffer, false, false, 0);
}

void PredictionSystem::on_input(int sender, wire::Reader& reader)
{
    const std::uint32_t object_id = reader.u32();
    if (reader.error())
        return;
    ServerObject* object = server_.find(item_of(object_id));
    // The sign is tested before the cast, since -1 would turn into 4294967295 and could equal a
    // stored owner.
    if (!object || sender < 0 || static_cast<std::uint32_t>(sender) != object->owner)
        return;
    const std::uint8_t n = reader.u8();
    if (reader.error() || n == 0 || n > inputs_per_message)
        return;
    // Everything is read and checked before anything is stored.
    std::vector<std::pair<std::uint32_t, Arguments>> parsed;
    for (std::uint8_t i = 0; i < n; ++i) {
        const std::uint32_t tick = reader.u32();
        const std::uint8_t count = reader.u8();
        if (reader.error() || count != object->input.size())
            return;
        Arguments values;
        for (std::uint8_t j = 0; j < count; ++j) {
            ValuePtr value = deserialize_value(reader);
            // A value must have the very type of its parameter; a single mismatch rejects the
            // whole message.
            if (reader.error() || !value || !object->input[j] || value->type() != object->input[j]->type())
                return;
            values.push_back(std::move(value));
        }
        parsed.emplace_back(tick, std::move(values));
    }
    InputQueue& queue = object->queue;
    // A fresh queue is aligned so that the next tick simulated is the server's current step: at
    // step 50 last_tick becomes 49. Step 0 is handled apart because the subtraction would wrap.
    if (queue.last_input.empty() && queue.inputs.empty())
        queue.last_tick = step == 0 ? 0 : step - 1;
    std::optional<std::uint32_t> far;
    for (auto& [tick, values] : parsed) {
        // Only a window above the last simulated tick: the map stays bounded whatever a client sends.
        const std::uint32_t ahead = tick - queue.last_tick;
        if (ahead == 0 || ahead > input_window) {
            // Late copies are routine (each input travels three times); far ones are not.
            if (ahead > input_window && queue.last_tick - tick > input_window && !far)
                far = tick;
            continue;
        }
        // emplace keeps the entry already stored, so a repeated copy of an input changes nothing.
        queue.inputs.emplace(tick, std::move(values));
    }
    // One warning per message at most, naming the first far tick.
    if (far)
        driver()->warn(sender, detail::Warning::bad_stamp,
                       fmt::format("Dropped an input of peer {}: its tick {} is off the server's tick {}", sender, *far,
                                   queue.last_tick));
}

} // namespace net
