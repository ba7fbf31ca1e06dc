// User-interface input on the real driver, headless at 1024 x 768: a pointer move over a scene
// of 1,000 interactive elements (the hover walk visits all of them), typing 100 characters one
// at a time into a line edit (each rebuilds the whole text buffer), and a slider change of a
// list box of 1,000 items (each lays out every item).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/runner.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/widgets/buttons.hpp"
#include "gfx/ui/widgets/interval.hpp"
#include "gfx/ui/widgets/line_text_edit.hpp"
#include "gfx/ui/widgets/list_box.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"

namespace {

// A scene of its own for each run of a benchmark, seen through an orthographic camera.
com::Folder* make_scene(const std::string& base)
{
    // Shared by all the benchmarks, so no two scenes get the same name even when the library calls
    // one function several times to settle its iteration count: bench_hover0, then bench_hover1.
    static int made = 0;
    const std::string name = base + std::to_string(made++);
    gfx::UiSystem* ui = gfx::ui_system();
    // The materials belong to the UI system, not to a scene, so they are inserted the first time
    // and found on later calls.
    if (gfx::ui_system()->get_rect_material() == nullptr)
        ui->insert_default_materials();
    com::Folder* scene = ui->create_scene(name);
    gfx::Camera* camera = gfx::camera_system()->insert_camera({name + "_camera"});
    camera->set_perspective(false);
    auto* holder = com::root()->push_back_folders({"bench_ui_frames", name});
    // The camera gets a frame from a holder folder named after the scene, which keeps the frames
    // of different runs apart.
    gfx::camera_system()->set_frame(camera->folder(), holder->push_back<com::Frame>());
    ui->assign_camera_to_scene(scene, camera, false);
    return scene;
}

com::Folder* default_layer(com::Folder* scene) { return scene->find<com::Folder>(gfx::UiSystem::default_layer_name); }

// centre is in pixels, while frames hold metres, so the position is converted first; z stays 0.
void place(gfx::UiElement* element, glm::ivec2 centre)
{
    const glm::vec2 metres = gfx::ui_system()->pixels_to_meters(centre);
    element->get_frame()->set_origin({metres.x, metres.y, 0.0f});
}

// Runs the updaters by hand, since no main loop is turning here to move the loading along. It
// returns when the fonts are no longer pending or after 10 seconds, whichever comes first.
void wait_for_fonts(const gfx::UiElement* element)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (element->fonts_pending() && std::chrono::steady_clock::now() < deadline) {
        osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_pointer_move_over_1000_elements(benchmark::State& state)
{
    gfx::UiSystem* ui = gfx::ui_system();
    com::Folder* scene = make_scene("bench_hover");
    com::Folder* layer = default_layer(scene);
    gfx::UiElement* first = nullptr;
    for (int i = 0; i < 1000; ++i) {
        auto* button = ui->insert_element<gfx::BaseButton>("b" + std::to_string(i), scene, layer, glm::ivec2(20, 20));
        // A grid of 40 columns and 25 rows. The 20-pixel buttons stand 25 pixels apart, so they do
        // not overlap: i = 41 lands at (45, 45) and the last one at (995, 620).
        place(button, {20 + (i % 40) * 25, 20 + (i / 40) * 25});
        if (first == nullptr)
            first = button;
    }
    ui->update_scene(scene);
    ui->activate_scene(scene->name());
    // The walk runs from the last element down: the first one and an empty spot both mean a
    // visit of all 1,000.
    const glm::ivec2 over_first(20, 768 - 20);
    // Right of the last column, which ends at 995 + 10 = 1005. Pointer y runs opposite to the
    // layout's y, as over_first shows, so 10 here lies beyond the last row as well.
    const glm::ivec2 empty(1010, 10);
    bool toggle = false;
    for (auto _ : state) {
        // Alternating the two spots makes the hovered element change with each move, instead of
        // repeating a move that changes nothing.
        ui->on_pointer_move(toggle ? over_first : empty);
        toggle = !toggle;
    }
    // Both outcomes are valid, since an odd number of iterations ends on the empty spot and an
    // even number on the first button.
    if (ui->get_hovered() != nullptr && ui->get_hovered() != first)
        state.SkipWithError("the move hovered the wrong element");
    ui->activate_scene("");
}
BENCHMARK(BM_pointer_move_over_1000_elements)->Unit(benchmark::kMicrosecond);

void BM_typing_100_characters(benchmark::State& state)
{
    gfx::UiSystem* ui = gfx::ui_system();
    com::Folder* scene = make_scene("bench_typing");
    com::Folder* layer = default_layer(scene);
    int round = 0;
    for (auto _ : state) {
        // Creating the edit and loading its font stay outside the measured time. A new edit per
        // iteration lets the text start empty, so its length can be checked against 100.
        state.PauseTiming();
        auto* edit = gfx::ui_generators()->create_ui_line_text_edit("edit" + std::to_string(round++), {400, 60},
                                                                    nullptr, scene, layer, "");
        place(edit, {500, 400});
        ui->insert_objects(edit, false);
        edit->request_fonts_to_load("OpenSans", 48, false, false);
        // The font has to be there before typing starts, or loading it would fall into the timed
        // part.
        wait_for_fonts(edit);
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i)
            edit->on_text_entered(std::string(1, static_cast<char>('a' + i % 26)));
        state.PauseTiming();
        if (edit->get_text().size() != 100)
            state.SkipWithError("the text did not take every character");
        // Removed while the timer is paused, so finished edits do not pile up in the scene and
        // slow later iterations.
        ui->erase_element(edit);
        state.ResumeTiming();
    }
    // An inverted rate is time per character: an iteration of 2 ms over 100 characters shows as 20
    // microseconds.
    state.counters["per_character"] =
        benchmark::Counter(100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_typing_100_characters)->Unit(benchmark::kMillisecond);

void BM_list_box_slider_change_1000_items(benchmark::State& state)
{
    gfx::UiSystem* ui = gfx::ui_system();
    com::Folder* scene = make_scene("bench_list");
    auto* list =
        gfx::ui_generators()->create_ui_list_box("list", {400, 600}, nullptr, scene, default_layer(scene), {400, 20});
    place(list, {500, 384});
    // At 20 pixels each the items come to 20,000 pixels in a box of 600, so about 30 fit at once
    // and the slider has a long way to scroll.
    for (int i = 0; i < 1000; ++i)
        list->insert_item();
    gfx::Slider* slider = list->insert_slider({20, 600});
    ui->insert_objects(list, false);
    ui->update_scene(scene);
    float value = 0.0f;
    for (auto _ : state) {
        slider->set_value(value);
        // Jumps between the two ends, so no call repeats the value set before it. The exact float
        // comparison works because value is only ever set to 0 or 1.
        value = value == 0.0f ? 1.0f : 0.0f;
    }
}
BENCHMARK(BM_list_box_slider_change_1000_items)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // A named object, so the headless session lasts until main returns; the benchmarks use the UI
    // and camera systems and must run within its lifetime.
    const gl_testing::HeadlessRun run("ui_input");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
