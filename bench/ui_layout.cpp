// The user interface's per-frame work on the real driver, headless at 1024 x 768: refreshing a
// scene of 1,000 anchored elements (10 panels of 100 children, each with a background), drawing
// it with glFinish inside every frame, building 1,000 static texts of 40 characters, and the
// glyph lookup of the text layout, per glyph, from the font's table and from its ordered map.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "allocation_counter.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/cursor_props.hpp"
#include "gfx/detail/text_layout.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gl_testing/gl_call_count.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"

namespace {

gfx::UiSystem& ui() { return *gfx::ui_system(); }

// A scene seen through an orthographic camera of its own, as the script log sets it up.
com::Folder* make_scene(const std::string& name)
{
    com::Folder* scene = ui().create_scene(name);
    gfx::Camera* camera = gfx::camera_system()->insert_camera({name + "_camera"});
    camera->set_perspective(false);
    auto* holder = com::root()->push_back_folders({"bench_ui_frames", name});
    gfx::camera_system()->set_frame(camera->folder(), holder->push_back<com::Frame>());
    ui().assign_camera_to_scene(scene, camera, false);
    return scene;
}

com::Folder* layer_of(com::Folder* scene) { return scene->find<com::Folder>(gfx::UiSystem::default_layer_name); }

// Ten panels side by side, each holding a 10 x 10 grid of anchored cells.
com::Folder* panel_scene()
{
    static com::Folder* const scene = [] {
        com::Folder* made = make_scene("bench_panels");
        com::Folder* layer = layer_of(made);
        for (int p = 0; p < 10; ++p) {
            auto* panel = ui().insert_element<gfx::UiElement>(fmt::format("panel_{}", p), made, layer,
                                                              glm::ivec2(90, 600));
            gfx::UiElement::set_anchor(panel->get_transform(), 0.1f, p * 0.1f, 0.1f, 0.9f - p * 0.1f);
            panel->create_background_object(ui().get_enabled_material());
            for (int c = 0; c < 100; ++c) {
                auto* cell = ui().insert_child_element<gfx::UiElement>(fmt::format("cell_{}", c), panel, made, layer,
                                                                       glm::ivec2(6, 6));
                const float x = static_cast<float>(c % 10) * 0.1f;
                const float y = static_cast<float>(c / 10) * 0.1f;
                gfx::UiElement::set_anchor(cell->get_transform(), y, x, 0.9f - y, 0.9f - x);
                cell->create_background_object(ui().get_hovered_material());
            }
            ui().insert_objects(panel, false);
        }
        return made;
    }();
    return scene;
}

gfx::FontProps& regular_font()
{
    static gfx::FontProps* const font = [] {
        auto* probe = ui().insert_element<gfx::UiElement>("font_probe", make_scene("bench_fonts"),
                                                          nullptr, glm::ivec2(1, 1));
        probe->request_fonts_to_load("OpenSans", 48, false, false);
        gfx::FontProps* props = gfx::font_loader()->get_font_props("OpenSans-Regular", 48);
        while (props->status == gfx::FontProps::NOT_PARSED)
            osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
        return props;
    }();
    return *font;
}

void BM_update_scene(benchmark::State& state)
{
    com::Folder* scene = panel_scene();
    ui().update_scene(scene);
    const std::size_t before = allocation_counter::allocations.load();
    for (auto _ : state)
        ui().update_scene(scene);
    state.counters["allocs_per_refresh"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["elements"] = 1010;
}
BENCHMARK(BM_update_scene)->Unit(benchmark::kMicrosecond);

// The GL calls of one more frame, after the timed ones have resolved every entry point.
template <typename Frame> void count_gl_calls(benchmark::State& state, const Frame& one_frame)
{
    state.counters["gl_calls_per_frame"] = static_cast<double>(gl_testing::GlCallCount::of(one_frame));
}

void BM_present_scene(benchmark::State& state)
{
    com::Folder* scene = panel_scene();
    const auto one_frame = [scene] {
        ui().present_scene(scene, true, 1.0f);
        glFinish();
    };
    for (auto _ : state)
        one_frame();
    count_gl_calls(state, one_frame);
}
BENCHMARK(BM_present_scene)->Unit(benchmark::kMillisecond);

// One cell's anchor moves between every two frames.
void BM_present_scene_after_one_change(benchmark::State& state)
{
    com::Folder* scene = panel_scene();
    auto* panel = layer_of(scene)->find<gfx::UiElement>("panel_0");
    gfx::UiElement* cell = nullptr;
    for (com::Folder* side : {panel->get_background(), panel->get_foreground()})
        for (std::size_t i = 0; cell == nullptr && side != nullptr && i < side->subfolders().size(); ++i)
            cell = dynamic_cast<gfx::UiElement*>(side->subfolders()[i]);
    if (cell == nullptr) {
        state.SkipWithError("no cell in the first panel");
        return;
    }
    bool moved = false;
    const auto one_frame = [&] {
        moved = !moved;
        gfx::UiElement::set_anchor(cell->get_transform(), 0.0f, moved ? 0.05f : 0.0f, 0.9f, 0.9f);
        ui().present_scene(scene, true, 1.0f);
        glFinish();
    };
    for (auto _ : state)
        one_frame();
    count_gl_calls(state, one_frame);
}
BENCHMARK(BM_present_scene_after_one_change)->Unit(benchmark::kMillisecond);

void BM_build_static_texts(benchmark::State& state)
{
    regular_font();
    const std::string text = "The quick brown fox jumps over a lazy do";
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        com::Folder* scene = make_scene(fmt::format("bench_texts_{}", round++));
        com::Folder* layer = layer_of(scene);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            auto* made = ui().insert_element<gfx::StaticText>(fmt::format("text_{}", i), scene, layer,
                                                              glm::ivec2(900, 60), text, false);
            made->request_fonts_to_load("OpenSans", 48, false, false);
        }
    }
    state.counters["texts"] = 1000;
}
BENCHMARK(BM_build_static_texts)->Unit(benchmark::kMillisecond)->Iterations(5);

std::string sample_text()
{
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += static_cast<char>(33 + (i * 37) % 94);
    return text;
}

benchmark::Counter per_glyph(const benchmark::State& state, std::size_t glyphs)
{
    return benchmark::Counter(static_cast<double>(glyphs) * static_cast<double>(state.iterations()),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Per glyph: the lookup alone, as the layout makes it.
template <typename Lookup> void time_lookups(benchmark::State& state, Lookup lookup)
{
    const std::string text = sample_text();
    for (auto _ : state)
        for (const char ch : text)
            benchmark::DoNotOptimize(lookup(static_cast<std::uint32_t>(ch)));
    state.counters["ns_per_glyph"] = per_glyph(state, text.size());
}

void BM_glyph_lookup_table(benchmark::State& state)
{
    const gfx::FontProps& font = regular_font();
    time_lookups(state, [&font](std::uint32_t code) { return font.find_glyph(code); });
}
BENCHMARK(BM_glyph_lookup_table);

void BM_glyph_lookup_map(benchmark::State& state)
{
    const gfx::FontProps& font = regular_font();
    time_lookups(state, [&font](std::uint32_t code) { return &font.character_props.at(code); });
}
BENCHMARK(BM_glyph_lookup_map);

// The whole layout of a glyph: lookup, quad and pen.
void BM_layout_per_glyph(benchmark::State& state)
{
    const gfx::FontProps& font = regular_font();
    const std::string text = sample_text();
    for (auto _ : state) {
        gfx::CursorProps pen;
        benchmark::DoNotOptimize(gfx::detail::lay_out_text(text, font, pen, glm::vec2(0.0002f), 2000,
                                                           glm::vec3(255.0f), true));
    }
    state.counters["ns_per_glyph"] = per_glyph(state, text.size());
}
BENCHMARK(BM_layout_per_glyph);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const gl_testing::HeadlessRun run("ui_layout");
    fmt::print("GL: {}\n", reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_RENDERER)));
    ui().insert_default_materials();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
