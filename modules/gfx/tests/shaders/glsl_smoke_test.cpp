// What the GLSL generators emit must stay acceptable to the driver; a driver change that
// refuses any of it fails here first.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "shader_testing.hpp"

namespace {

TEST(GlslSmoke, DriverAcceptsTheGeneratedForms)
{
    // Stray ";" after a struct, a uniform block and a function; names carrying a pointer
    // token, and a "__" in a name (which the driver may warn about).
    const std::string vertex = gfx::Shader::version_header() + R"(struct Light_0x55aa_0 { vec3 color; float power; };;
layout(std140, binding = 0) uniform BoneMatrices { mat4 bones[4]; };;
layout(location = 0) in vec3 vertex_position;
out vec3 position_0x55aa_0_vert;
vec3 scaled_0x55aa_0(vec3 v) { return 2.0 * v; };
void main()
{
    Light_0x55aa_0 light__a = Light_0x55aa_0(vec3(1.0), 1.0);
    position_0x55aa_0_vert = scaled_0x55aa_0(vertex_position) * light__a.power;
    gl_Position = bones[0] * vec4(vertex_position, 1.0);
};
)";
    const std::string fragment = gfx::Shader::version_header() + R"(in vec3 position_0x55aa_0_vert;
uniform vec3 color_0x55aa_0_frag;
out vec4 frag_color;
void main() { frag_color = vec4(color_0x55aa_0_frag + position_0x55aa_0_vert, 1.0); };
)";
    shader_testing::TextProgram shader(vertex, fragment);
    testing::internal::CaptureStdout();
    try {
        shader.build();
    } catch (const std::logic_error& error) {
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(shader.get_program(), nullptr);
    ASSERT_NE(shader.get_program()->get_program(), 0u);
    shader.activate();
    EXPECT_TRUE(shader.try_set_uniform("color_0x55aa_0_frag", glm::vec3(1.0f)));
}

TEST(GlslSmoke, VersionMustBeTheFirstLine)
{
    const std::string late_version = "float before_version;\n" + shader_testing::plain_vertex_text();
    testing::internal::CaptureStdout();
    EXPECT_THROW(gfx::detail::create_opengl_shader(GL_VERTEX_SHADER, late_version), std::logic_error);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(late_version), std::string::npos);
    EXPECT_EQ(gfx::Shader::version_header(), "#version 420 core\n");
}

} // namespace
