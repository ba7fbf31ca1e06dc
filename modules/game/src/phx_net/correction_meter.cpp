/*
 * Measures how often and how far a client's prediction misses the server's state. before_round()
 * must run ahead of the network round and after_round() behind it: the first copies the predicted
 * states, the second compares the newly acknowledged tick with the server's record.
 */
#include "game/phx_net/correction_meter.hpp"

#include <algorithm>

#include <glm/geometric.hpp>

#include "game/phx_net/avatar.hpp"
#include "net/index.hpp"
#include "net/systems/prediction_system.hpp"

namespace gam::phx_net {

namespace {

using namespace com::Reflection;

// Follows the slot order and packing of the avatar's "get_state", so the two lists compare slot by
// slot.
Arguments state_values(const AvatarState& state)
{
    return {std::make_shared<ValueVEC3>(state.position),
            std::make_shared<ValueVEC3>(glm::vec3(state.heading, state.vertical_speed, 0.0f))};
}

} // namespace

CorrectionMeter::CorrectionMeter(const Avatar& server, Avatar& client, float threshold)
    : server_(server), client_(client), threshold_(threshold)
{
}

void CorrectionMeter::before_round()
{
    waiting_.clear();
    const auto* object = net::prediction_system()->client_object(&client_);
    if (!object)
        return;
    acknowledged_ = object->last_acknowledged_tick;
    // Copies: a replay writes the states of the history in place.
    for (const auto& record : object->history) {
        Arguments copy;
        for (const ValuePtr& value : record.state)
            copy.push_back(value ? value->deep_copy() : nullptr);
        waiting_.emplace(record.tick, std::move(copy));
    }
}

void CorrectionMeter::after_round()
{
    const auto* object = net::prediction_system()->client_object(&client_);
    // Only the newest tick is judged: if it moves from 10 to 13 in one round, 11 and 12 are not
    // counted.
    if (!object || object->last_acknowledged_tick == acknowledged_)
        return;
    const std::uint32_t tick = object->last_acknowledged_tick;
    const std::optional<AvatarState> server = server_.state_at(tick);
    if (!server)
        return;
    ++answered_;
    const auto predicted = waiting_.find(tick);
    // The acknowledged tick was not in the history before the round, so there is no guess to
    // compare; it counts as a reset.
    if (predicted == waiting_.end()) {
        ++resets_;
        return;
    }
    if (!net::PredictionSystem::ClientSide::state_differs(predicted->second, state_values(*server), threshold_))
        return;
    ++reconciliations_;
    // Measures position alone, so a difference in heading counts as a reconciliation but may add
    // no distance.
    const glm::vec3 guess = slot_value<ValueVEC3>(predicted->second, 0);
    largest_ = std::max(largest_, double(glm::length(guess - server->position)));
}

} // namespace gam::phx_net
