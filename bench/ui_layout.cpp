// The user interface's per-frame work on the real driver, headless at 1024 x 768: refreshing a
// scene of 1,000 anchored elements (10 panels of 100 children, each with a background), drawing
// it with glFinish inside every frame (unchanged, after one change, and as a hand-written loop
// making the same GL calls from arrays prepared beforehand), building 1,000 static texts of 40
// characters, and the glyph lookup of the text layout, per glyph, from the font's table and from
// its ordered map.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include <fmt/format.h>

#include "allocation_counter.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/buffer.hpp"
#include "gfx/cursor_props.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/detail/layout_watcher.hpp"
#include "gfx/detail/shader_gl.hpp"
#include "gfx/detail/text_layout.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/object_system.hpp"
#include "gfx/shader.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gl_testing/gl_call_count.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"

namespace {

// The pointer is dereferenced unchecked, so this may be called only once main has made its
// HeadlessRun. The scenes and fonts below are therefore built inside functions on first use and
// not as globals.
gfx::UiSystem& ui() { return *gfx::ui_system(); }

// A scene seen through an orthographic camera of its own, as the script log sets it up.
com::Folder* make_scene(const std::string& name)
{
    com::Folder* scene = ui().create_scene(name);
    gfx::Camera* camera = gfx::camera_system()->insert_camera({name + "_camera"});
    camera->set_perspective(false);
    // The camera gets its frame under the root, in bench_ui_frames and then a folder with the
    // scene's name, so two scenes do not share a frame. HandLoop reads the same frame back through
    // get_frame.
    auto* holder = com::root()->push_back_folders({"bench_ui_frames", name});
    gfx::camera_system()->set_frame(camera->folder(), holder->push_back<com::Frame>());
    ui().assign_camera_to_scene(scene, camera, false);
    return scene;
}

com::Folder* layer_of(com::Folder* scene) { return scene->find<com::Folder>(gfx::UiSystem::default_layer_name); }

// Ten panels side by side, each holding a 10 x 10 grid of anchored cells.
com::Folder* panel_scene()
{
    // Built on the first call and then shared by the benchmarks that draw panels. What one of them
    // changes in the scene is still there for the next, so a benchmark that adds elements has to
    // take them out again.
    static com::Folder* const scene = [] {
        com::Folder* made = make_scene("bench_panels");
        com::Folder* layer = layer_of(made);
        for (int p = 0; p < 10; ++p) {
            auto* panel =
                ui().insert_element<gfx::UiElement>(fmt::format("panel_{}", p), made, layer, glm::ivec2(90, 600));
            // The second and fourth values add up to 0.9 whatever p is, so each panel is a tenth
            // of the width. Panel 3, for example, gets 0.3 and 0.6.
            gfx::UiElement::set_anchor(panel->get_transform(), 0.1f, p * 0.1f, 0.1f, 0.9f - p * 0.1f);
            panel->create_background_object(ui().get_enabled_material());
            for (int c = 0; c < 100; ++c) {
                auto* cell = ui().insert_child_element<gfx::UiElement>(fmt::format("cell_{}", c), panel, made, layer,
                                                                       glm::ivec2(6, 6));
                const float x = static_cast<float>(c % 10) * 0.1f;
                const float y = static_cast<float>(c / 10) * 0.1f;
                // The same rule on both axes: opposite values add up to 0.9 and leave a tenth for
                // the cell. Cell 37 has x = 0.7 and y = 0.3, so it gets 0.3, 0.7, 0.6 and 0.2.
                gfx::UiElement::set_anchor(cell->get_transform(), y, x, 0.9f - y, 0.9f - x);
                cell->create_background_object(ui().get_hovered_material());
            }
            // Called once per panel, after its hundred cells and their backgrounds exist, and not
            // once per cell.
            ui().insert_objects(panel, false);
        }
        return made;
    }();
    return scene;
}

gfx::FontProps& regular_font()
{
    // The font is requested once, through a probe element in a scene of its own, so that the panel
    // scene keeps its element count. Later calls return the same props without waiting.
    static gfx::FontProps* const font = [] {
        auto* probe =
            ui().insert_element<gfx::UiElement>("font_probe", make_scene("bench_fonts"), nullptr, glm::ivec2(1, 1));
        probe->request_fonts_to_load("OpenSans", 48, false, false);
        gfx::FontProps* props = gfx::font_loader()->get_font_props("OpenSans-Regular", 48);
        // No run loop is turning here, so the updaters are run by hand until the font has been
        // parsed. The predicate accepts each runner. Any status other than NOT_PARSED ends the
        // wait.
        while (props->status == gfx::FontProps::NOT_PARSED)
            osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
        return props;
    }();
    return *font;
}

void BM_update_scene(benchmark::State& state)
{
    com::Folder* scene = panel_scene();
    // One refresh ahead of the count keeps what only a first refresh allocates out of
    // allocs_per_refresh.
    ui().update_scene(scene);
    const std::size_t before = allocation_counter::allocations.load();
    for (auto _ : state)
        ui().update_scene(scene);
    // The difference of the two counter readings is spread over the iterations: 3,000 allocations
    // in 1,000 refreshes would show as 3.
    state.counters["allocs_per_refresh"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / static_cast<double>(state.iterations());
    // Ten panels and 10 x 100 cells.
    state.counters["elements"] = 1010;
}
BENCHMARK(BM_update_scene)->Unit(benchmark::kMicrosecond);

// The GL calls of one more frame, after the timed ones have resolved every entry point.
template <typename Frame>
void count_gl_calls(benchmark::State& state, const Frame& one_frame)
{
    // The frame really runs again here, so a closure that keeps state moves on by one step: the
    // adding benchmark inserts another cell and erases the one before it.
    state.counters["gl_calls_per_frame"] = static_cast<double>(gl_testing::GlCallCount::of(one_frame));
}

void BM_present_scene(benchmark::State& state)
{
    com::Folder* scene = panel_scene();
    const auto one_frame = [scene] {
        ui().present_scene(scene, true, 1.0f);
        // Waits until GL has completed the frame's commands. Without it the timer could stop while
        // work is still queued, and would measure little more than issuing the calls.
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
    // Looks through the panel's background and then its foreground folder for the first item that
    // is a UiElement; the cast passes over other kinds of items. Because the inner condition tests
    // cell as well, the second folder is not searched once a cell is found, and a null folder is
    // skipped.
    for (com::Folder* side : {panel->get_background(), panel->get_foreground()})
        for (std::size_t i = 0; cell == nullptr && side != nullptr && i < side->subfolders().size(); ++i)
            cell = dynamic_cast<gfx::UiElement*>(side->subfolders()[i]);
    if (cell == nullptr) {
        state.SkipWithError("no cell in the first panel");
        return;
    }
    bool moved = false;
    const auto one_frame = [&] {
        // Flipping between 0.05 and 0 gives two successive frames of a run different anchors, so
        // there is a change to handle each time. Setting one fixed value would change nothing
        // after the first frame.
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

// A game's UI frame: one cell added to the first panel and the one added before removed, so
// that 1,010 elements stay; the steady frame of the same scene is BM_present_scene.
void BM_present_scene_adding_and_removing_every_frame(benchmark::State& state)
{
    com::Folder* scene = panel_scene();
    com::Folder* layer = layer_of(scene);
    auto* panel = layer->find<gfx::UiElement>("panel_0");
    gfx::UiElement* added = nullptr;
    // Numbers the added cells. The new cell goes in while the previous one is still there, so the
    // two need different names: added_1 is inserted before added_0 is erased.
    std::size_t next = 0;
    const auto one_frame = [&] {
        gfx::UiElement* previous = added;
        added = ui().insert_child_element<gfx::UiElement>(fmt::format("added_{}", next++), panel, scene, layer,
                                                          glm::ivec2(6, 6));
        gfx::UiElement::set_anchor(added->get_transform(), 0.45f, 0.45f, 0.45f, 0.45f);
        added->create_background_object(ui().get_hovered_material());
        ui().insert_objects(added, false);
        if (previous != nullptr)
            ui().erase_element(previous);
        ui().present_scene(scene, true, 1.0f);
        glFinish();
    };
    // The first frame has no earlier cell to erase. Running it untimed means that each timed frame
    // does one insertion and one removal.
    one_frame();
    for (auto _ : state)
        one_frame();
    count_gl_calls(state, one_frame);
    // The scene is shared, so the last added cell is taken out for the benchmarks that follow.
    // This also frees its name, since the numbering starts from zero again on the next call.
    ui().erase_element(added);
    // One more frame is drawn without the cell, so that the next benchmark's first frame is not
    // the first one after the removal.
    ui().present_scene(scene, true, 1.0f);
}
BENCHMARK(BM_present_scene_adding_and_removing_every_frame)->Unit(benchmark::kMillisecond);

// The scene's drawing as plain GL from arrays filled once: the state around the scene, the
// camera and time once per program, a material's values when it changes, and per object its
// clip box (when it differs), vertex array, model matrix and draw, each checked call followed
// by glGetError as the engine's rule has it.
class HandLoop {
public:
    // Flattens the resolved layout into steps, in the walk's order, and copies the matrices and
    // viewport it needs. Nothing is refreshed afterwards: the watcher's callback is empty, and
    // later changes to the scene do not reach this object.
    explicit HandLoop(com::Folder* scene)
    {
        gfx::detail::LayoutWatcher watcher([] {});
        const gfx::detail::CollectionLayout layout =
            gfx::detail::resolve_collection(ui().get_scene_objects(scene), watcher, 0);
        for (const gfx::detail::WalkStep& step : layout.steps) {
            if (step.kind == gfx::detail::WalkStep::SCISSOR) {
                // Only the clip box is given, so the step's material stays null. That null is what
                // tells a clip step from a draw in draw().
                steps.push_back({static_cast<const gfx::ObjectSystem::ScissorFile*>(step.scissor.get())->get()});
                continue;
            }
            add_object(*layout.objects[step.object]);
        }
        const gfx::Viewport* viewport = ui().get_scene_viewport(scene);
        viewport_low = glm::ivec2(viewport->get_absolute_min());
        viewport_size = glm::ivec2(viewport->get_absolute_max()) - viewport_low;
        const gfx::Camera* camera = ui().get_scene_camera(scene);
        const com::Frame* camera_frame = gfx::camera_system()->get_frame(camera->folder());
        // The frame's in() serves as the view matrix, the opposite direction to the out() that
        // gives an object's model matrix.
        view = camera_frame->in();
        projection = camera->matrix_projection();
        camera_position = camera_frame->position_in_world_space();
    }

    // False when a material's shader is not a ShaderGraph, when a uniform is not a vec3 file, or
    // when a buffer has no indices or is not made of triangles. It must be checked before draw(),
    // because a material without a graph has no camera locations and start_program reads three of
    // them.
    bool complete() const noexcept { return !unsupported; }

    void draw() const
    {
        checked(glDepthMask, static_cast<GLboolean>(GL_FALSE));
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, viewport_size.x, viewport_size.y);
        checked(glEnable, static_cast<GLenum>(GL_BLEND));
        checked(glBlendFunc, static_cast<GLenum>(GL_SRC_ALPHA), static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
        // Preset so that the width below is still 1 if the query writes nothing.
        GLfloat line_range[2] = {1.0f, 1.0f};
        glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, line_range);
        glLineWidth(std::min(1.0f, line_range[1]));
        checked(glViewport, viewport_low.x, viewport_low.y, viewport_size.x, viewport_size.y);
        checked(glBindFramebuffer, static_cast<GLenum>(GL_FRAMEBUFFER), 0u);
        checked(glEnable, static_cast<GLenum>(GL_DEPTH_TEST));

        // The latest clip step not yet sent to GL. Of several clip steps in a row only the last
        // counts, because each one replaces the pointer before a draw flushes it.
        const glm::uvec4* pending_clip = nullptr;
        glm::uvec4 clip(0u);
        // Stays false until the first flush, so the first clip box is sent without comparing it;
        // the full-viewport scissor set above is not recorded in clip.
        bool clip_known = false;
        // A clip box goes to GL before a draw, and only when it differs from the one in effect.
        const auto flush_clip = [&] {
            if (pending_clip == nullptr)
                return;
            if (!clip_known || *pending_clip != clip)
                glScissor(static_cast<GLint>(pending_clip->x), static_cast<GLint>(pending_clip->y),
                          static_cast<GLint>(pending_clip->z), static_cast<GLint>(pending_clip->w));
            clip = *pending_clip;
            clip_known = true;
            pending_clip = nullptr;
        };
        const Material* material = nullptr;
        // Bound programs outlive the frame: the first one is often still bound from the last.
        GLuint& program = bound_program;
        GLuint vertex_array = 0;
        std::vector<GLuint> started;
        // The matrix the current program last received, or null when that is unknown. It starts
        // null in each frame, so the first draw uploads its matrices.
        const glm::mat4* model = nullptr;
        for (const Step& step : steps) {
            if (step.material == nullptr) {
                pending_clip = &step.scissor;
                continue;
            }
            flush_clip();
            if (step.material != material) {
                material = step.material;
                if (material->program != program) {
                    program = material->program;
                    checked(glUseProgram, program);
                    // Uniform values belong to a program object, so the new program may hold
                    // another matrix than the one last sent.
                    model = nullptr;
                }
                // Sent on each change of material, even when the program stays the same: two
                // materials with one program write to the same uniforms and would otherwise show
                // each other's values.
                for (const auto& [location, value] : material->values)
                    checked(glUniform3fv, location, 1, glm::value_ptr(value));
                // The programs that already have this frame's camera and time. If the steps use
                // programs A, B and A again, the second A is bound but not started anew.
                if (std::find(started.begin(), started.end(), program) == started.end()) {
                    started.push_back(program);
                    start_program(*material);
                }
            }
            if (step.vertex_array != vertex_array) {
                vertex_array = step.vertex_array;
                checked(glBindVertexArray, vertex_array);
            }
            // Matrices are compared by value, so neighbouring objects with equal transforms share
            // one upload.
            if (model == nullptr || *model != step.model) {
                model = &step.model;
                if (material->model_location != -1)
                    checked(glUniformMatrix4fv, material->model_location, 1, GL_FALSE, glm::value_ptr(step.model));
                if (material->normal_location != -1)
                    checked(glUniformMatrix4fv, material->normal_location, 1, GL_FALSE, glm::value_ptr(step.normal));
            }
            checked(glDrawElements, static_cast<GLenum>(GL_TRIANGLES), step.count, static_cast<GLenum>(GL_UNSIGNED_INT),
                    nullptr);
        }
        // A clip step after the last draw still reaches GL, although no draw flushes it.
        flush_clip();
        checked(glDepthMask, static_cast<GLboolean>(GL_TRUE));
        checked(glDisable, static_cast<GLenum>(GL_BLEND));
        glDisable(GL_SCISSOR_TEST);
    }

private:
    struct Material {
        const gfx::Material* source = nullptr;
        GLuint program = 0;
        // One entry for each active uniform location. A node used in both shader stages can have
        // two, with the same value.
        std::vector<std::pair<GLint, glm::vec3>> values;
        GLint model_location = -1;
        GLint normal_location = -1;
        std::vector<GLint> camera_locations; // view, projection, camera position
        std::vector<GLint> time_locations;
    };
    // Either a clip box, with a null material, or one indexed draw. The material points into
    // materials, which owns it.
    struct Step {
        glm::uvec4 scissor{0u};
        const Material* material = nullptr;
        GLuint vertex_array = 0;
        GLsizei count = 0;
        glm::mat4 model{1.0f};
        glm::mat4 normal{1.0f};
    };

    template <typename F, typename... A>
    static void checked(F function, A... arguments)
    {
        function(arguments...);
        // The error is read for the cost of the call alone; DoNotOptimize keeps the result in use,
        // and nothing acts on it.
        benchmark::DoNotOptimize(glGetError());
    }

    void start_program(const Material& material) const
    {
        // Indexed by position, so it needs the three entries in the order in which material_of
        // fills them: view, projection, camera position.
        const GLint* at = material.camera_locations.data();
        if (at[0] != -1)
            checked(glUniformMatrix4fv, at[0], 1, GL_FALSE, glm::value_ptr(view));
        if (at[1] != -1)
            checked(glUniformMatrix4fv, at[1], 1, GL_FALSE, glm::value_ptr(projection));
        if (at[2] != -1)
            checked(glUniform3fv, at[2], 1, glm::value_ptr(camera_position));
        for (const GLint location : material.time_locations)
            if (location != -1)
                checked(glUniform1i, location, 1);
    }

    const Material* material_of(const gfx::Material* source)
    {
        // Materials are told apart by address. Objects with the same source get the same Material
        // pointer, which lets draw() skip the repeated values by comparing pointers.
        for (const auto& known : materials)
            if (known->source == source)
                return known.get();
        auto made = std::make_unique<Material>();
        made->source = source;
        const auto* graph = dynamic_cast<const gfx::ShaderGraph*>(source->get_shader());
        if (graph == nullptr) {
            // The material is still stored and returned, so the constructor can finish its walk;
            // the flag makes complete() report it.
            unsupported = true;
            return materials.emplace_back(std::move(made)).get();
        }
        const GLuint program = graph->get_program()->get_program();
        made->program = program;
        // GL answers -1 for a name that is not an active uniform of the program. The callers keep
        // that value or test for it, so a shader need not use every name.
        const auto location = [program](const std::string& name) {
            return glGetUniformLocation(program, name.c_str());
        };
        for (const gfx::ShaderGraph::UniformNode* node : graph->uniform_nodes) {
            const auto* file =
                dynamic_cast<const com::MathFile<glm::vec3>*>(source->get_uniforms()->find(node->get_name()));
            if (file == nullptr) {
                unsupported = true;
                continue;
            }
            // The node has a uniform name per stage, and either may be absent from the linked
            // program. The value is copied now, so a later change to the material is not drawn by
            // this loop.
            for (const auto stage : {gfx::ShaderGraph::VERTEX, gfx::ShaderGraph::FRAGMENT})
                if (const GLint at = location(node->uniform_name(stage)); at != -1)
                    made->values.emplace_back(at, file->get());
        }
        made->model_location = location(gfx::uniform_names::model);
        made->normal_location = location(gfx::uniform_names::normal_matrix);
        made->camera_locations = {location(gfx::uniform_names::view), location(gfx::uniform_names::projection),
                                  location(gfx::uniform_names::camera_pos)};
        made->time_locations = {location(gfx::uniform_names::time_frag), location(gfx::uniform_names::time_vert)};
        return materials.emplace_back(std::move(made)).get();
    }

    void add_object(const gfx::detail::ObjectLayout& object)
    {
        gfx::Buffer* buffer = object.get_buffer();
        // Compiled before the vertex array is read below, since the step keeps that number and
        // does not ask the buffer again.
        buffer->compile();
        if (buffer->get_indices() == nullptr || buffer->get_primitive_type() != gfx::Buffer::TRIANGLES)
            unsupported = true;
        const Material* material = material_of(object.get_material());
        // One step per frame the object is drawn with; these steps share the buffer and the
        // material and differ in their matrices.
        for (const gfx::detail::FrameDraw& draw : object.draws) {
            const glm::mat4& model = draw.get_frame()->out();
            // The inverse transpose keeps normals perpendicular to their surface under uneven
            // scaling: a model scaled by 2 along x gets 0.5 there. Computing it here leaves no
            // matrix inversion to the timed frames.
            steps.push_back({glm::uvec4(0u), material, buffer->get_vertex_array(),
                             static_cast<GLsizei>(buffer->get_indices() ? buffer->get_indices()->size() : 0), model,
                             glm::transpose(glm::inverse(model))});
        }
    }

    // Held through unique_ptr because the steps keep raw pointers to the materials, and those must
    // survive the vector's growth.
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<Step> steps;
    glm::ivec2 viewport_low{0};
    glm::ivec2 viewport_size{0};
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::vec3 camera_position{0.0f};
    // Mutable because draw() is const but carries the bound program over to the next frame. This
    // is right only while no other code binds a program between two draws of the same HandLoop.
    // Zero makes the first draw bind its program.
    mutable GLuint bound_program = 0;
    bool unsupported = false;
};

void BM_hand_loop(benchmark::State& state)
{
    com::Folder* scene = panel_scene();
    // The engine draws the scene once before HandLoop copies its programs, vertex arrays and
    // matrices.
    ui().present_scene(scene, true, 1.0f);
    const HandLoop loop(scene);
    if (!loop.complete()) {
        state.SkipWithError("the scene holds what the hand loop does not draw");
        return;
    }
    const auto one_frame = [&loop] {
        loop.draw();
        glFinish();
    };
    for (auto _ : state)
        one_frame();
    count_gl_calls(state, one_frame);
}
BENCHMARK(BM_hand_loop)->Unit(benchmark::kMillisecond);

void BM_build_static_texts(benchmark::State& state)
{
    // Loads the font before the timed loop, so that the first iteration does not include parsing
    // it.
    regular_font();
    const std::string text = "The quick brown fox jumps over a lazy do";
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration fills a new scene with a name of its own, and making that scene is kept
        // out of the time. With five iterations the names run from bench_texts_0 to bench_texts_4.
        com::Folder* scene = make_scene(fmt::format("bench_texts_{}", round++));
        com::Folder* layer = layer_of(scene);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            auto* made = ui().insert_element<gfx::StaticText>(fmt::format("text_{}", i), scene, layer,
                                                              glm::ivec2(900, 60), text, false);
            // Inside the timed part, so the figure covers the font request as well as the
            // insertion of each text.
            made->request_fonts_to_load("OpenSans", 48, false, false);
        }
    }
    state.counters["texts"] = 1000;
}
// The count is fixed because the scenes are not erased: an automatic count could pile up many
// thousands of texts.
BENCHMARK(BM_build_static_texts)->Unit(benchmark::kMillisecond)->Iterations(5);

std::string sample_text()
{
    std::string text;
    // Gives codes from 33 to 126, the printable ASCII characters without the space. As 37 and 94
    // share no factor, all 94 come up before one repeats, and neighbours lie far apart: 33, 70,
    // 107, 50.
    for (int i = 0; i < 4000; ++i)
        text += static_cast<char>(33 + (i * 37) % 94);
    return text;
}

benchmark::Counter per_glyph(const benchmark::State& state, std::size_t glyphs)
{
    // The rate divides the glyphs by the measured time and the inversion turns that into seconds
    // per glyph. With 4,000 glyphs, 1,000 iterations and 0.02 s this gives 5e-9, which is 5 ns.
    return benchmark::Counter(static_cast<double>(glyphs) * static_cast<double>(state.iterations()),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Per glyph: the lookup alone, as the layout makes it.
template <typename Lookup>
void time_lookups(benchmark::State& state, Lookup lookup)
{
    const std::string text = sample_text();
    // The sample's codes lie below 128, so the cast to an unsigned code cannot turn a negative
    // char into a huge number.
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
    // Taking the address avoids copying the entry. at() throws for a missing code, so the font
    // must have each character of the sample.
    time_lookups(state, [&font](std::uint32_t code) { return &font.character_props.at(code); });
}
BENCHMARK(BM_glyph_lookup_map);

// The whole layout of a glyph: lookup, quad and pen.
void BM_layout_per_glyph(benchmark::State& state)
{
    const gfx::FontProps& font = regular_font();
    const std::string text = sample_text();
    for (auto _ : state) {
        // A fresh pen for each iteration, so that each layout starts from the same place and does
        // the same work.
        gfx::CursorProps pen;
        benchmark::DoNotOptimize(
            gfx::detail::lay_out_text(text, font, pen, glm::vec2(0.0002f), 2000, glm::vec3(255.0f), true));
    }
    state.counters["ns_per_glyph"] = per_glyph(state, text.size());
}
BENCHMARK(BM_layout_per_glyph);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // A named object, so it lives until main returns and outlasts the benchmarks that use its GL
    // context.
    const gl_testing::HeadlessRun run("ui_layout");
    fmt::print("GL: {}\n", reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_RENDERER)));
    // Must come before the benchmarks run, because panel_scene takes the enabled and hovered
    // materials from the system.
    ui().insert_default_materials();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
