/*
 * Drives the running game with pushed mouse, key and wheel events and a virtual gamepad, and
 * checks where the camera ends up. Each test hands `run` a list of steps that are carried out in
 * order, one a round, and records the camera's pose in the first and last of interest. Input
 * pushed in one step shows its effect in a later one, so empty steps stand between the two. Where
 * speed matters, the expected path is computed from the time measured during the run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "com/frame.hpp"
#include "game/camera/updater.hpp"
#include "game/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/timer.hpp"
#include "support/game_run.hpp"

using namespace game_run;

namespace {

constexpr sdl3::SDL_Scancode scancode_e = 8;

frame3 camera_pose() { return gam::camera_frame()->frame(); }

// Looks the updater up by name at every call, so it must be called during a run and before the
// updater is erased.
gam::Updater* updater() { return gam::game_folder()->find<gam::Updater>(gam::Updater::default_name()); }

// A quaternion and its negative describe the same rotation, hence the absolute value. For unit
// quaternions the dot product is the cosine of half the angle between them, so 1e-5 allows about
// 0.009 rad, half a degree.
void expect_same_rotation(const glm::quat& a, const glm::quat& b, const char* what)
{
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-5f) << what;
}

} // namespace

TEST(CameraControl, MouseMotionTurnsAboutTheVertical)
{
    const IdleByDefault idle;
    frame3 start, end;
    std::vector<Step> steps{[&] {
        start = camera_pose();
        push(mouse_button(true, sdl3::SDL_BUTTON_RIGHT));
    }};
    // 1000 units of motion in x, spread over ten rounds.
    for (int i = 0; i < 10; ++i)
        steps.push_back([] { push(motion(100.0f, 0.0f)); });
    // Gives the last motion time to reach the camera before the pose is read.
    for (int i = 0; i < 3; ++i)
        steps.push_back([] {});
    steps.push_back([&] { end = camera_pose(); });
    EXPECT_EQ(run(steps), 0);

    expect_same_rotation(start.rotation, gam::Updater::start_pose().rotation, "start pose");
    // 1000 x 0.0005 x 3 = 1.5 rad about (0, 0, -1), applied in the parent's space.
    expect_same_rotation(end.rotation, glm::angleAxis(1.5f, glm::vec3(0, 0, -1)) * start.rotation, "turned");
    EXPECT_EQ(end.origin, start.origin);
}

// Every case is a run of its own that holds its keys for some thirty rounds. Rounds differ in
// length, so the distance is checked against the summed time and not against a number of rounds.
TEST(CameraControl, KeysMoveAlongTheCameraAxesAtFiveMetresPerSecond)
{
    struct Case {
        const char* keys;
        std::vector<std::pair<sdl3::SDL_Scancode, sdl3::SDL_Keycode>> held;
        // Not normalised: W and D together give (1, 0, -1), so the camera moves at 5 m/s along
        // each axis, about 7.07 m/s over the ground of the diagonal.
        glm::vec3 local_direction;
    };
    const std::vector<Case> cases = {
        {"W", {{sdl3::SDL_SCANCODE_W, 'w'}}, {0, 0, -1}},
        {"W and D", {{sdl3::SDL_SCANCODE_W, 'w'}, {sdl3::SDL_SCANCODE_D, 'd'}}, {1, 0, -1}},
        {"E", {{scancode_e, 'e'}}, {0, 1, 0}},
    };
    const IdleByDefault idle;
    for (const Case& c : cases) {
        frame3 start, end;
        float held_seconds = 0.0f;
        std::vector<Step> steps{[&] {
                                    start = camera_pose();
                                    push(mouse_button(true, sdl3::SDL_BUTTON_RIGHT));
                                },
                                [&] {
                                    for (const auto& [scancode, keycode] : c.held)
                                        push(key(true, scancode, keycode));
                                }};
        // Each round the updater moved by this round's dt while the first key read pressed.
        const int first_key = c.held.front().second == 'w' ? 23 : 5;
        // The first key stands for all keys of the case, as they are pressed in one step and
        // released in one step.
        const auto count_round = [&] {
            if (osi::get_keyboard()->get_key_control(first_key)->value() > 0.5f)
                held_seconds += osi::get_timer()->dt();
        };
        for (int i = 0; i < 30; ++i)
            steps.push_back(count_round);
        // Counting goes on through the release and two steps beyond, because the key may still
        // read pressed in those rounds and the camera still moves in them. Leaving them out would
        // make the expected path too short.
        steps.push_back([&] {
            count_round();
            for (const auto& [scancode, keycode] : c.held)
                push(key(false, scancode, keycode));
        });
        steps.push_back(count_round);
        steps.push_back([&] {
            count_round();
            end = camera_pose();
        });
        EXPECT_EQ(run(steps), 0) << c.keys;

        // Without any held time the expected path and its tolerance would both be zero.
        ASSERT_GT(held_seconds, 0.1f) << c.keys;
        // Half a second of W gives 5 x 0.5 = 2.5 m along the view, with 2.5 mm of tolerance.
        const glm::vec3 expected = start.rotation * (5.0f * held_seconds * c.local_direction);
        EXPECT_LT(glm::length(end.origin - start.origin - expected), 1e-3f * glm::length(expected)) << c.keys;
        expect_same_rotation(end.rotation, start.rotation, c.keys);
    }
}

TEST(CameraControl, WheelStepUpMovesForward)
{
    const IdleByDefault idle;
    frame3 start, end;
    EXPECT_EQ(run({[&] {
                       start = camera_pose();
                       push(mouse_button(true, sdl3::SDL_BUTTON_RIGHT));
                   },
                   [] { push(wheel(0.0f, 1.0f)); }, [] {}, [] {}, [&] { end = camera_pose(); }}),
              0);
    // One wheel step is worth a fixed 0.75 m, whatever the length of the round, so no time is
    // measured here.
    const glm::vec3 forward = start.rotation * glm::vec3(0, 0, -1);
    EXPECT_LT(glm::length(end.origin - start.origin - 0.75f * forward), 1e-4f);
}

// Sends a key, mouse motion and wheel steps without the right button. The poses are compared
// exactly, as not even a tiny movement may be applied.
TEST(CameraControl, NothingMovesWithoutTheMovementButton)
{
    const IdleByDefault idle;
    frame3 start, end;
    std::vector<Step> steps{[&] {
        start = camera_pose();
        push(key(true, sdl3::SDL_SCANCODE_W, 'w'));
    }};
    for (int i = 0; i < 5; ++i)
        steps.push_back([] {
            push(motion(200.0f, 50.0f));
            push(wheel(0.0f, 1.0f));
        });
    steps.push_back([&] { end = camera_pose(); });
    EXPECT_EQ(run(steps), 0);
    EXPECT_EQ(end.origin, start.origin);
    EXPECT_EQ(end.rotation, start.rotation);
}

// Both action pointers are used after the updater is gone, so the test relies on the actions
// outliving it. The counts are compared with those before the erase, which lets other subscribers
// exist.
TEST(CameraControl, ReleaseWithdrawsTheSubscriptionsOfTheLastingActions)
{
    const IdleByDefault idle;
    std::size_t rotate_before = 0, zoom_before = 0, rotate_after = 0, zoom_after = 0;
    osi::InputAction<glm::vec2>* rotate = nullptr;
    osi::InputAction<float>* zoom = nullptr;
    EXPECT_EQ(run({[&] {
                       rotate = updater()->rotate_camera();
                       zoom = updater()->zoom_camera();
                       rotate_before = rotate->performed()->native_subscriber_count();
                       zoom_before = zoom->performed()->native_subscriber_count();
                       // Everything needed from the updater has to be fetched above this line.
                       gam::game_folder()->erase(gam::Updater::default_name());
                       rotate_after = rotate->performed()->native_subscriber_count();
                       zoom_after = zoom->performed()->native_subscriber_count();
                       // The actions still fire; nothing may call into the erased updater.
                       push(mouse_button(true, sdl3::SDL_BUTTON_RIGHT));
                   },
                   [] {
                       push(motion(100.0f, 0.0f));
                       push(wheel(0.0f, 1.0f));
                   },
                   [] {}, [] {}}),
              0);
    // Exactly one subscription must go: one left behind or one too many taken away both fail.
    EXPECT_EQ(rotate_after, rotate_before - 1);
    EXPECT_EQ(zoom_after, zoom_before - 1);
}

TEST(CameraControl, PadSouthButtonEnablesTheLeftStick)
{
    const IdleByDefault idle;
    sdl3::SDL_JoystickID pad = 0;
    frame3 start, before_button, end;
    float stick_seconds = 0.0f;
    float stick_down = 0.0f;
    // Time counts only while stick and button both read active, the condition under which the
    // camera should move. The stick is not moved again during those rounds, so its last reading
    // holds for all of them.
    const auto count_round = [&] {
        const float down = osi::get_gamepad()->left_stick()->down()->value();
        if (down > 0.0f && osi::get_gamepad()->button_south()->value() > 0.5f) {
            stick_seconds += osi::get_timer()->dt();
            stick_down = down;
        }
    };
    std::vector<Step> steps{[&] { pad = sdl3::test::attach_virtual_gamepad(); },
                            [] {},
                            [&] {
                                start = camera_pose();
                                // The stick alone moves nothing.
                                sdl3::test::set_virtual_gamepad_axis(pad, sdl3::SDL_GAMEPAD_AXIS_LEFTY, -32768);
                            },
                            [] {},
                            [] {},
                            [&] {
                                // Read before the button goes down, after the stick alone has had
                                // its rounds to act.
                                before_button = camera_pose();
                                sdl3::test::set_virtual_gamepad_button(pad, sdl3::SDL_GAMEPAD_BUTTON_SOUTH, true);
                            }};
    for (int i = 0; i < 20; ++i)
        steps.push_back(count_round);
    steps.push_back([&] {
        count_round();
        sdl3::test::set_virtual_gamepad_button(pad, sdl3::SDL_GAMEPAD_BUTTON_SOUTH, false);
    });
    // As with the keys, the rounds around the release are still counted.
    steps.push_back(count_round);
    steps.push_back([&] {
        count_round();
        end = camera_pose();
        sdl3::test::detach_virtual_gamepad(pad);
    });
    // Leaves one more round after the pad is detached.
    steps.push_back([] {});
    EXPECT_EQ(run(steps), 0);

    // SDL uses 0 for an invalid joystick, so this tells a failed attach from a camera that did not
    // respond.
    ASSERT_NE(pad, 0u);
    EXPECT_EQ(before_button.origin, start.origin);
    ASSERT_GT(stick_seconds, 0.05f);
    // The stick's "down" part is the composite's positive z: backwards along the view.
    const glm::vec3 expected = start.rotation * glm::vec3(0.0f, 0.0f, 5.0f * stick_down * stick_seconds);
    EXPECT_LT(glm::length(end.origin - start.origin - expected), 1e-3f * glm::length(expected));
}
