#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "com/file.hpp"

namespace nav {

// The item through which programs reach one crowd agent; the concrete handles forward to the
// crowd of the manager that created them.
struct AgentHandle : public com::File {
    explicit AgentHandle(std::string name);
    ~AgentHandle() noexcept(false) override;

    void register_functions() override;

    virtual void request_move(const glm::vec3& target) = 0;
    virtual glm::vec3 position() = 0;
    virtual glm::vec3 velocity() = 0;
    virtual bool reached_goal() = 0;
    virtual std::vector<glm::vec3> path() = 0;

    void enable() { enabled = true; }
    void disable() { enabled = false; }
    bool is_enabled() const { return enabled; }

    std::int32_t agent_index = -1;
    bool enabled = true;
    // Identity of the crowd whose slot this is (0: none), so that a crowd refuses handles of
    // another crowd, of another kind of crowd, or of a crowd that has since been replaced.
    std::uint64_t crowd_id = 0;
    // The slot's generation when the handle was bound: a slot freed and taken again by another
    // agent has moved on, and refuses the old handle.
    std::uint32_t slot_generation = 0;
};

// A moving obstacle; its manager turns its movement into a velocity every round.
struct DynamicObstacleHandle : public com::File {
    explicit DynamicObstacleHandle(std::string name);
    ~DynamicObstacleHandle() noexcept(false) override;

    void register_functions() override;

    void set_position(const glm::vec3& p);
    void set_position(const glm::vec3& p, const glm::vec3& v);
    void set_radius(float r) { radius_value = r; }
    glm::vec3 position() const { return position_value; }
    glm::vec3 velocity() const { return velocity_value; }
    float radius() const { return radius_value; }
    // Once per round of length dt: the velocity that the movement since the last round implies,
    // unless the velocity was given with the position. Rounds of no length measure nothing.
    void measure_velocity(float dt);

    glm::vec3 position_value{0.0f};
    glm::vec3 velocity_value{0.0f};
    glm::vec3 previous_position{0.0f};
    float radius_value = 0.6f;
    bool velocity_given = false;
};

} // namespace nav
