// Mesh buffers on the real driver, headless: uploads of many small and one large mesh, draw
// submission through the buffer system and a shader beside the same GL calls made directly,
// and the CPU cost of the generators.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "com/folder.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/cursor_props.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/shader.hpp"
#include "gl_testing/framebuffer.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/gl.hpp"

namespace {

// Shared by the compile, draw and generate benchmarks. DrawScene lays its meshes out in rows of
// 100, so 10000 fills exactly 100 rows; a larger count would push rows beyond the view.
constexpr int mesh_count = 10000;
// Buffers made with this path land in the folder that erase_bench_buffers removes by name, so the
// two must stay in step.
const std::vector<std::string> bench_path = {"bench"};

// A compiled buffer goes back to uncompiled by an edit; the arrays stay the same.
void drop_gl_objects(gfx::Buffer& buffer)
{
    // This has to be a copy: the next line erases the very array that get_indices points to.
    const gfx::Buffer::Indices indices = *buffer.get_indices();
    buffer.erase_indices();
    buffer.insert_indices(indices);
}

// Takes the whole folder at once, so pointers returned by make_spheres or make_indexed_grid must
// not be used afterwards.
void erase_bench_buffers() { gfx::buffer_system()->get_buffers_folder()->erase("bench"); }

// The names run from sphere_0 upwards on every call, so the previous set has to be erased before a
// new one is made.
std::vector<gfx::Buffer*> make_spheres(int count, std::uint8_t resolution)
{
    std::vector<gfx::Buffer*> spheres;
    spheres.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        spheres.push_back(gfx::buffer_generators()->insert_procedural_sphere_solid(
            0.02f, resolution, fmt::format("sphere_{}", i), bench_path));
    return spheres;
}

// The two flags together turn the count into seconds per item: time / (count * iterations). With
// 10000 meshes and 20 ms an iteration the counter reads 2 microseconds.
void per_mesh_counter(benchmark::State& state, const char* name, int count)
{
    state.counters[name] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CompileSpheres(benchmark::State& state)
{
    const std::vector<gfx::Buffer*> spheres = make_spheres(mesh_count, 4);
    for (auto _ : state) {
        // Dropping the GL objects happens off the clock. Without it, only the first iteration
        // would find uncompiled spheres.
        state.PauseTiming();
        for (gfx::Buffer* sphere : spheres)
            drop_gl_objects(*sphere);
        state.ResumeTiming();
        for (gfx::Buffer* sphere : spheres)
            sphere->compile();
        // Waits inside the timed part, so that work the driver has put off is charged to this
        // iteration and does not leak into the next.
        osi::gl_call(glFinish);
    }
    per_mesh_counter(state, "s_per_mesh", mesh_count);
    // All spheres share one radius and resolution, so the first one speaks for the sizes of the
    // rest.
    state.counters["vertices"] = double(spheres.front()->get_positions()->size());
    state.counters["indices"] = double(spheres.front()->get_indices()->size());
    erase_bench_buffers();
}
BENCHMARK(BM_CompileSpheres)->Unit(benchmark::kMillisecond);

// A square grid of quads in z = 0 with normals and texture coordinates, two triangles a quad.
gfx::Buffer* make_indexed_grid(std::uint32_t quads_per_side)
{
    // One more vertex than quads along each side, since neighbouring quads share their corners:
    // 708 quads need 709 vertices.
    const std::uint32_t side = quads_per_side + 1;
    gfx::Buffer::Vec3s positions, normals;
    gfx::Buffer::Vec2s texcoords;
    gfx::Buffer::Indices indices;
    positions.reserve(std::size_t(side) * side);
    texcoords.reserve(std::size_t(side) * side);
    indices.reserve(std::size_t(quads_per_side) * quads_per_side * 6);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            // Runs from 0 to 1 inclusive; the position stretches it to -1 to 1. A quads_per_side
            // of zero would divide by zero here.
            const glm::vec2 uv(float(x) / float(quads_per_side), float(y) / float(quads_per_side));
            positions.emplace_back(uv * 2.0f - 1.0f, 0.0f);
            texcoords.push_back(uv);
        }
    normals.assign(positions.size(), glm::vec3(0, 0, 1));
    for (std::uint32_t y = 0; y < quads_per_side; ++y)
        for (std::uint32_t x = 0; x < quads_per_side; ++x) {
            // Index of the quad's low corner in the row-by-row vertex order. With 2 quads a side
            // (side = 3), the quad at x = 1, y = 1 has corner 4 and gives triangles 4, 5, 8 and 4,
            // 8, 7, both counter-clockwise seen from +z, as the normals expect.
            const std::uint32_t corner = y * side + x;
            indices.insert(indices.end(),
                           {corner, corner + 1, corner + side + 1, corner, corner + side + 1, corner + side});
        }
    gfx::Buffer* grid = gfx::buffer_system()->insert_buffer("grid", gfx::Buffer::TRIANGLES, bench_path);
    grid->insert_positions(positions);
    grid->insert_normals(normals);
    grid->insert_texcoords(texcoords);
    grid->insert_indices(indices);
    return grid;
}

void BM_CompileMillionTriangleGrid(benchmark::State& state)
{
    // 708 * 708 * 2 = 1,002,528 triangles, the smallest square grid above a million.
    gfx::Buffer* grid = make_indexed_grid(708);
    const std::size_t vertices = grid->get_positions()->size(), indices = grid->get_indices()->size();
    // Per vertex 12 bytes of position, 12 of normal and 8 of texture coordinate, plus 4 per index:
    // 502,681 * 32 + 3,007,584 * 4 = 28,116,128 bytes, about 28.1 MB.
    const std::size_t bytes = vertices * (12 + 12 + 8) + indices * 4;
    for (auto _ : state) {
        state.PauseTiming();
        drop_gl_objects(*grid);
        state.ResumeTiming();
        grid->compile();
        osi::gl_call(glFinish);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    state.counters["triangles"] = double(indices / 3);
    state.counters["MB"] = double(bytes) / 1.0e6;
    erase_bench_buffers();
}
BENCHMARK(BM_CompileMillionTriangleGrid)->Unit(benchmark::kMillisecond);

// There is no view or projection: model maps straight to clip space, so meshes must be placed
// within -1 to 1. The tint depends on normal_matrix, which keeps that uniform in use by the
// program.
const char* const vertex_text = R"(#version 420 core
layout(location = 0) in vec3 position;
uniform mat4 model;
uniform mat4 normal_matrix;
out vec3 tint;
void main()
{
    tint = abs(mat3(normal_matrix) * vec3(0.0, 0.0, 1.0));
    gl_Position = model * vec4(position, 1.0);
}
)";

const char* const fragment_text = R"(#version 420 core
in vec3 tint;
out vec4 colour;
void main() { colour = vec4(tint, 1.0); }
)";

class FlatShader : public gfx::Shader {
public:
    FlatShader() : gfx::Shader("flat", gfx::Shader::UNLIT) {}
    void build() override
    {
        if (!get_program())
            build_program(vertex_text, fragment_text);
    }
    // Needs build to have run first, as the program is dereferenced unchecked.
    void activate() override { get_program()->activate(); }
    com::ContextItem* clone() override { return nullptr; }
};

// Ten thousand small compiled meshes spread over the view, one model matrix each.
struct DrawScene {
    DrawScene() : framebuffer(64, 64)
    {
        meshes = make_spheres(mesh_count, 1);
        for (int i = 0; i < mesh_count; ++i) {
            // Compiled up front, so that the draw loops time no uploads and BM_DrawRawGl finds the
            // vertex arrays ready.
            meshes[std::size_t(i)]->compile();
            // Column i % 100 and row i / 100, 0.02 apart, from -0.99 to 0.99. Mesh 250 is column
            // 50, row 2, and sits at (0.01, -0.95).
            const glm::vec3 place(float(i % 100) / 50.0f - 0.99f, float(i / 100) / 50.0f - 0.99f, 0.0f);
            models.push_back(glm::translate(glm::mat4(1.0f), place));
            normal_matrices.push_back(glm::mat4(1.0f));
        }
        shader = com::root()->push_back<FlatShader>();
        shader->build();
    }
    ~DrawScene()
    {
        // The shader was pushed into the root context, which outlives the scene, so it has to be
        // taken out by hand.
        com::root()->erase(shader);
        erase_bench_buffers();
    }
    GLsizei index_count(std::size_t i) const { return GLsizei(meshes[i]->get_indices()->size()); }

    gl_testing::Framebuffer framebuffer;
    std::vector<gfx::Buffer*> meshes;
    std::vector<glm::mat4> models, normal_matrices;
    FlatShader* shader = nullptr;
};

void BM_DrawEngine(benchmark::State& state)
{
    DrawScene scene;
    gfx::BufferSystem* buffers = gfx::buffer_system();
    for (auto _ : state) {
        scene.framebuffer.clear(glm::vec4(0.0f));
        scene.shader->activate();
        for (std::size_t i = 0; i < scene.meshes.size(); ++i) {
            buffers->set_active_buffer(scene.meshes[i]);
            scene.shader->set_model_uniforms(scene.models[i], scene.normal_matrices[i]);
            osi::gl_call(glDrawElements, GL_TRIANGLES, scene.index_count(i), GL_UNSIGNED_INT, nullptr);
        }
        osi::gl_call(glFinish);
    }
    per_mesh_counter(state, "s_per_object", mesh_count);
}
BENCHMARK(BM_DrawEngine)->Unit(benchmark::kMillisecond);

void BM_DrawRawGl(benchmark::State& state)
{
    DrawScene scene;
    // Program, uniform locations and vertex arrays are looked up once before the clock starts,
    // leaving only bare GL calls in the loop.
    const GLuint program = scene.shader->get_program()->get_program();
    const GLint model = glGetUniformLocation(program, "model");
    const GLint normal_matrix = glGetUniformLocation(program, "normal_matrix");
    std::vector<GLuint> vaos;
    for (gfx::Buffer* mesh : scene.meshes)
        vaos.push_back(mesh->get_vertex_array());
    for (auto _ : state) {
        scene.framebuffer.clear(glm::vec4(0.0f));
        glUseProgram(program);
        for (std::size_t i = 0; i < vaos.size(); ++i) {
            glBindVertexArray(vaos[i]);
            glUniformMatrix4fv(model, 1, GL_FALSE, glm::value_ptr(scene.models[i]));
            glUniformMatrix4fv(normal_matrix, 1, GL_FALSE, glm::value_ptr(scene.normal_matrices[i]));
            glDrawElements(GL_TRIANGLES, scene.index_count(i), GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    }
    // The raw calls skip the per-call error check. GL keeps an error flag until it is read, so the
    // one check after the loop still notices a failure inside it.
    glBindVertexArray(0);
    osi::check_gl_error();
    per_mesh_counter(state, "s_per_object", mesh_count);
}
BENCHMARK(BM_DrawRawGl)->Unit(benchmark::kMillisecond);

void BM_GenerateSpheres(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(make_spheres(mesh_count, 4));
        state.PauseTiming();
        // Clears the names for the next iteration, off the clock; it also means nothing is left to
        // erase after the loop.
        erase_bench_buffers();
        state.ResumeTiming();
    }
    per_mesh_counter(state, "s_per_mesh", mesh_count);
}
BENCHMARK(BM_GenerateSpheres)->Unit(benchmark::kMillisecond);

void BM_GenerateGrid(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(gfx::buffer_generators()->insert_procedural_grid(50.0f, "grid", bench_path));
        state.PauseTiming();
        erase_bench_buffers();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GenerateGrid)->Unit(benchmark::kMicrosecond);

// A font with a glyph for every printable byte, filled in memory.
void fill_font(gfx::FontProps& font)
{
    font.font_size = 32;
    font.max_height = 40;
    font.atlas_width = 2048.0f;
    font.atlas_height = 64.0f;
    // Covers codes 32 to 126. The third value steps by 20 per glyph: 'A' (65) gets 660 and '~'
    // (126) gets 1880, still inside the atlas width of 2048.
    for (std::uint32_t c = 32; c < 127; ++c)
        font.character_props[c] = {glm::vec2(18.0f, 30.0f), glm::vec2(1.0f, 24.0f), std::int32_t((c - 32) * 20), 20};
    font.status = gfx::FontProps::PARSED;
}

void BM_GenerateText(benchmark::State& state)
{
    gfx::FontProps font("bench_font", 32);
    fill_font(font);
    std::string text;
    // Every 13th character is a space, giving words of twelve letters to wrap. The spaces fall
    // where 'm' and 'z' would come, so those two never occur.
    for (int i = 0; i < 1000; ++i)
        text.push_back(char(i % 13 == 12 ? ' ' : 'a' + i % 26));
    for (auto _ : state) {
        // A fresh cursor each time, so that no iteration starts from where the last text ended.
        gfx::CursorProps cursor;
        gfx::Buffer* buffer =
            gfx::buffer_generators()->create_text_buffer(text, font, cursor, 800, "bench_text", glm::vec3(255), true);
        benchmark::DoNotOptimize(buffer);
        state.PauseTiming();
        // Erased by pointer, since this buffer was created without bench_path.
        gfx::buffer_system()->erase_buffer(buffer);
        state.ResumeTiming();
    }
    state.counters["characters"] = double(text.size());
}
BENCHMARK(BM_GenerateText)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Must come before the first GL call and stay alive until the benchmarks are done; they run
    // only in RunSpecifiedBenchmarks, not where they are registered.
    const gl_testing::HeadlessRun run("gfx_meshes");
    fmt::print("GL: {}\n", reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_RENDERER)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
