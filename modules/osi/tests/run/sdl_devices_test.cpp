// Devices arriving and leaving through SDL: virtual gamepads that SDL opens and reads like
// hardware, touches beyond the slots, and events about devices nobody announced.

#include <cstring>
#include <string>
#include <vector>

#include "input_run.hpp"
#include "osi/input/sdl_input_handler.hpp"

using namespace input_run;
using namespace sdl3;

namespace {

// Keeps the order of the folder, so the comparisons below check the order of the devices as well
// as their names.
std::vector<std::string> names_in(com::Folder* folder)
{
    std::vector<std::string> names;
    for (com::ContextItem* item : folder->items())
        names.push_back(item->name());
    return names;
}

// Both helpers ask the input system of the running program, so they belong inside a step, not
// before or after run.
std::vector<std::string> connected() { return names_in(osi::get_input_system()->devices_folder()); }
std::vector<std::string> disconnected() { return names_in(osi::get_input_system()->disconnected_devices_folder()); }

SDL_Event pad_event(Uint32 type, SDL_JoystickID id)
{
    auto event = event_of(type);
    // SDL_Event is a union in which the gamepad device and button events keep "which" at the same
    // place, so this also sets the id of a button event.
    event.gdevice.which = id;
    return event;
}

// A change made in one step is checked two steps later; the empty step between them gives the
// change time to pass through SDL and the input system.
TEST(SdlDevices, TwoIdenticalVirtualPadsStayApartAndAPadComesBackAsTheSameDevice)
{
    SDL_JoystickID first = 0, second = 0, third = 0;
    std::string first_name, second_name;
    osi::Gamepad* first_pad = nullptr;
    std::vector<Step> steps{
        [&] {
            first = test::attach_virtual_gamepad();
            second = test::attach_virtual_gamepad();
            // SDL uses 0 for an invalid joystick id. A failing ASSERT leaves just this lambda, so
            // the later steps still run.
            ASSERT_NE(first, 0u);
            ASSERT_NE(second, 0u);
        },
        [] {},
        [&] {
            // The name is made from the joystick id, which differs even where the GUIDs are equal.
            first_name = "gamepad_" + std::to_string(first);
            second_name = "gamepad_" + std::to_string(second);
            EXPECT_EQ(connected(), (std::vector<std::string>{first_name, second_name}));
            EXPECT_EQ(0, std::memcmp(SDL_GetGamepadGUIDForID(first).data, SDL_GetGamepadGUIDForID(second).data, 16))
                << "the case this guards against: one model, one GUID";
            // Kept across the disconnection, to be compared with the device that the new
            // connection gets.
            first_pad = device_named<osi::Gamepad>(first_name);
            // Fully up; the event's own value is not what counts, the reading is.
            test::set_virtual_gamepad_axis(first, SDL_GAMEPAD_AXIS_LEFTY, -32768);
            test::set_virtual_gamepad_button(second, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
        },
        [] {},
        [&] {
            osi::StickControl* stick = first_pad->left_stick();
            EXPECT_NEAR(stick->value().y, -0.95f, 1e-5f);
            EXPECT_NEAR(stick->down()->value(), 0.95f, 1e-5f);
            EXPECT_EQ(stick->up()->value(), 0.0f);
            EXPECT_EQ(first_pad->right_stick()->raw_value(), glm::vec2(0.0f)) << "only the left stick moved";
            EXPECT_EQ(device_named<osi::Gamepad>(second_name)->dpad()->value(), glm::vec2(1.0f, 0.0f));
            EXPECT_NEAR(osi::get_gamepad()->left_stick()->down()->value(), 0.95f, 1e-5f) << "the type device";
            EXPECT_TRUE(test::detach_virtual_gamepad(first));
        },
        [] {},
        [&] {
            // A detached pad's device moves to the other folder under its old name; it is not
            // destroyed.
            EXPECT_EQ(connected(), std::vector<std::string>{second_name});
            EXPECT_EQ(disconnected(), std::vector<std::string>{first_name});
            // A new connection with an id of its own. The second pad is still attached, so its
            // device is not free to be taken.
            third = test::attach_virtual_gamepad();
        },
        [] {},
        [&] {
            // The returning device keeps the name formed from its first id, although it now
            // belongs to the third, and it is placed at the end.
            EXPECT_EQ(connected(), (std::vector<std::string>{second_name, first_name}));
            EXPECT_EQ(osi::SdlInputHandler::instance()->connected_gamepad(third), first_pad);
            test::set_virtual_gamepad_axis(third, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
        },
        [] {},
        [&] {
            EXPECT_NEAR(first_pad->right_trigger()->value(), 1.0f, 1e-5f) << "read through the new connection";
            // Detached by id, so that no virtual pad stays attached after the last step.
            test::detach_virtual_gamepad(second);
            test::detach_virtual_gamepad(third);
        },
        [] {},
    };
    run(std::move(steps));
}

TEST(SdlDevices, TouchesFindFreeSlotsAndATouchWithoutOneIsDropped)
{
    osi::Touchscreen* screen = nullptr;
    std::vector<Step> steps{
        [] {
            push(finger(SDL_EVENT_FINGER_DOWN, 1, 0.1f, 0.1f));
            // SDL's finger ids are arbitrary: 0 wraps around, and ids above 20 are common.
            push(finger(SDL_EVENT_FINGER_DOWN, 0, 0.2f, 0.2f));
            // Ids 1000 to 1018 make 19 touches, 21 with the two above. There are 20 slots, so
            // finger 1018 is the one left out.
            for (SDL_FingerID id = 1000; id < 1019; ++id)
                push(finger(SDL_EVENT_FINGER_DOWN, id, 0.3f, 0.3f));
        },
        [&] {
            // Looked up only now, since the touches pushed in the step before are what it should
            // report.
            screen = device_named<osi::Touchscreen>("touchscreen");
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->touch(0)->value().position.x, 0.1f);
            EXPECT_EQ(screen->touch(1)->value().position.x, 0.2f) << "finger 0 took the lowest free slot";
            EXPECT_EQ(screen->touch_count()->value(), 20) << "the 21st touch has no slot";
            // Finger 1 frees slot 0. Finger 1018 was dropped earlier and needs a new down event to
            // get in; the count stays at 20 - 1 + 1.
            push(finger(SDL_EVENT_FINGER_UP, 1, 0.1f, 0.1f));
            push(finger(SDL_EVENT_FINGER_DOWN, 1018, 0.4f, 0.4f));
        },
        [&] {
            EXPECT_EQ(screen->touch_count()->value(), 20) << "the freed slot went to the waiting finger";
            // 0.4 is the position from the second down event, so slot 0 really belongs to finger
            // 1018 now.
            EXPECT_EQ(screen->touch(0)->value().position.x, 0.4f);
        },
    };
    run(std::move(steps));
}

// SDL may announce a pad that is already connected (a second added event for one pad): the
// connection stays as it is, one device, and nothing escapes the event pump.
TEST(SdlDevices, APadAddedTwiceStaysOneDevice)
{
    SDL_JoystickID pad = 0;
    osi::Gamepad* device = nullptr;
    std::vector<Step> steps{
        [&] {
            pad = test::attach_virtual_gamepad();
            ASSERT_NE(pad, 0u);
        },
        [] {},
        [&] {
            EXPECT_EQ(connected(), std::vector<std::string>{"gamepad_" + std::to_string(pad)});
            device = device_named<osi::Gamepad>("gamepad_" + std::to_string(pad));
            // Pushed by hand for a pad that SDL has already announced on its own.
            push(pad_event(SDL_EVENT_GAMEPAD_ADDED, pad));
        },
        [] {},
        [&] {
            EXPECT_EQ(connected(), std::vector<std::string>{"gamepad_" + std::to_string(pad)});
            EXPECT_TRUE(disconnected().empty());
            // Compares the pointer, because a replacement device could carry the same name.
            EXPECT_EQ(osi::SdlInputHandler::instance()->connected_gamepad(pad), device);
            EXPECT_TRUE(test::detach_virtual_gamepad(pad));
        },
        [] {},
    };
    run(std::move(steps));
}

TEST(SdlDevices, OutsideEventsAboutDevicesAreIgnored)
{
    std::vector<Step> steps{
        [] {
            // No mouse 77 and no pad 999 were ever added, whereas keyboard 3 is added twice. None
            // of this may create an extra device.
            push(device_event(SDL_EVENT_MOUSE_REMOVED, 77));
            push(device_event(SDL_EVENT_KEYBOARD_ADDED, 3));
            push(device_event(SDL_EVENT_KEYBOARD_ADDED, 3));
            push(pad_event(SDL_EVENT_GAMEPAD_REMOVED, 999));
            auto button = pad_event(SDL_EVENT_GAMEPAD_BUTTON_DOWN, 999);
            button.gbutton.button = SDL_GAMEPAD_BUTTON_SOUTH;
            button.gbutton.down = true;
            push(button);
            // SDL2 reports touch-made mouse events under a mouse id of their own.
            push(motion(1.0f, 1.0f, 0.0f, 0.0f, 0));
            push(motion(2.0f, 2.0f, 0.0f, 0.0f, 0xFFFFFFFFu));
        },
        [] {
            // The id 0xFFFFFFFF shows up in decimal as 4294967295, and id 0 gives the plain name
            // "mouse". Keyboard 3 is listed once, and neither 77 nor 999 appears.
            EXPECT_EQ(connected(), (std::vector<std::string>{"keyboard_3", "mouse", "mouse_4294967295"}));
            EXPECT_TRUE(disconnected().empty());
            // The button event said "down", but it came from an unknown pad and must not reach the
            // type device.
            EXPECT_EQ(osi::get_gamepad()->button_south()->value(), 0.0f);
            push(device_event(SDL_EVENT_KEYBOARD_REMOVED, 3));
            // The second removal finds the keyboard already disconnected and must not list it
            // again.
            push(device_event(SDL_EVENT_KEYBOARD_REMOVED, 3));
        },
        [] { EXPECT_EQ(disconnected(), std::vector<std::string>{"keyboard_3"}); },
    };
    // Covers the whole run, as the warning is printed while the loop handles the events. Every
    // capture needs its matching GetCapturedStderr before another one can start.
    testing::internal::CaptureStderr();
    run(std::move(steps));
    const std::string warnings = testing::internal::GetCapturedStderr();
    // Searches for this one line, so other output on stderr does not disturb the test.
    EXPECT_NE(warnings.find("Warning: Unhandled gamepad button event for joystick id 999\n"), std::string::npos);
}

} // namespace
