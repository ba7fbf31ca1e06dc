/*
 * Uploads lights from folders of links into real GL programs and reads the uniforms back from the
 * driver. A scene makes the light folders and the folders of links, a light program builds and
 * activates a shader, and set_lights carries the data from one to the other. The tests cover the
 * array limits, world-space positions and directions, both forms of set_lights, and refused
 * entries. They need a current GL context and a booted light system.
 */
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/point_light.hpp"
#include "scene_testing.hpp"
#include "shaders/shader_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using shader_testing::TextProgram;

// Declares every light array and feeds every member into the output, so that all stay active.
std::string light_fragment_text()
{
    // The struct texts end at their brace without a semicolon, so one is added after each; the raw
    // string opens with the last. The array sizes 1, 1 and 20 are the limits that the limit cases
    // expect.
    return gfx::Shader::version_header() + gfx::AmbientLight::glsl_struct() + ";" +
        gfx::DirectionalLight::glsl_struct() + ";" + gfx::PointLight::glsl_struct() + R"(;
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
    vec3 sum = ambientLights[0].color + directionalLights[0].color + directionalLights[0].direction;
    float scalars = float(nrAmbientLights + nrDirectionalLights + nrPointLights);
    for (int i = 0; i < 20; ++i) {
        sum += pointLights[i].color + pointLights[i].position + positions[i];
        scalars += pointLights[i].radius + pointLights[i].atten_const + pointLights[i].atten_lin +
                   pointLights[i].atten_quad + radii[i];
    }
    frag_color = vec4(sum, scalars);
}
)";
}

// A built and active shader with readers for its uniforms. The newest object holds the active
// program, so a test that makes two finishes with the first before it builds the second.
class LightProgram {
public:
    // The program has to be built before it can be activated, and the tests upload only after both
    // steps. The fragment text can be replaced to get a program without light uniforms.
    explicit LightProgram(gfx::Shader::lighting mode, std::string fragment = light_fragment_text())
        : shader_(shader_testing::plain_vertex_text(), std::move(fragment), mode)
    {
        shader_.build();
        shader_.activate();
    }
    gfx::Shader& shader() { return shader_; }

    glm::vec3 vec3(const std::string& name) const
    {
        // The start value -1 is one that no test expects. If the uniform is missing, GL leaves the
        // variable untouched, and the comparison fails instead of passing by chance.
        glm::vec3 value(-1.0f);
        glGetUniformfv(program(), location(name), &value.x);
        return value;
    }
    float scalar(const std::string& name) const
    {
        float value = -1.0f;
        glGetUniformfv(program(), location(name), &value);
        return value;
    }
    int count(const std::string& name) const
    {
        int value = -1;
        glGetUniformiv(program(), location(name), &value);
        return value;
    }

private:
    GLuint program() const { return shader_.get_program()->get_program(); }
    // Reports a name that is not an active uniform, then returns -1 and lets the test go on, since
    // a function with a return value cannot use the fatal assertions.
    GLint location(const std::string& name) const
    {
        const GLint found = glGetUniformLocation(program(), name.c_str());
        EXPECT_NE(found, -1) << name;
        return found;
    }

    TextProgram shader_;
};

// Light folders made through the light system, and lights folders of links to them.
class Scene {
public:
    // The name keeps the frames and folders of one test apart from those of others, because the
    // tree lives on between tests.
    explicit Scene(const std::string& name) : name_(name), frame_(scene_testing::make_frame(name)) {}

    // Takes over the light and puts it into a new folder named "l0", "l1" and so on. Without a
    // frame of its own, the light hangs on the scene's frame.
    com::Folder* light(std::unique_ptr<gfx::Light> light, com::Frame* frame = nullptr)
    {
        const std::string folder = "l" + std::to_string(next_++);
        return gfx::light_system()->insert_light({name_, folder}, frame ? frame : frame_, std::move(light));
    }
    com::Folder* ambient(float shade) { return light(std::make_unique<gfx::AmbientLight>(glm::vec3(shade))); }
    com::Folder* directional(float shade, com::Frame* frame = nullptr)
    {
        return light(std::make_unique<gfx::DirectionalLight>(glm::vec3(shade)), frame);
    }
    com::Folder* point(float shade, com::Frame* frame = nullptr)
    {
        return light(std::make_unique<gfx::PointLight>(glm::vec3(shade), 1.0f, 0.09f, 0.032f), frame);
    }
    // Builds the folder that set_lights reads. It holds links and not the lights themselves, so
    // one light can stand in several folders. Unique link names also let the same light be linked
    // twice in one folder. Within a scene, each call should pass a new name to get a folder of its
    // own.
    com::Folder* lights_folder(const std::string& name, const std::vector<com::Folder*>& light_folders)
    {
        com::Folder* folder = com::root()->push_back_folders({"scene_test_lights", name_, name});
        for (com::Folder* light_folder : light_folders)
            folder->push_back<com::Link>(folder->generate_unique_name("light", ".link"), light_folder);
        return folder;
    }
    com::Frame* frame() const { return frame_; }

private:
    std::string name_;
    com::Frame* frame_;
    // Counts up and is never reset, so the lights of a scene do not collide on one path.
    int next_ = 0;
};

// How many lights of each kind are linked, and how many the program must report after the upload.
struct LimitCase {
    const char* name;
    int ambient, directional, point;
    int expected_ambient, expected_directional, expected_point;
};

class LightLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LightLimits, SurplusLightsAreDroppedAndUncounted)
{
    const LimitCase& c = GetParam();
    Scene scene(c.name);
    std::vector<com::Folder*> folders;
    // Shades tell the lights apart: the first of each kind is the darkest.
    for (int i = 0; i < c.ambient; ++i)
        folders.push_back(scene.ambient(0.1f + 0.01f * static_cast<float>(i)));
    // The lights are linked kind by kind in rising shade, so a shade read back from the program
    // tells which light took a slot.
    for (int i = 0; i < c.directional; ++i)
        folders.push_back(scene.directional(0.2f + 0.01f * static_cast<float>(i)));
    for (int i = 0; i < c.point; ++i)
        folders.push_back(scene.point(0.3f + 0.01f * static_cast<float>(i)));
    LightProgram program(gfx::Shader::LIT);
    program.shader().set_lights(scene.lights_folder("lights", folders));
    EXPECT_EQ(program.count("nrAmbientLights"), c.expected_ambient);
    EXPECT_EQ(program.count("nrDirectionalLights"), c.expected_directional);
    EXPECT_EQ(program.count("nrPointLights"), c.expected_point);
    // The shade of the first light shows that a surplus light was dropped and did not overwrite
    // the slot: with two ambient lights the second would give 0.11. The check is skipped when no
    // light of the kind is expected.
    if (c.expected_ambient > 0) {
        EXPECT_FLOAT_EQ(program.vec3("ambientLights[0].color").x, 0.1f);
    }
    if (c.expected_directional > 0) {
        EXPECT_FLOAT_EQ(program.vec3("directionalLights[0].color").x, 0.2f);
    }
    if (c.expected_point > 0) {
        // With 21 point lights the last slot is 19 and must hold 0.3 + 0.19 = 0.49. A shade of
        // 0.50 would mean that the surplus light had replaced it.
        const int last = c.expected_point - 1;
        EXPECT_FLOAT_EQ(program.vec3("pointLights[" + std::to_string(last) + "].color").x,
                        0.3f + 0.01f * static_cast<float>(last));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LightLimits,
                         ::testing::Values(LimitCase{"empty", 0, 0, 0, 0, 0, 0},
                                           LimitCase{"two_ambient", 2, 0, 0, 1, 0, 0},
                                           LimitCase{"two_directional", 0, 2, 0, 0, 1, 0},
                                           LimitCase{"twenty_one_points", 0, 0, 21, 0, 0, 20},
                                           LimitCase{"all_full", 1, 1, 20, 1, 1, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderLights, PointLightMembersAndWorldPosition)
{
    Scene scene("point_members");
    com::Frame* parent = scene_testing::make_frame("point_parent");
    parent->set_origin({1, 2, 3});
    parent->set_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
    com::Frame* child = scene_testing::make_frame("point_child", parent);
    // The parent turns the child's origin (1, 0, 0) by 90 degrees about z into (0, 1, 0) and adds
    // its own origin (1, 2, 3), which gives (1, 3, 3). Using the local origin, or leaving out the
    // rotation, would give a different position.
    child->set_origin({1, 0, 0});
    com::Folder* lamp =
        scene.light(std::make_unique<gfx::PointLight>(glm::vec3(0.5f, 1, 0.25f), 1.0f, 0.09f, 0.032f), child);
    for (auto mode : {gfx::Shader::LIT, gfx::Shader::DEFERRED}) {
        LightProgram program(mode);
        // The folder is named after the mode, so each pass links the lamp once in a folder of its
        // own. Reusing one folder would link it twice.
        program.shader().set_lights(scene.lights_folder(mode == gfx::Shader::LIT ? "lit" : "deferred", {lamp}));
        const glm::vec3 position = program.vec3("pointLights[0].position");
        EXPECT_NEAR(position.x, 1, 1e-5f);
        EXPECT_NEAR(position.y, 3, 1e-5f);
        EXPECT_NEAR(position.z, 3, 1e-5f);
        EXPECT_EQ(program.vec3("pointLights[0].color"), glm::vec3(0.5f, 1, 0.25f));
        EXPECT_NEAR(program.scalar("pointLights[0].radius"), 26.3557f, 1e-3f);
        EXPECT_FLOAT_EQ(program.scalar("pointLights[0].atten_const"), 1.0f);
        EXPECT_FLOAT_EQ(program.scalar("pointLights[0].atten_lin"), 0.09f);
        EXPECT_FLOAT_EQ(program.scalar("pointLights[0].atten_quad"), 0.032f);
        // The light-volume arrays belong to deferred programs only.
        if (mode == gfx::Shader::DEFERRED) {
            // The separate arrays must repeat the values of the light struct, at the same index.
            EXPECT_EQ(program.vec3("positions[0]"), position);
            EXPECT_NEAR(program.scalar("radii[0]"), 26.3557f, 1e-3f);
        } else {
            // Uniforms start at zero when a program is linked, so zero here means that nothing was
            // written. The position (1, 3, 3) and the radius would both show.
            EXPECT_EQ(program.vec3("positions[0]"), glm::vec3(0));
            EXPECT_EQ(program.scalar("radii[0]"), 0.0f);
        }
    }
}

TEST(ShaderLights, DirectionalLightShinesAlongItsFramesWorldMinusZ)
{
    Scene scene("directional_axis");
    com::Frame* sun = scene_testing::make_frame("sun_60_about_x");
    // Turning (0, 0, -1) by 60 degrees about x gives y = sin 60°, about 0.866, and z = -cos 60° =
    // -0.5. A light that used plus z or the inverse rotation would get a wrong sign.
    sun->set_rotation(glm::angleAxis(glm::radians(60.0f), glm::vec3(1, 0, 0)));
    LightProgram program(gfx::Shader::LIT);
    program.shader().set_lights(scene.lights_folder("lights", {scene.directional(1.0f, sun)}));
    const glm::vec3 direction = program.vec3("directionalLights[0].direction");
    EXPECT_NEAR(direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.y, std::sqrt(3.0f) / 2.0f, 1e-5f);
    EXPECT_NEAR(direction.z, -0.5f, 1e-5f);
}

TEST(ShaderLights, SecondFormUploadsEachLightOnce)
{
    Scene scene("second_form");
    com::Folder* shared = scene.point(0.3f);
    com::Folder* own = scene.point(0.4f);
    com::Folder* first = scene.lights_folder("first", {scene.ambient(0.1f), shared});
    com::Folder* second = scene.lights_folder("second", {shared, own, scene.directional(0.2f)});
    LightProgram program(gfx::Shader::DEFERRED);
    // The shared light is linked in both folders but counts once, so there are two point lights
    // and not three. The returned counts cover both folders together.
    const gfx::LightCounts counts = program.shader().set_lights(std::vector<const com::Folder*>{first, second});
    EXPECT_EQ(counts.ambient, 1u);
    EXPECT_EQ(counts.directional, 1u);
    EXPECT_EQ(counts.point, 2u);
    EXPECT_EQ(program.count("nrPointLights"), 2);
    // The shared light took slot 0 from the first folder. Its repeat in the second folder uses no
    // slot, so the next light, with shade 0.4, lands in slot 1.
    EXPECT_FLOAT_EQ(program.vec3("pointLights[1].color").x, 0.4f);
    EXPECT_FLOAT_EQ(program.vec3("positions[1]").x, 0.0f);

    // The first form takes a light linked twice as two lights.
    LightProgram lit(gfx::Shader::LIT);
    lit.shader().set_lights(scene.lights_folder("twice", {shared, shared}));
    EXPECT_EQ(lit.count("nrPointLights"), 2);
    EXPECT_FLOAT_EQ(lit.vec3("pointLights[1].color").x, 0.3f);
}

TEST(ShaderLights, ProgramWithoutLightUniformsTakesNothing)
{
    Scene scene("unlit_program");
    com::Folder* lights = scene.lights_folder("lights", {scene.ambient(0.1f), scene.point(0.3f), scene.point(0.4f)});
    // This fragment text replaces the one that declares the light arrays, so the upload finds no
    // uniforms to write to and must accept that quietly.
    LightProgram program(gfx::Shader::DEFERRED, shader_testing::constant_fragment_text());
    EXPECT_NO_THROW(program.shader().set_lights(lights));
    const gfx::LightCounts counts = program.shader().set_lights(std::vector<const com::Folder*>{lights});
    // The counts describe the lights found in the folders and not the uniforms written, so they
    // are right even for this program.
    EXPECT_EQ(counts.ambient, 1u);
    EXPECT_EQ(counts.point, 2u);
}

TEST(ShaderLights, RefusedEntriesLeaveTheCountsUnwritten)
{
    Scene scene("refused_entries");
    LightProgram program(gfx::Shader::LIT);
    // A mark that no upload here would produce: as long as 7 can be read back, set_lights has not
    // written the count.
    program.shader().set_uniform("nrAmbientLights", 7);

    // An ambient light needs no frame; a point light without "frame.link" is refused.
    com::Folder* lamp = scene.point(0.3f);
    lamp->erase(com::Frame::link_name);
    com::Folder* ambient = scene.ambient(0.1f);
    ambient->erase(com::Frame::link_name);
    // The ambient light is linked first, so its colour is already uploaded when the lamp is
    // refused. Counts are written after the entries have been gone through, so a failure leaves
    // new colours beside old counts.
    EXPECT_THROW(program.shader().set_lights(scene.lights_folder("frameless", {ambient, lamp})), assumption_failure);
    EXPECT_FLOAT_EQ(program.vec3("ambientLights[0].color").x, 0.1f);
    EXPECT_EQ(program.count("nrAmbientLights"), 7);

    // Three ways for an entry to be wrong: a folder where a link should be, a link without a
    // target, and a link to a folder that holds no light.
    com::Folder* not_a_link = scene.lights_folder("not_a_link", {});
    not_a_link->push_back<com::Folder>(std::string("stray"));
    com::Folder* dangling = scene.lights_folder("dangling", {});
    dangling->push_back<com::Link>(std::string("none.link"), nullptr);
    com::Folder* no_light = scene.lights_folder("no_light", {scene.lights_folder("empty", {})});
    for (com::Folder* lights : {not_a_link, dangling, no_light}) {
        EXPECT_THROW(program.shader().set_lights(lights), assumption_failure) << lights->name();
        // The form that takes several folders must refuse the same entries as the form that takes
        // one.
        EXPECT_THROW(program.shader().set_lights(std::vector<const com::Folder*>{lights}), assumption_failure);
    }
    // Looks at the mark once more, after both forms have refused the three folders.
    EXPECT_EQ(program.count("nrAmbientLights"), 7);
}

} // namespace
