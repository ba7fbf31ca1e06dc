// The arrays of a buffer: inserts, erases, notifications and the box.

#include <gtest/gtest.h>

#include <functional>

#include "buffer_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using buffer_testing::Listener;
using buffer_testing::ScratchBuffers;
using gfx::Buffer;

// Each array kind: how to fill it with one element, with nothing, and whether it is present.
struct ArrayKind {
    // Labels the trace and completes the buffer name, so it must differ between kinds: a repeated
    // name would return the earlier buffer.
    const char* name;
    std::function<void(Buffer&)> insert_one;
    std::function<void(Buffer&)> insert_empty;
    std::function<void(Buffer&)> erase;
    std::function<bool(const Buffer&)> present;
};

const std::vector<ArrayKind>& array_kinds()
{
    // Built once and shared. A new array kind needs a row here to come under the insert and erase
    // test.
    static const std::vector<ArrayKind> kinds = {
        {"indices", [](Buffer& b) { b.insert_indices({0u}); }, [](Buffer& b) { b.insert_indices({}); },
         [](Buffer& b) { b.erase_indices(); }, [](const Buffer& b) { return b.get_indices() != nullptr; }},
        {"positions", [](Buffer& b) { b.insert_positions({glm::vec3(1)}); }, [](Buffer& b) { b.insert_positions({}); },
         [](Buffer& b) { b.erase_positions(); }, [](const Buffer& b) { return b.get_positions() != nullptr; }},
        {"normals", [](Buffer& b) { b.insert_normals({glm::vec3(1)}); }, [](Buffer& b) { b.insert_normals({}); },
         [](Buffer& b) { b.erase_normals(); }, [](const Buffer& b) { return b.get_normals() != nullptr; }},
        {"tangents", [](Buffer& b) { b.insert_tangents({glm::vec3(1)}); }, [](Buffer& b) { b.insert_tangents({}); },
         [](Buffer& b) { b.erase_tangents(); }, [](const Buffer& b) { return b.get_tangents() != nullptr; }},
        {"texcoords", [](Buffer& b) { b.insert_texcoords({glm::vec2(1)}); }, [](Buffer& b) { b.insert_texcoords({}); },
         [](Buffer& b) { b.erase_texcoords(); }, [](const Buffer& b) { return b.get_texcoords() != nullptr; }},
        {"weights", [](Buffer& b) { b.insert_weights({glm::vec4(1)}); }, [](Buffer& b) { b.insert_weights({}); },
         [](Buffer& b) { b.erase_weights(); }, [](const Buffer& b) { return b.get_weights() != nullptr; }},
        {"colors", [](Buffer& b) { b.insert_colors({glm::vec3(1)}); }, [](Buffer& b) { b.insert_colors({}); },
         [](Buffer& b) { b.erase_colors(); }, [](const Buffer& b) { return b.get_colors() != nullptr; }},
        {"bones", [](Buffer& b) { b.insert_bones({glm::uvec4(1)}); }, [](Buffer& b) { b.insert_bones({}); },
         [](Buffer& b) { b.erase_bones(); }, [](const Buffer& b) { return b.get_bones() != nullptr; }},
    };
    return kinds;
}

TEST(Buffer, EveryArrayRefusesASecondOrEmptyInsertAndErasesOnce)
{
    ScratchBuffers scratch;
    for (const ArrayKind& kind : array_kinds()) {
        SCOPED_TRACE(kind.name);
        Buffer* buffer = scratch.make(std::string("b_") + kind.name, Buffer::POINTS);
        // Declared after the scratch buffers and so destroyed before them: it unsubscribes while
        // the buffer it watches still exists.
        Listener listener;
        listener.watch(buffer);

        // An empty array is refused, not stored as present with no elements.
        EXPECT_THROW(kind.insert_empty(*buffer), assumption_failure);
        EXPECT_FALSE(kind.present(*buffer));
        kind.insert_one(*buffer);
        EXPECT_TRUE(kind.present(*buffer));
        EXPECT_THROW(kind.insert_one(*buffer), assumption_failure);
        // One change for three insert attempts: the two refused ones must stay silent.
        EXPECT_EQ(listener.content_changes, 1);

        kind.erase(*buffer);
        // Erasing an absent array is allowed but tells nobody, so the count rises from 1 to 2 over
        // both calls.
        kind.erase(*buffer);
        EXPECT_FALSE(kind.present(*buffer));
        EXPECT_EQ(listener.content_changes, 2);
    }
}

TEST(Buffer, ASecondInsertKeepsTheFirstArray)
{
    ScratchBuffers scratch;
    Buffer* buffer = scratch.make("mesh");
    buffer->insert_positions({glm::vec3(1, 2, 3)});
    // The refused array differs in length and in values, so either check below would show an
    // overwrite or an append.
    EXPECT_THROW(buffer->insert_positions({glm::vec3(7), glm::vec3(8)}), assumption_failure);
    ASSERT_EQ(buffer->get_positions()->size(), 1u);
    EXPECT_EQ(buffer->get_positions()->front(), glm::vec3(1, 2, 3));
}

TEST(Buffer, ClearTellsOncePerPresentArray)
{
    ScratchBuffers scratch;
    Buffer* empty = scratch.make("empty");
    Listener quiet;
    quiet.watch(empty);
    // With no array present there is nothing to erase, hence nothing to tell.
    empty->clear();
    EXPECT_EQ(quiet.content_changes, 0);

    Buffer* mesh = scratch.make("mesh");
    mesh->insert_positions(buffer_testing::points(3));
    mesh->insert_indices({0u, 1u, 2u});
    // Compiled first, so that the clear is also seen to drop the compiled state.
    mesh->compile();
    Listener listener;
    listener.watch(mesh);
    mesh->clear();
    // One change each for positions and indices; dropping the compiled state adds none.
    EXPECT_EQ(listener.content_changes, 2);
    EXPECT_FALSE(mesh->is_compiled());
    EXPECT_EQ(mesh->get_positions(), nullptr);
    EXPECT_EQ(mesh->get_indices(), nullptr);
}

TEST(Buffer, TheBoxFollowsInsertedPositionsOnly)
{
    ScratchBuffers scratch;
    Buffer* buffer = scratch.make("mesh");
    // Before any positions arrive the box is a single point at the origin.
    EXPECT_EQ(buffer->get_aabb().min, glm::vec3(0));
    EXPECT_EQ(buffer->get_aabb().max, glm::vec3(0));
    buffer->insert_positions({glm::vec3(1, 2, 3), glm::vec3(-1, 0, 5)});
    // The box is taken per component and need not have a vertex at its corners: x from -1 to 1, y
    // from 0 to 2, z from 3 to 5. The origin of the empty box is not included, or the smallest z
    // would be 0.
    EXPECT_EQ(buffer->get_aabb().min, glm::vec3(-1, 0, 3));
    EXPECT_EQ(buffer->get_aabb().max, glm::vec3(1, 2, 5));
    buffer->erase_positions();
    // Erasing the positions leaves the last box standing, so a box does not prove that positions
    // exist.
    EXPECT_EQ(buffer->get_aabb().min, glm::vec3(-1, 0, 3));
    EXPECT_EQ(buffer->get_aabb().max, glm::vec3(1, 2, 5));
}

TEST(Buffer, AnEditUncompilesUntilTheNextCompileUploadsTheNewArrays)
{
    ScratchBuffers scratch;
    Buffer* buffer = scratch.make("mesh");
    // Activating does not compile by itself; calling it too early is refused.
    EXPECT_THROW(buffer->activate(), assumption_failure);
    buffer->insert_positions(buffer_testing::points(3));
    buffer->compile();
    buffer->activate();
    // Kept to ask GL about the old vertex array after the edit.
    const std::uint32_t first = buffer->get_vertex_array();
    EXPECT_NE(first, 0u);

    buffer->insert_normals(buffer_testing::points(3));
    EXPECT_FALSE(buffer->is_compiled());
    EXPECT_THROW(buffer->activate(), assumption_failure);
    // The old vertex array is deleted by the edit itself, not by the next compile, so a name saved
    // earlier must not be used after an insert.
    EXPECT_FALSE(osi::gl_call(glIsVertexArray, first));

    buffer->compile();
    buffer->activate();
    GLint normals_enabled = 0;
    // Location 1 holds the normals. The query reads the bound vertex array, so it shows the new
    // one only because activate() ran just before.
    osi::gl_call(glGetVertexAttribiv, 1u, GLenum(GL_VERTEX_ATTRIB_ARRAY_ENABLED), &normals_enabled);
    EXPECT_EQ(normals_enabled, GL_TRUE);
    // Unbound so that no later test starts with this buffer's vertex array.
    osi::gl_call(glBindVertexArray, 0u);
}

TEST(Buffer, APointsBufferWithoutArraysIsAnEmptyVertexArray)
{
    ScratchBuffers scratch;
    // The type matters, because a buffer of triangles or lines without arrays does not compile. An
    // empty vertex array still serves draws whose shader makes its own vertices, as a core profile
    // demands one to be bound.
    Buffer* buffer = scratch.make("empty-vao", Buffer::POINTS);
    buffer->compile();
    buffer->activate();
    EXPECT_EQ(buffer_testing::integer(GL_VERTEX_ARRAY_BINDING), GLint(buffer->get_vertex_array()));
    osi::gl_call(glBindVertexArray, 0u);
}

} // namespace
