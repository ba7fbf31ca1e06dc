// The client's half of prediction: the local step with its input history, the input message,
// tick synchronisation, the shown blend, and reconciliation with the server's states.

#include <cmath>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "net/config.hpp"
#include "net/context_id_table.hpp"
#include "net/detail/log.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/interpolators.hpp"
#include "net/message_type.hpp"
#include "net/serialized_value.hpp"
#include "net/systems/mirror_folder.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/value_distance.hpp"
#include "net/wire/writer.hpp"

namespace net {

using namespace com::Reflection;

namespace {

// Null entries stay null so that positions still match. The copies share no values with the
// source, so later writes to one leave the other alone.
Arguments deep_copies(const Arguments& values)
{
    Arguments copies;
    copies.reserve(values.size());
    for (const auto& value : values)
        copies.push_back(value ? value->deep_copy() : nullptr);
    return copies;
}

// Whether received values have the layout the item's own state has.
bool same_layout(const Arguments& own, const Arguments& received)
{
    if (own.size() != received.size())
        return false;
    // A null on either side counts as a mismatch, so values that pass can be handed to set_state.
    for (std::size_t i = 0; i < own.size(); ++i)
        if (!own[i] || !received[i] || own[i]->type() != received[i]->type())
            return false;
    return true;
}

} // namespace

PredictionSystem::ClientObject* PredictionSystem::ClientSide::find(const com::ContextItem* item)
{
    return detail::find_live(objects_, item);
}

// An object that took a state for a tick past the limit would refuse the states that follow as too
// old. Such objects start again at the given tick, while those within the limit keep their
// history.
void PredictionSystem::ClientSide::forget_acknowledged_past(std::uint64_t limit, std::uint32_t acknowledged)
{
    for (auto& [key, object] : objects_) {
        if (object.last_acknowledged_tick <= limit)
            continue;
        object.history.clear();
        object.last_acknowledged_tick = acknowledged;
        object.acknowledged = false;
    }
}

bool PredictionSystem::ClientSide::drop_destroyed() { return detail::drop_destroyed(objects_); }

void PredictionSystem::ClientSide::add(com::ContextItem& item, float threshold)
{
    if (contains(&item))
        return;
    auto& functions = item.functions();
    // The result of the lookup is used unchecked: register_object must have confirmed with
    // offers() that these functions exist.
    const auto function = [&functions](const char* name) { return functions.find(std::string_view(name))->second; };
    ClientObject object;
    object.item = item.ref();
    object.threshold = threshold;
    object.gather_input = function("gather_input");
    object.simulate = function("simulate");
    object.get_state = function("get_state");
    object.set_state = function("set_state");
    object.input = make_default_arguments(object.simulate);
    object.scratch_state = make_default_arguments(object.get_state);
    object.smoothed_state = make_default_arguments(object.get_state);
    objects_[&item] = std::move(object);
    context_id_table()->register_path(item.path(com::root()));
}

void PredictionSystem::ClientSide::step()
{
    // Before the first tick message the step counter has no relation to the server's, so inputs
    // stamped with it would mean nothing there.
    if (!system_.synced)
        return;
    detail::for_each_contained(
        objects_, pass_, "PredictionSystem", [this](ClientObject& object) { system_.send_input(object); },
        [this](const com::ContextItem* key) { drop_failed(system_, objects_, key); });
}

void PredictionSystem::send_input(ClientObject& object)
{
    // On the first step the item's own state becomes the starting point of the blend. Later the
    // last prediction is put back into the item and swapped into previous_state, since
    // current_state is about to be replaced.
    if (object.current_state.empty()) {
        detail::call_if_live(object, object.get_state, object.scratch_state);
        object.previous_state = std::move(object.scratch_state);
    } else {
        // The item shows a blend: back to its last prediction before stepping on from it.
        detail::call_if_live(object, object.set_state, object.current_state);
        std::swap(object.previous_state, object.current_state);
    }
    // The first branch moved these values away, and get_state needs arguments matching its
    // signature to write into.
    object.scratch_state = make_default_arguments(object.get_state);
    detail::call_if_live(object, object.gather_input, object.input);
    detail::call_if_live(object, object.simulate, object.input);
    detail::call_if_live(object, object.get_state, object.scratch_state);
    object.current_state = std::move(object.scratch_state);
    object.scratch_state = make_default_arguments(object.get_state);
    // The blend starts again from previous_state. This timer belongs to the system and is shared
    // by the objects, not kept per object.
    smoothing_time = 0.0f;

    InputRecord record;
    record.tick = step;
    record.inputs = std::move(object.input);
    // The recorded inputs must survive for replay, so gather_input gets new values to write into
    // next time.
    object.input = make_default_arguments(object.simulate);
    // A deep copy, because reconcile() lets get_state overwrite recorded states during replay, and
    // current_state must not change along with them.
    record.state = deep_copies(object.current_state);
    if (object.history.size() >= max_history)
        object.history.pop_front();
    object.history.push_back(std::move(record));

    // The item may have gone with its own call.
    com::ContextItem* item = object.item.get();
    if (!item)
        return;
    ClientSide::write_input_message(send_buffer_, item->path(com::root()), object.history);
    driver()->send(0, send_buffer_, false, false, 0);
}

void PredictionSystem::ClientSide::write_input_message(std::vector<std::uint8_t>& buffer,
                                                       const std::vector<std::string>& path,
                                                       const std::deque<InputRecord>& history)
{
    const std::size_t n = std::min(inputs_per_message, history.size());
    buffer.clear();
    wire::Writer writer(buffer);
    writer.u8(static_cast<std::uint8_t>(MessageType::prediction));
    writer.u8(static_cast<std::uint8_t>(PredictionMessageKind::input));
    writer.u32(context_id_table()->register_path(path));
    writer.u8(static_cast<std::uint8_t>(n));
    // Writes the newest n records, oldest first: with a history of 5 and n of 3 these are indices
    // 2, 3 and 4. Successive messages overlap when n exceeds one, so a lost message's inputs can
    // arrive with the next.
    for (std::size_t i = history.size() - n; i < history.size(); ++i) {
        const InputRecord& record = history[i];
        writer.u32(record.tick);
        writer.u8(static_cast<std::uint8_t>(record.inputs.size()));
        for (const auto& value : record.inputs)
            serialize_value(writer, value);
    }
}

void PredictionSystem::ClientSide::smooth(float dt)
{
    if (!system_.synced)
        return;
    system_.smoothing_time += dt;
    // With an update interval of 0.05, 0.0125 of accumulated time gives an alpha of 0.25. The cap
    // holds the item at current_state when the next step is late.
    const float alpha = std::min(system_.smoothing_time / config()->get_update_interval(), 1.0f);
    Interpolators* registry = interpolators();
    detail::for_each_contained(
        objects_, pass_, "PredictionSystem",
        [alpha, registry](ClientObject& object) {
            if (object.previous_state.empty() || object.current_state.empty())
                return;
            const std::size_t n =
                std::min({object.current_state.size(), object.previous_state.size(), object.smoothed_state.size()});
            for (std::size_t i = 0; i < n; ++i) {
                const ValuePtr& current = object.current_state[i];
                if (!current)
                    continue;
                // Blending needs an interpolator and the same type in all three places. Otherwise
                // the current value is shown at once, as a copy so that smoothed_state shares
                // nothing with the prediction.
                if (Interpolator blend = registry->get_interpolator(current->type()); blend &&
                    object.smoothed_state[i] && object.smoothed_state[i]->same_type(current) &&
                    current->same_type(object.previous_state[i]))
                    blend(object.smoothed_state[i], object.previous_state[i], current, alpha);
                else
                    object.smoothed_state[i] = current->deep_copy();
            }
            // The item now holds a blend and not its prediction; send_input() puts current_state
            // back before it simulates further.
            detail::call_if_live(object, object.set_state, object.smoothed_state);
        },
        [this](const com::ContextItem* key) { drop_failed(system_, objects_, key); });
}

void PredictionSystem::on_tick(int sender, wire::Reader& reader)
{
    if (sender != 0)
        return;
    const std::uint32_t tick = reader.u32();
    if (reader.error())
        return;
    const StampVerdict verdict = server_ticks_.admit(static_cast<double>(tick), static_cast<double>(step));
    if (refused(verdict)) {
        driver()->warn(sender, detail::Warning::bad_stamp,
                       fmt::format("Dropped a tick message of peer {}: its tick {} is {}", sender, tick,
                                   stamp_verdict_text(verdict)));
        return;
    }
    if (verdict == StampVerdict::rebased) {
        driver()->warn(sender, detail::Warning::new_clock,
                       fmt::format("Prediction follows a new step counter of peer {} from tick {}", sender, tick));
        synced = false;
    }
    // Once synced, repeated or late ticks are ignored. Before that, an admitted tick is accepted
    // even if it is not newer than the last.
    if (synced && tick <= last_server_tick)
        return;
    last_server_tick = tick;
    const float interval = config()->get_update_interval();
    // An unknown ping reads -1: as no delay, so that the target cannot wrap.
    const float ping = std::max(driver()->ping(0), 0.0f);
    const auto half_round_trip_steps = static_cast<std::uint32_t>(std::ceil(ping * 0.5f / interval));
    const auto lead_steps = static_cast<std::uint32_t>(std::ceil(config()->get_prediction_input_lead() / interval));
    // For tick 1000, ping 0.12, interval 0.05 and lead 0.06: half the ping is 1.2 steps, rounded
    // up to 2 and counted twice, and the lead is 1.2, rounded up to 2, so the target is 1006.
    target_step = tick + 2 * half_round_trip_steps + lead_steps;
    if (!synced) {
        jump_step(target_step);
        synced = true;
        // What was predicted belongs to the old counter; states taken before the first tick are
        // judged now.
        if (verdict == StampVerdict::rebased)
            client_.reset_histories(target_step);
        else
            client_.forget_acknowledged_past(static_cast<std::uint64_t>(target_step) + tick_window, target_step);
        return;
    }
    // The unsigned difference is read as signed, so target 100 and step 103 give -3 and not a huge
    // number. When the client is slightly behind, fixed_step() catches up; beyond max_drift_steps
    // the counter jumps instead.
    const auto drift = static_cast<std::int32_t>(target_step - step);
    if (drift > max_drift_steps || drift < -max_drift_steps) {
        jump_step(target_step);
        client_.reset_histories(target_step);
    }
}

// The shift is computed from the old step, so it must come before the assignment. Going from 40 to
// 1000 moves the server's ticks by 960.
void PredictionSystem::jump_step(std::uint32_t to)
{
    // The server's ticks are judged by this counter: they keep their place on it.
    server_ticks_.shift_clock(static_cast<double>(to) - static_cast<double>(step));
    step = to;
}

// Recorded ticks mean nothing after the counter moves. States older than the given tick are
// refused from here on, while clearing the flag still lets one for exactly that tick through. The
// predicted states themselves are kept.
void PredictionSystem::ClientSide::reset_histories(std::uint32_t acknowledged)
{
    for (auto& [key, object] : objects_) {
        object.history.clear();
        object.last_acknowledged_tick = acknowledged;
        object.acknowledged = false;
    }
}

void PredictionSystem::on_state(int sender, wire::Reader& reader)
{
    if (sender != 0 || driver()->role() != SocketRole::client)
        return;
    const std::uint32_t tick = reader.u32();
    const std::uint32_t object_id = reader.u32();
    if (reader.error())
        return;
    // The server simulates what this client sent: a tick far past its own step is no answer.
    if (synced && static_cast<std::uint64_t>(tick) > static_cast<std::uint64_t>(step) + tick_window) {
        driver()->warn(sender, detail::Warning::bad_stamp,
                       fmt::format("Dropped a state of object {} from peer {}: its tick {} is past this client's "
                                   "step {}",
                                   object_id, sender, tick, step));
        return;
    }
    ClientObject* object = client_.find(item_of(object_id));
    if (!object)
        return;
    const std::uint8_t count = reader.u8();
    Arguments values;
    for (std::uint8_t i = 0; i < count && reader.ok(); ++i)
        values.push_back(deserialize_value(reader));
    if (reader.error())
        return;
    // set_state would refuse another layout anyway; the item stays as predicted.
    if (!same_layout(object->smoothed_state, values)) {
        // insert() reports true just once per object id, so a stream of mismatching states
        // produces a single log line.
        if (layout_logged_.insert(object_id).second)
            detail::log("State of object {} dropped: its layout is not the item's", object_id);
        return;
    }
    client_.reconcile(*object, tick, values);
}

void PredictionSystem::ClientSide::replace_state(ClientObject& object, Arguments& server)
{
    detail::call_if_live(object, object.set_state, server);
    object.history.clear();
    // Both ends of the blend get the server's values, so smooth() shows that state at once without
    // sliding. Separate copies keep the two ends independent of each other.
    object.current_state = deep_copies(server);
    object.previous_state = deep_copies(server);
}

// Compares the server's state for a tick with what was predicted then. With ticks 7, 8 and 9 in
// the history and a state for 7 that differs, the item is set to the server's state, the inputs of
// 8 and 9 are simulated again and their recorded states rewritten. Tick 7 is then dropped and 8
// and 9 stay.
void PredictionSystem::ClientSide::reconcile(ClientObject& object, std::uint32_t tick, Arguments& server)
{
    // Older ones, and a repeat of the last one taken (it would only wind the item back).
    if (tick < object.last_acknowledged_tick || (object.acknowledged && tick == object.last_acknowledged_tick))
        return;
    object.acknowledged = true;
    auto& history = object.history;
    auto found = std::find_if(history.begin(), history.end(), [tick](const InputRecord& r) { return r.tick == tick; });
    if (found == history.end()) {
        // The prediction for that tick is gone: the server's state is all there is.
        replace_state(object, server);
        object.last_acknowledged_tick = tick;
        return;
    }
    const bool mispredicted = state_differs(found->state, server, object.threshold);
    const auto kept = found + 1;
    if (mispredicted) {
        // The blend starts from the old prediction, so the correction is spread over an interval
        // and not shown as a jump.
        object.previous_state = object.current_state;
        detail::call_if_live(object, object.set_state, server);
        for (auto replay = kept; replay != history.end(); ++replay) {
            detail::call_if_live(object, object.simulate, replay->inputs);
            detail::call_if_live(object, object.get_state, replay->state);
        }
    }
    history.erase(history.begin(), kept);
    object.last_acknowledged_tick = tick;
    if (!mispredicted)
        return;
    // With no inputs left to replay, the server's state is itself the newest prediction; otherwise
    // the state of the last replayed record is.
    object.current_state = history.empty() ? server : deep_copies(history.back().state);
    system_.smoothing_time = 0.0f;
}

bool PredictionSystem::ClientSide::state_differs(const Arguments& predicted, const Arguments& server, float threshold)
{
    if (predicted.size() != server.size())
        return true;
    float sum = 0.0f;
    for (std::size_t i = 0; i < predicted.size(); ++i)
        sum += value_distance(predicted[i], server[i]);
    // Distances add up over the whole state: two values off by 0.25 each reach a threshold of 0.5
    // together. With a threshold of 0 even equal states count as mispredicted.
    return sum >= threshold;
}

} // namespace net
