// The device kinds: their controls, flags and change events, the keyboard's keys and the
// touchscreen's slots and fingers.

#include <stdexcept>
#include <typeindex>

#include "input_fixture.hpp"
#include "osi/input/input_system.hpp"

using namespace input_test;

namespace {

// Creates devices in the world and gathers their change events as words, so that a whole sequence
// can be compared at once.
struct Devices : InputTest {
    template <typename T>
    T* make()
    {
        // No name is passed, unlike for controls: a device is built without arguments.
        return world->push_back<T>();
    }

    static Words names(const std::vector<osi::InputControlBase*>& controls)
    {
        Words out;
        for (osi::InputControlBase* control : controls)
            out.push_back(dynamic_cast<com::ContextItem*>(control)->name());
        return out;
    }
    Words changes;
    // Kept as a member so that the subscriptions outlast record(). Members are destroyed in
    // reverse order, so these go while changes, which their callbacks write to, still exists.
    std::vector<osi::detail::Subscription> subscriptions;
    // Call this before the actions to be observed; changes made earlier are not in the list.
    void record(osi::InputDevice* device)
    {
        subscriptions.emplace_back(device->on_change(), [this](osi::InputDevice::Change change) {
            changes.emplace_back(osi::to_string(change));
        });
    }
};

TEST_F(Devices, KindsHaveTheirControlsInOrder)
{
    const Words pointer{"press", "position", "delta", "pressure"};
    // Kinds built on a pointer list its four controls first and their own after them, so the
    // expected lists start from the same words.
    const auto with_pointer = [&](Words more) {
        Words all = pointer;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    EXPECT_EQ(names(make<osi::Pointer>()->controls()), pointer);
    EXPECT_EQ(names(make<osi::Mouse>()->controls()),
              with_pointer({"right_button", "middle_button", "back_button", "forward_button", "scroll"}));
    EXPECT_EQ(names(make<osi::Pen>()->controls()),
              with_pointer({"eraser", "in_range", "barrel_button_1", "barrel_button_2", "barrel_button_3",
                            "barrel_button_4", "barrel_button_5", "slider", "tilt", "twist"}));
    EXPECT_EQ(names(make<osi::Gamepad>()->controls()),
              (Words{"left_stick", "right_stick", "left_stick_button", "right_stick_button", "dpad", "button_north",
                     "button_south", "button_west", "button_east", "left_shoulder", "right_shoulder", "left_trigger",
                     "right_trigger", "start_button", "select_button", "meta_button"}));
    // The touchscreen has 48 controls: the 4 of the pointer, a touch and a finger for each of 20
    // slots in turn, and 4 more at the end.
    Words touch = pointer;
    for (int i = 0; i < 20; ++i) {
        touch.push_back("touch_" + std::to_string(i));
        touch.push_back("finger_" + std::to_string(i));
    }
    for (const char* name : {"primary_touch", "any_touch", "touch_count", "input_control"})
        touch.emplace_back(name);
    EXPECT_EQ(names(make<osi::Touchscreen>()->controls()), touch);
    auto* sensors = make<osi::Sensors>();
    EXPECT_TRUE(sensors->controls().empty()) << "the sensors' controls are outside update and reset";
    EXPECT_NE(sensors->accelerometer(), nullptr);

    auto* keyboard = make<osi::Keyboard>();
    const Words keys = names(keyboard->controls());
    // One control for each key code from 1 to 120; code 0 stands for no key and gets none.
    ASSERT_EQ(keys.size(), 120u);
    EXPECT_EQ(keys.front(), "a");
    EXPECT_EQ(keys.back(), "media_forward");
    EXPECT_EQ(keyboard->find<com::Folder>("key_controls")->size(), 120u);
    // Character controls are created when first asked for, so a new keyboard has none.
    EXPECT_TRUE(keyboard->find<com::Folder>("character_controls")->empty());
    // A new device starts enabled but not added; the two flags are independent.
    EXPECT_TRUE(keyboard->enabled());
    EXPECT_FALSE(keyboard->added());
}

TEST_F(Devices, KeyNamesOfTheCodeTable)
{
    using osi::Key;
    // The cases sit at the ends of each group, where a shifted entry would show. The digits of the
    // main row start with 1 at code 27 and end with 0 at 36, while the numpad starts with 0 at 84
    // and ends with 9 at 93. The codes -1 and 121 lie just outside the table.
    const std::pair<int, const char*> cases[] = {{0, "none"},
                                                 {1, "a"},
                                                 {26, "z"},
                                                 {27, "digit_1"},
                                                 {36, "digit_0"},
                                                 {37, "space"},
                                                 {60, "escape"},
                                                 {83, "numpad_equals"},
                                                 {84, "numpad_0"},
                                                 {93, "numpad_9"},
                                                 {94, "f_1"},
                                                 {117, "f_24"},
                                                 {118, "media_play_pause"},
                                                 {120, "media_forward"},
                                                 {-1, "unknown"},
                                                 {121, "unknown"}};
    for (const auto& [code, name] : cases)
        EXPECT_EQ(osi::to_string(static_cast<Key>(code)), name) << code;
}

TEST_F(Devices, KeyAndCharacterControls)
{
    auto* keyboard = make<osi::Keyboard>();
    EXPECT_EQ(keyboard->get_key_control(1)->name(), "a");
    // Code 0 has the name "none" but no control, so it throws just like the codes outside the
    // table.
    for (int code : {0, -1, 121})
        EXPECT_THROW(
            {
                try {
                    keyboard->get_key_control(code);
                } catch (const std::out_of_range& e) {
                    // The text is checked here and the exception thrown on, because EXPECT_THROW
                    // sees only the type.
                    EXPECT_STREQ(e.what(), "Key not found in keyboard controls map");
                    throw;
                }
            },
            std::out_of_range);
    // The control is named after the number of the character, 97 for a lowercase a, and is
    // separate from the key control called "a". The first request creates it; the second has to
    // find the same one.
    osi::ButtonControl* a = keyboard->get_character_control(97);
    EXPECT_EQ(a->name(), "97");
    EXPECT_EQ(keyboard->get_character_control(97), a);
    EXPECT_EQ(keyboard->find<com::Folder>("character_controls")->size(), 1u);
    // The 120 keys and the one new character make 121, so a control created later joins the list
    // too.
    EXPECT_EQ(keyboard->controls().size(), 121u) << "updated with the device from now on";
}

TEST_F(Devices, EnabledAndAddedAnnounceTheirChanges)
{
    auto* mouse = make<osi::Mouse>();
    record(mouse);
    // The press gives the reset something to undo; without it the value would be 0 in any case.
    mouse->press()->write(1.0f);
    mouse->set_enabled(false);
    EXPECT_EQ(mouse->press()->value(), 0.0f) << "disabling resets";
    // Setting a flag to the value it already has announces nothing, here and again with the second
    // set_added(true).
    mouse->set_enabled(false);
    mouse->set_enabled(true);
    mouse->set_added(true);
    mouse->set_added(true);
    mouse->set_added(false);
    mouse->set_added(true);
    // Seven calls give six words: disabling announces "reset" before "disabled", and two calls
    // change nothing. Adding a device again after its removal is "reconnected", not a second
    // "added".
    EXPECT_EQ(changes, (Words{"reset", "disabled", "enabled", "added", "removed", "reconnected"}));
}

TEST_F(Devices, ReflectedFunctionsReachTheFlags)
{
    using namespace com::Reflection;
    auto* pad = make<osi::Gamepad>();
    record(pad);
    // The change made through reflection must run the same path as a direct call, reset included,
    // which the last line of the test confirms.
    call(pad, "set_enabled", {make_value(false)});
    EXPECT_FALSE(slot_value<ValueBOOL>({call(pad, "enabled")}, 0));
    EXPECT_FALSE(slot_value<ValueBOOL>({call(pad, "added")}, 0));
    // The event comes back as the very item the device holds, so a script can subscribe to it.
    EXPECT_EQ(value_cast<ValueITEM>(call(pad, "on_change"))->item(), pad->on_change());
    EXPECT_EQ(changes, (Words{"reset", "disabled"}));
}

TEST_F(Devices, DeviceTypesNameTheKindAbove)
{
    // The type named is the parent kind, not the device's own: mouse, touchscreen and pen give
    // Pointer, while Pointer itself and the rest give InputDevice.
    const std::pair<osi::InputDevice*, std::type_index> cases[] = {
        {make<osi::Mouse>(), typeid(osi::Pointer)},       {make<osi::Touchscreen>(), typeid(osi::Pointer)},
        {make<osi::Pen>(), typeid(osi::Pointer)},         {make<osi::Keyboard>(), typeid(osi::InputDevice)},
        {make<osi::Pointer>(), typeid(osi::InputDevice)}, {make<osi::Gamepad>(), typeid(osi::InputDevice)},
        {make<osi::Sensors>(), typeid(osi::InputDevice)}};
    for (const auto& [device, type] : cases)
        EXPECT_EQ(device->device_type(), type) << device->name();
}

// Adds a touchscreen and a short way to send it touches, given by slot, pressed state and x
// position.
struct Touches : Devices {
    osi::Touchscreen* screen = nullptr;
    void SetUp() override
    {
        Devices::SetUp();
        screen = make<osi::Touchscreen>();
    }
    // Sends a complete state through the screen's input control, from which the screen derives its
    // slots, fingers and count. The finger number is left alone because the screen assigns it.
    void touch(int slot, bool pressed, float x)
    {
        osi::TouchState t;
        t.pressed = pressed;
        t.position = {x, 0.0f};
        // The id doubles as the index of the slot, so slot 5 shows up in touch(5).
        t.touch_id = static_cast<std::uint64_t>(slot);
        screen->input_control()->write(t);
    }
};

TEST_F(Touches, FingersAreNumberedInTheOrderTheyBegan)
{
    // Slot 3 begins first and becomes finger 0 although its own number is higher.
    touch(3, true, 0.3f);
    EXPECT_EQ(screen->touch_count()->value(), 1);
    EXPECT_EQ(screen->finger(0)->value().position.x, 0.3f);
    touch(5, true, 0.5f);
    EXPECT_EQ(screen->touch_count()->value(), 2);
    EXPECT_EQ(screen->finger(1)->value().position.x, 0.5f);
    // When finger 0 ends, the others move up: slot 5 goes from finger 1 to finger 0. Its stored
    // number changes in the finger and in the slot, and the place it left no longer counts as
    // pressed.
    touch(3, false, 0.3f);
    EXPECT_EQ(screen->touch_count()->value(), 1);
    EXPECT_EQ(screen->finger(0)->value().position.x, 0.5f);
    EXPECT_EQ(screen->finger(0)->value().finger_id, 0u);
    EXPECT_EQ(screen->touch(5)->value().finger_id, 0u);
    EXPECT_FALSE(screen->finger(1)->value().pressed);
    // Slot 5 is already down, so a further pressed state moves the finger it has and does not
    // begin a new one.
    touch(5, true, 0.55f);
    EXPECT_EQ(screen->finger(0)->value().position.x, 0.55f) << "a move of slot 5";
    EXPECT_EQ(screen->any_touch()->value().position.x, 0.55f);
}

TEST_F(Touches, AReleaseOfASlotThatIsNotDownLeavesTheFingersAlone)
{
    touch(5, true, 0.5f);
    // Slot 3 never began, so there is no finger to remove; closing up the list here would take
    // away the finger of slot 5.
    touch(3, false, 0.9f);
    EXPECT_EQ(screen->finger(0)->value().position.x, 0.5f);
    EXPECT_TRUE(screen->finger(0)->value().pressed);
    EXPECT_EQ(screen->touch_count()->value(), 1);
}

TEST_F(Touches, SlotsOutsideTheTableAreDropped)
{
    // The slots run from 0 to 19, so 20 is the first index outside. The touch must leave no trace,
    // neither in the count nor in any_touch.
    touch(20, true, 0.5f);
    EXPECT_EQ(screen->touch_count()->value(), 0);
    EXPECT_FALSE(screen->any_touch()->value().pressed);
}

TEST_F(Touches, APrimaryTouchOfAnotherTouchscreenMovesThePointer)
{
    touch(0, true, 0.25f);
    // This is the pointer that osi provides, not one made by the test; the touch on screen reaches
    // it as well as the screen's own press control.
    osi::Pointer* pointer = osi::get_pointer();
    EXPECT_EQ(pointer->position()->value().x, 0.25f);
    EXPECT_EQ(pointer->press()->value(), 1.0f);
    EXPECT_EQ(screen->press()->value(), 1.0f);
    auto* type_screen = osi::get_touchscreen();
    osi::TouchState t;
    t.pressed = true;
    // The position differs from the 0.25 sent before, so a write that reached the pointer would
    // show.
    t.position = {0.75f, 0.0f};
    type_screen->input_control()->write(t);
    EXPECT_EQ(pointer->position()->value().x, 0.25f) << "the type touchscreen writes no pointer controls";
}

} // namespace
