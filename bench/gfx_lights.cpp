// The light upload on the real driver, headless: one lights folder into a lit program, two
// folders into a deferred program, and a round's worth of objects lit by one ambient and one
// directional light each. Besides the time, each workload reports the GL calls one call makes,
// counted by wrapping the entry points the upload reaches.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/index.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/index.hpp"
#include "gfx/light.hpp"
#include "gfx/light_system.hpp"
#include "gfx/point_light.hpp"
#include "gfx/shader.hpp"
#include "gl_testing/driver_pin.hpp"
#include "lfs/index.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"

namespace {

// Sets both the number of lights folders in the round workload and the divisor that turns its
// totals into figures per call.
constexpr int round_objects = 1000;

// Has no version line of its own, as LightProgram::build() puts the header in front.
const char* const vertex_text = R"(layout(location = 0) in vec3 vertex_position;
void main() { gl_Position = vec4(vertex_position, 1.0); }
)";

// Lights as a generated lit program uses them: every kind's definition and a loop over each
// array up to its count; the light-volume arrays scale the point lights as a deferred pass would.
std::string fragment_text()
{
    using gfx::AmbientLight;
    using gfx::DirectionalLight;
    using gfx::PointLight;
    // The array sizes limit the workloads: one ambient, one directional and twenty point lights.
    // Each uniform feeds into frag_color, because a GLSL compiler may drop one that has no effect,
    // and it would then have no location to upload to.
    return gfx::Shader::version_header() + AmbientLight::glsl_definition() + ";" + DirectionalLight::glsl_definition() +
        ";" + PointLight::glsl_definition() + R"(;
uniform AmbientLight ambientLights[1];
uniform DirectionalLight directionalLights[1];
uniform PointLight pointLights[20];
uniform vec3 positions[20];
uniform float radii[20];
uniform int nrAmbientLights;
uniform int nrDirectionalLights;
uniform int nrPointLights;
out vec4 frag_color;
void main()
{
    vec3 n = vec3(0.0, 0.0, 1.0);
    vec3 p = gl_FragCoord.xyz;
    vec3 v = normalize(-p);
    vec3 m = vec3(0.8);
    vec3 result = vec3(0.0);
    for (int i = 0; i < nrAmbientLights; ++i)
        result += )" +
        AmbientLight::glsl_call("ambientLights[i]", "m") + R"(;
    for (int i = 0; i < nrDirectionalLights; ++i)
        result += )" +
        DirectionalLight::glsl_call("directionalLights[i]", "m", "m", "n", "v") + R"(;
    for (int i = 0; i < nrPointLights; ++i)
        result += )" +
        PointLight::glsl_call("pointLights[i]", "m", "m", "n", "p", "v") + R"( *
                  step(length(positions[i] - p), radii[i] + pointLights[i].radius);
    frag_color = vec4(result, 1.0);
}
)";
}

class LightProgram : public gfx::Shader {
public:
    explicit LightProgram(lighting mode) : gfx::Shader("bench_lights", mode) {}
    void build() override
    {
        // Builds once; a later call leaves the existing program alone.
        if (!get_program())
            build_program(version_header() + vertex_text, fragment_text());
    }
    // Needs build() first, since the program pointer is used unchecked.
    void activate() override { get_program()->activate(); }
    com::ContextItem* clone() override { return nullptr; }
};

// Counts the calls of the GL entry points that the upload uses while it lives.
class GlCallCount {
public:
    // libepoxy's GL names stand for global function pointers, so replacing a pointer catches calls
    // from anywhere in the program that go through it. Only these five are counted. Instances must
    // not overlap: a second one would save the wrappers as the real functions, and each wrapper
    // would then call itself without end.
    GlCallCount()
    {
        // Saved before any pointer is replaced, in the order of EntryPoints' members.
        saved_ = {epoxy_glGetError, epoxy_glGetUniformLocation, epoxy_glUniform1i, epoxy_glUniform1f,
                  epoxy_glUniform3fv};
        calls = 0;
        // The wrappers are lambdas without captures, the only kind that converts to a plain
        // function pointer, so the count and the saved pointers have to be static. Each adds one
        // and then passes the call on unchanged.
        epoxy_glGetError = [] { return ++calls, real().get_error(); };
        epoxy_glGetUniformLocation = [](GLuint program, const GLchar* name) {
            return ++calls, real().get_uniform_location(program, name);
        };
        epoxy_glUniform1i = [](GLint location, GLint value) { ++calls, real().uniform1i(location, value); };
        epoxy_glUniform1f = [](GLint location, GLfloat value) { ++calls, real().uniform1f(location, value); };
        epoxy_glUniform3fv = [](GLint location, GLsizei count, const GLfloat* value) {
            ++calls, real().uniform3fv(location, count, value);
        };
    }
    // Puts the real functions back, so that the timed loop does not pay for the counting.
    ~GlCallCount()
    {
        epoxy_glGetError = saved_.get_error;
        epoxy_glGetUniformLocation = saved_.get_uniform_location;
        epoxy_glUniform1i = saved_.uniform1i;
        epoxy_glUniform1f = saved_.uniform1f;
        epoxy_glUniform3fv = saved_.uniform3fv;
    }
    GlCallCount(const GlCallCount&) = delete;
    GlCallCount& operator=(const GlCallCount&) = delete;

    static inline std::int64_t calls = 0;

private:
    struct EntryPoints {
        // decltype takes the exact pointer type, calling convention included, from libepoxy's
        // declaration.
        decltype(epoxy_glGetError) get_error;
        decltype(epoxy_glGetUniformLocation) get_uniform_location;
        decltype(epoxy_glUniform1i) uniform1i;
        decltype(epoxy_glUniform1f) uniform1f;
        decltype(epoxy_glUniform3fv) uniform3fv;
    };
    static EntryPoints& real() { return saved_; }
    static inline EntryPoints saved_{};
};

// Resolves the entry points before they are wrapped: the first call through libepoxy replaces
// its own pointer.
void resolve_entry_points(GLuint program)
{
    // Calls each of the five wrapped functions once. Unresolved, a saved pointer would still be
    // libepoxy's resolver, whose first call overwrites the global pointer and so removes the
    // wrapper, leaving later calls uncounted.
    glGetError();
    glGetUniformLocation(program, "nrPointLights");
    // GL silently ignores a uniform location of -1, so these calls change nothing, but they do
    // need a current program.
    glUniform1i(-1, 0);
    glUniform1f(-1, 0.0f);
    const float zero[3] = {0, 0, 0};
    glUniform3fv(-1, 1, zero);
}

// The lights, their frames and the lights folders of one workload; erased again at the end.
class Scene {
public:
    // The benchmark library may call a workload several times while it looks for an iteration
    // count, so each Scene makes its folders anew and its destructor clears the names for the
    // next.
    Scene() : frames_(com::root()->push_back_folders({"bench_light_frames"}))
    {
        frame_ = frames_->push_back<com::Frame>();
        // One frame, turned 60 degrees about x, serves all lights of the scene.
        frame_->set_rotation(glm::angleAxis(glm::radians(60.0f), glm::vec3(1, 0, 0)));
    }
    ~Scene()
    {
        // Erasing goes by name, so these must match the names used in the constructor,
        // lights_folder() and light(). Two scenes alive at once would share folders and erase each
        // other's.
        com::root()->erase("bench_light_frames");
        com::root()->erase("bench_lights_folders");
        gfx::light_system()->get_lights_folder()->erase("bench");
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    com::Folder* light(const std::string& name, std::unique_ptr<gfx::Light> light)
    {
        // The light is handed over for good. The returned folder is what lights_folder() links to.
        return gfx::light_system()->insert_light({"bench", name}, frame_, std::move(light));
    }
    com::Folder* ambient() { return light("ambient", std::make_unique<gfx::AmbientLight>(glm::vec3(0.2f))); }
    com::Folder* directional() { return light("sun", std::make_unique<gfx::DirectionalLight>(glm::vec3(1.0f))); }
    std::vector<com::Folder*> points(int count)
    {
        std::vector<com::Folder*> folders;
        for (int i = 0; i < count; ++i)
            folders.push_back(light(fmt::format("point_{}", i),
                                    std::make_unique<gfx::PointLight>(glm::vec3(1.0f), 1.0f, 0.09f, 0.032f)));
        return folders;
    }
    com::Folder* lights_folder(const std::string& name, const std::vector<com::Folder*>& lights)
    {
        com::Folder* folder = com::root()->push_back_folders({"bench_lights_folders", name});
        // The folder holds links, not lights, so one light can appear in many folders. The index
        // keeps the link names distinct.
        for (std::size_t i = 0; i < lights.size(); ++i)
            folder->push_back<com::Link>(fmt::format("light_{}.link", i), lights[i]);
        return folder;
    }

private:
    com::Folder* frames_;
    com::Frame* frame_;
};

// calls_per_iteration must be the number of set_lights calls that one upload makes, because both
// counters divide by it: 1,000 calls in 2 ms are reported as 2 microseconds per call.
template <typename Upload>
void run(benchmark::State& state, gfx::Shader::lighting mode, int calls_per_iteration, Upload upload)
{
    LightProgram program(mode);
    program.build();
    program.activate();
    // Comes after activate(), as the uniform calls need the program in use, and before the
    // wrappers go in.
    resolve_entry_points(program.get_program()->get_program());
    {
        // One upload is counted apart from the timing, and the block ends the wrapping before the
        // loop starts. That upload also precedes the timed ones, so first-time work in it is not
        // measured.
        GlCallCount count;
        upload(program);
        state.counters["gl_calls_per_call"] = double(GlCallCount::calls) / calls_per_iteration;
    }
    for (auto _ : state)
        upload(program);
    // Seconds per set_lights call, printed with an SI prefix.
    state.counters["time_per_call"] = benchmark::Counter(
        double(calls_per_iteration), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_lit_one_folder_22_lights(benchmark::State& state)
{
    Scene scene;
    std::vector<com::Folder*> lights = scene.points(20);
    // Ambient and sun go in front of the twenty point lights. The 22 lights fill the shader's
    // arrays exactly.
    lights.insert(lights.begin(), {scene.ambient(), scene.directional()});
    const com::Folder* folder = scene.lights_folder("object", lights);
    run(state, gfx::Shader::LIT, 1, [folder](gfx::Shader& shader) { shader.set_lights(folder); });
}
BENCHMARK(BM_lit_one_folder_22_lights)->Unit(benchmark::kMicrosecond);

void BM_deferred_two_folders(benchmark::State& state)
{
    Scene scene;
    const std::vector<com::Folder*> points = scene.points(20);
    // Ten point lights each, five of them in both folders: twenty distinct lights uploaded.
    std::vector<com::Folder*> first(points.begin(), points.begin() + 10);
    // This folder now has 12 links: ambient, sun and points 0 to 9.
    first.insert(first.begin(), {scene.ambient(), scene.directional()});
    // Points 5 to 19, so 5 to 9 are in both folders. The two hold 27 links to 22 different lights.
    const std::vector<com::Folder*> second(points.begin() + 5, points.end());
    const std::vector<const com::Folder*> folders = {scene.lights_folder("scene", first),
                                                     scene.lights_folder("camera", second)};
    run(state, gfx::Shader::DEFERRED, 1,
        [&folders](gfx::Shader& shader) { benchmark::DoNotOptimize(shader.set_lights(folders)); });
}
BENCHMARK(BM_deferred_two_folders)->Unit(benchmark::kMicrosecond);

void BM_round_of_objects_ambient_and_sun(benchmark::State& state)
{
    Scene scene;
    const std::vector<com::Folder*> lights = {scene.ambient(), scene.directional()};
    // Each object has a folder and links of its own, but all of them lead to the same two lights.
    std::vector<const com::Folder*> objects;
    for (int i = 0; i < round_objects; ++i)
        objects.push_back(scene.lights_folder(fmt::format("object_{}", i), lights));
    // One iteration is the whole round of 1,000 set_lights calls on the same active program.
    run(state, gfx::Shader::LIT, round_objects, [&objects](gfx::Shader& shader) {
        for (const com::Folder* object : objects)
            shader.set_lights(object);
    });
}
BENCHMARK(BM_round_of_objects_ambient_and_sun)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark library's own flags out of argv.
    benchmark::Initialize(&argc, argv);
    gl_testing::pin_gl_driver();
    osi::Config config;
    // VORN_SOURCE_DIR must be a string literal from the build, as it is joined to "/data" by
    // adjacency.
    config.data_root = VORN_SOURCE_DIR "/data";
    config.name = "gfx_lights";
    config.window_size = {1024u, 768u};
    // The first boot function refers to config instead of copying it, so config has to outlive the
    // run, as it does here.
    config.engine_modules = {osi::Module{[&config](com::Folder* root) { osi::boot(root, config); }, osi::shutdown},
                             osi::Module{lfs::boot, lfs::shutdown}, osi::Module{com::boot, com::shutdown},
                             osi::Module{gfx::boot, gfx::shutdown}};
    osi::init(config);
    // Needs the GL context, so it follows osi::init().
    fmt::print("GL: {}\n", reinterpret_cast<const char*>(osi::gl_call(glGetString, GL_RENDERER)));
    // Must run between init and finish, because each Scene uses com::root() and the light system,
    // in its destructor too.
    benchmark::RunSpecifiedBenchmarks();
    osi::finish();
    benchmark::Shutdown();
    return 0;
}
