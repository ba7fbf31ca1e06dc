// Materials and shaders on the real driver, headless: draw loops that activate a material before
// every draw (one material, two of one shader, two shaders), the activation of a material with
// eight values and the first build of each built-in shader.
// Engine GL calls all go through the error rule, so the checked calls are counted by wrapping
// glGetError; each stands for the call itself and its error read.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/operator_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/text_shader.hpp"
#include "gl_testing/framebuffer.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/gl.hpp"

namespace {

using Graph = gfx::ShaderGraph;
using DataType = gfx::ShaderGraph::Node::DataType;

constexpr int draws = 10000;

// Counts glGetError calls while it lives.
class CheckedCallCount {
public:
    CheckedCallCount()
    {
        glGetError(); // resolves the entry point before it is wrapped
        saved = epoxy_glGetError;
        calls = 0;
        epoxy_glGetError = [] { return ++calls, saved(); };
    }
    CheckedCallCount(const CheckedCallCount&) = delete;
    CheckedCallCount& operator=(const CheckedCallCount&) = delete;
    ~CheckedCallCount() { epoxy_glGetError = saved; }

    static inline std::int64_t calls = 0;

private:
    static inline decltype(epoxy_glGetError) saved = nullptr;
};

gfx::ShaderSystem& shaders() { return *gfx::shader_system(); }
gfx::MaterialSystem& materials() { return *gfx::material_system(); }

// The unlit graph `name` below shaders/bench, made by `fill` the first time: benchmark functions
// run more than once.
template <typename Fill>
Graph* bench_graph(const std::string& name, Fill&& fill)
{
    if (auto* existing = dynamic_cast<Graph*>(shaders().get_shaders_folder()->locate({"bench", name})))
        return existing;
    Graph* graph = shaders().insert_shader<Graph>({"bench"}, name, gfx::Shader::UNLIT);
    fill(*graph);
    graph->connect(graph->get_master_node(), 2, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    return graph;
}

// Draws its uniform "color".
Graph* color_graph(const std::string& name)
{
    return bench_graph(name, [](Graph& graph) {
        graph.connect(graph.get_master_node(), 1, graph.insert<Graph::UniformNode>("color", DataType::VEC3), 0);
    });
}

// A small framebuffer and a bound box to draw into it.
struct DrawTarget {
    DrawTarget() : framebuffer(64, 64)
    {
        box = gfx::buffer_generators()->insert_procedural_box_solid(glm::vec3(0.25f), "box", {"bench"});
        gfx::buffer_system()->set_active_buffer(box);
        index_count = GLsizei(box->get_indices()->size());
    }
    ~DrawTarget() { gfx::buffer_system()->get_buffers_folder()->erase("bench"); }
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    void draw() const
    {
        osi::gl_call(glDrawElements, GLenum(GL_TRIANGLES), index_count, GLenum(GL_UNSIGNED_INT), nullptr);
    }

    gl_testing::Framebuffer framebuffer;
    gfx::Buffer* box = nullptr;
    GLsizei index_count = 0;
};

void per_draw(benchmark::State& state, double checked_calls_per_iteration)
{
    state.counters["time_per_draw"] =
        benchmark::Counter(double(draws), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["checked_gl_calls_per_draw"] = checked_calls_per_iteration / draws;
}

// Draws `draws` times, activating the materials in turn before each draw.
void draw_loop(benchmark::State& state, const std::vector<gfx::Material*>& in_turn)
{
    DrawTarget target;
    for (gfx::Material* material : in_turn)
        materials().set_active_material(material); // builds before the timing
    double checked = 0;
    for (auto _ : state) {
        CheckedCallCount count;
        for (int i = 0; i < draws; ++i) {
            materials().set_active_material(in_turn[std::size_t(i) % in_turn.size()]);
            target.draw();
        }
        checked = double(CheckedCallCount::calls);
        osi::gl_call(glFinish);
    }
    per_draw(state, checked);
}

void one_material(benchmark::State& state)
{
    draw_loop(state, {materials().insert_default_material("one", {"bench"}, {1, 0, 0})});
}

void two_materials_one_shader(benchmark::State& state)
{
    draw_loop(state,
              {materials().insert_default_material("red", {"bench"}, {1, 0, 0}),
               materials().insert_default_material("blue", {"bench"}, {0, 0, 1})});
}

void two_shaders(benchmark::State& state)
{
    gfx::Material* first = materials().insert_material("first", color_graph("first"), {"bench"});
    gfx::Material* second = materials().insert_material("second", color_graph("second"), {"bench"});
    first->set_uniform("color", glm::vec3(1, 0, 0));
    second->set_uniform("color", glm::vec3(0, 1, 0));
    draw_loop(state, {first, second});
}

// Eight vec3 values summed into the colour, so that the program uses every one.
void activation_of_eight_values(benchmark::State& state)
{
    Graph* graph = bench_graph("eight", [](Graph& g) {
        Graph::Node* sum = g.insert<Graph::UniformNode>("value0", DataType::VEC3);
        for (int i = 1; i < 8; ++i) {
            auto* add = g.insert<Graph::AddNode>(DataType::VEC3);
            g.connect(add, 0, sum, 0);
            g.connect(add, 1, g.insert<Graph::UniformNode>(fmt::format("value{}", i), DataType::VEC3), 0);
            sum = add;
        }
        g.connect(g.get_master_node(), 1, sum, 0);
    });
    gfx::Material* material = materials().insert_material("eight", graph, {"bench"});
    material->activate();
    double checked = 0;
    for (auto _ : state) {
        CheckedCallCount count;
        material->activate();
        checked = double(CheckedCallCount::calls);
    }
    state.counters["checked_gl_calls"] = checked;
}

// Each iteration erases the built-in and builds it anew: what a run pays for it in its first
// frames.
void first_build(benchmark::State& state, const std::function<gfx::Shader*()>& get)
{
    // The draw benchmarks' materials would keep their shaders from being erased.
    materials().get_materials_folder()->erase("bench");
    for (auto _ : state) {
        state.PauseTiming();
        shaders().erase_shader(get());
        osi::gl_call(glFinish);
        state.ResumeTiming();
        shaders().set_active_shader(get());
        osi::gl_call(glFinish);
    }
}

void register_benchmarks()
{
    using benchmark::RegisterBenchmark;
    // The draws wait for the driver at the end of each iteration: wall time counts.
    RegisterBenchmark("draws/one_material", one_material)->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("draws/two_materials_one_shader", two_materials_one_shader)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RegisterBenchmark("draws/two_shaders", two_shaders)->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("activation/eight_values", activation_of_eight_values)->Unit(benchmark::kMicrosecond);
    const std::vector<std::pair<const char*, std::function<gfx::Shader*()>>> built_ins = {
        {"default-shader", [] { return shaders().default_shader(); }},
        {"default-lit-shader", [] { return shaders().default_lit_shader(); }},
        {"default-lit-skinning-shader", [] { return shaders().default_lit_skinning_shader(); }},
        {"default-lit-textured-shader",
         [] {
             return shaders().default_lit_textured_shader({"vorn", "icon", "vorn_icon.png"}, {});
         }},
        {"forward-unlit-vertex-color-shader", [] { return shaders().forward_unlit_vertex_color_shader(); }},
        {"deferred-lighting-shader", [] { return shaders().deferred_lighting_shader(); }},
        {"deferred-lighting-shader-PBR", [] { return shaders().deferred_lighting_shader_PBR(); }},
        {"light-volumes-shader", [] { return shaders().light_volumes_shader(); }},
        {"light-volumes-shader-PBR", [] { return shaders().light_volumes_shader_PBR(); }},
    };
    for (const auto& [name, get] : built_ins)
        RegisterBenchmark((std::string("first_build/") + name).c_str(), first_build, get)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10)
            ->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    // Builds are measured as a first run pays for them: without the driver's shader cache,
    // which would hand back a program it compiled in an earlier iteration or run.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    benchmark::Initialize(&argc, argv);
    const gl_testing::HeadlessRun run("gfx_materials");
    fmt::print("GL: {}\n", reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_RENDERER)));
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
