// Lit graphs on the real driver: Phong and PBR quads against the same formulas on the CPU, the
// G-buffer a deferred graph writes, and a mesh without tangents.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/point_light.hpp"
#include "gl_testing/framebuffer.hpp"
#include "graph_testing.hpp"

namespace {

using namespace graph_testing;

// Lights placed by frames of their own, and the lights folder of links that uploads them.
class SceneLights {
public:
    // name_ is initialised from the moved parameter, so the body has to read name_; `name` may
    // already be empty by then. The push creates the links folder
    // shader_graph_test_lights/<name_>, which the graph reads its lights from.
    explicit SceneLights(std::string name) : name_(std::move(name))
    {
        links_ = com::root()->push_back_folders({"shader_graph_test_lights", name_});
    }
    ~SceneLights()
    {
        // Goes from user to used: first the links that point at the lights, then the lights placed
        // by the frames, then the frames. Both folder names are shared by every SceneLights,
        // whatever its name_, so a second instance alive at the same time would lose its links and
        // frames here too.
        com::root()->erase("shader_graph_test_lights");
        for (com::Folder* light : lights_)
            gfx::light_system()->erase_light(light);
        com::root()->erase("shader_graph_test_frames");
    }
    SceneLights(const SceneLights&) = delete;
    SceneLights& operator=(const SceneLights&) = delete;

    // Takes ownership of the light. The default rotation is the identity, since glm::quat takes w
    // first; a light added without one keeps the axes of the world.
    void add(std::unique_ptr<gfx::Light> light, const glm::vec3& origin,
             const glm::quat& rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
    {
        // The running count keeps paths apart within one instance: the first light of "phong" gets
        // its frame below shader_graph_test_frames/phong/0, the second below .../1.
        const std::string id = std::to_string(lights_.size());
        auto* frame = com::root()->push_back_folders({"shader_graph_test_frames", name_, id})->push_back<com::Frame>();
        frame->set_origin(origin);
        frame->set_rotation(rotation);
        // The returned folder serves twice: as the target of the link pushed next and, kept in
        // lights_, as the handle the destructor erases the light by.
        lights_.push_back(gfx::light_system()->insert_light({name_, id}, frame, std::move(light)));
        links_->push_back<com::Link>(links_->generate_unique_name("light", ".link"), lights_.back());
    }
    const com::Folder* folder() const { return links_; }

private:
    std::string name_;
    // Not owned: the folder belongs to the tree below com::root() and is gone once the destructor
    // has erased it.
    com::Folder* links_ = nullptr;
    std::vector<com::Folder*> lights_;
};

// Sets a fed uniform by its fragment-stage name. Uniform names carry their stage, so a uniform
// read in the vertex stage would not be reached this way. T selects the kind of value and has to
// match the type of the master input: glm::vec3 for colours and normals, float for scalars.
template <typename T>
void set(Graph& graph, const Graph::UniformNode* node, const T& value)
{
    graph.set_uniform(node->uniform_name(Graph::FRAGMENT), value);
}

// The world position of a pixel centre of the quad in a framebuffer of `size` pixels.
glm::vec3 pixel_position(int x, int y, int size)
{
    // Maps pixel i to its centre, then from 0..size to -1..1. With size 8, pixel 0 gives 0.5 / 8 *
    // 2 - 1 = -0.875 and pixel 7 gives 0.875. This equals the world position because the matrices
    // are identities and the quad fills the view at z = 0.
    const auto at = [size](int i) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f; };
    return {at(x), at(y), 0.0f};
}

// Compares red, green and blue and leaves alpha out. The expected value is clamped first because
// an 8-bit channel saturates: a computed 1.3 has to be read back as 255. Two steps of 255 are
// allowed for rounding and the precision of the driver's arithmetic.
void expect_near(glm::u8vec4 pixel, const glm::vec3& expected, const std::string& where)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<float>(pixel[i]), std::clamp(expected[i], 0.0f, 1.0f) * 255.0f, 2.0f)
            << where << " channel " << i;
}

// The normal of the quad. It is also what the normal input (0.5, 0.5, 1) stands for after 2 * n -
// 1, so the CPU formulas may use it directly.
const glm::vec3 up_normal(0.0f, 0.0f, 1.0f);
// Has to equal the camera position that build_and_activate hands to the graph; otherwise the view
// vectors computed here differ from those of the shader.
const glm::vec3 camera(0.0f, 0.0f, 1.0f);
constexpr int view_size = 8;

TEST(ShaderGraphLit, PhongUnderAnAmbientAndADirectionalLightMatchesTheFormulas)
{
    Graph graph("phong", gfx::Shader::LIT);
    // Connected inputs are skipped by feed_master, so the indices into fed count the unconnected
    // ones and not the inputs of the master node. The set calls below depend on this order.
    const auto fed = feed_master(graph); // normal, ambient, diffuse, specular, emission
    SceneLights lights("phong");
    const glm::vec3 ambient_light(0.5f, 0.5f, 1.0f);
    const glm::vec3 sun_color(0.9f, 0.8f, 0.7f);
    const glm::quat tilt = glm::angleAxis(glm::radians(30.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    lights.add(std::make_unique<gfx::AmbientLight>(ambient_light), glm::vec3(0.0f));
    lights.add(std::make_unique<gfx::DirectionalLight>(sun_color), glm::vec3(0.0f), tilt);

    const glm::vec3 ambient(0.4f, 0.6f, 0.2f), diffuse(0.5f, 0.3f, 0.2f), specular(0.3f, 0.3f, 0.3f);
    const glm::vec3 emission(0.05f, 0.0f, 0.1f);
    // Building comes before the set calls, which address uniforms of the finished program.
    build_and_activate(graph);
    graph.set_lights(lights.folder());
    set(graph, fed[0], glm::vec3(0.5f, 0.5f, 1.0f));
    // Above 1: clamped before lighting.
    set(graph, fed[1], ambient + glm::vec3(0.0f, 0.0f, 5.0f));
    set(graph, fed[2], diffuse);
    set(graph, fed[3], specular);
    set(graph, fed[4], emission);
    gl_testing::Framebuffer framebuffer(view_size, view_size);
    framebuffer.clear(glm::vec4(0.0f));
    Quad().draw();

    // Column 2 of the rotation matrix is the light's local +z axis, which points towards the
    // light; it shines along its local -z. Tilting by 30 degrees about x gives (0, -0.5, 0.866),
    // so the diffuse factor below is 0.866.
    const glm::vec3 to_light = glm::normalize(glm::vec3(glm::mat4_cast(tilt)[2]));
    // The pixels lie off the diagonal in part, so swapped x and y would show, and each has a view
    // vector of its own for the specular term.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{3, 4}, std::pair{4, 7}, std::pair{7, 2}}) {
        const glm::vec3 position = pixel_position(x, y, view_size);
        const glm::vec3 view = glm::normalize(camera - position);
        const float diff = std::max(glm::dot(up_normal, to_light), 0.0f);
        // glm::reflect expects the incoming direction, hence the minus sign: (0, 0.5, -0.866) is
        // mirrored at the surface to (0, 0.5, 0.866).
        const glm::vec3 reflected = glm::reflect(-to_light, up_normal);
        const float spec = std::pow(std::max(glm::dot(view, reflected), 0.0f), 32.0f);
        const glm::vec3 clamped_ambient = glm::min(ambient + glm::vec3(0, 0, 5), glm::vec3(1.0f));
        // Emission is added unlit, and the ambient share is scaled by 0.2. For blue, leaving out
        // the specular part: 1.0 * 1.0 * 0.2 + 0.866 * 0.2 * 0.7 + 0.1 = 0.421, about 107 of 255.
        // Without the clamp of the ambient colour the first term alone would be 1.04.
        const glm::vec3 expected =
            ambient_light * clamped_ambient * 0.2f + (diff * diffuse + spec * specular) * sun_color + emission;
        expect_near(framebuffer.pixel(x, y), expected, "pixel " + std::to_string(x) + ", " + std::to_string(y));
    }
}

// The metallic-roughness terms as the shader states them.
namespace pbr {
constexpr float pi = 3.14159265359f;
float distribution(const glm::vec3& n, const glm::vec3& h, float roughness)
{
    const float a2 = roughness * roughness * roughness * roughness;
    const float n_dot_h = std::max(glm::dot(n, h), 0.0f);
    const float denom = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
    return a2 / (pi * denom * denom);
}
float geometry_term(float n_dot, float roughness)
{
    const float k = (roughness + 1.0f) * (roughness + 1.0f) / 8.0f;
    return n_dot / (n_dot * (1.0f - k) + k);
}
// Schlick's approximation: f0 when looking straight on, rising to 1 at grazing angles. The clamp
// keeps the base of the power from going below 0 when rounding lifts cos_theta slightly above 1.
glm::vec3 fresnel(float cos_theta, const glm::vec3& f0)
{
    return f0 + (1.0f - f0) * std::pow(std::clamp(1.0f - cos_theta, 0.0f, 1.0f), 5.0f);
}
// Light leaving the surface towards v for one light. n, v and l have to be unit vectors, with v
// and l pointing away from the surface.
glm::vec3 reflected(const glm::vec3& n, const glm::vec3& v, const glm::vec3& l, const glm::vec3& radiance,
                    const glm::vec3& albedo, float metallic, float roughness)
{
    const glm::vec3 h = glm::normalize(v + l);
    // Blends from 0.04 for a non-metal to the albedo for a metal. Red in the test below: 0.04 *
    // 0.7 + 0.8 * 0.3 = 0.268.
    const glm::vec3 f0 = glm::mix(glm::vec3(0.04f), albedo, metallic);
    const float n_dot_v = std::max(glm::dot(n, v), 0.0f);
    const float n_dot_l = std::max(glm::dot(n, l), 0.0f);
    const glm::vec3 f = fresnel(std::max(glm::dot(h, v), 0.0f), f0);
    // The 0.0001 keeps the division finite when the light or the viewer is at or below the horizon
    // and one of the dot products is 0.
    const glm::vec3 specular = distribution(n, h, roughness) * geometry_term(n_dot_l, roughness) *
        geometry_term(n_dot_v, roughness) * f / (4.0f * n_dot_v * n_dot_l + 0.0001f);
    // What is not mirrored is left for diffuse reflection, reduced further by metallic: a full
    // metal has no diffuse part.
    const glm::vec3 diffuse_share = (glm::vec3(1.0f) - f) * (1.0f - metallic);
    return (diffuse_share * albedo / pi + specular) * radiance * n_dot_l;
}
} // namespace pbr

TEST(ShaderGraphLit, PbrUnderAPointLightMatchesTheFormulas)
{
    Graph graph("pbr", gfx::Shader::LIT, Graph::PBR);
    const auto fed = feed_master(graph); // normal, albedo, emission, metallic, roughness, ambient occlusion
    SceneLights lights("pbr");
    const glm::vec3 light_position(0.3f, 0.2f, 0.8f), light_color(1.5f, 1.4f, 1.2f);
    // The same three numbers go into the light and into the radiance below, so they have to be
    // changed here and not in either use.
    const float atten_const = 1.0f, atten_lin = 0.09f, atten_quad = 0.032f;
    lights.add(std::make_unique<gfx::PointLight>(light_color, atten_const, atten_lin, atten_quad), light_position);
    // Ambient lights play no part in this shader.
    lights.add(std::make_unique<gfx::AmbientLight>(glm::vec3(1.0f)), glm::vec3(0.0f));

    const glm::vec3 albedo(0.8f, 0.3f, 0.2f), emission(0.05f, 0.02f, 0.0f);
    const float metallic = 0.3f, roughness = 0.5f, occlusion = 0.9f;
    build_and_activate(graph);
    graph.set_lights(lights.folder());
    set(graph, fed[0], glm::vec3(0.5f, 0.5f, 1.0f));
    set(graph, fed[1], albedo);
    set(graph, fed[2], emission);
    set(graph, fed[3], metallic);
    set(graph, fed[4], roughness);
    set(graph, fed[5], occlusion);
    gl_testing::Framebuffer framebuffer(view_size, view_size);
    framebuffer.clear(glm::vec4(0.0f));
    Quad().draw();

    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 4}, std::pair{3, 7}, std::pair{7, 1}}) {
        const glm::vec3 position = pixel_position(x, y, view_size);
        const glm::vec3 view = glm::normalize(camera - position);
        const float distance = glm::length(light_position - position);
        // Falls off with distance: at distance 1 the divisor is 1 + 0.09 + 0.032 = 1.122, which
        // turns the red 1.5 into about 1.337.
        const glm::vec3 radiance =
            light_color / (atten_const + atten_lin * distance + atten_quad * distance * distance);
        const glm::vec3 lit = pbr::reflected(up_normal, view, glm::normalize(light_position - position), radiance,
                                             albedo, metallic, roughness);
        // The constant 0.03 replaces any ambient light and is the one term that occlusion scales;
        // red gets 0.03 * 0.8 * 0.9 = 0.0216. Had the white ambient light above counted, the
        // pixels would be brighter than this.
        const glm::vec3 expected = glm::vec3(0.03f) * albedo * occlusion + lit + emission;
        expect_near(framebuffer.pixel(x, y), expected, "pixel " + std::to_string(x) + ", " + std::to_string(y));
    }
}

TEST(ShaderGraphLit, MeshesWithoutTangentsShadeByTheirNormals)
{
    const std::string folder = "shader_graph_test";
    gfx::Buffer* sphere = gfx::buffer_generators()->insert_procedural_sphere_solid(0.8f, 8, "sphere", {folder});
    // The precondition of the whole test: with tangents present, the case of a missing tangent
    // basis would not be exercised.
    ASSERT_EQ(sphere->get_tangents(), nullptr);
    sphere->compile();

    Graph graph("sphere", gfx::Shader::LIT);
    const auto fed = feed_master(graph); // normal, ambient, diffuse, specular, emission
    SceneLights lights("sphere");
    // No rotation, so the light comes from +z, the side the sphere shows to the viewer.
    lights.add(std::make_unique<gfx::DirectionalLight>(glm::vec3(1.0f)), glm::vec3(0.0f));
    build_and_activate(graph);
    // Depth grows towards the viewer's back, so the near half of the sphere (facing +z) shows.
    graph.set_camera_uniforms(
        glm::mat4(1.0f),
        glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, -1, 0), glm::vec4(0, 0, 0, 1)), camera);
    graph.set_lights(lights.folder());
    // A uniform normal is not folded away by the compiler, so a NaN basis would reach the pixels.
    set(graph, fed[0], glm::vec3(0.5f, 0.5f, 1.0f));
    set(graph, fed[1], glm::vec3(0.0f));
    set(graph, fed[2], glm::vec3(0.6f, 0.4f, 0.2f));
    set(graph, fed[3], glm::vec3(0.0f));
    set(graph, fed[4], glm::vec3(0.0f));
    gl_testing::Framebuffer framebuffer(16, 16);
    framebuffer.clear(glm::vec4(0.0f));
    // Both halves of the sphere project onto the same pixels, so the depth test has to pick the
    // near one. The depth buffer is cleared first, lest old values reject fragments, and the test
    // is switched off again after the draw because this is global GL state.
    osi::gl_call(glEnable, GLenum(GL_DEPTH_TEST));
    osi::gl_call(glClear, GLbitfield(GL_DEPTH_BUFFER_BIT));
    sphere->activate();
    osi::gl_call(glDrawElements, GLenum(GL_TRIANGLES), static_cast<GLsizei>(sphere->get_indices()->size()),
                 GLenum(GL_UNSIGNED_INT), nullptr);
    osi::gl_call(glDisable, GLenum(GL_DEPTH_TEST));

    // The front of the sphere faces the light: about the diffuse colour at its centre.
    const glm::u8vec4 centre = framebuffer.pixel(8, 8);
    // 0.6, 0.4 and 0.2 times 255 are 153, 102 and 51; ambient, specular and emission were set to
    // 0. The tolerance is wider than in expect_near because the centre of pixel (8, 8) lies at
    // 0.0625, slightly off the axis, and the sphere is a coarse mesh.
    EXPECT_NEAR(centre.r, 153, 6);
    EXPECT_NEAR(centre.g, 102, 6);
    EXPECT_NEAR(centre.b, 51, 6);
    // The sphere belongs to the buffer system and outlives the test unless its folder is erased.
    gfx::buffer_system()->get_buffers_folder()->erase(folder);
}

// Six colour attachments as the renderer has them: float position and normal, 8-bit the rest.
class GBuffer {
public:
    static constexpr int size = 4;
    // Leaves its framebuffer bound and the viewport set to its size, so whatever is drawn next
    // lands in the six attachments. It needs a current GL context.
    GBuffer()
    {
        osi::gl_call(glGenFramebuffers, 1, &framebuffer_);
        osi::gl_call(glBindFramebuffer, GLenum(GL_FRAMEBUFFER), framebuffer_);
        osi::gl_call(glGenTextures, 6, textures_);
        std::vector<GLenum> attachments;
        for (int i = 0; i < 6; ++i) {
            osi::gl_call(glBindTexture, GLenum(GL_TEXTURE_2D), textures_[i]);
            // Attachments 0 and 1 have to hold negative and unclamped values. The 8-bit ones store
            // 0 to 1, so anything outside that range is read back clamped.
            const bool wide = i < 2;
            osi::gl_call(glTexImage2D, GLenum(GL_TEXTURE_2D), 0, wide ? GL_RGBA16F : GL_RGBA8, size, size, 0,
                         GLenum(GL_RGBA), wide ? GLenum(GL_FLOAT) : GLenum(GL_UNSIGNED_BYTE), nullptr);
            attachments.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
            osi::gl_call(glFramebufferTexture2D, GLenum(GL_FRAMEBUFFER), attachments.back(), GLenum(GL_TEXTURE_2D),
                         textures_[i], 0);
        }
        osi::gl_call(glBindTexture, GLenum(GL_TEXTURE_2D), 0u);
        // A new framebuffer object writes to colour attachment 0 alone; this routes fragment
        // outputs 0 to 5 to the attachments of the same index.
        osi::gl_call(glDrawBuffers, 6, attachments.data());
        osi::gl_call(glViewport, 0, 0, size, size);
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The index passed to glClearBufferfv counts draw buffers, so this loop has to follow
        // glDrawBuffers.
        for (int i = 0; i < 6; ++i)
            osi::gl_call(glClearBufferfv, GLenum(GL_COLOR), i, zero);
    }
    ~GBuffer()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteTextures(6, textures_);
        glDeleteFramebuffers(1, &framebuffer_);
    }
    GBuffer(const GBuffer&) = delete;
    GBuffer& operator=(const GBuffer&) = delete;

    // The texel of an attachment at (x, y), as floats (8-bit ones divided by 255).
    glm::vec4 texel(int attachment, int x, int y) const
    {
        // glReadPixels reads from the selected read buffer of the bound framebuffer, so the
        // attachment is chosen anew for every texel, and this object has to be the one still
        // bound.
        osi::gl_call(glReadBuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment));
        glm::vec4 value(-1.0f);
        osi::gl_call(glReadPixels, x, y, 1, 1, GLenum(GL_RGBA), GLenum(GL_FLOAT), &value.x);
        return value;
    }

private:
    GLuint framebuffer_ = 0;
    GLuint textures_[6] = {};
};

// One master node kind with the values to feed and the texels to expect. The inputs are split by
// type, each list in the order in which feed_master returns inputs of that type.
struct GBufferCase {
    const char* name;
    Graph::lighting_model model;
    std::vector<glm::vec3> vec3_inputs; // after the fragment normal, in input order
    std::vector<float> float_inputs;
    std::vector<glm::vec4> attachments_2_to_5; // a negative w: not written, left undefined
};

class ShaderGraphDeferred : public ::testing::TestWithParam<GBufferCase> {};

TEST_P(ShaderGraphDeferred, WritesTheSurfaceIntoTheGBuffer)
{
    const GBufferCase& c = GetParam();
    Graph graph(c.name, gfx::Shader::DEFERRED, c.model);
    const auto fed = feed_master(graph);
    build_and_activate(graph);
    set(graph, fed[0], glm::vec3(0.5f, 0.5f, 1.0f));
    // Two separate cursors, since fed mixes both types. For PBR, fed[1] and fed[2] take the two
    // vectors and fed[3] to fed[5] the three floats. Lists that are too short would be read past
    // their end.
    std::size_t vec3s = 0, floats = 0;
    for (std::size_t i = 1; i < fed.size(); ++i) {
        if (fed[i]->outputs[0].type == DataType::VEC3)
            set(graph, fed[i], c.vec3_inputs[vec3s++]);
        else
            set(graph, fed[i], c.float_inputs[floats++]);
    }
    // Created after the uniforms are set and right before the draw, because its constructor binds
    // it as the target.
    GBuffer gbuffer;
    Quad().draw();

    // Texel (1, 2) of 4 x 4 has its centre at (-0.25, 0.25). The different signs reveal a swapped
    // or flipped axis.
    const glm::vec3 position = pixel_position(1, 2, GBuffer::size);
    const glm::vec4 written_position = gbuffer.texel(0, 1, 2);
    EXPECT_NEAR(written_position.x, position.x, 1e-3f);
    EXPECT_NEAR(written_position.y, position.y, 1e-3f);
    EXPECT_NEAR(written_position.z, 0.0f, 1e-3f);
    EXPECT_EQ(written_position.w, 1.0f);
    // Compared exactly: 0.5 * 2 - 1 is exactly 0, and 0 and 1 are exact in half floats. Here w is
    // 0, while the position above carries w = 1.
    EXPECT_EQ(gbuffer.texel(1, 1, 2), glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    for (int attachment = 2; attachment < 6; ++attachment) {
        const glm::vec4 expected = c.attachments_2_to_5[static_cast<std::size_t>(attachment - 2)];
        const glm::vec4 texel = gbuffer.texel(attachment, 1, 2);
        // A negative w marks an attachment the shader kind does not write, whose contents are
        // undefined after the draw, so no value may be expected.
        if (expected.w < 0.0f)
            continue;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(texel[i], expected[i], 1.0f / 255.0f) << "attachment " << attachment << " channel " << i;
    }
}

// Inputs outside 0 to 1 are chosen along with ordinary ones: the Phong ambient (1.5, -0.5, 0.25)
// comes back as (1, 0, 0.25). For PBR, attachment 2 holds the albedo, 3 packs metallic, roughness
// and occlusion into one texel, 4 is not written and 5 holds the emission.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShaderGraphDeferred,
    ::testing::Values(
        GBufferCase{
            "phong",
            Graph::PHONG,
            {{1.5f, -0.5f, 0.25f}, {0.2f, 0.4f, 0.6f}, {0.7f, 2.0f, 0.1f}, {3.0f, 0.5f, 0.0f}},
            {},
            {{1.0f, 0.0f, 0.25f, 1.0f}, {0.2f, 0.4f, 0.6f, 1.0f}, {0.7f, 1.0f, 0.1f, 1.0f}, {1.0f, 0.5f, 0.0f, 1.0f}}},
        GBufferCase{"pbr",
                    Graph::PBR,
                    {{0.3f, 1.2f, -0.1f}, {0.25f, 2.0f, 0.5f}},
                    {1.2f, 0.5f, -1.0f},
                    {{0.3f, 1.0f, 0.0f, 1.0f},
                     {1.0f, 0.5f, 0.0f, 1.0f},
                     {0.0f, 0.0f, 0.0f, -1.0f},
                     {0.25f, 1.0f, 0.5f, 1.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
