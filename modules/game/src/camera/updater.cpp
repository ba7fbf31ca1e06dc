// Flying the camera from the four camera actions.

#include "game/camera/updater.hpp"

#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "game/index.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "osi/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/timer.hpp"
#include "shell/runner_link.hpp"

namespace gam {

namespace {

// Key codes of the keyboard's key controls.
enum Key : int { a = 1, d = 4, e = 5, q = 17, s = 19, w = 23 };

template <typename T, typename P, typename... Args>
osi::InputProcessorDescriptor<T> processor(Args&&... args)
{
    return osi::InputProcessorDescriptor<T>::template create<P>(std::forward<Args>(args)...);
}

} // namespace

// glm::quat takes w first, so the first of the four numbers is the scalar part and the other three
// are x, y and z.
frame3 Updater::start_pose()
{
    return frame3({88.16312f, 7.256537f, 46.90209f}, glm::quat(0.57124853f, 0.34897062f, 0.38728091f, 0.63396233f));
}

Updater::Updater() : com::Runner(default_name(), false) {}

// Links the runner, places the camera, and creates the actions before subscribing to them, because
// the subscriptions need the action pointers. release() withdraws the subscriptions and the link.
void Updater::initialize()
{
    com::Runner::initialize();
    detail::link_runner(osi::get_updaters(), this, detail::GroupPlace::last);

    camera_frame()->set_frame(start_pose());
    // rotate(), zoom() and next_round() all move this same frame, so the camera system must be
    // given it and not another one.
    gfx::camera_system()->set_frame(camera_frame());

    create_actions();
    // The handlers capture this, so they must be withdrawn before the updater goes away.
    rotate_subscription_ =
        subscribe_performed<glm::vec2>(rotate_camera_, [this](const glm::vec2& angles) { rotate(angles); });
    zoom_subscription_ = subscribe_performed<float>(zoom_camera_, [this](const float& distance) { zoom(distance); });
}

void Updater::create_actions()
{
    osi::InputSystem* input = osi::get_input_system();
    osi::Gamepad* pad = osi::get_gamepad();
    osi::Mouse* mouse = osi::get_mouse();
    osi::Keyboard* keys = osi::get_keyboard();
    using osi::InputBindingCompositeDescriptor;
    using osi::InputBindingDescriptor;

    // Gates the other three actions: rotating, zooming and moving all return early unless this one
    // is being performed.
    allow_movement_ = input->create_action_float("allow_movement",
                                                 {InputBindingDescriptor<float>("gamepad", pad->button_south()),
                                                  InputBindingDescriptor<float>("mouse", mouse->right_button())},
                                                 {});
    // Pointer movement is scaled twice, by its own binding and by the whole action: a delta of 100
    // becomes 100 * 0.0005 * 3 = 0.15 radians. The stick skips the first factor.
    rotate_camera_ = input->create_action_vec2(
        "rotate_camera",
        {InputBindingDescriptor<glm::vec2>(
             "pointer", osi::get_pointer()->delta(),
             {processor<glm::vec2, osi::ScaleProcessor<glm::vec2>>(0.0005f, "dpi_per_radian")}),
         InputBindingDescriptor<glm::vec2>("gamepad", pad->right_stick(),
                                           {processor<glm::vec2, osi::RepeatProcessor<glm::vec2>>("repeat")})},
        {processor<glm::vec2, osi::ScaleProcessor<glm::vec2>>(3.0f, "rotation_speed")});
    // Both processors belong to the action, so they act on the scroll wheel and the shoulder
    // buttons alike.
    zoom_camera_ = input->create_action_float(
        "zoom_camera",
        {InputBindingDescriptor<float>("mouse", mouse->scroll()->y()),
         InputBindingCompositeDescriptor<float>("gamepad", pad->left_shoulder(), pad->right_shoulder())},
        {processor<float, osi::InvertProcessor<float>>("invert_zoom"),
         processor<float, osi::ScaleProcessor<float>>(0.75f, "zoom_speed")});
    // The controls come in pairs, one pair per axis, and their role depends on their place in the
    // list. A/D, Q/E and W/S match stick left/right, the two triggers and stick up/down, so keep
    // both bindings in the same order.
    move_camera_ = input->create_action_vec3(
        "move_camera",
        {InputBindingCompositeDescriptor<glm::vec3>(
             "WASDQE", keys->get_key_control(Key::a), keys->get_key_control(Key::d), keys->get_key_control(Key::q),
             keys->get_key_control(Key::e), keys->get_key_control(Key::w), keys->get_key_control(Key::s)),
         InputBindingCompositeDescriptor<glm::vec3>("gamepad", pad->left_stick()->left(), pad->left_stick()->right(),
                                                    pad->left_trigger(), pad->right_trigger(), pad->left_stick()->up(),
                                                    pad->left_stick()->down())},
        {processor<glm::vec3, osi::ScaleProcessor<glm::vec3>>(5.0f, "move_speed")});
}

// Wraps the handler so that it receives only the value of the context. The result holds the event
// and the subscription id, and withdraw() needs both.
template <typename T>
Updater::Subscription Updater::subscribe_performed(osi::InputAction<T>* action, std::function<void(const T&)> handler)
{
    auto* event = action->performed();
    return {event->ref(), event->subscribe([handler = std::move(handler)](const osi::InputContext<T>& context) {
                handler(context.value);
            })};
}

template <typename T>
void Updater::withdraw(Subscription& subscription)
{
    // The stored event has lost its type, so T must be the same type that was used to subscribe;
    // the cast does not check it.
    if (auto* event = static_cast<typename osi::InputAction<T>::PhaseEvent*>(subscription.event.get()))
        event->unsubscribe(subscription.id);
    // Emptying the record keeps the old id from being used a second time.
    subscription = {};
}

// Also false while the action does not exist.
bool Updater::moving_allowed() const { return allow_movement_ && allow_movement_->is_performed(); }

void Updater::rotate(const glm::vec2& angles)
{
    if (!moving_allowed())
        return;
    com::Frame* camera = camera_frame();
    // Tilt about the camera's own horizontal axis, then turn about the world's vertical.
    camera->rotate(glm::angleAxis(angles.y, -camera->x_axis()));
    // The vertical is fixed to the world. Turning about the tilted camera's own vertical instead
    // would let roll build up.
    camera->rotate(glm::angleAxis(angles.x, glm::vec3(0.0f, 0.0f, -1.0f)));
}

void Updater::zoom(float distance)
{
    if (!moving_allowed())
        return;
    com::Frame* camera = camera_frame();
    // Moves by the event's whole distance along the camera's own z axis, with no round time
    // involved, unlike next_round().
    camera->translate(distance * camera->z_axis());
}

// The move action is polled each round instead of subscribed to, so a held key keeps the camera
// moving even when its value does not change.
void Updater::next_round()
{
    if (!moving_allowed() || !move_camera_)
        return;
    com::Frame* camera = camera_frame();
    const glm::vec3 velocity = move_camera_->value();
    // The rotation turns the velocity from camera axes into world axes, and the round time turns
    // it into a distance: a speed of 5 over 0.02 s moves 0.1.
    camera->translate(camera->rotation_in_world_space() * velocity * osi::get_timer()->dt());
}

void Updater::release()
{
    // Handlers are withdrawn before the runner is unlinked and the base class released, so none
    // can call into a runner that is already released.
    withdraw<glm::vec2>(rotate_subscription_);
    withdraw<float>(zoom_subscription_);
    detail::unlink_runner(osi::get_updaters(), this);
    com::Runner::release();
}

} // namespace gam
