// Drawn with materials on the driver: the unlit colour exactly, a lit box under an ambient and a
// directional light, two materials of one shader in turn, and a skinned box following its bones.

#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/light_system.hpp"
#include "gl_testing/framebuffer.hpp"
#include "materials_testing.hpp"

namespace {

using namespace materials_testing;

class MaterialDraw : public MaterialTest {
protected:
    MaterialDraw() : framebuffer(16, 16)
    {
        framebuffer.clear({1, 1, 1, 1});
        osi::gl_call(glDisable, GLenum(GL_DEPTH_TEST));
        osi::gl_call(glDisable, GLenum(GL_CULL_FACE));
        osi::gl_call(glDisable, GLenum(GL_BLEND));
    }
    void TearDown() override
    {
        gfx::buffer_system()->get_buffers_folder()->erase("material_test");
        MaterialTest::TearDown();
    }

    gfx::Buffer* box(bool skinned = false)
    {
        const glm::vec3 half(0.25f);
        return skinned ? gfx::buffer_generators()->insert_procedural_box_skinned(half, "skinned", {"material_test"})
                       : gfx::buffer_generators()->insert_procedural_box_solid(half, "box", {"material_test"});
    }

    // Activates the material, sets the matrices and draws the buffer.
    void draw(gfx::Material* material, gfx::Buffer* buffer, const glm::mat4& view = glm::mat4(1.0f),
              const glm::mat4& model = glm::mat4(1.0f))
    {
        materials().set_active_material(material);
        gfx::Shader* shader = material->get_shader();
        shader->set_camera_uniforms(view, glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 5.0f));
        shader->set_model_uniforms(model, glm::mat4(1.0f));
        submit(buffer);
    }

    static void submit(gfx::Buffer* buffer)
    {
        gfx::buffer_system()->set_active_buffer(buffer);
        osi::gl_call(glDrawElements, GLenum(GL_TRIANGLES), GLsizei(buffer->get_indices()->size()),
                     GLenum(GL_UNSIGNED_INT), nullptr);
    }

    void expect_color(int x, int y, const glm::vec3& color) const
    {
        const glm::u8vec4 pixel = framebuffer.pixel(x, y);
        const glm::vec3 bytes = color * 255.0f;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], bytes[c], 1.01f) << x << ", " << y << " channel " << c;
    }

    gl_testing::Framebuffer framebuffer;
};

TEST_F(MaterialDraw, DefaultMaterialDrawsItsColourExactly)
{
    const glm::vec3 color(0.2f, 0.6f, 0.4f);
    draw(materials().insert_default_material("plain", {"test"}, color), box());
    expect_color(8, 8, color);
    expect_color(1, 1, glm::vec3(1.0f));
}

TEST_F(MaterialDraw, DefaultLitMaterialShowsThePhongColourOfItsLights)
{
    const glm::vec3 color(0.8f, 0.6f, 0.4f), ambient(0.5f, 0.5f, 1.0f), sun(0.9f, 0.8f, 0.7f);
    com::Folder* scene = com::root()->push_back<com::Folder>("material_draw_scene");
    auto* frame = scene->push_back<com::Frame>();
    // The sun shines along the frame's -z turned 60 degrees about x: at 60 degrees to the face.
    frame->set_rotation(glm::angleAxis(glm::radians(60.0f), glm::vec3(1, 0, 0)));
    com::Folder* ambient_light = gfx::light_system()->insert_light<gfx::AmbientLight>({"material_test", "ambient"},
                                                                                      frame, glm::vec4(ambient, 1));
    com::Folder* sun_light =
        gfx::light_system()->insert_light<gfx::DirectionalLight>({"material_test", "sun"}, frame, glm::vec4(sun, 1));
    com::Folder* lights = scene->push_back<com::Folder>("lights");
    lights->push_back<com::Link>("ambient.link", ambient_light);
    lights->push_back<com::Link>("sun.link", sun_light);

    gfx::Material* m = materials().insert_default_lit_material("lit", {"test"}, color);
    materials().set_active_material(m);
    m->get_shader()->set_lights(lights);
    draw(m, box());
    const glm::vec3 to_light = glm::normalize(-(-glm::vec3(frame->out()[2])));
    const float diffuse = std::max(glm::dot(glm::vec3(0, 0, 1), to_light), 0.0f);
    ASSERT_NEAR(diffuse, 0.5f, 1e-5f);
    expect_color(8, 8, glm::clamp(ambient * color * 0.2f + diffuse * color * sun, 0.0f, 1.0f));

    gfx::light_system()->erase_light(ambient_light);
    gfx::light_system()->erase_light(sun_light);
    com::root()->erase(scene);
}

TEST_F(MaterialDraw, TwoMaterialsOfOneShaderEachShowTheirColour)
{
    gfx::Material* red = materials().insert_default_material("red", {"test"}, {0.8f, 0.1f, 0.1f});
    gfx::Material* blue = materials().insert_default_material("blue", {"test"}, {0.1f, 0.2f, 0.9f});
    ASSERT_EQ(red->get_shader(), blue->get_shader());
    gfx::Buffer* shape = box();
    for (int round = 0; round < 2; ++round) {
        draw(red, shape, glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {-0.5f, 0.0f, 0.0f}));
        draw(blue, shape, glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {0.5f, 0.0f, 0.0f}));
    }
    expect_color(4, 8, {0.8f, 0.1f, 0.1f});
    expect_color(12, 8, {0.1f, 0.2f, 0.9f});
}

// Seen from the side (world z up the screen): the box spans z from -0.25 to 0.25; bone 1 lifts
// its top by 0.5 while bone 0 keeps the bottom.
TEST_F(MaterialDraw, SkinnedBoxTopFollowsBoneOneAndItsBottomStays)
{
    gfx::Material* m = materials().insert_default_lit_skinning_material("skinned", {"test"}, {1, 1, 1});
    gfx::Buffer* shape = box(true);
    materials().set_active_material(m);
    gfx::buffer_system()->set_active_buffer(shape);
    shape->update_inverse_bind_matrices({glm::mat4(1.0f), glm::mat4(1.0f)});
    shape->update_bone_matrices({glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 0.5f})});
    // No lights: the box draws black over the white background.
    draw(m, shape, glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(1, 0, 0)));
    const auto covered = [&](int row) { return framebuffer.pixel(8, row) == glm::u8vec4(0, 0, 0, 255); };
    EXPECT_TRUE(covered(12));  // z 0.56: only there when the top moved up
    EXPECT_TRUE(covered(6));   // z -0.19: the bottom stayed
    EXPECT_FALSE(covered(4));  // z -0.44: below the bottom
    EXPECT_FALSE(covered(14)); // z 0.81: above the lifted top
}

} // namespace
