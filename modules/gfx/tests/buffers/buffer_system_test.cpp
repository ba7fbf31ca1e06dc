// The buffer system: where buffers go, what paths it refuses, and the active buffer.

#include <gtest/gtest.h>

#include "buffer_testing.hpp"
#include "gfx/detail/buffer_gl.hpp"
#include "utils/assumptions.hpp"

namespace {

using buffer_testing::Listener;
using buffer_testing::points;
using buffer_testing::ScratchBuffers;
using gfx::Buffer;

// Tests drive the running buffer system and look at its results in the folder tree, in the active
// buffer link and in the GL binding. Buffers are placed by a path below the buffers folder,
// compiled when made active, and lose their GL names when erased. Scratch folders keep the tests
// apart because they share that one system; the release test builds a second system under its own
// host folder, so that taking it down leaves the shared one alone.
gfx::BufferSystem* system() { return gfx::buffer_system(); }
com::Folder* buffers() { return system()->get_buffers_folder(); }

TEST(BufferSystem, InitializeMakesTheFolderAndTheLink)
{
    com::Folder* gfx = com::root()->find<com::Folder>("gfx");
    ASSERT_NE(buffers(), nullptr);
    EXPECT_EQ(buffers()->folder(), gfx);
    auto* link = buffers()->find<com::Link>("active_buffer.link");
    ASSERT_NE(link, nullptr);
    // The link exists from the start and an empty target stands for no active buffer, so this
    // needs no test to have left one active.
    EXPECT_EQ(link->target(), nullptr);
    EXPECT_EQ(system()->get_active_buffer(), nullptr);
}

TEST(BufferSystem, InsertReturnsTheExistingBufferOfItsType)
{
    ScratchBuffers scratch("game");
    Buffer* first = system()->insert_buffer("mesh", Buffer::TRIANGLES, {"game"});
    first->insert_positions(points(3));
    Buffer* again = system()->insert_buffer("mesh", Buffer::TRIANGLES, {"game"});
    EXPECT_EQ(again, first);
    // The positions inserted before the second call are still there, so the existing buffer was
    // handed back untouched.
    ASSERT_NE(again->get_positions(), nullptr);
    // The same name with another primitive type is refused, not converted.
    EXPECT_THROW(system()->insert_buffer("mesh", Buffer::LINES, {"game"}), assumption_failure);

    Buffer* deep = system()->insert_buffer("part", Buffer::LINES, {"game", "model"});
    EXPECT_EQ(deep->folder()->name(), "model");
    EXPECT_EQ(deep->folder()->folder(), buffers()->find<com::Folder>("game"));
    EXPECT_EQ(system()->insert_buffer("other", Buffer::LINES, {"game", "model"})->folder(), deep->folder());
    // The two children are the buffer "mesh" and the folder "model"; the second insert into
    // "model" reused that folder.
    EXPECT_EQ(buffers()->find<com::Folder>("game")->size(), 2u);
    // A name taken by a folder is no buffer.
    EXPECT_THROW(system()->insert_buffer("model", Buffer::LINES, {"game"}), assumption_failure);
}

TEST(BufferSystem, APathNotStrictlyBelowTheFolderIsRefusedBeforeAnythingIsMade)
{
    ScratchBuffers scratch("game");
    system()->insert_buffer("mesh", Buffer::TRIANGLES, {"game"});
    com::Folder* gfx = buffers()->folder();
    // Child counts taken up front reveal a folder left behind by a refused path, whether in
    // "buffers", beside it or at the root.
    const std::size_t gfx_children = gfx->size(), root_children = com::root()->size();
    const std::size_t buffers_children = buffers()->size();
    // A path is refused when it is empty, ends at "buffers" itself as "new", ".." does, leaves it,
    // goes through a buffer as if it were a folder, or holds an empty name.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"."},
        {".."},
        {"..", "elsewhere"},
        {"/", "anywhere"},
        {"new", ".."},
        {"new", "..", "..", "beside"},
        {"game", "mesh", "inside_a_buffer"},
        {"game", ""},
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(testing::PrintToString(path));
        EXPECT_THROW(system()->insert_buffer("b", Buffer::POINTS, path), assumption_failure);
        EXPECT_EQ(gfx->size(), gfx_children);
        EXPECT_EQ(com::root()->size(), root_children);
        EXPECT_EQ(buffers()->size(), buffers_children);
        EXPECT_EQ(buffers()->find<com::Folder>("game")->size(), 1u);
    }
    // The same rules let a path wander as long as it ends below "buffers".
    Buffer* wandered = system()->insert_buffer("b", Buffer::POINTS, {"game", ".", "..", "game", "x", "..", "y"});
    EXPECT_EQ(wandered->folder()->name(), "y");
    // A folder that the path enters and leaves again is still made, so "x" stays although the
    // buffer went into "y".
    EXPECT_NE(buffers()->find<com::Folder>("game")->find<com::Folder>("x"), nullptr);
}

TEST(BufferSystem, EraseTakesOnlyBuffersBelowItsFolder)
{
    ScratchBuffers scratch;
    Buffer* buffer = scratch.make("mesh");
    buffer->insert_positions(points(3));
    system()->set_active_buffer(buffer);
    // The name is kept because the buffer can no longer be asked for it after the erase.
    const std::uint32_t vao = buffer->get_vertex_array();

    // This buffer hangs directly on the root, outside the system's folder, so the system refuses
    // it and the root has to erase it.
    auto* outside = com::root()->push_back<Buffer>(std::string("stray"), Buffer::POINTS);
    EXPECT_THROW(system()->erase_buffer(outside), assumption_failure);
    EXPECT_THROW(system()->erase_buffer(nullptr), assumption_failure);
    com::root()->erase(outside);

    system()->erase_buffer(buffer);
    EXPECT_EQ(buffers()->find<com::Folder>("test")->find("mesh"), nullptr);
    // Erasing the active buffer must also empty the link, or it would name an object that is gone.
    EXPECT_EQ(system()->get_active_buffer(), nullptr);
    EXPECT_FALSE(osi::gl_call(glIsVertexArray, vao));

    // GL may hand out the freed vertex array name again, so the binding itself is checked and not
    // just the link.
    Buffer* next = scratch.make("next");
    next->insert_positions(points(3));
    system()->set_active_buffer(next);
    EXPECT_EQ(system()->get_active_buffer(), next);
    EXPECT_EQ(buffer_testing::integer(GL_VERTEX_ARRAY_BINDING), GLint(next->get_vertex_array()));
}

TEST(BufferSystem, TheActiveBufferIsBoundAgainWheneverItsVertexArrayIsNotTheBoundOne)
{
    ScratchBuffers scratch;
    Buffer* active = scratch.make("active");
    active->insert_positions(points(3));
    Buffer* other = scratch.make("other");
    other->insert_positions(points(6));
    auto* link = buffers()->find<com::Link>("active_buffer.link");
    Listener listener;
    listener.watch(link);
    const auto bound = [] { return buffer_testing::integer(GL_VERTEX_ARRAY_BINDING); };

    system()->set_active_buffer(active);
    // Setting the same buffer twice changes the link's target once, so listeners hear a single
    // change.
    system()->set_active_buffer(active);
    EXPECT_EQ(listener.target_changes, 1);
    EXPECT_EQ(bound(), GLint(active->get_vertex_array()));

    // Compiling another buffer leaves no vertex array bound.
    other->compile();
    ASSERT_EQ(bound(), 0);
    system()->set_active_buffer(active);
    EXPECT_EQ(bound(), GLint(active->get_vertex_array()));

    // Editing the active buffer deletes its vertex array while the link still names it.
    active->insert_normals(points(3));
    // The target stays the same, so the buffer is compiled and bound again without another
    // notification.
    system()->set_active_buffer(active);
    EXPECT_TRUE(active->is_compiled());
    EXPECT_EQ(bound(), GLint(active->get_vertex_array()));
    EXPECT_EQ(listener.target_changes, 1);

    // A refused compile leaves the last active buffer recorded.
    Buffer* broken = scratch.make("broken");
    // Four positions do not divide into triangles, so the compile inside set_active_buffer throws
    // before the link changes.
    broken->insert_positions(points(4));
    EXPECT_THROW(system()->set_active_buffer(broken), assumption_failure);
    EXPECT_EQ(system()->get_active_buffer(), active);
    osi::gl_call(glBindVertexArray, 0u);
}

TEST(BufferSystem, ReleaseTakesTheFolderAndEveryBufferInIt)
{
    auto* host = com::root()->push_back<com::Folder>(std::string("host"));
    // The new system puts its "buffers" folder beside itself in the host, not inside itself.
    auto* own = host->push_back<gfx::BufferSystem>();
    Buffer* buffer = own->insert_buffer("mesh", Buffer::TRIANGLES, {"game"});
    buffer->insert_positions(points(3));
    buffer->compile();
    const std::uint32_t vao = buffer->get_vertex_array();
    ASSERT_NE(host->find<com::Folder>("buffers"), nullptr);
    // Erasing the system must take its sibling folder along and delete the compiled vertex array,
    // which leaves the host empty.
    host->erase(gfx::BufferSystem::item_name());
    EXPECT_EQ(host->find("buffers"), nullptr);
    EXPECT_TRUE(host->empty());
    EXPECT_FALSE(osi::gl_call(glIsVertexArray, vao));
    com::root()->erase("host");
}

} // namespace
