// SDL events pushed through SDL2 and the real run loop into the controls of the devices.

#include <cmath>
#include <string>
#include <vector>

#include "input_run.hpp"
#include "osi/input/sdl_input_handler.hpp"
#include "osi/timer.hpp"
#include "program_table.hpp"

using namespace input_run;
using namespace sdl3;

namespace {

// Pushes hand-built SDL events into a running input system and checks what controls, text input
// and camera actions read afterwards. Small builders make single events, and rows() pairs them
// with a reader and an expected value. Each test hands run() a list of steps: events pushed in one
// step are checked in a later one, since the loop has to process them in between. The steps of one
// run share the same devices, so a value written early stays until a later event changes it, and
// order matters.
osi::Keyboard* keyboard() { return osi::get_keyboard(); }
// Counts from Key::A, so 'd' gives A + 3. It needs a lowercase letter and enumerators that follow
// the alphabet without gaps.
osi::Key letter(char c) { return static_cast<osi::Key>(static_cast<int>(osi::Key::A) + (c - 'a')); }
float key_value(osi::Keyboard* k, osi::Key key) { return k->get_key_control(static_cast<int>(key))->value(); }

// Events pushed in one round, and what a control reads in the next.
struct Row {
    const char* what;
    // May be empty: the row then checks another control, or a later effect, of events from the
    // rows before it.
    std::vector<SDL_Event> events;
    // Called one step after the events were pushed, never while the table is being built. Flags
    // and counts are cast to float to fit.
    std::function<float()> read;
    float expected;
};

// Stores the pointer and copies no characters, so the chunk must outlive the handling of the
// event. The callers here pass string literals.
SDL_Event text(const char* chunk)
{
    auto event = event_of(SDL_EVENT_TEXT_INPUT);
    event.text.text = chunk;
    return event;
}

// The pen builders share the id 9, so their events address one pen, the one that rows() looks up
// as "pen_9".
SDL_Event pen_proximity(bool in)
{
    auto event = event_of(in ? SDL_EVENT_PEN_PROXIMITY_IN : SDL_EVENT_PEN_PROXIMITY_OUT);
    event.pproximity.which = 9;
    return event;
}

// Carries a single axis, so setting a full tilt takes two events, one for x and one for y.
SDL_Event pen_axis(SDL_PenAxis axis, float value)
{
    auto event = event_of(SDL_EVENT_PEN_AXIS);
    event.paxis.which = 9;
    event.paxis.axis = axis;
    event.paxis.value = value;
    return event;
}

// The flag chooses the event type and also fills the down field, so the two cannot disagree.
SDL_Event pen_button(Uint8 button, bool down)
{
    auto event = event_of(down ? SDL_EVENT_PEN_BUTTON_DOWN : SDL_EVENT_PEN_BUTTON_UP);
    event.pbutton.which = 9;
    event.pbutton.button = button;
    event.pbutton.down = down;
    return event;
}

// The id decides whether the values land: the table test registers 3 as an accelerometer and
// leaves 4 unregistered for the row that expects no change.
SDL_Event sensor_update(SDL_SensorID which, float x, float y, float z)
{
    auto event = event_of(SDL_EVENT_SENSOR_UPDATE);
    event.sensor.which = which;
    event.sensor.data[0] = x;
    event.sensor.data[1] = y;
    event.sensor.data[2] = z;
    return event;
}

// The rows form one continuous session and cannot be reordered freely. For example, "auto-repeat
// writes again" leaves A pressed, and the next row, which pushes nothing, reads that 1 through the
// device named "keyboard". Likewise the play row sets MediaPlayPause to 1 and the release of
// play-pause brings the same control back to 0.
std::vector<Row> rows()
{
    using osi::Key;
    // These lambdas look the device up at each read. The table is built before run() is called, so
    // a pointer fetched here would be too early, above all for the pen, which is announced by an
    // event in the table.
    const auto mouse = [] { return osi::get_mouse(); };
    const auto pointer = [] { return osi::get_pointer(); };
    const auto pen = [] { return device_named<osi::Pen>("pen_9"); };
    return {
        {"a down", {key(true, SDL_SCANCODE_A, 'a')}, [] { return key_value(keyboard(), Key::A); }, 1.0f},
        {"its character", {}, [] { return keyboard()->get_character_control('a')->value(); }, 1.0f},
        {"a up", {key(false, SDL_SCANCODE_A, 'a')}, [] { return key_value(keyboard(), Key::A); }, 0.0f},
        {"auto-repeat writes again",
         {key(true, SDL_SCANCODE_A, 'a'), key(true, SDL_SCANCODE_A, 'a')},
         [] { return key_value(keyboard(), Key::A); },
         1.0f},
        {"the device 'keyboard' of id 0",
         {},
         [] { return key_value(device_named<osi::Keyboard>("keyboard"), Key::A); },
         1.0f},
        {"mute has no key",
         {key(true, SDL_SCANCODE_MUTE, 0)},
         [] { return key_value(keyboard(), Key::MediaPlayPause); },
         0.0f},
        {"play through SDL2's numbering",
         {key(true, SDL_SCANCODE_MEDIA_PLAY, SDLK_SCANCODE_MASK | 262)},
         [] { return key_value(keyboard(), Key::MediaPlayPause); },
         1.0f},
        {"play-pause, which SDL2 lacks",
         {key(false, SDL_SCANCODE_MEDIA_PLAY_PAUSE, SDLK_SCANCODE_MASK | 271)},
         [] { return key_value(keyboard(), Key::MediaPlayPause); },
         0.0f},
        {"announced keyboard",
         {device_event(SDL_EVENT_KEYBOARD_ADDED, 5), key(true, SDL_SCANCODE_D, 'd', 5)},
         [] { return key_value(device_named<osi::Keyboard>("keyboard_5"), letter('d')); },
         1.0f},
        {"its write reached the type device", {}, [] { return key_value(keyboard(), letter('d')); }, 1.0f},
        {"left click", {mouse_button(true, SDL_BUTTON_LEFT)}, [pointer] { return pointer()->press()->value(); }, 1.0f},
        {"left release", {mouse_button(false, SDL_BUTTON_LEFT)}, [mouse] { return mouse()->press()->value(); }, 0.0f},
        {"right click",
         {mouse_button(true, SDL_BUTTON_RIGHT)},
         [mouse] { return mouse()->right_button()->value(); },
         1.0f},
        {"right click misses the pointer", {}, [pointer] { return pointer()->press()->value(); }, 0.0f},
        {"button 7 writes nothing", {mouse_button(true, 7)}, [mouse] { return mouse()->press()->value(); }, 0.0f},
        {"motion x", {motion(10.0f, 20.0f, 3.0f, 4.0f)}, [pointer] { return pointer()->position()->value().x; }, 10.0f},
        // Motion is announced at the update after it arrived; its direction children report it
        // one update later.
        {"motion toward the bottom drives delta's up", {}, [mouse] { return mouse()->delta()->up()->value(); }, 4.0f},
        {"motion y", {}, [mouse] { return mouse()->position()->value().y; }, 20.0f},
        {"wheel up", {wheel(0.0f, 1.0f)}, [mouse] { return mouse()->scroll()->raw_value().y; }, 1.0f},
        {"drives scroll's up", {}, [mouse] { return mouse()->scroll()->up()->value(); }, 1.0f},
        {"finger 1 goes to slot 0",
         {finger(SDL_EVENT_FINGER_DOWN, 1, 0.5f, 0.25f)},
         [] { return osi::get_touchscreen()->touch(0)->value().position.x; },
         0.5f},
        {"a touch counts", {}, [] { return float(osi::get_touchscreen()->touch_count()->value()); }, 1.0f},
        {"the primary touch reaches the pointer", {}, [pointer] { return pointer()->position()->value().y; }, 0.25f},
        {"finger up keeps its position",
         {finger(SDL_EVENT_FINGER_UP, 1, 0.75f, 0.25f)},
         [] { return osi::get_touchscreen()->touch(0)->value().position.x; },
         0.75f},
        {"and is released", {}, [] { return float(osi::get_touchscreen()->touch(0)->value().pressed); }, 0.0f},
        {"accelerometer",
         {sensor_update(3, 1.0f, 2.0f, 3.0f)},
         [] { return osi::get_sensors()->accelerometer()->value().z; },
         3.0f},
        {"unknown sensor",
         {sensor_update(4, 9.0f, 9.0f, 9.0f)},
         [] { return osi::get_sensors()->gyroscope()->value().x; },
         0.0f},
        {"pen comes near",
         {pen_proximity(true), pen_axis(SDL_PEN_AXIS_XTILT, 30.0f), pen_axis(SDL_PEN_AXIS_YTILT, -10.0f)},
         [pen] { return pen()->tilt()->value().x; },
         30.0f},
        {"tilt y", {}, [pen] { return pen()->tilt()->value().y; }, -10.0f},
        {"barrel button 3",
         {pen_button(3, true), pen_button(6, true)},
         [pen] { return pen()->barrel_button(3)->value(); },
         1.0f},
        {"pen pressure reaches the pointer",
         {pen_axis(SDL_PEN_AXIS_PRESSURE, 0.5f)},
         [pointer] { return pointer()->pressure()->value(); },
         0.5f},
        {"pen leaves", {pen_proximity(false)}, [pen] { return float(pen()->added()); }, 0.0f},
        {"pen returns as the same device",
         {pen_proximity(true)},
         [pen] { return float(pen()->folder() == osi::get_input_system()->devices_folder()); },
         1.0f},
    };
}

TEST(SdlInput, EventsReachTheControlsTheTablesName)
{
    // The steps hold a reference to this table, so it has to live until run() returns.
    const std::vector<Row> table = rows();
    std::vector<Step> steps;
    // One step more than there are rows, because each row is read a step after its push. With two
    // rows, step 0 pushes row 0, step 1 reads row 0 and pushes row 1, and step 2 only reads row 1.
    for (std::size_t i = 0; i <= table.size(); ++i)
        steps.push_back([&table, i] {
            if (i > 0) {
                const Row& row = table[i - 1];
                // A mismatch does not stop the run, so later rows are still checked; the row's
                // text tells which one failed.
                EXPECT_NEAR(row.read(), row.expected, 1e-5f) << row.what;
            }
            // The last step has no row left to push, and indexing the table there would run past
            // its end.
            if (i < table.size())
                for (const SDL_Event& event : table[i].events)
                    push(event);
        });
    // Capture has to begin before the run, as the warnings are written while the steps' events are
    // handled.
    testing::internal::CaptureStderr();
    run(std::move(steps), [] { test::set_sensors({{3, SDL_SENSOR_ACCEL}}); });
    const std::string warnings = testing::internal::GetCapturedStderr();
    // Empties the sensor list again so that the accelerometer entry does not carry over into later
    // tests.
    test::set_sensors({});
    // These come from the mute row, the button 7 row and the second event of the "barrel button 3"
    // row. Each is searched for as a substring, so other output on stderr does not matter.
    for (const char* line : {"Warning: Unhandled key press for scancode 127\n",
                             "Warning: Unhandled mouse button event for button index 7\n",
                             "Warning: Unhandled pen button event for button index 6\n"})
        EXPECT_NE(warnings.find(line), std::string::npos) << line;
}

TEST(SdlInput, TextTypedTwiceInOneRoundReadsTogether)
{
    std::vector<std::string> seen;
    run({[] {
             push(text("a"));
             push(text("b"));
         },
         [&seen] { seen.push_back(osi::get_input_system()->text_input()->text()); },
         [&seen] { seen.push_back(osi::get_input_system()->text_input()->text()); }});
    // The second step sees both chunks joined in push order. The third sees an empty string,
    // because text lasts for one round only.
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", ""}));
}

TEST(SdlInput, TheInputSystemStandsAfterTheRealBootAndItsUpdaterRunsFirstAlsoWhenPaused)
{
    // Names are kept as strings, so the comparisons after the run need no live items.
    std::vector<std::string> children, updaters;
    std::uint64_t text_round = 0;
    run({[&] {
             for (com::ContextItem* item : osi::get_input_system()->folder()->items())
                 children.push_back(item->name());
             for (com::ContextItem* item : osi::get_updaters()->items())
                 updaters.push_back(item->name());
             // Paused before the text is pushed, so both its arrival and its clearing happen under
             // pause.
             osi::get_timer()->set_paused(true);
             push(text("x"));
         },
         [&] { text_round = osi::get_timer()->passed_rounds(); },
         [&] {
             // The paused updater still cleared the text of the round before.
             EXPECT_EQ(osi::get_input_system()->text_input()->text(), "");
             // Shows that rounds still advance while paused; without that, the empty text above
             // would prove little.
             EXPECT_GT(osi::get_timer()->passed_rounds(), text_round);
         }});
    EXPECT_EQ(children,
              (std::vector<std::string>{"settings", "action_sets", "device_types", "devices", "disconnected_devices",
                                        "on_device_change", "text_input", "handlers"}));
    // Stops the test here on an empty list, since front() below would be undefined.
    ASSERT_FALSE(updaters.empty());
    EXPECT_EQ(updaters.front(), "input_system_updater");
}

TEST(SdlInput, TheProgramsCameraActionsFollowPushedEvents)
{
    // Declared outside the steps because the first one fills it and the second one uses it. The
    // flags below are likewise written by callbacks that hold references to them.
    program_table::Actions actions;
    glm::vec3 moved(0.0f);
    bool rotated = false, zoomed = false;
    run({[&] {
             actions = program_table::build(*osi::get_input_system());
             push(key(true, SDL_SCANCODE_W, 'w'));
             push(key(true, SDL_SCANCODE_D, 'd'));
         },
         [&] {
             moved = actions.move_camera->value();
             // Subscribed before the mouse events are pushed, so their actions cannot fire unseen.
             // The empty last step gives the loop a round to process them before the run ends.
             actions.rotate_camera->performed()->subscribe([&](const auto&) { rotated = true; });
             actions.zoom_camera->performed()->subscribe([&](const auto&) { zoomed = true; });
             push(mouse_button(true, SDL_BUTTON_RIGHT));
             push(motion(5.0f, 5.0f, 2.0f, 0.0f));
             push(wheel(0.0f, 1.0f));
         },
         [] {}});
    // The d key adds 5 on x and w takes 5 from z. The diagonal is not normalised: its length is
    // about 7.07, not 5.
    EXPECT_EQ(moved, glm::vec3(5.0f, 0.0f, -5.0f)); // w is the negative z part
    EXPECT_TRUE(rotated);
    EXPECT_TRUE(zoomed);
}

} // namespace
