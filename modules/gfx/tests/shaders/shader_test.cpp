// Shader programs on the real driver: drawing with uploaded uniforms, the round trip of every
// value type, try-uploads, and builds that fail without leaving GL objects behind.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gl_testing/framebuffer.hpp"
#include "shader_testing.hpp"

namespace {

using shader_testing::TextProgram;

// Counts the content changes it hears.
class Listener : public com::File {
public:
    Listener() : com::File("listener") {}
    // The argument is ignored, so a change of any subscribed file counts as one, whichever file it
    // was.
    void on_content_changed(com::File*) override { ++changes; }
    com::ContextItem* clone() override { return nullptr; }
    int changes = 0;
};

// The triangle ends up with corners (0,0), (1,0) and (0,1) in clip space, which on the 64 pixel
// target are (32,32), (64,32) and (32,64). The probed pixels follow from these corners, so a
// change to the mesh, the matrices or the target size means working them out again.
TEST(ShaderProgram, DrawsATriangleWithItsUniforms)
{
    TextProgram shader(gfx::Shader::version_header() + R"(layout(location = 0) in vec3 vertex_position;
uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;
void main() { gl_Position = projection * view * model * vec4(vertex_position, 1.0); }
)",
                       gfx::Shader::version_header() + R"(uniform vec4 color;
uniform int time_frag;
out vec4 frag_color;
void main() { frag_color = vec4(color.rgb, float(time_frag) / 255.0); }
)");
    // The program has to exist before activate(), which fails its assumption on a shader that was
    // never built.
    shader.build();
    shader.activate();

    // The buffer system outlives the test, so the buffer goes into a folder of its own that is
    // erased by name at the end.
    gfx::Buffer* triangle = gfx::buffer_system()->insert_buffer("triangle", gfx::Buffer::TRIANGLES, {"shader_test"});
    triangle->insert_positions({{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}});
    gfx::buffer_system()->set_active_buffer(triangle);

    gl_testing::Framebuffer framebuffer(64, 64);
    // Cleared to zero so that pixels the triangle misses can be compared exactly, alpha included.
    framebuffer.clear({0, 0, 0, 0});
    // Halved by the model matrix and moved by the view into the upper right quarter; a missing
    // projection (all zero) would draw nothing. The shader has no camera_pos and no time_vert:
    // both are skipped.
    shader.set_camera_uniforms(glm::translate(glm::mat4(1.0f), {0.5f, 0.5f, 0.0f}), glm::mat4(1.0f), {1, 2, 3});
    shader.set_model_uniforms(glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)), glm::mat4(1.0f));
    shader.set_time(200);
    shader.set_uniform("color", glm::vec4(0.2f, 0.4f, 0.6f, 1.0f));
    osi::gl_call(glDrawArrays, GL_TRIANGLES, 0, 3);

    // Pixel (36,36) is just inside the right angle at (32,32). Its colour is 0.2, 0.4 and 0.6
    // times 255, giving 51, 102 and 153. The shader takes alpha from the time, 200 / 255, and
    // ignores the alpha of 1.0 in the colour. One step of tolerance absorbs rounding in the
    // driver.
    const glm::u8vec4 inside = framebuffer.pixel(36, 36);
    EXPECT_NEAR(inside.r, 51, 1);
    EXPECT_NEAR(inside.g, 102, 1);
    EXPECT_NEAR(inside.b, 153, 1);
    EXPECT_NEAR(inside.a, 200, 1);
    // The slanted edge runs along x + y = 96, so (60,60) lies beyond it. The other two points lie
    // below the lower edge at y = 32, and (4,4) is also left of the triangle.
    for (const glm::ivec2 outside : {glm::ivec2(4, 4), glm::ivec2(60, 60), glm::ivec2(36, 4)})
        EXPECT_EQ(framebuffer.pixel(outside.x, outside.y), glm::u8vec4(0)) << outside.x << ", " << outside.y;

    gfx::buffer_system()->get_buffers_folder()->erase("shader_test");
}

// Flattens a glm vector or matrix of floats into its memory order, column by column for matrices,
// which is also the order glGetUniformfv returns. The count comes from the size, so a mat3 gives 9
// values.
template <typename T>
std::vector<float> components(const T& value)
{
    const float* first = glm::value_ptr(value);
    return std::vector<float>(first, first + sizeof(T) / sizeof(float));
}

// The count must be the number of floats in the uniform's type, 9 for a mat3 for example. GL
// writes that many without knowing the size of the vector, so a smaller count would write past its
// end.
std::vector<float> read_back(GLuint program, const std::string& name, std::size_t count)
{
    std::vector<float> values(count);
    osi::gl_call(glGetUniformfv, program, gfx::detail::layout_location(program, name), values.data());
    return values;
}

TEST(ShaderProgram, UploadsEveryValueType)
{
    // Each uniform feeds the output colour, because the linker may drop an unused one and it would
    // then have no location. Reading u_mats[2] keeps the array active at its full three elements.
    TextProgram shader(shader_testing::plain_vertex_text(), gfx::Shader::version_header() + R"(
uniform int u_int;
uniform float u_float;
uniform vec2 u_vec2;
uniform vec3 u_vec3;
uniform vec4 u_vec4;
uniform mat2 u_mat2;
uniform mat3 u_mat3;
uniform mat4 u_mat4;
uniform mat4 u_mats[3];
out vec4 frag_color;
void main()
{
    frag_color = vec4(float(u_int) + u_float) + vec4(u_vec2, u_vec3.xy) + u_vec4 + vec4(u_mat2[0], u_mat2[1])
               + vec4(u_mat3[2], 0.0) + u_mat4[3] + u_mats[0][0] + u_mats[2][1];
}
)");
    shader.build();
    shader.activate();
    const GLuint program = shader.get_program()->get_program();

    // Distinct entries, so a transposed or shifted upload shows.
    glm::mat4 m4(0.0f);
    // The first index is the column, so i = 6 puts 7 into column 1, row 2, and the matrix reads 1
    // to 16 in memory order.
    for (int i = 0; i < 16; ++i)
        m4[i / 4][i % 4] = float(i + 1);
    // The smaller matrices keep the upper left corner: the columns of m3 are (1,2,3), (5,6,7),
    // (9,10,11) and those of m2 are (1,2), (5,6).
    const glm::mat3 m3(m4);
    const glm::mat2 m2(m4);
    // The lambdas capture by reference and run at the end of this scope, while the shader and the
    // matrices still live. Each reads its value back right after the upload. Some use
    // try_set_uniform and others set_uniform, so both routes are exercised.
    const std::vector<std::function<void()>> uploads{
        [&] {
            shader.set_uniform("u_int", std::int32_t(-7));
            // Read with the integer query, since read_back goes through floats.
            GLint value = 0;
            osi::gl_call(glGetUniformiv, program, gfx::detail::layout_location(program, "u_int"), &value);
            EXPECT_EQ(value, -7);
        },
        [&] {
            shader.set_uniform("u_float", 2.5f);
            EXPECT_EQ(read_back(program, "u_float", 1), std::vector<float>{2.5f});
        },
        [&] {
            EXPECT_TRUE(shader.try_set_uniform("u_vec2", glm::vec2(1, 2)));
            EXPECT_EQ(read_back(program, "u_vec2", 2), components(glm::vec2(1, 2)));
        },
        [&] {
            shader.set_uniform("u_vec3", glm::vec3(1, 2, 3));
            EXPECT_EQ(read_back(program, "u_vec3", 3), components(glm::vec3(1, 2, 3)));
        },
        [&] {
            shader.set_uniform("u_vec4", glm::vec4(1, 2, 3, 4));
            EXPECT_EQ(read_back(program, "u_vec4", 4), components(glm::vec4(1, 2, 3, 4)));
        },
        [&] {
            EXPECT_TRUE(shader.try_set_uniform("u_mat2", m2));
            EXPECT_EQ(read_back(program, "u_mat2", 4), components(m2));
        },
        [&] {
            shader.set_uniform("u_mat3", m3);
            EXPECT_EQ(read_back(program, "u_mat3", 9), components(m3));
        },
        [&] {
            shader.set_uniform("u_mat4", m4);
            EXPECT_EQ(read_back(program, "u_mat4", 16), components(m4));
        },
        [&] {
            // One matrix for each element of the array, all different, so an upload with a wrong
            // stride or count shows in elements 1 and 2. The last one holds 2 to 32. An empty list
            // is refused as a broken assumption.
            const std::vector<glm::mat4> matrices{glm::mat4(1.0f), m4, 2.0f * m4};
            shader.get_program()->set_uniform("u_mats", matrices);
            EXPECT_EQ(read_back(program, "u_mats[1]", 16), components(m4));
            EXPECT_EQ(read_back(program, "u_mats[2]", 16), components(2.0f * m4));
            EXPECT_THROW(shader.get_program()->set_uniform("u_mats", std::vector<glm::mat4>{}), assumption_failure);
        },
    };
    for (const auto& upload : uploads)
        upload();
}

TEST(ShaderProgram, TryUploadsSkipWhatTheProgramLacks)
{
    // Declared but unused: not active after linking.
    TextProgram shader(shader_testing::plain_vertex_text(), gfx::Shader::version_header() + R"(uniform float unused;
uniform float used;
out vec4 frag_color;
void main() { frag_color = vec4(used); }
)");
    // A missing program is a misuse even for the try variant; its false result is kept for a
    // program that exists but lacks the name.
    EXPECT_THROW(shader.try_set_uniform("used", 1.0f), assumption_failure) << "no program yet";
    shader.build();
    shader.activate();
    EXPECT_FALSE(shader.try_set_uniform("unused", 1.0f));
    // The same missing name that makes try_set_uniform return false is an invariant failure here.
    EXPECT_THROW(shader.set_uniform("unused", 1.0f), invariant_failure);
    EXPECT_TRUE(shader.try_set_uniform("used", 1.0f));
    // None of the shared names is declared: nothing is uploaded and nothing fails.
    shader.set_camera_uniforms(glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(0.0f));
    shader.set_model_uniforms(glm::mat4(1.0f), glm::mat4(1.0f));
    shader.set_time(5);
    // Skipping a name must not leave a GL error pending, which a later, unrelated check would then
    // report.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A build that fails, with what it must leave: the kind of failure and, for compile errors,
// the report on standard output.
struct FailingBuild {
    const char* what;
    std::string vertex;
    std::string fragment;
    // COMPILE_ERROR and LINK_ERROR both arrive as a std::logic_error that is no invariant_failure,
    // but a compile error is also printed. ASSUMPTION arrives as an assumption_failure and prints
    // nothing.
    enum { COMPILE_ERROR, LINK_ERROR, ASSUMPTION } outcome;
};

// Each case spoils one text and leaves the other valid, so the failure has a single cause. In the
// link case both stages compile on their own, and the unmatched input shows when they are joined.
// The test finds the broken vertex text by its "main( {", so that spelling must stay in step with
// it.
std::vector<FailingBuild> failing_builds()
{
    const std::string v = shader_testing::plain_vertex_text();
    const std::string f = shader_testing::constant_fragment_text();
    return {
        {"syntax error in the fragment stage", v, gfx::Shader::version_header() + "void main() { nonsense }\n",
         FailingBuild::COMPILE_ERROR},
        {"syntax error in the vertex stage", gfx::Shader::version_header() + "void main( {}\n", f,
         FailingBuild::COMPILE_ERROR},
        {"fragment input no stage writes", v,
         gfx::Shader::version_header() +
             "in vec3 never_written;\nout vec4 c;\nvoid main() { c = vec4(never_written, 1); }\n",
         FailingBuild::LINK_ERROR},
        {"empty vertex text", "", f, FailingBuild::ASSUMPTION},
        {"empty fragment text", v, "", FailingBuild::ASSUMPTION},
    };
}

TEST(ShaderProgram, FailedBuildsLeaveNoGLObjects)
{
    // A program of another shader is current throughout and must stay so.
    TextProgram current(shader_testing::plain_vertex_text(), shader_testing::constant_fragment_text());
    current.build();
    current.activate();
    const GLuint current_name = current.get_program()->get_program();

    for (const FailingBuild& build : failing_builds()) {
        SCOPED_TRACE(build.what);
        // A built shader, rebuilt from the failing texts: its old program goes too.
        TextProgram shader(shader_testing::plain_vertex_text(), shader_testing::constant_fragment_text());
        shader.build();
        // Names and attachments are taken before the rebuild, because the old program can no
        // longer be asked afterwards.
        const GLuint old_program = shader.get_program()->get_program();
        // Its deleted stages live on while attached to it, and go with it.
        std::set<GLuint> expected = shader_testing::live_program_names();
        expected.erase(old_program);
        GLuint attached[2] = {0, 0};
        GLsizei attached_count = 0;
        osi::gl_call(glGetAttachedShaders, old_program, 2, &attached_count, attached);
        // Stops here unless both stages were reported, as the loop below relies on both entries
        // having been filled in.
        ASSERT_EQ(attached_count, 2);
        for (const GLuint stage : attached)
            expected.erase(stage);

        std::string message;
        // Capturing starts after the setup, so the text holds nothing but the output of the
        // failing build. Both handlers below fall through to the call that ends the capture.
        testing::internal::CaptureStdout();
        try {
            // Called directly because build() does nothing while the shader still has a program.
            shader.build_program(build.vertex, build.fragment);
            ADD_FAILURE() << "the build succeeded";
        } catch (const assumption_failure& failure) {
            EXPECT_EQ(build.outcome, FailingBuild::ASSUMPTION) << failure.what();
        } catch (const std::logic_error& error) {
            EXPECT_NE(build.outcome, FailingBuild::ASSUMPTION) << error.what();
            EXPECT_EQ(dynamic_cast<const invariant_failure*>(&error), nullptr);
            message = error.what();
        }
        const std::string printed = testing::internal::GetCapturedStdout();

        // Equality works in both directions: a leaked stage or program would be an extra name, and
        // a wrongly deleted object of the other shader would be a missing one.
        EXPECT_EQ(shader_testing::live_program_names(), expected);
        EXPECT_EQ(shader_testing::current_program(), current_name);
        // The log length GL reports includes the terminating null, which must not end up inside
        // the message.
        EXPECT_EQ(message.find('\0'), std::string::npos);
        if (build.outcome == FailingBuild::COMPILE_ERROR) {
            const std::string& source =
                build.vertex.find("main( {") != std::string::npos ? build.vertex : build.fragment;
            const std::string head = "Compiled shader:\n" + source + "\nError message:\n";
            ASSERT_EQ(message.substr(0, head.size()), head);
            // More than one character has to follow the heading, since the closing newline alone
            // would account for one.
            EXPECT_GT(message.size(), head.size() + 1) << "the driver's log is missing";
            EXPECT_EQ(message.back(), '\n');
            EXPECT_EQ(printed, message);
        } else {
            EXPECT_EQ(printed, "");
        }
        if (build.outcome == FailingBuild::LINK_ERROR) {
            EXPECT_FALSE(message.empty());
        }

        // The failed state: an empty program object that build leaves alone.
        ASSERT_NE(shader.get_program(), nullptr);
        EXPECT_EQ(shader.get_program()->get_program(), 0u);
        shader.build();
        EXPECT_EQ(shader.get_program()->get_program(), 0u);
        // The program object exists, so the assumption in TextProgram::activate holds and the
        // refusal comes from the empty program itself.
        EXPECT_THROW(shader.activate(), assumption_failure);
    }
}

TEST(ShaderProgram, InvalidateStartsTheBuildAgain)
{
    TextProgram shader(shader_testing::plain_vertex_text(), gfx::Shader::version_header() + "broken\n");
    Listener listener;
    shader.register_on_content_changed(&listener);

    shader.invalidate();
    EXPECT_EQ(listener.changes, 1) << "a shader without a program still tells its subscribers";

    // Captured and dropped, so the expected compile report does not clutter the test output.
    testing::internal::CaptureStdout();
    EXPECT_THROW(shader.build(), std::logic_error);
    testing::internal::GetCapturedStdout();
    // Uploads into the failed program fail the GL error check, which names the operation.
    try {
        shader.try_set_uniform("anything", 1.0f);
        ADD_FAILURE() << "uploaded into no program";
    } catch (const invariant_failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("{gfx::detail::ShaderGL::has_uniform::"), std::string::npos)
            << failure.what();
    }
    // A GL error left over from elsewhere is refused before a new stage is made.
    osi::gl_call(glGetError);
    // Binding a name that was never generated is an error in the core profile. The plain call,
    // without osi::gl_call, leaves that error pending for the next step. The vertex text used
    // there is valid, so it gives no other cause for failure.
    glBindBuffer(GL_ARRAY_BUFFER, 0xFFFFu);
    try {
        gfx::detail::create_opengl_shader(GL_VERTEX_SHADER, shader.vertex_text);
        ADD_FAILURE() << "compiled over a pending GL error";
    } catch (const assumption_failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("{gfx::detail::create_opengl_shader::"), std::string::npos)
            << failure.what();
    }

    shader.fragment_text = shader_testing::constant_fragment_text();
    // Correcting the text is not enough, because build() skips a shader that holds even a failed
    // program. Invalidating resets the pointer to null and so lets the next build run.
    shader.invalidate();
    EXPECT_EQ(shader.get_program(), nullptr);
    shader.build();
    ASSERT_NE(shader.get_program(), nullptr);
    const GLuint program = shader.get_program()->get_program();
    EXPECT_TRUE(osi::gl_call(glIsProgram, program));
    EXPECT_EQ(shader.get_program()->get_vertex_shader(), 0u);
    EXPECT_EQ(shader.get_program()->get_fragment_shader(), 0u);
    shader.activate();
    EXPECT_EQ(shader_testing::current_program(), program);
    // One change for each of the two invalidate() calls; neither the failed build nor the good one
    // adds to the count.
    EXPECT_EQ(listener.changes, 2);

    // The listener is destroyed before the shader, so it has to be taken off the subscriber list
    // while both exist.
    shader.unregister_on_content_changed(&listener);
}

} // namespace
