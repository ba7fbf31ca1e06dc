#pragma once

// The camera updater: lets the user fly the camera while the right mouse button (or the
// gamepad's south button) is held, and gives the camera its start pose.

#include <functional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "com/event.hpp"
#include "com/runner.hpp"
#include "math/math.hpp"
#include "osi/input/input_action.hpp"

namespace gam {

class Updater : public com::Runner {
public:
    static std::string default_name() { return "updater.run"; }
    static frame3 start_pose();

    Updater();

    // Links itself into the updaters, places the camera and creates the four actions.
    void initialize() override;
    // Moves the camera by the current value of "move_camera" over the round's time.
    void next_round() override;
    // Removes its link and its subscriptions; the actions stay in the input system.
    void release() override;

    osi::InputAction<float>* allow_movement() const noexcept { return allow_movement_; }
    osi::InputAction<glm::vec2>* rotate_camera() const noexcept { return rotate_camera_; }
    osi::InputAction<float>* zoom_camera() const noexcept { return zoom_camera_; }
    osi::InputAction<glm::vec3>* move_camera() const noexcept { return move_camera_; }

private:
    bool moving_allowed() const;
    void rotate(const glm::vec2& angles);
    void zoom(float distance);
    void create_actions();

    osi::InputAction<float>* allow_movement_ = nullptr;
    osi::InputAction<glm::vec2>* rotate_camera_ = nullptr;
    osi::InputAction<float>* zoom_camera_ = nullptr;
    osi::InputAction<glm::vec3>* move_camera_ = nullptr;
    // The actions outlive the updater in the input system: what it subscribed is withdrawn
    // in release.
    struct Subscription {
        com::ItemRef event;
        com::detail::EventBase::Id id{};
    };
    template <typename T>
    static Subscription subscribe_performed(osi::InputAction<T>* action, std::function<void(const T&)> handler);
    template <typename T>
    static void withdraw(Subscription& subscription);

    Subscription rotate_subscription_;
    Subscription zoom_subscription_;
};

} // namespace gam
