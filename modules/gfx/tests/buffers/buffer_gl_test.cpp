// The GL side of buffers: what a compile accepts, what it leaves in GL, and the skinning
// uniform buffers.

#include <gtest/gtest.h>

#include <functional>
#include <glm/gtc/type_ptr.hpp>

#include "buffer_testing.hpp"
#include "gfx/detail/buffer_gl.hpp"
#include "gfx/detail/skinning_ubos_gl.hpp"
#include "utils/assumptions.hpp"

namespace {

using buffer_testing::points;
using buffer_testing::ScratchBuffers;
using gfx::Buffer;
using gfx::detail::SkinningUbosGL;

// Buffers are filled with small arrays, compiled on the live context, and then judged by asking GL
// what exists, how large it is and what is bound. A table of accepted and refused fills covers the
// checks of a compile, and a BufferGL used on its own shows the layout it leaves. The last test
// follows the two skinning uniform buffers, which are shared by all buffers, from their creation
// through growth, so its steps build on one another and depend on their order.
struct CompileCase {
    const char* name;
    Buffer::PrimitiveType type;
    std::function<void(Buffer&)> fill;
    bool compiles;
};

std::vector<std::uint32_t> sequence(std::uint32_t count)
{
    // Values wrap at 7, so they stay valid for the seven-vertex buffers they are used with: a
    // count of 9 gives 0 to 6, then 0 and 1.
    std::vector<std::uint32_t> result(count);
    for (std::uint32_t i = 0; i < count; ++i)
        result[i] = i % 7;
    return result;
}

TEST(BufferGL, CompileChecksCountsLengthsAndIndicesBeforeAnyGlName)
{
    // The number of corners must divide by 3 for triangles and by 2 for lines. Where indices exist
    // they are what is counted, so 7 vertices with 9 indices pass although 7 vertices alone do
    // not. An index must be below the vertex count, and the other vertex arrays must be as long as
    // the positions. With no arrays, points compile but triangles and lines do not.
    const std::vector<CompileCase> cases = {
        {"6 triangle corners", Buffer::TRIANGLES, [](Buffer& b) { b.insert_positions(points(6)); }, true},
        {"7 triangle corners", Buffer::TRIANGLES, [](Buffer& b) { b.insert_positions(points(7)); }, false},
        {"7 corners, 9 indices", Buffer::TRIANGLES,
         [](Buffer& b) {
             b.insert_positions(points(7));
             b.insert_indices(sequence(9));
         },
         true},
        {"3 line indices", Buffer::LINES,
         [](Buffer& b) {
             b.insert_positions(points(7));
             b.insert_indices(sequence(3));
         },
         false},
        {"3 point indices", Buffer::POINTS,
         [](Buffer& b) {
             b.insert_positions(points(7));
             b.insert_indices(sequence(3));
         },
         true},
        {"an index at the vertex count", Buffer::TRIANGLES,
         [](Buffer& b) {
             b.insert_positions(points(3));
             b.insert_indices({0u, 1u, 3u});
         },
         false},
        {"4 positions, 3 normals", Buffer::POINTS,
         [](Buffer& b) {
             b.insert_positions(points(4));
             b.insert_normals(points(3));
         },
         false},
        {"bones of another length", Buffer::POINTS,
         [](Buffer& b) {
             b.insert_positions(points(2));
             b.insert_bones({glm::uvec4(0)});
         },
         false},
        {"normals without positions", Buffer::POINTS, [](Buffer& b) { b.insert_normals(points(3)); }, false},
        {"indices without positions", Buffer::POINTS, [](Buffer& b) { b.insert_indices({0u}); }, false},
        {"triangles of nothing", Buffer::TRIANGLES, [](Buffer&) {}, false},
        {"lines of nothing", Buffer::LINES, [](Buffer&) {}, false},
        {"points of nothing", Buffer::POINTS, [](Buffer&) {}, true},
    };
    ScratchBuffers scratch;
    for (const CompileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer* buffer = scratch.make(c.name, c.type);
        c.fill(*buffer);
        // Counted after the fill, so a difference can come from the compile alone.
        const int live_before = buffer_testing::live_gl_names();
        if (c.compiles) {
            buffer->compile();
            EXPECT_TRUE(buffer->is_compiled());
        } else {
            EXPECT_THROW(buffer->compile(), assumption_failure);
            EXPECT_FALSE(buffer->is_compiled());
            // An equal count shows that a refused compile left no buffer or vertex array behind.
            EXPECT_EQ(buffer_testing::live_gl_names(), live_before);
        }
        // Holds for both outcomes: a compile leaves no vertex array bound.
        EXPECT_EQ(buffer_testing::integer(GL_VERTEX_ARRAY_BINDING), 0);
    }
}

std::vector<GLint> enabled_locations()
{
    std::vector<GLint> enabled;
    // These queries read the vertex array bound at the moment, so the buffer under test must be
    // activated first.
    for (GLuint location = 0; location < 8; ++location) {
        GLint on = 0;
        osi::gl_call(glGetVertexAttribiv, location, GLenum(GL_VERTEX_ATTRIB_ARRAY_ENABLED), &on);
        if (on)
            enabled.push_back(GLint(location));
    }
    return enabled;
}

TEST(BufferGL, OneArrayBufferPerArrayAtItsLocation)
{
    ScratchBuffers scratch;
    Buffer* full = scratch.make("full");
    // Six indices against seven vertices keep the element buffer's size apart from those of the
    // vertex arrays.
    full->insert_indices(sequence(6));
    full->insert_positions(points(7));
    full->insert_normals(points(7));
    full->insert_tangents(points(7));
    full->insert_texcoords(std::vector<glm::vec2>(7, glm::vec2(0.5f)));
    full->insert_weights(std::vector<glm::vec4>(7, glm::vec4(0.25f)));
    full->insert_colors(points(7));
    full->insert_bones(std::vector<glm::uvec4>(7, glm::uvec4(1, 2, 3, 4)));
    // With positions and colours alone, the colours must still sit at location 5 and not move up
    // to 1.
    Buffer* coloured = scratch.make("coloured", Buffer::POINTS);
    coloured->insert_positions(points(2));
    coloured->insert_colors(points(2));

    // This object compiles the arrays of the buffer directly, which gives access to its GL names
    // without compiling the buffer itself.
    gfx::detail::BufferGL gl;
    gl.compile(*full);
    ASSERT_EQ(gl.get_vbos().size(), 7u);
    // Bytes per vertex in location order: 12 for a vec3, 8 for a vec2, 16 for a vec4 or uvec4.
    // Seven positions therefore take 84 bytes.
    const std::vector<GLint> element_bytes = {12, 12, 12, 8, 16, 12, 16};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(buffer_testing::buffer_size(gl.get_vbos()[i]), 7 * element_bytes[i]) << "location " << i;
    EXPECT_EQ(buffer_testing::buffer_size(gl.get_ebo()), 6 * 4);

    gl.activate();
    EXPECT_EQ(enabled_locations(), (std::vector<GLint>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(buffer_testing::integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), GLint(gl.get_ebo()));
    // Bones must be set up as an integer attribute, since a uvec4 shader input gets undefined
    // values from an array converted to float.
    GLint integer = 0, components = 0;
    osi::gl_call(glGetVertexAttribiv, 6u, GLenum(GL_VERTEX_ATTRIB_ARRAY_INTEGER), &integer);
    osi::gl_call(glGetVertexAttribiv, 6u, GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), &components);
    EXPECT_EQ(integer, GL_TRUE);
    EXPECT_EQ(components, 4);
    osi::gl_call(glGetVertexAttribiv, 3u, GLenum(GL_VERTEX_ATTRIB_ARRAY_SIZE), &components);
    EXPECT_EQ(components, 2);

    coloured->compile();
    coloured->activate();
    EXPECT_EQ(enabled_locations(), (std::vector<GLint>{0, 5}));
    osi::gl_call(glBindVertexArray, 0u);

    gl.release();
    // A second release must do no harm and leave the names at zero.
    gl.release();
    EXPECT_EQ(gl.get_vao(), 0u);
    EXPECT_TRUE(gl.get_vbos().empty());
}

GLint bound_uniform_buffer(GLuint binding)
{
    GLint name = 0;
    osi::gl_call(glGetIntegeri_v, GLenum(GL_UNIFORM_BUFFER_BINDING), binding, &name);
    return name;
}

std::vector<glm::mat4> matrices(std::size_t count, float first)
{
    // glm::mat4(s) puts s on the diagonal, so the first float of matrix i is first + i and
    // identifies it after a read back.
    std::vector<glm::mat4> result;
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(glm::mat4(first + float(i)));
    return result;
}

float first_component_of(GLuint name, std::size_t matrix)
{
    float value = 0;
    osi::gl_call(glBindBuffer, GL_COPY_READ_BUFFER, name);
    // A mat4 is 16 floats, 64 bytes, so matrix 39 starts at byte 2496; its first float alone is
    // read.
    osi::gl_call(glGetBufferSubData, GL_COPY_READ_BUFFER, GLintptr(matrix * 64), GLsizeiptr(4), &value);
    osi::gl_call(glBindBuffer, GL_COPY_READ_BUFFER, 0u);
    return value;
}

TEST(SkinningUbosGL, MadeByTheFirstSkinnedCompileAndGrownToTheLargestUpload)
{
    // The uniform buffers are shared state that an earlier test may have made, so they are dropped
    // to start from nothing.
    SkinningUbosGL::release();
    ScratchBuffers scratch;
    Buffer* plain = scratch.make("plain", Buffer::POINTS);
    plain->insert_positions(points(1));
    plain->compile();
    // Uploads are refused while no buffer with bones has been compiled, and the refusal must not
    // create the uniform buffers either.
    EXPECT_THROW(plain->update_bone_matrices(matrices(1, 1.0f)), assumption_failure);
    EXPECT_THROW(plain->update_inverse_bind_matrices(matrices(1, 1.0f)), assumption_failure);
    EXPECT_EQ(SkinningUbosGL::bone_ubo(), 0u);

    Buffer* skinned = scratch.make("skinned", Buffer::POINTS);
    skinned->insert_positions(points(1));
    skinned->insert_bones({glm::uvec4(0)});
    skinned->compile();
    const GLuint bones = SkinningUbosGL::bone_ubo(), inverse = SkinningUbosGL::inverse_ubo();
    ASSERT_NE(bones, 0u);
    ASSERT_NE(inverse, 0u);
    EXPECT_EQ(bound_uniform_buffer(0), GLint(bones));
    EXPECT_EQ(bound_uniform_buffer(1), GLint(inverse));
    // The starting capacity is 32 matrices, and 32 * 64 gives the 2048 bytes expected of both
    // buffers.
    EXPECT_EQ(SkinningUbosGL::capacity(), 32u);
    EXPECT_EQ(buffer_testing::buffer_size(bones), 2048);
    EXPECT_EQ(buffer_testing::buffer_size(inverse), 2048);

    Buffer* second = scratch.make("second", Buffer::POINTS);
    second->insert_positions(points(1));
    second->insert_bones({glm::uvec4(0)});
    second->compile();
    // A second skinned compile must reuse the shared buffers, not replace them.
    EXPECT_EQ(SkinningUbosGL::bone_ubo(), bones);
    EXPECT_EQ(SkinningUbosGL::capacity(), 32u);

    // Any buffer uploads to the shared buffers; growth keeps the names and the bindings.
    plain->update_bone_matrices(matrices(40, 1.0f));
    // Forty matrices exceed 32, so capacity becomes exactly 40. The inverse buffer grows along
    // with the bones to 40 * 64 = 2560 bytes, though nothing was uploaded to it.
    EXPECT_EQ(SkinningUbosGL::capacity(), 40u);
    EXPECT_EQ(buffer_testing::buffer_size(bones), 2560);
    EXPECT_EQ(buffer_testing::buffer_size(inverse), 2560);
    EXPECT_EQ(bound_uniform_buffer(0), GLint(bones));
    EXPECT_FLOAT_EQ(first_component_of(bones, 39), 40.0f);

    // Thirty-five fit into 40, so nothing grows or shrinks. The last one, number 34, holds 100 +
    // 34 = 134, and the bones keep their own values.
    plain->update_inverse_bind_matrices(matrices(35, 100.0f));
    EXPECT_EQ(SkinningUbosGL::capacity(), 40u);
    EXPECT_EQ(buffer_testing::buffer_size(inverse), 2560);
    EXPECT_FLOAT_EQ(first_component_of(inverse, 34), 134.0f);
    EXPECT_FLOAT_EQ(first_component_of(bones, 39), 40.0f);

    // Nothing to write: no GL call, nothing changes.
    plain->update_bone_matrices({});
    EXPECT_EQ(SkinningUbosGL::capacity(), 40u);
    EXPECT_FLOAT_EQ(first_component_of(bones, 0), 1.0f);
}

} // namespace
