// Shader graphs on the real driver, headless: GLSL generation alone (CPU) for every master kind
// with a textured input and for a chain of 100 multiply nodes, the full build (generation,
// compile, link) of the same graphs, and a 1024 x 1024 RGBA PNG turned into a texture (decode,
// upload, mipmaps).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The writer makes the benchmark image; decoding stays with the engine.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/operator_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "gl_testing/headless_run.hpp"
#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "lfs/resource_handle.hpp"
#include "osi/gl.hpp"

namespace {

using Graph = gfx::ShaderGraph;
using DataType = Graph::Node::DataType;

// The image every textured graph samples: the window icon of the data folder.
const std::vector<std::string> image_path = {"vorn", "icon", "vorn_icon.png"};

// One row of graph settings. The name serves twice: as the name of the constructed graph and as
// the suffix of the two benchmarks registered for it.
struct Kind {
    const char* name;
    gfx::Shader::lighting lighting;
    Graph::lighting_model model;
    Graph::transparency transparency;
};

// These rows must keep static storage, because the makers built in main hold references to them
// and are called later, while the benchmarks run.
const Kind kinds[] = {{"unlit", Graph::UNLIT, Graph::PHONG, Graph::OPAQUE},
                      {"phong", Graph::LIT, Graph::PHONG, Graph::OPAQUE},
                      {"pbr", Graph::LIT, Graph::PBR, Graph::OPAQUE},
                      {"deferred", Graph::DEFERRED, Graph::PHONG, Graph::OPAQUE},
                      {"deferred_pbr", Graph::DEFERRED, Graph::PBR, Graph::OPAQUE}};

// The master's first colour input samples the image; every other input reads a uniform.
std::unique_ptr<Graph> textured_graph(const Kind& kind)
{
    auto graph = std::make_unique<Graph>(kind.name, kind.lighting, kind.model, kind.transparency);
    Graph::Node* master = graph->get_master_node();
    bool textured = false;
    // Walks the inputs by index because connect addresses an input by its position in the master
    // node.
    for (std::size_t i = 0; i < master->inputs.size(); ++i) {
        const Graph::Node::InputSlot& input = master->inputs[i];
        // An input that the graph's constructor has already wired keeps that connection.
        if (input.connected())
            continue;
        // Four tests pick the sampled input: none has been chosen yet, it is not input 0, it is a
        // VEC3, and an output in the vertex stage maps it to the fragment stage. The description
        // must also contain "color". Once one input matches, later colour inputs fall through to
        // the uniform branch.
        const bool fragment_colour = !textured && i > 0 && input.type == DataType::VEC3 &&
            master->output_to_input_stage(Graph::VERTEX, i) == Graph::FRAGMENT &&
            input.description.find("color") != std::string::npos;
        if (fragment_colour) {
            // connect takes the reading node and its input first, then the supplying node and its
            // output. So the texcoord node feeds the sampler, and the sampler feeds the master.
            auto* sampler = graph->insert<Graph::TextureNode>(image_path, DataType::VEC3);
            graph->connect(sampler, 0, graph->insert<Graph::VaryingTexcoordNode>(), 0);
            graph->connect(master, i, sampler, 0);
            textured = true;
        } else {
            // Name and type are copied from the input, so the uniform always has the type its
            // input declares.
            graph->connect(master, i, graph->insert<Graph::UniformNode>(input.name, input.type), 0);
        }
    }
    return graph;
}

// A uniform multiplied 100 times by another, into the colour of an unlit graph without emission.
std::unique_ptr<Graph> multiply_chain()
{
    auto graph = std::make_unique<Graph>("chain", Graph::UNLIT, Graph::PHONG, Graph::OPAQUE);
    auto* factor = graph->insert<Graph::UniformNode>("factor", DataType::VEC3);
    Graph::Node* value = graph->insert<Graph::UniformNode>("base", DataType::VEC3);
    // Each pass reads the previous result and then becomes the new one. The first node computes
    // base * factor, the second multiplies that by factor again, and after the loop value is the
    // hundredth node. All of them share the single factor uniform, so the graph is deep but has
    // only two uniform inputs.
    for (int i = 0; i < 100; ++i) {
        auto* multiply = graph->insert<Graph::MultiplyNode>(DataType::VEC3);
        graph->connect(multiply, 0, value, 0);
        graph->connect(multiply, 1, factor, 0);
        value = multiply;
    }
    graph->connect(graph->get_master_node(), 1, value, 0);
    graph->connect(graph->get_master_node(), 2, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    return graph;
}

using GraphMaker = std::function<std::unique_ptr<Graph>()>;

// The graph is made once outside the loop, so only the cycle check, the code generation and the
// assembly of both stages are timed.
void generation(benchmark::State& state, const GraphMaker& make)
{
    const std::unique_ptr<Graph> graph = make();
    std::size_t characters = 0;
    for (auto _ : state) {
        // Both containers are new in each pass, so no code or record of generated nodes carries
        // over and every pass does the whole job.
        Graph::StageCodes code;
        Graph::GeneratedNodes generated;
        graph->check_cycles();
        // One call on the master, started at the vertex stage, fills the code of both stages,
        // which are then assembled separately.
        graph->get_master_node()->generate_code(code, Graph::VERTEX, generated);
        const std::string fragment = Graph::assemble_stage(code[Graph::FRAGMENT], gfx::Shader::version_header());
        const std::string vertex = Graph::assemble_stage(code[Graph::VERTEX], gfx::Shader::version_header());
        characters = fragment.size() + vertex.size();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["glsl_chars"] = static_cast<double>(characters);
}

void full_build(benchmark::State& state, const GraphMaker& make)
{
    const std::unique_ptr<Graph> graph = make();
    for (auto _ : state) {
        // Invalidating comes first so that build has work to do in every pass, not just in the
        // first.
        graph->invalidate();
        graph->build();
        // glFinish returns only when the driver has completed the commands issued so far, which
        // keeps their cost inside the pass that issued them.
        osi::gl_call(glFinish);
    }
}

// A 1024 x 1024 RGBA image with smooth gradients under noise, so that it compresses like a
// photograph rather than a flat colour.
std::vector<std::uint8_t> large_png()
{
    constexpr int size = 1024;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    // The fixed seed gives the same pixels on every run, so timings and png_bytes can be compared
    // between runs.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(0, 31);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
            // x / 4 runs from 0 to 255 over the width. Noise adds up to 31, so the sum can reach
            // 286, which the mask wraps to 30.
            pixel[0] = static_cast<std::uint8_t>((x / 4 + noise(random)) & 0xFF);
            pixel[1] = static_cast<std::uint8_t>((y / 4 + noise(random)) & 0xFF);
            // The diagonal gradient divides by 8 because x + y reaches 2046, and 2046 / 8 is 255.
            pixel[2] = static_cast<std::uint8_t>(((x + y) / 8 + noise(random)) & 0xFF);
            pixel[3] = 255;
        }
    std::vector<std::uint8_t> bytes;
    // The writer hands its output to the callback, which appends it to the vector passed as
    // context. The last argument is the row stride in bytes, 4096 here.
    stbi_write_png_to_func(
        [](void* context, void* data, int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
        },
        &bytes, size, size, 4, pixels.data(), size * 4);
    return bytes;
}

void large_texture(benchmark::State& state)
{
    // The handle is filled by hand and marked as loaded, so no file is read. It outlives every
    // node in the loop, and all passes decode the same bytes.
    lfs::ResourceHandle handle("large.png");
    handle.data = large_png();
    handle.state = lfs::ResourceHandle::LOADED;
    for (auto _ : state) {
        Graph::TextureNode node({"large.png"}, DataType::VEC4);
        node.handle = handle.ref();
        node.generate_texture();
        osi::gl_call(glFinish);
        state.PauseTiming();
        // The node gives up its reference while the clock is stopped, so this release is not
        // measured.
        node.handle.reset();
        state.ResumeTiming();
    }
    state.counters["png_bytes"] = static_cast<double>(handle.data.size());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The headless run is created before any graph and lives until main returns, so it surrounds
    // every benchmark.
    const gl_testing::HeadlessRun run("gfx_shader_graph");
    // The image is loaded up front, which keeps file reading out of the textured graphs' timings.
    lfs::get_loader()->load_now(image_path);
    std::vector<std::pair<std::string, GraphMaker>> graphs;
    // Only a maker is stored here. The graph itself is made when a benchmark function calls it.
    for (const Kind& kind : kinds)
        graphs.emplace_back(kind.name, [&kind] { return textured_graph(kind); });
    graphs.emplace_back("multiply_chain_100", multiply_chain);
    for (const auto& [name, make] : graphs) {
        benchmark::RegisterBenchmark(("generation/" + name).c_str(), generation, make)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("build/" + name).c_str(), full_build, make)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("texture_1024_rgba", large_texture)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
