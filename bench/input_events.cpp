// SDL input events through the SDL handler into the program's action table, the idle round of
// the input system, and the input part of the osi boot.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../modules/osi/tests/run/program_table.hpp"
#include "allocation_counter.hpp"
#include "com/folder.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/input/input_constructors.hpp"
#include "osi/input/input_system.hpp"
#include "osi/input/sdl_input_handler.hpp"
#include "osi/sdl3.hpp"
#include "osi/timer.hpp"

using namespace sdl3;

namespace {

// The number of events in the counted run and also in the timed run of each event benchmark.
constexpr int events_per_kind = 100000;

// A booted osi tree with the program's action table; SDL runs for the gamepad.
class Tree {
public:
    Tree()
    {
        // SDL starts before the boot and stops last in the destructor, so the tree never outlives
        // it.
        SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS);
        root_ = new com::Folder("root");
        com::set_root(root_);
        osi::Config config;
        config.data_root = std::filesystem::path(VORN_SOURCE_DIR) / "data";
        // The action table is built from the input system, which exists only after the boot.
        osi::boot(root_, config);
        actions_ = program_table::build(*osi::get_input_system());
    }
    ~Tree()
    {
        // Undoes the constructor in reverse: the osi part shuts down while the tree is still
        // whole, then the items go, and the global root is cleared before the folder is deleted.
        osi::shutdown(root_);
        root_->clear();
        com::set_root(nullptr);
        delete root_;
        SDL_Quit();
    }
    const program_table::Actions& actions() const { return actions_; }

private:
    com::Folder* root_;
    program_table::Actions actions_;
};

SDL_Event key(bool down)
{
    // Value initialisation leaves the fields not set here at zero, so the press is not marked as a
    // repeat.
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = SDL_SCANCODE_W;
    event.key.key = 'w';
    event.key.down = down;
    return event;
}

// Runs the events through the handler in a loop, counting allocations apart from the timing.
// A round ends every 64 passes, as rounds do between events, so that the phase history of a
// round stays the size a round gives it.
void handle(benchmark::State& state, const std::vector<SDL_Event>& events)
{
    // Handler and timer come from the booted tree, so the caller must have a Tree alive for the
    // whole call.
    osi::SdlInputHandler* handler = osi::SdlInputHandler::instance();
    osi::Timer* timer = osi::get_timer();
    int passes = 0;
    // The pass count runs on through warm-up, counting and timing, so the rounds keep their rhythm
    // across all three.
    const auto pass = [&] {
        for (const SDL_Event& event : events)
            handler->handle_sdl_input_event(event);
        if (++passes % 64 == 0)
            timer->finish_round();
    };
    // Exactly 64 passes, so the warm-up ends by finishing a round and counting begins on a fresh
    // one.
    for (int i = 0; i < 64; ++i)
        pass(); // devices, character controls and the history of a round come first
    const std::size_t before = allocation_counter::allocations.load();
    // Steps by the events in a pass: the key pair takes 50,000 passes, a single event 100,000.
    // Allocations made by finishing rounds are included in the count.
    for (int i = 0; i < events_per_kind; i += static_cast<int>(events.size()))
        pass();
    state.counters["allocs_per_event"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / events_per_kind;
    for (auto _ : state)
        pass();
    // The rate flag multiplies by the iterations and divides by the time, and the inversion turns
    // events per second into seconds per event.
    state.counters["time_per_event"] =
        benchmark::Counter(static_cast<double>(events.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KeyW(benchmark::State& state)
{
    Tree tree;
    handle(state, {key(true), key(false)});
    benchmark::DoNotOptimize(tree.actions().move_camera->value());
}
// A pass sends two events, press and release, so half the iterations give the same number of
// events.
BENCHMARK(BM_KeyW)->Iterations(events_per_kind / 2);

void BM_MouseMotion(benchmark::State& state)
{
    Tree tree;
    SDL_Event event{};
    // In order: type, reserved, timestamp, window, mouse and button state, then the position (100,
    // 100) and the relative motion (1, -1).
    event.motion = {SDL_EVENT_MOUSE_MOTION, 0, 0, 0, 0, 0, 100.0f, 100.0f, 1.0f, -1.0f};
    handle(state, {event});
}
BENCHMARK(BM_MouseMotion)->Iterations(events_per_kind);

void BM_FingerMotion(benchmark::State& state)
{
    Tree tree;
    SDL_Event down{};
    down.type = SDL_EVENT_FINGER_DOWN;
    down.tfinger.touchID = 1;
    down.tfinger.fingerID = 1;
    // The touch begins once, outside the measurement, so that the motions belong to a finger that
    // is already down.
    osi::SdlInputHandler::instance()->handle_sdl_input_event(down);
    // Copying the press keeps the touch and finger ids equal in both events.
    SDL_Event motion = down;
    motion.type = SDL_EVENT_FINGER_MOTION;
    motion.tfinger.x = 0.5f;
    motion.tfinger.dx = 0.01f;
    handle(state, {motion});
}
BENCHMARK(BM_FingerMotion)->Iterations(events_per_kind);

void BM_GamepadAxis(benchmark::State& state)
{
    Tree tree;
    const SDL_JoystickID pad = test::attach_virtual_gamepad();
    // SDL never uses 0 as a joystick id, so it marks failure here.
    if (pad == 0) {
        state.SkipWithError("no virtual gamepad");
        return;
    }
    SDL_Event added{};
    added.type = SDL_EVENT_GAMEPAD_ADDED;
    added.gdevice.which = pad;
    // The pad is announced by hand, since this benchmark runs no SDL event loop, and it must come
    // before the axis events.
    osi::SdlInputHandler::instance()->handle_sdl_input_event(added);
    // The deflection is set on the virtual pad itself; the event below names only the pad and the
    // axis.
    test::set_virtual_gamepad_axis(pad, SDL_GAMEPAD_AXIS_RIGHTX, 20000);
    SDL_Event axis{};
    axis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    axis.gaxis.which = pad;
    axis.gaxis.axis = SDL_GAMEPAD_AXIS_RIGHTX;
    handle(state, {axis});
    // Detached while SDL is still running, because Tree's destructor quits it afterwards.
    test::detach_virtual_gamepad(pad);
}
BENCHMARK(BM_GamepadAxis)->Iterations(events_per_kind);

void BM_IdleRound(benchmark::State& state)
{
    Tree tree;
    osi::InputSystem* input = osi::get_input_system();
    osi::Timer* timer = osi::get_timer();
    // The step time is set before the update, and the round is finished after it.
    const auto idle_round = [&] {
        timer->set_dt(0.01f);
        input->update();
        timer->finish_round();
    };
    // The first round runs uncounted, so one-time allocations stay out of the average.
    idle_round();
    const std::size_t before = allocation_counter::allocations.load();
    for (int i = 0; i < 100; ++i)
        idle_round();
    state.counters["allocs_per_round"] = static_cast<double>(allocation_counter::allocations.load() - before) / 100;
    for (auto _ : state)
        idle_round();
}
BENCHMARK(BM_IdleRound)->Unit(benchmark::kMicrosecond);

// The registrations and the input system with its folder, devices and handler.
void BM_InputBoot(benchmark::State& state)
{
    double megabytes = 0.0;
    for (auto _ : state) {
        auto* root = new com::Folder("root");
        com::set_root(root);
        // The folder is made by hand in place of a full boot, and before the baseline is read, so
        // its bytes and time are not counted.
        auto* osi_folder = root->push_back<com::Folder>(std::string("osi"));
        const std::size_t before = allocation_counter::bytes.load();
        const auto start = std::chrono::steady_clock::now();
        osi::register_input_constructors();
        osi_folder->push_back<osi::InputSystem>();
        const auto end = std::chrono::steady_clock::now();
        // Overwritten in each iteration, so the counter reports the last one.
        megabytes = static_cast<double>(allocation_counter::bytes.load() - before) / (1024.0 * 1024.0);
        // Only the span from start to end is reported; building the root and tearing it down stay
        // outside.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        root->clear();
        com::set_root(nullptr);
        delete root;
        osi::detail::forget_index();
    }
    state.counters["allocated_MB"] = megabytes;
}
// Manual time makes the library use the reported spans in place of its own clock.
BENCHMARK(BM_InputBoot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
