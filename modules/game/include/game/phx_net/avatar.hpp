#pragma once

// The client's own body: a box that an input script drives (push forward, turn, jump), shown
// at once on the client through prediction and simulated by the server from the client's
// inputs. Both peers run the same `advance`; on the server the box also stands in the physics
// world as a moved static body, so that it shoves the pile.
//
// Reflected for prediction: "gather_input" (VEC3 push, turn, jump), "simulate" (that input),
// "get_state" and "set_state" (VEC3 position, VEC3 heading / vertical speed / 0) and "owner".

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <glm/vec3.hpp>

#include "com/file.hpp"

namespace phx::dyn {
class RigidBody;
}

namespace gam::phx_net {

struct AvatarState {
    glm::vec3 position{0.0f};
    float heading = 0.0f;        // radians about +y, 0 facing +x
    float vertical_speed = 0.0f; // m/s
};

inline constexpr float avatar_half_extent = 0.5f;

// The script's input for the n-th gathered step: a loop of 6 s (at 60 steps a second) of
// pushing, turning while pushing, a jump, a pause and a turn the other way.
glm::vec3 scripted_input(std::uint32_t step);
// One step of dt seconds under the input: turn, push along the heading, jump from the ground,
// fall, and stay on the ground and within the arena.
void advance(AvatarState& state, const glm::vec3& input, float dt);

class Avatar : public com::File {
public:
    static constexpr const char* item_name = "avatar";
    // Server states kept for the look-up of a tick.
    static constexpr std::size_t kept_ticks = 64;

    Avatar(float step_seconds, std::uint32_t owner, AvatarState start);
    ~Avatar() noexcept(false) override;
    void register_functions() override;
    com::ContextItem* clone() override { return nullptr; }

    // Server: the static box that follows the state after each simulation.
    void set_body(phx::dyn::RigidBody* body) noexcept { body_ = body; }

    const AvatarState& state() const noexcept { return state_; }
    // Server: the state simulated for a tick, while it is among the kept ones.
    std::optional<AvatarState> state_at(std::uint32_t tick) const;
    std::uint32_t simulations() const noexcept { return simulations_; }

private:
    void simulate(const glm::vec3& input);

    float step_seconds_;
    std::uint32_t owner_;
    AvatarState state_;
    std::uint32_t gathered_ = 0;
    std::uint32_t simulations_ = 0;
    phx::dyn::RigidBody* body_ = nullptr;
    std::deque<std::pair<std::uint32_t, AvatarState>> server_ticks_;
};

} // namespace gam::phx_net
