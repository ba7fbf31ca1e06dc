/*
 * Boots the osi module into a small item tree and checks the tree, the global getters, the
 * reflected functions, the walk over runners and the routing of SDL events. Tests call boot()
 * first, since the getters find their items only after it; TearDown() takes the tree apart again.
 * CountingRunner writes its name to a shared log, so the order of a walk can be compared as a list
 * of strings. The last two tests need no tree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/function.hpp"
#include "com/runner.hpp"
#include "osi/config.hpp"
#include "osi/data.hpp"
#include "osi/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/platform.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"
#include "osi/timer.hpp"
#include "osi/window.hpp"
#include "utils/assumptions.hpp"
#include "test_paths.hpp"

using namespace com::Reflection;

namespace {

// Keeps the folder's order, so comparing the result checks the order of the items as well as their
// presence.
std::vector<std::string> names(const com::Folder* folder)
{
    std::vector<std::string> out;
    for (const com::ContextItem* item : folder->items())
        out.push_back(item->name());
    return out;
}

// Calls a function by its reflected name. For a function with a result, slot 0 of the arguments
// holds it after invoke(); one without gives a null pointer.
ValuePtr call(com::ContextItem* item, const std::string& name, Arguments parameters = {})
{
    const Function& function = item->functions().at(name);
    Arguments arguments = make_arguments(function, std::move(parameters));
    invoke(function, arguments);
    return function.returns ? arguments[0] : nullptr;
}

// A tree with a booted osi module over a given data root.
struct Booted : ::testing::Test {
    // Owned by the fixture. It stays null until boot() runs, which TearDown() uses to skip a test
    // that never booted.
    com::Folder* root = nullptr;
    osi::Config config;

    void boot(const std::filesystem::path& data_root)
    {
        // Stored before osi::boot() can throw, so TearDown() also cleans up after a failed boot.
        root = new com::Folder("root");
        com::set_root(root);
        config.data_root = data_root;
        config.window_size = {1024u, 768u};
        osi::boot(root, config);
    }
    void TearDown() override
    {
        if (!root)
            return;
        // The order matters: the module shuts down while its items can still be reached, the tree
        // is emptied while it is still the global root, and the global pointer is reset before the
        // root is freed, so that it does not dangle.
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }
};

// A runner that logs each of its rounds and can run an extra action, with which a test changes the
// tree in the middle of a walk.
struct CountingRunner : com::Runner {
    CountingRunner(std::string name, bool ignore_paused, std::vector<std::string>* log)
        : com::Runner(std::move(name), ignore_paused), log(log)
    {
    }
    void next_round() override
    {
        // Logged before the action, because the action may erase this very runner.
        log->push_back(name());
        if (action)
            action();
    }
    // Not owned. It must be valid during each round; the destructor does not touch it, so the
    // test's local vector may go before the tree does.
    std::vector<std::string>* log;
    std::function<void()> action;
};

} // namespace

TEST_F(Booted, BootBuildsTheTreeAndTheIndex)
{
    boot(test_paths::source_dir() + "/data");
    auto* osi = root->find<com::Folder>("osi");
    ASSERT_NE(osi, nullptr);
    EXPECT_EQ(
        names(osi),
        (std::vector<std::string>{"runners", "termination", "window", "timer", "data", "input_system.lib", "input"}));
    EXPECT_EQ(names(osi->find<com::Folder>("runners")), (std::vector<std::string>{"updaters", "presenters"}));
    // Pointer equality: the getters must return the very items in the tree, not copies.
    EXPECT_EQ(osi::get_updaters(), osi->locate({"runners", "updaters"}));
    EXPECT_EQ(osi::get_presenters(), osi->locate({"runners", "presenters"}));
    EXPECT_EQ(osi::get_window(), osi->find("window"));
    EXPECT_EQ(osi::get_timer(), osi->find("timer"));
    EXPECT_EQ(osi::termination(), osi->find("termination"));
    EXPECT_EQ(osi::get_data()->path(), std::filesystem::path(test_paths::source_dir() + "/data"));
    EXPECT_EQ(osi::get_window()->size(), glm::uvec2(1024u, 768u));
    EXPECT_EQ(osi::get_input_system(), osi->find("input_system.lib"));

    // Shutdown must both empty the tree and clear the index. TearDown() then calls it a second
    // time on the empty root, so it has to tolerate that.
    osi::shutdown(root);
    EXPECT_TRUE(root->empty());
    EXPECT_EQ(osi::get_timer(), nullptr);
}

TEST_F(Booted, MissingDataRootFailsAfterTheItemsExist)
{
    try {
        boot("./no_such_data_dir");
        FAIL() << "boot accepted a missing data root";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Error: The data root directory is not valid: ./no_such_data_dir");
    }
    // Boot threw, yet the data item is in the tree: the path is checked after the items are
    // created.
    EXPECT_NE(root->locate({"osi", "data"}), nullptr);
}

TEST_F(Booted, ItemsAndTheirReflectedFunctions)
{
    boot(test_paths::source_dir() + "/data");
    osi::Termination* quit = osi::termination();
    EXPECT_FALSE(quit->requested());
    quit->request();
    // A second request changes nothing; the flag stays set.
    quit->request();
    EXPECT_TRUE(quit->requested());

    osi::Window* window = osi::get_window();
    // Relative coordinates times the window size: 0.5 * 1024 = 512 and 0.5 * 768 = 384.
    EXPECT_EQ(window->to_absolute_pixels({0.5f, 0.5f}), glm::vec2(512.0f, 384.0f));
    const glm::vec2 meters = window->to_absolute_meters({1.0f, 1.0f});
    EXPECT_NEAR(meters.x, 0.184f, 1e-6f);
    EXPECT_NEAR(meters.y, 0.13f * 768.0f / 720.0f, 1e-6f);
    // The size is unsigned in C++ but reaches reflection as a signed vector, hence the different
    // type here.
    EXPECT_EQ(value_cast<ValueVEC2I>(call(window, "size"))->value, glm::ivec2(1024, 768));
    EXPECT_TRUE(value_cast<ValueBOOL>(call(window, "has_keyboard_focus"))->value);
    EXPECT_FALSE(value_cast<ValueBOOL>(call(window, "is_minimized"))->value);
    // Replaces the meters per pixel, which makes the last conversion easy to follow: 1 * 1024 *
    // 0.5 = 512 and 2 * 768 * 0.25 = 384.
    call(window, "set_pixel_size", {make_value(glm::vec2(0.5f, 0.25f))});
    EXPECT_EQ(value_cast<ValueVEC2>(call(window, "pixel_size_in_meters"))->value, glm::vec2(0.5f, 0.25f));
    EXPECT_EQ(value_cast<ValueVEC2>(call(window, "to_absolute_meters", {make_value(glm::vec2(1.0f, 2.0f))}))->value,
              glm::vec2(512.0f, 384.0f));

    osi::Timer* timer = osi::get_timer();
    call(timer, "set_paused", {make_value(true)});
    EXPECT_TRUE(timer->paused());
    timer->set_dt(0.25f);
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(call(timer, "dt"))->value, 0.25f);
    // Finishing a round adds dt to the passed seconds, counts the round and sets dt back to 0. It
    // does so here although the timer is paused.
    timer->finish_round();
    EXPECT_EQ(timer->passed_rounds(), 1u);
    EXPECT_DOUBLE_EQ(timer->passed_seconds(), 0.25);
    EXPECT_EQ(timer->dt(), 0.0f);
    EXPECT_EQ(value_cast<ValueINT>(call(timer, "passed_rounds"))->value, 1);
}

TEST_F(Booted, RunRunnersFollowsLinksFoldersAndTheFilter)
{
    boot(test_paths::source_dir() + "/data");
    std::vector<std::string> log;
    com::Folder* updaters = osi::get_updaters();
    auto* a = updaters->push_back<CountingRunner>(std::string("a.run"), false, &log);
    auto* sub = updaters->push_back<com::Folder>(std::string("sub"));
    sub->push_back<CountingRunner>(std::string("b.run"), true, &log);
    // Lies beside the updaters rather than below them, so c.run can be reached from there through
    // links alone.
    auto* elsewhere = root->push_back<com::Folder>(std::string("elsewhere"));
    auto* c = elsewhere->push_back<CountingRunner>(std::string("c.run"), false, &log);
    updaters->push_back<com::Link>(std::string("c.link"), static_cast<com::ContextItem*>(c));
    updaters->push_back<com::Link>(std::string("folder.link"), static_cast<com::ContextItem*>(elsewhere));
    updaters->push_back<com::Link>(std::string("null.link"), static_cast<com::ContextItem*>(nullptr));
    (void)a;

    osi::run_runners(updaters, [](com::Runner*) { return true; });
    // c.run appears once although two links lead towards it, c.link directly and folder.link by
    // way of its folder. The null link is passed over.
    EXPECT_EQ(log, (std::vector<std::string>{"a.run", "b.run", "c.run"}));
    log.clear();
    // The filter is asked per runner; b.run is the one built with ignore_paused set.
    osi::run_runners(updaters, [](com::Runner* r) { return r->ignore_paused(); });
    EXPECT_EQ(log, (std::vector<std::string>{"b.run"}));
    // Removes the link targets first, so teardown meets links whose targets are already gone.
    root->erase("elsewhere");
}

TEST_F(Booted, RunRunnersSurvivesChangesDuringTheWalk)
{
    boot(test_paths::source_dir() + "/data");
    std::vector<std::string> log;
    com::Folder* updaters = osi::get_updaters();
    auto* first = updaters->push_back<CountingRunner>(std::string("first.run"), false, &log);
    updaters->push_back<CountingRunner>(std::string("second.run"), false, &log);
    updaters->push_back<CountingRunner>(std::string("third.run"), false, &log);
    // The first runner erases the second, erases itself and adds a new runner.
    first->action = [&] {
        updaters->erase("second.run");
        updaters->push_back<CountingRunner>(std::string("added.run"), false, &log);
        updaters->erase("first.run");
    };
    osi::run_runners(updaters, [](com::Runner*) { return true; });
    // second.run was erased before its turn and does not run. added.run joined during the walk and
    // has to wait for the next one, while third.run keeps its turn despite the erasures before it.
    EXPECT_EQ(log, (std::vector<std::string>{"first.run", "third.run"}));
    log.clear();
    osi::run_runners(updaters, [](com::Runner*) { return true; });
    EXPECT_EQ(log, (std::vector<std::string>{"third.run", "added.run"}));
}

TEST_F(Booted, EventsReachTheWindowTheQuitFlagOrInput)
{
    boot(test_paths::source_dir() + "/data");
    std::vector<std::uint32_t> forwarded;
    // The sink is global and holds a reference to a local vector, so it must be reset before this
    // test returns.
    osi::set_input_event_sink([&](const sdl3::SDL_Event& event) { forwarded.push_back(event.type); });
    auto event_of = [](std::uint32_t type, std::int32_t d1 = 0, std::int32_t d2 = 0) {
        sdl3::SDL_Event event;
        // Clears the whole union, so no field carries leftover bytes into handle_event().
        std::memset(&event, 0, sizeof(event));
        // The type sits at the same place in every member of the SDL event union, so this also
        // serves events that are not about windows.
        event.window.type = type;
        event.window.windowID = 0; // the window id outside a run
        event.window.data1 = d1;
        event.window.data2 = d2;
        return event;
    };
    osi::Window* window = osi::get_window();
    osi::handle_event(event_of(sdl3::SDL_EVENT_WINDOW_RESIZED, 640, 480));
    EXPECT_EQ(window->size(), glm::uvec2(640u, 480u));
    EXPECT_TRUE(window->is_resized());
    sdl3::SDL_Event other = event_of(sdl3::SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, 1, 1);
    other.window.windowID = 77; // another window: ignored
    osi::handle_event(other);
    EXPECT_EQ(window->size(), glm::uvec2(640u, 480u));

    struct Case {
        std::uint32_t type;
        bool (osi::Window::*flag)() const;
        bool expected;
    };
    // The order is part of the test, as the flags persist between cases. The window is minimized a
    // second time so that the maximized event has something to clear, and the mouse and focus
    // flags are lowered before they are raised.
    const std::vector<Case> cases = {
        {sdl3::SDL_EVENT_WINDOW_MINIMIZED, &osi::Window::is_minimized, true},
        {sdl3::SDL_EVENT_WINDOW_RESTORED, &osi::Window::is_minimized, false},
        {sdl3::SDL_EVENT_WINDOW_MINIMIZED, &osi::Window::is_minimized, true},
        {sdl3::SDL_EVENT_WINDOW_MAXIMIZED, &osi::Window::is_minimized, false},
        {sdl3::SDL_EVENT_WINDOW_MOUSE_LEAVE, &osi::Window::is_mouse_in_window, false},
        {sdl3::SDL_EVENT_WINDOW_MOUSE_ENTER, &osi::Window::is_mouse_in_window, true},
        {sdl3::SDL_EVENT_WINDOW_FOCUS_LOST, &osi::Window::has_keyboard_focus, false},
        {sdl3::SDL_EVENT_WINDOW_FOCUS_GAINED, &osi::Window::has_keyboard_focus, true},
    };
    for (const Case& c : cases) {
        osi::handle_event(event_of(c.type));
        EXPECT_EQ((window->*c.flag)(), c.expected) << std::hex << c.type;
    }
    // Window events end at the window: neither the handled ones nor the one for another window
    // reached the sink.
    EXPECT_TRUE(forwarded.empty());

    // Everything else goes on to input by the mask, which drops only these three SDL types.
    for (std::uint32_t type : {0x208u, 0x210u, 0x300u, 0x400u, 0x2000u, 0x4000u, 0x8000u})
        osi::handle_event(event_of(type));
    EXPECT_EQ(forwarded, (std::vector<std::uint32_t>{0x208u, 0x210u, 0x300u, 0x400u}));
    // Clears the reference to the local vector; the quit event below is handled without a sink.
    osi::set_input_event_sink(nullptr);

    EXPECT_FALSE(osi::termination()->requested());
    osi::handle_event(event_of(sdl3::SDL_EVENT_QUIT));
    EXPECT_TRUE(osi::termination()->requested());
}

TEST(OsiPlatform, NothingToAttachOnATerminalPlatform)
{
#ifndef _WIN32
    // Off Windows both calls report that they did nothing, so a caller can fall back to the
    // standard streams.
    EXPECT_FALSE(osi::attach_parent_console());
    EXPECT_FALSE(osi::debugger_output("line\n"));
    // The standard streams stay usable.
    EXPECT_GE(std::fputs("", stdout), 0);
#endif
}

TEST(OsiConfig, WindowPositionCodes)
{
    // The single-argument constructor fills both components, so x and y carry the same code.
    EXPECT_EQ(osi::window_position_centered(), glm::uvec2(0x2FFF0000u));
    EXPECT_EQ(osi::window_position_undefined(), glm::uvec2(0x1FFF0000u));
    EXPECT_TRUE(osi::is_input_event_type(0x1u));
    // A type carrying all three excluded bits at once is refused as well.
    EXPECT_FALSE(osi::is_input_event_type(0x2000u | 0x4000u | 0x8000u));
}
