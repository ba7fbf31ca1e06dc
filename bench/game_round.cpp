// The program's own cost per round, headless at 1024 x 768 with every module of the run booted
// and an idle benchmark scene: the round as the run loop makes it (events, updaters,
// presenters, swap; the cpu_yield_ms sleep left out) and its parts on their own. Then a debug
// wire of 10,000 segments drawn at width 3. Drawing calls end with glFinish so that the
// driver's work falls inside the timed span; "CPU" is the main thread's, and the ProcessCPU
// forms add the driver's rendering threads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "com/index.hpp"
#include "game/debug/debug_lines.hpp"
#include "game/index.hpp"
#include "game/program_options.hpp"
#include "game/shell/presenter.hpp"
#include "game/shell/scene_factory.hpp"
#include "gl_testing/headless_run.hpp"
#include "nav/index.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/run.hpp"
#include "osi/sdl3.hpp"
#include "osi/timer.hpp"

namespace {

struct IdleScene : gam::Scene {
    void start(const gam::SceneContext&) override {}
    void stop() override {}
    void update() override {}
};

bool any_runner(com::Runner*) { return true; }

void poll_events()
{
    sdl3::SDL_Event event;
    while (sdl3::SDL_PollEvent(&event))
        osi::handle_event(event);
}

void swap() { sdl3::SDL_GL_SwapWindow(sdl3::SDL_GL_GetCurrentWindow()); }

// The loop's round: the timer's dt as a 10 ms round, updaters, presenters, the swap.
void BM_round(benchmark::State& state)
{
    const std::function<bool(com::Runner*)> all(any_runner);
    for (auto _ : state) {
        poll_events();
        osi::get_timer()->set_dt(0.01f);
        osi::run_runners(osi::get_updaters(), all);
        osi::run_runners(osi::get_presenters(), all);
        osi::get_timer()->finish_round();
        swap();
        glFinish();
    }
}
BENCHMARK(BM_round)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(3);
BENCHMARK(BM_round)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(3)->MeasureProcessCPUTime();

// The run loop's own share: draining an empty event queue and the timer.
void BM_loop_alone(benchmark::State& state)
{
    for (auto _ : state) {
        poll_events();
        osi::get_timer()->set_dt(0.01f);
        osi::get_timer()->finish_round();
    }
}
BENCHMARK(BM_loop_alone)->Unit(benchmark::kMicrosecond)->Iterations(1000)->Repetitions(3);

void BM_input_round(benchmark::State& state)
{
    osi::InputSystem* input = osi::get_input_system();
    for (auto _ : state) {
        input->update();
        osi::get_timer()->finish_round();
    }
}
BENCHMARK(BM_input_round)->Unit(benchmark::kMicrosecond)->Iterations(1000)->Repetitions(3);

// Every updater of the run: input first, then lfs, the UI and the game's camera updater.
void BM_updaters(benchmark::State& state)
{
    const std::function<bool(com::Runner*)> all(any_runner);
    for (auto _ : state)
        osi::run_runners(osi::get_updaters(), all);
}
BENCHMARK(BM_updaters)->Unit(benchmark::kMicrosecond)->Iterations(1000)->Repetitions(3);

// Clear, the grid and the lights.
void BM_presenter(benchmark::State& state)
{
    auto* presenter = gam::game_folder()->find<gam::Presenter>(gam::Presenter::default_name());
    for (auto _ : state) {
        presenter->next_round();
        glFinish();
    }
}
BENCHMARK(BM_presenter)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(3);
BENCHMARK(BM_presenter)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(3)->MeasureProcessCPUTime();

void BM_swap(benchmark::State& state)
{
    for (auto _ : state) {
        swap();
        glFinish();
    }
}
BENCHMARK(BM_swap)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(3);
BENCHMARK(BM_swap)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(3)->MeasureProcessCPUTime();

// 10,000 segments on a spiral in front of the start pose's camera, drawn alone at width 3.
void BM_wire_10000_width_3(benchmark::State& state)
{
    std::vector<glm::vec3> lines;
    lines.reserve(20000);
    for (int i = 0; i < 10000; ++i) {
        const float a = 0.01f * static_cast<float>(i), r = 5.0f + 0.004f * static_cast<float>(i);
        lines.push_back({r * std::cos(a), r * std::sin(a), 0.0f});
        lines.push_back({r * std::cos(a + 0.01f), r * std::sin(a + 0.01f), 0.0f});
    }
    gam::DebugLines wire;
    wire.configure(gam::game_folder(), "bench_wire", {1.0f, 0.4f, 0.7f}, "game");
    wire.set_lines(lines);
    for (auto _ : state) {
        wire.draw(3.0f);
        glFinish();
    }
}
BENCHMARK(BM_wire_10000_width_3)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(3);
BENCHMARK(BM_wire_10000_width_3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000)
    ->Repetitions(3)
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const char* options[] = {"game"};
    gam::initialise_program_options(1, options);
    gam::set_scene_factory([] { return std::make_unique<IdleScene>(); });
    {
        const gl_testing::HeadlessRun run("game_round",
                                          {gl_testing::lfs(), gl_testing::com(), gl_testing::gfx(),
                                           osi::Module{nav::boot, nav::shutdown},
                                           osi::Module{[](com::Folder* root) { gam::boot(root); }, gam::shutdown}});
        // As the run loop does after the boots.
        osi::get_updaters()->push_front<osi::InputSystem::Updater>();
        fmt::print("GL: {}\n", reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_RENDERER)));
        benchmark::RunSpecifiedBenchmarks();
    }
    gam::set_scene_factory({});
    benchmark::Shutdown();
    return 0;
}
