// Text shaders: the two stored texts, a build that compiles once, activation of the program.

#include <gtest/gtest.h>

#include "gfx/text_shader.hpp"
#include "shader_system_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace shader_system_testing;

// Before the build there is no program and activation is refused. An unchanged program name after
// the second build shows that nothing was compiled again.
TEST(TextShader, KeepsItsTextsAndBuildsThemOnce)
{
    gfx::TextShader shader("text", gfx::Shader::LIT, plain_vertex_text(), constant_fragment_text());
    EXPECT_EQ(shader.get_vertex_source(), plain_vertex_text());
    EXPECT_EQ(shader.get_fragment_source(), constant_fragment_text());
    EXPECT_EQ(shader.get_lighting(), gfx::Shader::LIT);
    EXPECT_EQ(shader.get_program(), nullptr);
    EXPECT_THROW(shader.activate(), assumption_failure);

    shader.build();
    const GLuint first = program_name(shader);
    ASSERT_NE(first, 0u);
    shader.build();
    EXPECT_EQ(program_name(shader), first);

    // Unbinds whatever is current, so the check below can only pass if activate() itself binds the
    // program.
    osi::gl_call(glUseProgram, 0u);
    shader.activate();
    EXPECT_EQ(current_program(), first);
}

// The vertex text is valid, so the failure comes from the fragment text; it surfaces at build(),
// not in the constructor.
TEST(TextShader, ABrokenTextFailsItsBuild)
{
    gfx::TextShader shader("broken", gfx::Shader::UNLIT, plain_vertex_text(), "not glsl");
    EXPECT_THROW(shader.build(), std::logic_error);
}

} // namespace
