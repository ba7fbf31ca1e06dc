/*
 * Moves a simple character by fixed steps and offers it to network prediction through functions
 * registered by name. The motion depends only on state, input and step length, so replaying the
 * same inputs from the same state repeats the result. Inputs come from a looping script. An avatar
 * with a body also moves that body and, on the server, keeps its recent states by tick, so that a
 * client's prediction can be compared with them later.
 */
#include "game/phx_net/avatar.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "net/index.hpp"
#include "net/systems/prediction_system.hpp"
#include "phx/dyn/rigid_body.hpp"

namespace gam::phx_net {

namespace {

using namespace com::Reflection;

constexpr std::uint32_t script_steps = 360;
constexpr float push_speed = 4.0f; // m/s along the heading
constexpr float turn_speed = 1.5f; // rad/s
constexpr float jump_speed = 5.0f; // m/s upward
constexpr float gravity = 9.81f;
constexpr float arena_half = 20.0f;

struct Phase {
    std::uint32_t until; // first step past the phase within the loop
    glm::vec3 input;     // push, turn, jump
};

// The ends must rise, since the lookup takes the first phase whose end lies past the step. The
// last one must equal `script_steps` to leave no gap.
constexpr Phase phases[] = {
    {120, {1.0f, 0.0f, 0.0f}},  // push forward
    {180, {1.0f, 1.0f, 0.0f}},  // turn while pushing
    {186, {1.0f, 0.0f, 1.0f}},  // jump
    {240, {0.0f, 0.0f, 0.0f}},  // land and wait
    {300, {0.0f, -1.0f, 0.0f}}, // turn back on the spot
    {script_steps, {1.0f, 0.0f, 0.0f}},
};

// Packs heading and vertical speed into one vector with z unused. The "set_state" function unpacks
// the same order.
glm::vec3 motion_of(const AvatarState& state) { return {state.heading, state.vertical_speed, 0.0f}; }

} // namespace

// Step 545 falls on 545 - 360 = 185, which is below 186 and so still in the jump phase.
glm::vec3 scripted_input(std::uint32_t step)
{
    const std::uint32_t at = step % script_steps;
    for (const Phase& phase : phases)
        if (at < phase.until)
            return phase.input;
    return glm::vec3(0.0f);
}

void advance(AvatarState& state, const glm::vec3& input, float dt)
{
    state.heading += std::clamp(input.y, -1.0f, 1.0f) * turn_speed * dt;
    const float push = std::clamp(input.x, 0.0f, 1.0f) * push_speed;
    const bool on_ground = state.position.y <= avatar_half_extent;
    if (on_ground && input.z > 0.5f)
        state.vertical_speed = jump_speed;
    state.vertical_speed -= gravity * dt;
    state.position +=
        glm::vec3(std::cos(state.heading) * push, state.vertical_speed, -std::sin(state.heading) * push) * dt;
    // Gravity pulls even a standing avatar below the floor in each step. Setting the exact height
    // again makes the ground test hold in the next one.
    if (state.position.y <= avatar_half_extent) {
        state.position.y = avatar_half_extent;
        state.vertical_speed = 0.0f;
    }
    state.position.x = std::clamp(state.position.x, -arena_half, arena_half);
    state.position.z = std::clamp(state.position.z, -arena_half, arena_half);
}

Avatar::Avatar(float step_seconds, std::uint32_t owner, AvatarState start)
    : com::File(item_name), step_seconds_(step_seconds), owner_(owner), state_(start)
{
}

Avatar::~Avatar() noexcept(false) = default;

void Avatar::register_functions()
{
    com::File::register_functions();
    const auto add = [this](const char* name, std::vector<Type> signature, std::function<void(Arguments&)> call) {
        Function function;
        function.name = name;
        function.signature = std::move(signature);
        function.call = std::move(call);
        register_function(function);
    };
    // Each call moves the script on by one step, so asking twice in a tick would skip an input.
    add("gather_input", {Type::VEC3},
        [this](Arguments& a) { slot_value<ValueVEC3>(a, 0) = scripted_input(gathered_++); });
    add("simulate", {Type::VEC3}, [this](Arguments& a) { simulate(slot_value<ValueVEC3>(a, 0)); });
    add("get_state", {Type::VEC3, Type::VEC3}, [this](Arguments& a) {
        slot_value<ValueVEC3>(a, 0) = state_.position;
        slot_value<ValueVEC3>(a, 1) = motion_of(state_);
    });
    // Changes the state only; a body follows at the next simulate().
    add("set_state", {Type::VEC3, Type::VEC3}, [this](Arguments& a) {
        state_.position = slot_value<ValueVEC3>(a, 0);
        const glm::vec3& motion = slot_value<ValueVEC3>(a, 1);
        state_.heading = motion.x;
        state_.vertical_speed = motion.y;
    });
    register_function(bind("owner", [this]() { return owner_; }));
}

void Avatar::simulate(const glm::vec3& input)
{
    advance(state_, input, step_seconds_);
    ++simulations_;
    if (!body_)
        return;
    // On the server the tick being simulated is the one after the last the queue took.
    if (const auto* object = net::prediction_system()->server_object(this)) {
        server_ticks_.emplace_back(object->queue.last_tick + 1, state_);
        // Drops the oldest entry, which bounds how far back state_at() can look.
        if (server_ticks_.size() > kept_ticks)
            server_ticks_.pop_front();
    }
    body_->set_position(state_.position);
    body_->set_rotation(glm::angleAxis(state_.heading, glm::vec3(0.0f, 1.0f, 0.0f)));
}

// Gives nothing for a tick that was not recorded or has already been dropped.
std::optional<AvatarState> Avatar::state_at(std::uint32_t tick) const
{
    for (const auto& [kept, state] : server_ticks_)
        if (kept == tick)
            return state;
    return std::nullopt;
}

} // namespace gam::phx_net
