// A compiled buffer drawn on the real driver: every attribute reaches the shader at its
// location, the bone indices as integers.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "buffer_testing.hpp"
#include "gl_testing/framebuffer.hpp"

namespace {

// One triangle is drawn through a compiled buffer with a shader that packs values from three
// attributes into the output colour, and the pixel read back tells whether they arrived. Colour
// gives red and green, the third bone index gives blue, and the second texture coordinate gives
// alpha. The framebuffer must be bound, the program in use and the buffer active before the draw.
const char* const vertex_text = R"(#version 420 core
layout(location = 0) in vec3 position;
layout(location = 3) in vec2 texcoord;
layout(location = 5) in vec3 color;
layout(location = 6) in uvec4 bones;
out vec4 shade;
void main()
{
    shade = vec4(color.rg, float(bones.z) / 255.0, texcoord.y);
    gl_Position = vec4(position, 1.0);
}
)";

const char* const fragment_text = R"(#version 420 core
in vec4 shade;
out vec4 colour;
void main() { colour = shade; }
)";

GLuint compile_stage(GLenum type, const char* text)
{
    const GLuint stage = osi::gl_call(glCreateShader, type);
    osi::gl_call(glShaderSource, stage, 1, &text, nullptr);
    osi::gl_call(glCompileShader, stage);
    GLint compiled = 0;
    osi::gl_call(glGetShaderiv, stage, GLenum(GL_COMPILE_STATUS), &compiled);
    if (!compiled)
        throw std::runtime_error("test shader does not compile");
    return stage;
}

// A program made for the test only; deleted with it.
struct Program {
    Program()
    {
        const GLuint vertex = compile_stage(GL_VERTEX_SHADER, vertex_text);
        const GLuint fragment = compile_stage(GL_FRAGMENT_SHADER, fragment_text);
        name = osi::gl_call(glCreateProgram);
        osi::gl_call(glAttachShader, name, vertex);
        osi::gl_call(glAttachShader, name, fragment);
        osi::gl_call(glLinkProgram, name);
        // A shader still attached to a program is merely marked for deletion, so the linked
        // program keeps working and the stages go when it is deleted.
        osi::gl_call(glDeleteShader, vertex);
        osi::gl_call(glDeleteShader, fragment);
    }
    ~Program()
    {
        // GL puts off deleting a program that is in use, so it is taken out of use first.
        glUseProgram(0);
        glDeleteProgram(name);
    }
    GLuint name = 0;
};

TEST(BufferDraw, EveryAttributeReachesItsLocation)
{
    buffer_testing::ScratchBuffers scratch;
    gfx::Buffer* cover = scratch.make("cover");
    // One triangle over the whole view; every vertex alike, so every pixel is the same.
    cover->insert_positions({glm::vec3(-1, -1, 0), glm::vec3(3, -1, 0), glm::vec3(-1, 3, 0)});
    // The expected bytes come from these values times 255: 0.2 gives 51 in alpha and, below, 0.6
    // gives 153 in green.
    cover->insert_texcoords(std::vector<glm::vec2>(3, glm::vec2(0.0f, 0.2f)));
    cover->insert_colors(std::vector<glm::vec3>(3, glm::vec3(1.0f, 0.6f, 0.0f)));
    // Four different indices make a swapped component visible. The shader divides 200 by 255, so
    // it comes back as byte 200.
    cover->insert_bones(std::vector<glm::uvec4>(3, glm::uvec4(1, 2, 200, 3)));
    cover->insert_indices({0u, 1u, 2u});

    gl_testing::Framebuffer framebuffer(16, 16);
    framebuffer.clear(glm::vec4(0.0f));
    Program program;
    osi::gl_call(glUseProgram, program.name);
    // The buffer has not been compiled yet; making it active does that and binds its vertex array.
    gfx::buffer_system()->set_active_buffer(cover);
    // The null pointer is byte offset 0 in the element buffer that the vertex array holds.
    osi::gl_call(glDrawElements, GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr);

    const glm::u8vec4 pixel = framebuffer.pixel(8, 8);
    EXPECT_EQ(pixel.r, 255);
    // Interpolation and rounding to 8 bits may shift a fractional value by one step.
    EXPECT_NEAR(pixel.g, 153, 1);
    EXPECT_EQ(pixel.b, 200);
    EXPECT_NEAR(pixel.a, 51, 1);
    EXPECT_EQ(framebuffer.pixel(0, 15), pixel);
    osi::gl_call(glBindVertexArray, 0u);
}

} // namespace
