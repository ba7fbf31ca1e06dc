// The input system: its folders, devices moving between "devices" and "disconnected_devices",
// the device-change event, action sets and the text of a round.

#include "input_fixture.hpp"
#include "osi/input/input_system.hpp"
#include "osi/input/sdl_input_handler.hpp"
#include "utils/assumptions.hpp"

using namespace input_test;

namespace {

// Adds a log of device changes to the booted tree. Each announcement becomes one entry, the
// device's name and the change, such as "pad added", so comparing the log checks order and number
// as well as content.
struct InputSystemTest : InputTest {
    osi::InputSystem* input = nullptr;
    Words changes;
    std::vector<osi::detail::Subscription> subscriptions;

    void SetUp() override
    {
        // The base boots the tree first, because the input system is looked up from it. If the
        // assertion below fails, googletest skips the test body, so no test runs with a null
        // input.
        InputTest::SetUp();
        input = osi::get_input_system();
        ASSERT_NE(input, nullptr);
        subscriptions.emplace_back(input->on_device_change(),
                                   [this](osi::InputDevice* device, osi::InputDevice::Change change) {
                                       changes.push_back(device->name() + " " + osi::to_string(change));
                                   });
    }
    static Words names(com::Folder* folder)
    {
        Words out;
        for (com::ContextItem* item : folder->items())
            out.push_back(item->name());
        return out;
    }
    // Goes through the reflected function instead of the C++ accessors, so the tests see the list
    // a script would get: an array of item values, unpacked here to names in the array's order.
    Words reflected_devices()
    {
        Words out;
        const com::Reflection::ValuePtr devices = call(input, "devices");
        for (const auto& value : com::Reflection::value_cast<com::Reflection::ValueARRAY>(devices)->value)
            out.push_back(com::Reflection::value_cast<com::Reflection::ValueITEM>(value)->item()->name());
        return out;
    }
};

TEST_F(InputSystemTest, BuildsItsFolder)
{
    com::Folder* folder = input->folder();
    EXPECT_EQ(folder->path(), (std::vector<std::string>{"/", "osi", "input"}));
    // Names are compared as lists, so these checks also fix the order of the folders' items.
    EXPECT_EQ(names(folder->find<com::Folder>("device_types")),
              (Words{"pointer", "mouse", "pen", "keyboard", "gamepad", "touchscreen", "sensors"}));
    EXPECT_EQ(names(folder->find<com::Folder>("action_sets")), Words{"default"});
    EXPECT_EQ(names(folder->find<com::Folder>("handlers")), Words{"sdl_input_handler"});
    EXPECT_EQ(input->get_device<osi::Keyboard>(), folder->find<com::Folder>("device_types")->find("keyboard"));
    EXPECT_EQ(osi::get_input_settings(), folder->find("settings"));
    EXPECT_EQ(osi::SdlInputHandler::instance(), input->handlers().front());
}

TEST_F(InputSystemTest, DevicesMoveBetweenTheFoldersAndAnnounceIt)
{
    auto* pad = input->add_device<osi::Gamepad>("pad");
    EXPECT_EQ(changes, Words{"pad added"});
    // Removal keeps the device alive in the disconnected folder, which is why the same pointer can
    // be added again below.
    input->remove_device(pad);
    EXPECT_EQ(names(input->disconnected_devices_folder()), Words{"pad"});
    EXPECT_TRUE(reflected_devices().empty());
    input->add_device<osi::Mouse>();
    // The returning pad goes behind the mouse that was added meanwhile, and is announced as
    // reconnected, not as added.
    input->add_device(pad);
    EXPECT_EQ(reflected_devices(), (Words{"mouse", "pad"}));
    EXPECT_EQ(changes, (Words{"pad added", "pad removed", "mouse added", "pad reconnected"}));
    EXPECT_THROW(input->add_device(pad), assumption_failure);
    input->remove_device(pad);
    // The message is checked here too, so the exception is caught by hand. Without the failure
    // after the call, a removal that threw nothing would pass.
    try {
        input->remove_device(pad);
        ADD_FAILURE() << "a second removal must fail";
    } catch (const assumption_failure& e) {
        EXPECT_NE(std::string(e.what()).find("Attempting to remove a device that is not part of the system."),
                  std::string::npos);
    }
}

TEST_F(InputSystemTest, ActionsGoIntoTheDefaultSetOrTheOneGiven)
{
    auto* ui = input->create_action_set("ui");
    auto* in_default = input->create_action_float("jump", {}, {});
    auto* in_ui = input->create_action_float("click", {}, {}, ui);
    EXPECT_EQ(in_default->folder(), input->default_action_set());
    EXPECT_EQ(in_ui->folder(), ui);
    EXPECT_EQ(input->action_sets(), (std::vector<osi::InputActionSet*>{input->default_action_set(), ui}));
    using namespace com::Reflection;
    // The call passes a name and two empty arrays but no set, so the new action must land in the
    // default set.
    auto made = call(input, "create_action_vec2",
                     {make_value("look"), std::make_shared<ValueARRAY>(), std::make_shared<ValueARRAY>()});
    EXPECT_EQ(value_cast<ValueITEM>(made)->item()->folder(), input->default_action_set());
}

TEST_F(InputSystemTest, TextOfARound)
{
    osi::InputText* text = input->text_input();
    Words chunks;
    subscriptions.emplace_back(text->on_input(), [&chunks](const std::string& chunk) { chunks.push_back(chunk); });
    round(0.01f, [&] {
        text->add_text("a");
        text->add_text("b");
        input->update();
        EXPECT_EQ(text->text(), "ab");
    });
    // No text is added in this round, so its update must empty what the last one left. The chunks
    // arrive one by one, "a" then "b", while the text of the round joins them.
    round(0.01f, [&] { input->update(); });
    EXPECT_EQ(text->text(), "");
    EXPECT_EQ(chunks, (Words{"a", "b"}));
}

} // namespace
