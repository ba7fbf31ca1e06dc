// Presenting collections on the real driver, headless at 1024 x 768, glFinish inside every
// timed frame: FORWARD over many single-frame objects and over one object with many frame
// links, DEFERRED with its lighting pass, TRANSPARENT with its sort, and a hand-written loop
// making the same program, vertex-array, uniform and draw calls with no tree walk and no error
// checks. Frames are timed in the steady state, a frame after a change of the tree apart, and
// frames that each follow a change (an object in and one out, or a link re-targeted). The error
// checks' share is timed on its own: as many glGetError calls as one FORWARD frame makes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/detail/shader_gl.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/point_light.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "gl_testing/gl_call_count.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/gl.hpp"
#include "osi/sdl3.hpp"

namespace {

using gfx::Renderer;
const std::vector<std::string> bench_path = {"bench_present"};

// Objects on a grid in front of the camera, so that every one is drawn.
glm::vec3 grid_position(std::int64_t i)
{
    const auto column = static_cast<float>(i % 100);
    const auto row = static_cast<float>((i / 100) % 100);
    return {(column - 50.0f) * 0.2f, (row - 50.0f) * 0.2f, -30.0f};
}

com::Folder& frames_folder() { return *com::root()->push_back_folders({"bench_present_frames"}); }

com::Frame* new_frame(const glm::vec3& origin)
{
    com::Folder& all = frames_folder();
    auto* frame = all.push_back<com::Folder>(all.generate_unique_name("f", ""))->push_back<com::Frame>();
    frame->set_origin(origin);
    return frame;
}

// Made once: the generators refuse to fill an existing buffer again.
gfx::Buffer* cube()
{
    static gfx::Buffer* const made =
        gfx::buffer_generators()->insert_procedural_box_solid(glm::vec3(0.05f), "cube", bench_path);
    return made;
}

gfx::Material* lit_material()
{
    return gfx::material_system()->insert_default_lit_material("lit", bench_path, glm::vec3(0.8f, 0.4f, 0.2f));
}

gfx::Material* deferred_material()
{
    using Graph = gfx::ShaderGraph;
    auto* graph = gfx::shader_system()->insert_shader<Graph>(bench_path, "deferred", gfx::Shader::DEFERRED);
    if (gfx::material_system()->get_materials_folder()->locate({"bench_present", "deferred"}) == nullptr) {
        const auto feed = [graph](std::size_t input, const glm::vec3& value) {
            graph->connect(graph->get_master_node(), input, graph->insert<Graph::ConstantNode>(value), 0);
        };
        feed(3, {0.5f, 0.5f, 1.0f});
        feed(4, glm::vec3(0.1f));
        feed(5, glm::vec3(0.8f));
        feed(6, glm::vec3(0.2f));
        feed(7, glm::vec3(0.0f));
    }
    return gfx::material_system()->insert_material("deferred", graph, bench_path);
}

// The camera at the origin looking down -z, and a clean objects folder for each workload.
class Scene {
public:
    Scene()
    {
        gfx::Camera* camera = gfx::camera_system()->insert_camera({"bench"});
        camera->set_far(100.0f);
        camera_folder = gfx::camera_system()->get_cameras_folder()->find<com::Folder>("bench");
        gfx::camera_system()->set_frame(camera_folder, new_frame(glm::vec3(0.0f)));
        gfx::camera_system()->activate_camera(camera_folder);
        collection = objects().push_back<com::Folder>(std::string("bench"));
    }
    ~Scene()
    {
        objects().clear();
        gfx::camera_system()->activate_default_camera();
        com::root()->erase("bench_present_frames");
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    static com::Folder& objects() { return *gfx::object_system()->get_objects_folder(); }

    com::Folder* add_object(gfx::Material* material, gfx::Buffer* buffer, std::int64_t frames, std::int64_t first)
    {
        com::Folder* object =
            gfx::object_system()->insert_object({"bench", "o" + std::to_string(first)}, material, buffer);
        for (std::int64_t i = 0; i < frames; ++i)
            gfx::object_system()->push_frame_back(object, new_frame(grid_position(first + i)), "");
        return object;
    }

    // As many lit cubes as asked for, one frame each.
    void add_lit_cubes(std::int64_t count)
    {
        gfx::Material* material = lit_material();
        gfx::Buffer* buffer = cube();
        for (std::int64_t i = 0; i < count; ++i)
            add_object(material, buffer, 1, i);
    }

    com::Folder* camera_folder = nullptr;
    com::Folder* collection = nullptr;
};

void frame(Renderer::PresentMode mode, com::Folder* collection)
{
    Renderer& renderer = *gfx::renderer();
    renderer.clear_render_buffers(mode == Renderer::DEFERRED);
    renderer.present_collection(collection, mode);
}

// Counts glGetError calls while it lives.
class ErrorCheckCount {
public:
    ErrorCheckCount() : saved_(epoxy_glGetError)
    {
        real_ = saved_;
        calls = 0;
        epoxy_glGetError = [] { return ++calls, real_(); };
    }
    ~ErrorCheckCount() { epoxy_glGetError = saved_; }
    ErrorCheckCount(const ErrorCheckCount&) = delete;
    ErrorCheckCount& operator=(const ErrorCheckCount&) = delete;
    static inline std::int64_t calls = 0;

private:
    decltype(epoxy_glGetError) saved_;
    static inline decltype(epoxy_glGetError) real_ = nullptr;
};

// The GL calls of one more frame, after the timed ones have resolved every entry point; the
// error checks among them told apart, so that the hand-written loop (which makes none) compares.
template <typename Frame>
void count_gl_calls(benchmark::State& state, const Frame& one_frame)
{
    const gl_testing::GlCallCount count;
    std::int64_t checks = 0;
    {
        const ErrorCheckCount error_checks;
        one_frame();
        checks = ErrorCheckCount::calls;
    }
    state.counters["gl_calls_per_frame"] = static_cast<double>(count.calls());
    state.counters["gl_calls_but_error_checks"] = static_cast<double>(count.calls() - checks);
}

// Steady-state frames: the first one, which resolves what the tree holds, is drawn before the
// clock runs (BM_forward_after_a_change times that one).
template <typename Frame>
void time_frames(benchmark::State& state, const Frame& one_frame)
{
    one_frame();
    for (auto _ : state)
        one_frame();
    count_gl_calls(state, one_frame);
}

void BM_forward_objects(benchmark::State& state)
{
    Scene scene;
    scene.add_lit_cubes(state.range(0));
    const auto one_frame = [&] {
        frame(Renderer::FORWARD, scene.collection);
        glFinish();
    };
    time_frames(state, one_frame);
    state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_forward_objects)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A FORWARD frame right after the collection changed: the walk resolves the tree again.
void BM_forward_after_a_change(benchmark::State& state)
{
    Scene scene;
    scene.add_lit_cubes(state.range(0));
    const auto one_frame = [&] {
        scene.collection->erase(scene.collection->push_back<com::Folder>(std::string("changed")));
        frame(Renderer::FORWARD, scene.collection);
        glFinish();
    };
    time_frames(state, one_frame);
}
BENCHMARK(BM_forward_after_a_change)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A game's frame: the tree changes, then the frame is drawn. Per frame either one object is
// inserted and the oldest erased (the count stays), or one frame link is re-targeted to a spare
// frame; the steady frame of the same scene is BM_forward_objects.
enum class Churn { INSERT_AND_ERASE, RETARGET };

class ChurningScene : public Scene {
public:
    ChurningScene(std::int64_t count, Churn churn_) : churn(churn_), material(lit_material()), buffer(cube())
    {
        for (std::int64_t i = 0; i < count; ++i)
            objects_made.push_back(add_object(material, buffer, 1, i));
        next = count;
    }

    void change()
    {
        if (churn == Churn::INSERT_AND_ERASE) {
            com::Folder* oldest = objects_made[oldest_at];
            com::ContextItem* frame = gfx::ObjectSystem::get_frames(oldest)->links().front()->target();
            collection->erase(oldest);
            frames_folder().erase(frame->folder());
            objects_made[oldest_at] = add_object(material, buffer, 1, next++);
            oldest_at = (oldest_at + 1) % objects_made.size();
            return;
        }
        // Each link in turn goes to the spare frame, whose old holder takes the link's frame.
        com::Link* link = gfx::ObjectSystem::get_frames(objects_made[oldest_at])->links().front();
        if (spare == nullptr)
            spare = new_frame(grid_position(static_cast<std::int64_t>(oldest_at)));
        com::ContextItem* was = link->target();
        link->set_target(spare);
        spare = static_cast<com::Frame*>(was);
        oldest_at = (oldest_at + 1) % objects_made.size();
    }

private:
    Churn churn;
    gfx::Material* material;
    gfx::Buffer* buffer;
    std::vector<com::Folder*> objects_made;
    std::size_t oldest_at = 0;
    std::int64_t next = 0;
    com::Frame* spare = nullptr;
};

void forward_with_churn(benchmark::State& state, Churn churn)
{
    ChurningScene scene(state.range(0), churn);
    const auto one_frame = [&] {
        scene.change();
        frame(Renderer::FORWARD, scene.collection);
        glFinish();
    };
    time_frames(state, one_frame);
    state.counters["objects"] = static_cast<double>(state.range(0));
}
void BM_forward_insert_and_erase_every_frame(benchmark::State& state)
{
    forward_with_churn(state, Churn::INSERT_AND_ERASE);
}
BENCHMARK(BM_forward_insert_and_erase_every_frame)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
void BM_forward_retarget_every_frame(benchmark::State& state) { forward_with_churn(state, Churn::RETARGET); }
BENCHMARK(BM_forward_retarget_every_frame)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_forward_frame_links(benchmark::State& state)
{
    Scene scene;
    scene.add_object(lit_material(), cube(), state.range(0), 0);
    const auto one_frame = [&] {
        frame(Renderer::FORWARD, scene.collection);
        glFinish();
    };
    time_frames(state, one_frame);
}
BENCHMARK(BM_forward_frame_links)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_transparent_frame_links(benchmark::State& state)
{
    Scene scene;
    scene.add_object(lit_material(), cube(), state.range(0), 0);
    const auto one_frame = [&] {
        frame(Renderer::TRANSPARENT, scene.collection);
        glFinish();
    };
    time_frames(state, one_frame);
}
BENCHMARK(BM_transparent_frame_links)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 1,000 deferred objects, then the lighting pass with the given number of point lights.
void BM_deferred_lighting(benchmark::State& state)
{
    Scene scene;
    gfx::Material* material = deferred_material();
    gfx::Buffer* buffer = cube();
    com::Folder* first = nullptr;
    for (std::int64_t i = 0; i < 1000; ++i) {
        com::Folder* object = scene.add_object(material, buffer, 1, i);
        first = first ? first : object;
    }
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const glm::vec3 position = grid_position(i * 7) + glm::vec3(0.0f, 0.0f, 1.0f);
        com::Folder* light =
            gfx::light_system()->insert_light({"bench_present", "l" + std::to_string(i)}, new_frame(position),
                                              std::make_unique<gfx::PointLight>(glm::vec3(1.0f), 1.0f, 0.7f, 1.8f));
        gfx::object_system()->insert_light(first, light);
    }
    const std::vector<com::Folder*> lights = {gfx::ObjectSystem::get_lights(first)};
    const auto one_frame = [&] {
        frame(Renderer::DEFERRED, scene.collection);
        gfx::renderer()->lighting_pass(lights, gfx::ShaderGraph::PHONG);
        glFinish();
    };
    time_frames(state, one_frame);
    Scene::objects().clear();
    gfx::light_system()->get_lights_folder()->erase("bench_present");
}
BENCHMARK(BM_deferred_lighting)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The FORWARD frame by hand: the same calls per object, found once, without walks or checks.
// Uniforms the program lacks are not sent, as the renderer skips them too. With frame uniforms
// once it makes the calls the renderer makes: the program and vertex array stay bound from the
// frame before, camera, time and light counts go up once a frame. Without, the program, its
// colour, the vertex array and every frame uniform go up again for each object.
void baseline(benchmark::State& state, bool frame_uniforms_once)
{
    Scene scene;
    gfx::Material* material = lit_material();
    gfx::Buffer* buffer = cube();
    // The frames of the very objects the renderer draws, so that both walk the same memory.
    std::vector<com::Frame*> frames;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        com::Folder* object = scene.add_object(material, buffer, 1, i);
        frames.push_back(static_cast<com::Frame*>(gfx::ObjectSystem::get_frames(object)->links().front()->target()));
    }
    // One real present builds the program and the vertex array.
    frame(Renderer::FORWARD, scene.collection);
    const GLuint program = material->get_shader()->get_program()->get_program();
    const GLuint vertex_array = buffer->get_vertex_array();
    const auto location = [program](const char* name) { return glGetUniformLocation(program, name); };
    const GLint view = location("view"), projection = location("projection"), camera_pos = location("camera_pos");
    const GLint model = location("model"), normal_matrix = location("normal_matrix");
    const GLint time_vert = location("time_vert"), time_frag = location("time_frag");
    const GLint ambients = location("nrAmbientLights"), directionals = location("nrDirectionalLights"),
                points = location("nrPointLights");
    const GLint color = location("color");
    const com::Frame* camera = gfx::camera_system()->get_active_frame();
    const glm::mat4 projection_matrix = gfx::camera_system()->get_active_camera()->matrix_projection();
    const auto index_count = static_cast<GLsizei>(buffer->get_indices()->size());
    const gfx::Viewport* viewport = gfx::viewport_system()->get_active_viewport();
    const glm::ivec2 viewport_low(viewport->get_absolute_min());
    const glm::ivec2 viewport_size(viewport->get_absolute_max() - viewport->get_absolute_min());
    const auto integer = [](GLint at, GLint value) {
        if (at != -1)
            glUniform1i(at, value);
    };
    const auto matrix = [](GLint at, const glm::mat4& value) {
        if (at != -1)
            glUniformMatrix4fv(at, 1, GL_FALSE, glm::value_ptr(value));
    };
    const auto bind_program = [&] {
        glUseProgram(program);
        if (color != -1)
            glUniform3f(color, 0.8f, 0.4f, 0.2f);
        glBindVertexArray(vertex_array);
    };
    const auto frame_uniforms = [&] {
        matrix(view, camera->in());
        matrix(projection, projection_matrix);
        if (camera_pos != -1)
            glUniform3fv(camera_pos, 1, glm::value_ptr(camera->position_in_world_space()));
        const auto ticks = static_cast<GLint>(sdl3::SDL_GetTicks());
        integer(time_frag, ticks);
        integer(time_vert, ticks);
        integer(ambients, 0);
        integer(directionals, 0);
        integer(points, 0);
    };
    bind_program();
    const auto one_frame = [&] {
        gfx::renderer()->clear_render_buffers(false);
        glViewport(viewport_low.x, viewport_low.y, viewport_size.x, viewport_size.y);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glEnable(GL_DEPTH_TEST);
        if (frame_uniforms_once)
            frame_uniforms();
        for (const com::Frame* f : frames) {
            if (!frame_uniforms_once) {
                bind_program();
                frame_uniforms();
            }
            const glm::mat4& m = f->out();
            matrix(model, m);
            matrix(normal_matrix, glm::transpose(glm::inverse(m)));
            glDrawElements(GL_TRIANGLES, index_count, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    };
    time_frames(state, one_frame);
}
void BM_baseline_objects(benchmark::State& state) { baseline(state, false); }
BENCHMARK(BM_baseline_objects)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_baseline_frame_uniforms_once(benchmark::State& state) { baseline(state, true); }
BENCHMARK(BM_baseline_frame_uniforms_once)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// As many glGetError calls as one FORWARD frame over N objects makes, timed alone.
void BM_error_checks_of_forward_frame(benchmark::State& state)
{
    std::int64_t checks = 0;
    {
        Scene scene;
        gfx::Material* material = lit_material();
        gfx::Buffer* buffer = cube();
        for (std::int64_t i = 0; i < state.range(0); ++i)
            scene.add_object(material, buffer, 1, i);
        frame(Renderer::FORWARD, scene.collection);
        glGetError();
        const ErrorCheckCount count;
        frame(Renderer::FORWARD, scene.collection);
        checks = ErrorCheckCount::calls;
    }
    for (auto _ : state)
        for (std::int64_t i = 0; i < checks; ++i)
            benchmark::DoNotOptimize(glGetError());
    state.counters["checks_per_frame"] = static_cast<double>(checks);
}
BENCHMARK(BM_error_checks_of_forward_frame)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const gl_testing::HeadlessRun run("gfx_present");
    fmt::print("GL: {}\n", reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_RENDERER)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
