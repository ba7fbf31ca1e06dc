// The deferred lighting passes over a hand-filled G-buffer: 2 x 2 float textures whose texels
// sit under the pixels of a 2 x 2 framebuffer, one of them background (alpha 0). Expected
// colours are the lighting evaluated on the CPU.

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/text_shader.hpp"
#include "gl_testing/framebuffer.hpp"
#include "shader_system_testing.hpp"

namespace {

using namespace shader_system_testing;
using Texels = std::array<glm::vec4, 4>;

constexpr float pi = 3.14159265359f;

// A 2 x 2 RGBA32F texture sampled without filtering.
class GTexture {
public:
    // The four texels go up as one block of 16 floats, so texel i lies under pixel (i % 2, i / 2).
    // Needs a current GL context, and leaves the texture bound to whichever unit is active.
    explicit GTexture(const Texels& texels)
    {
        osi::gl_call(glGenTextures, 1, &name);
        osi::gl_call(glBindTexture, GLenum(GL_TEXTURE_2D), name);
        osi::gl_call(glTexImage2D, GLenum(GL_TEXTURE_2D), 0, GLint(GL_RGBA32F), 2, 2, 0, GLenum(GL_RGBA),
                     GLenum(GL_FLOAT), texels.data());
        // Only level 0 is uploaded, while GL's default minifying filter reads mipmaps; without
        // this loop the texture would be incomplete and would not return its texels.
        for (const GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            osi::gl_call(glTexParameteri, GLenum(GL_TEXTURE_2D), parameter, GLint(GL_NEAREST));
    }
    // The object owns its GL name, so a copy would delete the same texture twice.
    GTexture(const GTexture&) = delete;
    GTexture& operator=(const GTexture&) = delete;
    ~GTexture() { osi::gl_call(glDeleteTextures, 1, &name); }

    // The unit serves twice, as the offset from GL_TEXTURE0 and as the value of the sampler
    // uniform. Callers activate the shader first, and the last unit bound stays the active one.
    void bind(gfx::Shader& shader, const std::string& sampler, std::int32_t unit) const
    {
        osi::gl_call(glActiveTexture, GLenum(GL_TEXTURE0 + unit));
        osi::gl_call(glBindTexture, GLenum(GL_TEXTURE_2D), name);
        shader.set_uniform(sampler, unit);
    }

private:
    GLuint name = 0;
};

// The G-buffer content under the four pixels (bottom row first). Pixel 0 is background.
struct Surface {
    // Normals must have unit length, because the CPU lighting uses them as they are. In
    // met_rough_ao, x is metallic, y is roughness and z scales the ambient term.
    glm::vec3 position, normal, emission, ambient, diffuse, specular, albedo, met_rough_ao;
};
// Pixels 0 and 1 share position and normal, so geometry alone cannot tell background from surface.
// Pixel 2's normal is (0.3, 0, 1) normalised.
const std::array<Surface, 4> surfaces = {{
    {{0, 0, 0}, {0, 0, 1}, {}, {}, {}, {}, {}, {}},
    {{0, 0, 0},
     {0, 0, 1},
     {0.1f, 0.05f, 0.0f},
     {0.5f, 0.5f, 0.5f},
     {0.6f, 0.4f, 0.2f},
     {0.3f, 0.3f, 0.3f},
     {0.7f, 0.3f, 0.2f},
     {0.0f, 0.5f, 1.0f}},
    {{1, 0, 0},
     {0.28734789f, 0.0f, 0.95782629f},
     {0.0f, 0.1f, 0.2f},
     {0.2f, 0.6f, 0.3f},
     {0.3f, 0.3f, 0.6f},
     {0.5f, 0.2f, 0.1f},
     {0.2f, 0.6f, 0.4f},
     {0.8f, 0.3f, 0.7f}},
    {{0, 1, -1},
     {0.0f, 0.6f, 0.8f},
     {0.05f, 0.05f, 0.05f},
     {0.4f, 0.2f, 0.1f},
     {0.5f, 0.5f, 0.1f},
     {0.2f, 0.4f, 0.6f},
     {0.5f, 0.5f, 0.5f},
     {0.3f, 0.8f, 0.9f}},
}};

const glm::vec3 camera_pos(0.0f, 0.5f, 3.0f);
const glm::vec3 background_color(0.2f, 0.4f, 0.6f);
const glm::vec3 ambient_color(1.0f, 0.5f, 0.25f);
const glm::vec3 directional_color(0.8f, 0.7f, 0.6f);
// Points from the light towards the scene, so the lighting negates it. Its length is about 1.06,
// which is why it is normalised before any dot product.
const glm::vec3 directional_direction(-0.3f, -0.2f, -1.0f);

// Lighting on the CPU, written out from the GLSL the passes run.
glm::vec3 phong_directional(const Surface& s)
{
    const glm::vec3 light_dir = glm::normalize(-directional_direction);
    const glm::vec3 view_dir = glm::normalize(camera_pos - s.position);
    const float diff = std::max(glm::dot(s.normal, light_dir), 0.0f);
    // reflect() expects the vector running from the light to the surface, hence the minus sign.
    // The clamp matters because the exponent is even: a reflection pointing away from the viewer
    // would otherwise turn a negative cosine into a positive highlight.
    const float spec = std::pow(std::max(glm::dot(view_dir, glm::reflect(-light_dir, s.normal)), 0.0f), 32.0f);
    return (diff * s.diffuse + spec * s.specular) * directional_color;
}

// The CPU functions ignore radius, so they are valid as expected colours only for surfaces inside
// it.
struct PointLightValues {
    glm::vec3 color, position;
    float atten_const, atten_lin, atten_quad, radius;
};
const PointLightValues point_light{{0.9f, 0.8f, 0.7f}, {0.0f, 0.0f, 1.0f}, 1.0f, 0.2f, 0.1f, 2.0f};

glm::vec3 phong_point(const Surface& s)
{
    const glm::vec3 light_dir = glm::normalize(point_light.position - s.position);
    const glm::vec3 view_dir = glm::normalize(camera_pos - s.position);
    const float diff = std::max(glm::dot(s.normal, light_dir), 0.0f);
    const float spec = std::pow(std::max(glm::dot(view_dir, glm::reflect(-light_dir, s.normal)), 0.0f), 32.0f);
    const float distance = glm::length(point_light.position - s.position);
    // Pixel 1 is 1 away from the light, giving 1 / (1 + 0.2 + 0.1) = 0.77; pixel 2 is 1.41 away,
    // giving 1 / (1 + 0.28 + 0.2) = 0.67.
    const float attenuation = 1.0f /
        (point_light.atten_const + point_light.atten_lin * distance + point_light.atten_quad * distance * distance);
    return (diff * s.diffuse + spec * s.specular) * attenuation * point_light.color;
}

// One light's Cook-Torrance term.
glm::vec3 pbr_light(const Surface& s, const glm::vec3& to_light, const glm::vec3& radiance)
{
    const glm::vec3 n = s.normal;
    const glm::vec3 v = glm::normalize(camera_pos - s.position);
    const glm::vec3 l = glm::normalize(to_light);
    const glm::vec3 h = glm::normalize(v + l);
    const float metallic = s.met_rough_ao.x;
    const float roughness = s.met_rough_ao.y;
    // The distribution needs alpha squared, and alpha is itself roughness squared, hence the
    // fourth power: roughness 0.5 gives 0.0625.
    const float a2 = roughness * roughness * roughness * roughness;
    const float n_dot_h = std::max(glm::dot(n, h), 0.0f);
    const float denom = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
    const float ndf = a2 / (pi * denom * denom);
    // Roughness 0.5 gives 1.5 * 1.5 / 8 = 0.28. With this k, schlick yields 1 for a head-on
    // direction and 0 for a grazing one.
    const float k = (roughness + 1.0f) * (roughness + 1.0f) / 8.0f;
    const auto schlick = [k](float n_dot) { return n_dot / (n_dot * (1.0f - k) + k); };
    const float g = schlick(std::max(glm::dot(n, l), 0.0f)) * schlick(std::max(glm::dot(n, v), 0.0f));
    // Reflectance at normal incidence runs from 0.04 for a non-metal to the albedo for a metal.
    // Pixel 2, with metallic 0.8 and red albedo 0.2, gets 0.04 * 0.2 + 0.2 * 0.8 = 0.168 in red.
    const glm::vec3 f0 = glm::mix(glm::vec3(0.04f), s.albedo, metallic);
    const glm::vec3 f =
        f0 + (1.0f - f0) * std::pow(std::clamp(1.0f - std::max(glm::dot(h, v), 0.0f), 0.0f, 1.0f), 5.0f);
    // The small addend keeps the division finite when the surface faces away from the light or the
    // viewer and a cosine is clamped to 0.
    const glm::vec3 specular =
        ndf * g * f / (4.0f * std::max(glm::dot(n, v), 0.0f) * std::max(glm::dot(n, l), 0.0f) + 0.0001f);
    // Only light that is not reflected can be diffused, and a full metal (metallic 1) diffuses
    // none.
    const glm::vec3 kd = (glm::vec3(1.0f) - f) * (1.0f - metallic);
    return (kd * s.albedo / pi + specular) * radiance * std::max(glm::dot(n, l), 0.0f);
}

// Depends on no light, so it belongs to the expected colour even with zero lights. Pixel 1's red
// is 0.03 * 0.7 * 1 = 0.021.
glm::vec3 pbr_ambient(const Surface& s) { return glm::vec3(0.03f) * s.albedo * s.met_rough_ao.z; }

glm::vec3 pbr_point(const Surface& s)
{
    const float distance = glm::length(point_light.position - s.position);
    const float attenuation = 1.0f /
        (point_light.atten_const + point_light.atten_lin * distance + point_light.atten_quad * distance * distance);
    // The offset can be passed at full length because pbr_light normalises it; distance acts only
    // through the attenuated radiance.
    return pbr_light(s, point_light.position - s.position, point_light.color * attenuation);
}

// The G-buffer textures of both shading models, bound by sampler name and unit.
class GBuffer {
public:
    GBuffer()
    {
        // Takes a pointer to a Surface member, so one loop can lay out any of the fields as texels
        // with a common alpha.
        const auto texels = [](auto member, float alpha) {
            Texels result;
            for (std::size_t i = 0; i < surfaces.size(); ++i)
                result[i] = glm::vec4(surfaces[i].*member, alpha);
            return result;
        };
        Texels positions = texels(&Surface::position, 1.0f);
        // This alpha is the background mark; every other texel in the G-buffer keeps alpha 1.
        positions[0].a = 0.0f;
        add("gPosition", positions);
        add("gNormal", texels(&Surface::normal, 1.0f));
        add("gEmission", texels(&Surface::emission, 1.0f));
        add("gAmbient", texels(&Surface::ambient, 1.0f));
        add("gDiffuse", texels(&Surface::diffuse, 1.0f));
        add("gSpecular", texels(&Surface::specular, 1.0f));
        add("gAlbedo", texels(&Surface::albedo, 1.0f));
        add("gMetRoughAo", texels(&Surface::met_rough_ao, 1.0f));
    }

    // The samplers in unit order.
    void bind(gfx::Shader& shader, std::initializer_list<const char*> samplers) const
    {
        std::int32_t unit = 0;
        // A sampler's place in the list is its unit, so gDiffuse gets unit 4 in the Phong pass but
        // unit 2 in the light volume pass. A name that was not added makes at() throw.
        for (const char* sampler : samplers)
            textures.at(sampler)->bind(shader, sampler, unit++);
    }

private:
    void add(const std::string& sampler, const Texels& texels)
    {
        textures[sampler] = std::make_unique<GTexture>(texels);
    }

    // Held by pointer because GTexture can be neither copied nor moved.
    std::map<std::string, std::unique_ptr<GTexture>> textures;
};

void expect_pixel(const gl_testing::Framebuffer& framebuffer, int pixel, const glm::vec3& expected)
{
    const glm::u8vec4 actual = framebuffer.pixel(pixel % 2, pixel / 2);
    // The expectation saturates as an 8-bit target does: a sum of 1.3 is compared as 255.
    const glm::vec3 bytes = glm::clamp(expected, 0.0f, 1.0f) * 255.0f;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], bytes[c], 1.01f) << "pixel " << pixel << " channel " << c;
    // The fixture clears alpha to 0, so 255 shows that the pass really wrote this pixel.
    EXPECT_EQ(actual.a, 255) << "pixel " << pixel;
}

class DeferredLighting : public ::testing::Test {
protected:
    DeferredLighting() : framebuffer(2, 2)
    {
        osi::gl_call(glGenVertexArrays, 1, &vertex_array);
        // With these off, each fragment simply overwrites the pixel. That suits the light volume,
        // where both the near and the far wall of the sphere are drawn: blending could count the
        // light twice.
        osi::gl_call(glDisable, GLenum(GL_DEPTH_TEST));
        osi::gl_call(glDisable, GLenum(GL_CULL_FACE));
        osi::gl_call(glDisable, GLenum(GL_BLEND));
        framebuffer.clear({0, 0, 0, 0});
    }
    ~DeferredLighting() override
    {
        osi::gl_call(glBindVertexArray, 0u);
        osi::gl_call(glDeleteVertexArrays, 1, &vertex_array);
        // Binding the samplers leaves a higher unit active, so the default is restored for later
        // tests.
        osi::gl_call(glActiveTexture, GLenum(GL_TEXTURE0));
    }

    // Builds and binds the shader, with the uniforms both full-screen passes read.
    void use_fullscreen(gfx::Shader& shader, bool with_lights)
    {
        // Activation comes first because it builds the program that the uniforms below are set on.
        system().set_active_shader(&shader);
        shader.set_uniform("camera_pos", camera_pos);
        shader.set_uniform("background_color", background_color);
        // The ambient light uniforms go through the try variant since this helper serves both
        // shading models, and the PBR expectation contains no ambient light colour.
        shader.try_set_uniform("nrAmbientLights", std::int32_t(with_lights ? 1 : 0));
        shader.try_set_uniform("ambientLights[0].color", ambient_color);
        // Only the counts differ between the lit and unlit runs; the light's values are set in
        // both, so a pass that ignored the count would show up.
        shader.set_uniform("nrDirectionalLights", std::int32_t(with_lights ? 1 : 0));
        shader.set_uniform("directionalLights[0].color", directional_color);
        shader.set_uniform("directionalLights[0].direction", directional_direction);
    }

    void draw_fullscreen()
    {
        // No vertex attributes are attached, so the vertex shader has to produce the three
        // positions itself. The empty array is still needed, as a core profile refuses to draw
        // without one bound.
        osi::gl_call(glBindVertexArray, vertex_array);
        osi::gl_call(glDrawArrays, GLenum(GL_TRIANGLES), 0, 3);
    }

    // One instance on a unit sphere of resolution 5, scaled to cover the screen; the light it
    // carries sits elsewhere with its own radius.
    void draw_light_volume(gfx::Shader& shader, std::initializer_list<const char*> samplers)
    {
        system().set_active_shader(&shader);
        gbuffer.bind(shader, samplers);
        shader.set_uniform("view", glm::mat4(1.0f));
        // Scaled by radius 4, the sphere reaches from -4 to 4 on each axis. Depth is squeezed to
        // -0.4 to 0.4 so that it is not clipped, while x and y still overshoot the screen.
        shader.set_uniform("projection", glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, 0.1f)));
        shader.set_uniform("camera_pos", camera_pos);
        shader.set_uniform("positions[0]", glm::vec3(0.0f));
        shader.set_uniform("radii[0]", 4.0f);
        shader.set_uniform("pointLights[0].color", point_light.color);
        shader.set_uniform("pointLights[0].position", point_light.position);
        shader.set_uniform("pointLights[0].radius", point_light.radius);
        shader.set_uniform("pointLights[0].atten_const", point_light.atten_const);
        shader.set_uniform("pointLights[0].atten_lin", point_light.atten_lin);
        shader.set_uniform("pointLights[0].atten_quad", point_light.atten_quad);
        gfx::Buffer* sphere =
            gfx::buffer_generators()->insert_procedural_sphere_solid(1.0f, 5, "unit_sphere", {"deferred_test"});
        gfx::buffer_system()->set_active_buffer(sphere);
        // The null pointer is an offset into the bound index buffer, so the sphere has to be made
        // active before this call.
        osi::gl_call(glDrawElementsInstanced, GLenum(GL_TRIANGLES), GLsizei(sphere->get_indices()->size()),
                     GLenum(GL_UNSIGNED_INT), nullptr, 1);
        // Removes the generated sphere so the next pass starts afresh; the pointer must not be
        // used after this.
        gfx::buffer_system()->get_buffers_folder()->erase("deferred_test");
    }

    gl_testing::Framebuffer framebuffer;
    GBuffer gbuffer;
    GLuint vertex_array = 0;
};

TEST_F(DeferredLighting, PhongPassGivesBackgroundEmissionAndLights)
{
    for (const bool with_lights : {false, true}) {
        gfx::TextShader& shader = *system().deferred_lighting_shader();
        use_fullscreen(shader, with_lights);
        gbuffer.bind(shader, {"gPosition", "gNormal", "gEmission", "gAmbient", "gDiffuse", "gSpecular"});
        draw_fullscreen();
        expect_pixel(framebuffer, 0, background_color);
        for (int pixel = 1; pixel < 4; ++pixel) {
            const Surface& s = surfaces[pixel];
            // Pixel 1's red, traced: ambient 1 * 0.5 * 0.2 = 0.1, directional (0.94 * 0.6 + 0.03 *
            // 0.3) * 0.8 = 0.46. With emission 0.1 that is 0.66, or about 168 of 255.
            const glm::vec3 lit = ambient_color * s.ambient * 0.2f + phong_directional(s);
            expect_pixel(framebuffer, pixel, s.emission + (with_lights ? lit : glm::vec3(0.0f)));
        }
    }
}

TEST_F(DeferredLighting, PbrPassGivesBackgroundAmbientEmissionAndLights)
{
    for (const bool with_lights : {false, true}) {
        gfx::TextShader& shader = *system().deferred_lighting_shader_PBR();
        use_fullscreen(shader, with_lights);
        gbuffer.bind(shader, {"gPosition", "gNormal", "gEmission", "gAlbedo", "gMetRoughAo"});
        draw_fullscreen();
        expect_pixel(framebuffer, 0, background_color);
        for (int pixel = 1; pixel < 4; ++pixel) {
            const Surface& s = surfaces[pixel];
            const glm::vec3 lit = pbr_light(s, -directional_direction, directional_color);
            // Without lights, ambient and emission remain: pixel 1's red is 0.021 + 0.1 = 0.121,
            // about 31 of 255.
            expect_pixel(framebuffer, pixel, pbr_ambient(s) + s.emission + (with_lights ? lit : glm::vec3(0.0f)));
        }
    }
}

// Pixel 3 lies 2.24 from the light, beyond its radius 2: like the background it stays cleared.
TEST_F(DeferredLighting, LightVolumesAddTheirLightOnlyWithinTheRadius)
{
    struct Pass {
        gfx::TextShader* shader;
        glm::vec3 (*light)(const Surface&);
        std::initializer_list<const char*> samplers;
    };
    for (const Pass& pass :
         {Pass{system().light_volumes_shader(), phong_point, {"gPosition", "gNormal", "gDiffuse", "gSpecular"}},
          Pass{system().light_volumes_shader_PBR(), pbr_point, {"gPosition", "gNormal", "gAlbedo", "gMetRoughAo"}}}) {
        // Both passes share the framebuffer, so without a fresh clear the untouched pixels could
        // not be told from leftovers.
        framebuffer.clear({0, 0, 0, 0});
        // Guards the premise of the test: if the light or surface values are edited, pixel 3 must
        // stay out of reach.
        ASSERT_GT(glm::length(point_light.position - surfaces[3].position), point_light.radius);
        draw_light_volume(*pass.shader, pass.samplers);
        // All four channels are compared, so a pass that wrote opaque black here would fail too.
        for (const int outside : {0, 3})
            EXPECT_EQ(framebuffer.pixel(outside % 2, outside / 2), glm::u8vec4(0)) << outside;
        for (const int inside : {1, 2})
            expect_pixel(framebuffer, inside, pass.light(surfaces[inside]));
    }
}

} // namespace
