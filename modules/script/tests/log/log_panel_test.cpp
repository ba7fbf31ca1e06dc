// The script log and console on the real driver: the toggle keys through SDL events and real
// rounds, the viewports, the text buffer, tracebacks into the log, and the panel read back.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/reflection/function.hpp"
#include "gfx/index.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "gl_testing/environment.hpp"
#include "osi/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/run.hpp"
#include "osi/sdl3.hpp"
#include "osi/timer.hpp"
#include "script/console.hpp"
#include "script/interpreter.hpp"
#include "script/logger.hpp"
#include "script/module.hpp"
#include "script/script.hpp"
#include "utils/log.hpp"

namespace {

const auto* environment = gl_testing::add_environment([] {
    auto modules = gl_testing::gfx_modules();
    modules.push_back(osi::Module{scr::boot, scr::shutdown});
    return modules;
}());

// Scancodes are the USB keyboard usage numbers; the adapter names only the ones osi needs.
constexpr auto grave = static_cast<sdl3::SDL_Scancode>(53);
constexpr auto left_ctrl = static_cast<sdl3::SDL_Scancode>(224);

// One round as the run loop makes it: events, updaters (only those that ignore a pause while
// paused), presenters.
void round()
{
    sdl3::SDL_Event event;
    while (sdl3::SDL_PollEvent(&event))
        osi::handle_event(event);
    const bool paused = osi::get_timer()->paused();
    osi::run_runners(osi::get_updaters(), [paused](com::Runner* runner) { return !paused || runner->ignore_paused(); });
    osi::run_runners(osi::get_presenters(), [](com::Runner*) { return true; });
    osi::get_timer()->finish_round();
}

void key(bool down, sdl3::SDL_Scancode scancode)
{
    sdl3::SDL_Event event{};
    event.type = down ? sdl3::SDL_EVENT_KEY_DOWN : sdl3::SDL_EVENT_KEY_UP;
    event.key.scancode = scancode;
    event.key.down = down;
    ASSERT_TRUE(sdl3::SDL_PushEvent(&event)) << sdl3::SDL_GetError();
}

// Presses and releases backquote, optionally with left Ctrl held, a round for each edge.
void release_backquote(bool with_ctrl = false)
{
    if (with_ctrl) {
        key(true, left_ctrl);
        round();
    }
    key(true, grave);
    round();
    key(false, grave);
    round();
    round();
    if (with_ctrl) {
        key(false, left_ctrl);
        round();
    }
}

scr::Logger& logger() { return *scr::get_logger(); }
gfx::Viewport& main_viewport() { return *gfx::viewport_system()->get_default_viewport(); }

void expect_corners(const gfx::Viewport& viewport, glm::vec2 min, glm::vec2 max)
{
    EXPECT_EQ(viewport.get_min_corner(), min) << viewport.name();
    EXPECT_EQ(viewport.get_max_corner(), max) << viewport.name();
}

// Each case lets the panel's font loads finish before the program shuts down, so no load is
// left in flight across the shutdown.
class LogPanel : public ::testing::Test {
protected:
    void TearDown() override { wait_for_fonts(); }

    static void wait_for_fonts()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (scr::get_logger() && logger().text_element() && logger().text_element()->fonts_pending() &&
               std::chrono::steady_clock::now() < deadline) {
            round();
            sdl3::SDL_Delay(1);
        }
    }
};

TEST_F(LogPanel, BootMakesTheModuleFolderInOrderAndBootsAgainAfterItsShutdown)
{
    com::Folder* folder = com::root()->find<com::Folder>("scr");
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> names;
    for (const com::ContextItem* item : folder->items())
        names.push_back(item->name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"logger_camera", "logger.run", "console.run", "interpreter.lib",
                                        "bytecode_loader.lib"}));
    EXPECT_NE(com::root()->locate({"scr", "logger_camera", "frame"}), nullptr);
    EXPECT_EQ(scr::get_module_items().folder, folder);
    EXPECT_NE(scr::get_bytecode_loader(), nullptr);

    // Shutdown takes the module's items and forgets the record; the run's own shutdown later
    // finds nothing left to do.
    wait_for_fonts();
    scr::shutdown(com::root());
    EXPECT_EQ(com::root()->find("scr"), nullptr);
    EXPECT_EQ(scr::get_interpreter(), nullptr);
    // Nothing of the module is left elsewhere in the tree either.
    EXPECT_EQ(osi::get_presenters()->find("scr"), nullptr);
    EXPECT_EQ(osi::get_updaters()->find("console.run.link"), nullptr);
    EXPECT_EQ(gfx::ui_system()->get_scene("logger_scene"), nullptr);
    EXPECT_EQ(gfx::camera_system()->get_cameras_folder()->find("logger"), nullptr);
    for (const osi::InputActionSet* set : osi::get_input_system()->action_sets())
        EXPECT_TRUE(set->name() != "script_logger" && set->name() != "script_console") << set->name();

    // Booted again, the module is whole: the record, the log and its toggle work as before.
    scr::boot(com::root());
    ASSERT_NE(scr::get_logger(), nullptr);
    EXPECT_EQ(scr::get_module_items().folder, com::root()->find<com::Folder>("scr"));
    EXPECT_NE(scr::get_interpreter(), nullptr);
    EXPECT_NE(osi::get_presenters()->find<com::Folder>("scr")->find("logger.run.link"), nullptr);
    EXPECT_NE(osi::get_updaters()->find("console.run.link"), nullptr);
    release_backquote();
    EXPECT_TRUE(logger().is_shown());
    release_backquote();
    EXPECT_FALSE(logger().is_shown());
}

TEST_F(LogPanel, BackquoteTogglesTheLogAndTheChordTheConsole)
{
    expect_corners(main_viewport(), glm::vec2(0), glm::vec2(1));
    release_backquote();
    ASSERT_TRUE(logger().is_shown());
    expect_corners(main_viewport(), glm::vec2(0, 0.5f), glm::vec2(1));
    expect_corners(*logger().viewport(), glm::vec2(0), glm::vec2(1, 0.5f));

    release_backquote(true);
    EXPECT_TRUE(logger().is_shown());
    scr::Console* panel = com::root()->find<com::Folder>("scr")->find<scr::Console>("console.run");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->is_shown());
    // Both at once: the main view keeps the upper left quarter.
    expect_corners(main_viewport(), glm::vec2(0, 0.5f), glm::vec2(0.5f, 1));
    expect_corners(*panel->viewport(), glm::vec2(0.5f, 0), glm::vec2(1));

    release_backquote(true);
    EXPECT_FALSE(panel->is_shown());
    release_backquote();
    EXPECT_FALSE(logger().is_shown());
    expect_corners(main_viewport(), glm::vec2(0), glm::vec2(1));
    expect_corners(*logger().viewport(), glm::vec2(0), glm::vec2(0));
    expect_corners(*panel->viewport(), glm::vec2(1, 0), glm::vec2(1));
}

TEST_F(LogPanel, WhilePausedTheLogStillDrainsAndTheChordDoesNothing)
{
    osi::get_timer()->set_paused(true);
    utils::console_text_buffer().append("before showing\n");
    round();
    EXPECT_TRUE(logger().lines().empty()); // hidden: not drained
    release_backquote();
    ASSERT_TRUE(logger().is_shown());
    EXPECT_EQ(logger().lines().back(), "before showing");
    EXPECT_TRUE(utils::console_text_buffer().text.empty());
    utils::console_text_buffer().append("while paused");
    round();
    EXPECT_EQ(logger().lines().back(), "while paused");

    scr::Console* panel = com::root()->find<com::Folder>("scr")->find<scr::Console>("console.run");
    release_backquote(true);
    EXPECT_FALSE(panel->is_shown());
    osi::get_timer()->set_paused(false);
}

TEST_F(LogPanel, TracebacksLogAtMostTwoHundredLines)
{
    scr::Interpreter detached;
    com::Reflection::NativeError error("deep");
    for (int i = 0; i < 250; ++i)
        error.add_traceback_line("line " + std::to_string(i));
    detached.report_error(error);
    const auto& lines = logger().lines();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "line 0");
    EXPECT_EQ(lines[1], "--line 1");
    EXPECT_EQ(lines.back(), "--line 199");
}

// The program's limits (work budget, no self-holding container, memory quota) end the
// activation that passes them with its error in the log; the rounds go on.
TEST_F(LogPanel, AScriptPastItsLimitsIsEndedInTheLogAndTheRoundsGoOn)
{
    auto* interpreter = com::root()->find<com::Folder>("scr")->find<scr::Interpreter>("interpreter.lib");
    ASSERT_NE(interpreter, nullptr);
    EXPECT_EQ(interpreter->budget(), scr::Interpreter::default_budget);
    const std::string text =
        R"({"static":[],"functions":[)"
        R"({"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]},)"
        R"({"name":"spin","returns":false,"params":[],"locals":[],"code":[[["JUMP","b",0,[4,2]]]]},)"
        R"({"name":"grow","returns":false,"params":[],"locals":["array"],"code":[[["NEW_ARRAY","l",0,[5,1]],)"
        R"(["PUSH","ll",0,0,[5,2]],["RET","",[5,3]]]]},)"
        R"({"name":"fill","returns":false,"params":[],"locals":["array"],"code":[[["NEW_ARRAY","l",0,[6,1]],)"
        R"(["JUMP","b",1,[6,1]]],[["PUSH","lc",0,0,[6,2]],["JUMP","b",1,[6,3]]]]}],"constants":[["int",1]]})";
    auto* script = com::root()->push_back<scr::Script>(std::string("limited"), text);
    interpreter->set_budget(100000);
    interpreter->set_memory_quota(1000);
    for (const char* name : {"spin", "grow", "fill"}) {
        com::Reflection::Arguments args;
        com::Reflection::invoke(script->functions(), name, args);
    }
    interpreter->set_budget(scr::Interpreter::default_budget);
    interpreter->set_memory_quota(scr::Interpreter::default_memory_quota);
    const auto& lines = logger().lines();
    for (const char* expected : {"(4, 2): ERROR: Budget of 100000 work units exhausted in spin",
                                 "(5, 2): RECURSION ERROR: Cannot put a container into itself.",
                                 "(6, 2): ERROR: Memory quota of 1000 bytes exhausted in fill: 16 more bytes refused"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    round();
    round();
    EXPECT_EQ(interpreter->depth(), 0u);
    com::root()->erase(script);
}

// Text from outside must not break the log, whatever it holds.
TEST_F(LogPanel, AnyTextIsLoggedWithoutFailing)
{
    release_backquote();
    std::string control;
    for (int c = 1; c < 32; ++c)
        control.push_back(static_cast<char>(c));
    std::string high;
    for (int c = 128; c < 256; ++c)
        high.push_back(static_cast<char>(c));
    const std::string texts[] = {control,
                                 high,
                                 "\\c[999,-5,300]{colour}",
                                 "\\c[1,2]{short}",
                                 "\\",
                                 "{\\c",
                                 "\\c[0,0,0]b{bold",
                                 std::string(100000, 'w'),
                                 std::string("nul\0byte", 8)};
    for (const std::string& text : texts)
        EXPECT_NO_THROW(logger().add_message(text));
    EXPECT_EQ(logger().lines().size(), 200u);
    EXPECT_NO_THROW(round());
}

// Lit pixels of the window's back buffer in the rows [first, last).
int lit_rows(const std::vector<std::uint8_t>& pixels, int first, int last)
{
    int count = 0;
    for (int y = first; y < last; ++y)
        for (int x = 0; x < 1024; ++x)
            count += pixels[static_cast<std::size_t>(4 * (y * 1024 + x))] > 128 ? 1 : 0;
    return count;
}

std::vector<std::uint8_t> window_pixels()
{
    std::vector<std::uint8_t> pixels(1024 * 768 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 1024, 768, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST_F(LogPanel, TheShownTextIsDrawnInTheLowerHalf)
{
    release_backquote();
    for (int i = 0; i < 40; ++i)
        logger().add_message("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW " + std::to_string(i));
    // The font descriptions and then the atlas images arrive over some rounds.
    std::vector<std::uint8_t> pixels;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        round();
        glFinish();
        pixels = window_pixels();
        sdl3::SDL_Delay(2);
    } while (lit_rows(pixels, 0, 384) == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(lit_rows(pixels, 0, 384), 500);
    EXPECT_EQ(lit_rows(pixels, 384, 768), 0);
}

} // namespace
