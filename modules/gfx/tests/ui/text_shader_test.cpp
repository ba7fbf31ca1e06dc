// Shaders from GLSL texts: one build, activation with their texture nodes, image hand-over.

#include <memory>
#include <stdexcept>
#include <string>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "gfx/index.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/text_shader.hpp"
#include "gl_testing/environment.hpp"
#include "lfs/resource_handle.hpp"
#include "ui_fixture.hpp"

namespace {

using DataType = gfx::ShaderGraph::Node::DataType;

// The #version directive has to come before any other GLSL code, so it opens the text.
const std::string vertex_text = "#version 420 core\n"
                                "layout(location = 0) in vec3 position;\n"
                                "void main() { gl_Position = vec4(position, 1.0); }\n";

// A fragment stage that samples `count` textures named s0, s1, ...
std::string sampling_text(int count)
{
    // With a count of 0 the loops add nothing and the shader writes a constant colour, which suits
    // tests that need a program but no textures.
    std::string text = "#version 420 core\nout vec4 colour;\n";
    for (int i = 0; i < count; ++i)
        text += "uniform sampler2D s" + std::to_string(i) + ";\n";
    text += "void main() {\n    colour = vec4(0.0);\n";
    // Every sampler adds to the output, because a GLSL compiler may drop a uniform that has no
    // effect on the result.
    for (int i = 0; i < count; ++i)
        text += "    colour += texture(s" + std::to_string(i) + ", vec2(0.5));\n";
    return text + "}\n";
}

// Asks the driver for the number of units a fragment stage can use, so the limit test fits the
// machine it runs on. A GL context must be current.
int texture_unit_limit()
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &limit);
    return limit;
}

class TextShaderTest : public ::testing::Test {
protected:
    // All shaders go to the same "ui_test" folder, so each test passes a name of its own. The
    // shader is inserted but not built.
    gfx::TextShader* shader(const std::string& name, int samplers)
    {
        return gfx::shader_system()->insert_shader<gfx::TextShader>({"ui_test"}, name, gfx::Shader::UNLIT, vertex_text,
                                                                    sampling_text(samplers));
    }
    // Nodes over the window icon, its image loaded before the first one asks.
    static void add_icon_nodes(gfx::TextShader& target, int count)
    {
        // All nodes name the same image file, so waiting for one handle is enough for the whole
        // set. Sampler names start again at s0 on each call.
        for (int i = 0; i < count; ++i)
            target.add_texture(std::make_unique<gfx::ShaderGraph::TextureNode>(
                std::vector<std::string>{"vorn", "icon", "vorn_icon.png"}, DataType::VEC4, "s" + std::to_string(i)));
    }
};

TEST_F(TextShaderTest, BuildingTwiceCompilesOnceAndActivatingNeedsAProgram)
{
    gfx::TextShader* made = shader("once", 0);
    try {
        // No build() has run, so there is no program yet and the check in activate() must fire.
        made->activate();
        ADD_FAILURE();
    } catch (const assumption_failure& failure) {
        EXPECT_TRUE(ui_testing::failed_check(failure.what(), "gfx::TextShader::activate::<lambda_1>::operator ()",
                                             "Assumption failure."));
    }
    made->build();
    const auto* program = made->get_program();
    ASSERT_NE(program, nullptr);
    // The second call must keep the existing program; the pointer taken before it shows whether it
    // was replaced.
    made->build();
    EXPECT_EQ(made->get_program(), program);

    // Without texture nodes no unit is touched.
    GLuint texture = 0;
    // A fresh texture bound to unit 0 acts as a witness: if activate() bound anything there, the
    // query below would return another name.
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    made->activate();
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    glDeleteTextures(1, &texture);
}

TEST_F(TextShaderTest, OneNodeFewerThanTheDriversUnitsActivatesAndAsManyFail)
{
    const int limit = texture_unit_limit();
    gfx::TextShader* made = shader("units", limit - 1);
    add_icon_nodes(*made, limit - 1);
    const auto* icon = made->get_textures().front()->get_handle();
    ASSERT_NE(icon, nullptr);
    // The image arrives through the updaters, so they are run until the handle is loaded; the rest
    // of the test relies on it, hence the ASSERT.
    ASSERT_TRUE(gl_testing::run_updaters_until_loaded(*icon));
    made->build();
    EXPECT_NO_THROW(made->activate());
    // A nonzero GL name on the last node shows that activation went through the whole list.
    EXPECT_NE(made->get_textures().back()->texture, 0u);

    // One more node makes the count equal to the limit, which is already too many. With 32 units,
    // 31 nodes activate and 32 fail with "Max: 32, Current: 32".
    add_icon_nodes(*made, 1);
    try {
        made->activate();
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        const std::string count = std::to_string(limit);
        EXPECT_EQ(std::string(error.what()), "Maximum texture count exceeded. Max: " + count + ", Current: " + count);
    }
}

TEST_F(TextShaderTest, ImageHandlesChangingStateAreTakenOrReported)
{
    gfx::TextShader* made = shader("handles", 0);
    // The handle is built here and its state set by hand, so each branch is reached without
    // loading a file.
    lfs::ResourceHandle handle("picture.png");
    handle.state = lfs::ResourceHandle::DISCARDED;
    // A discarded image is no error: the shader lets the notice pass.
    EXPECT_NO_THROW(made->on_content_changed(&handle));
    handle.state = lfs::ResourceHandle::ERROR;
    handle.error_message = "no such file";
    try {
        made->on_content_changed(&handle);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        // The handle's own message is appended to the fixed prefix, so the cause of the failed
        // load reaches the caller.
        EXPECT_EQ(std::string(error.what()), "error loading file: no such file");
    }
    handle.state = lfs::ResourceHandle::LOADED;
    EXPECT_THROW(made->on_content_changed(&handle), assumption_failure);
    // The value 9 stands for no handled state. It must end in invariant_failure, a different type
    // from the assumption_failure thrown for a bad argument.
    handle.state = static_cast<lfs::ResourceHandle::State>(9);
    EXPECT_THROW(made->on_content_changed(&handle), invariant_failure);
    // A plain file is a context item but not a resource handle, so it is refused by its type
    // before any state is read.
    com::File not_a_handle("plain");
    EXPECT_THROW(made->on_content_changed(&not_a_handle), assumption_failure);
}

} // namespace
