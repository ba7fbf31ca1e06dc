// The gfx boot, shutdown and index, the GL error rule, and runs one after the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "buffer_testing.hpp"
#include "gfx/detail/skinning_ubos_gl.hpp"
#include "gl_environment.hpp"
#include "osi/run.hpp"
#include "utils/assumptions.hpp"

namespace {

using gfx::detail::SkinningUbosGL;

com::Folder* gfx_folder() { return com::root()->find<com::Folder>("gfx"); }

// The module's libraries in boot order; those built so far stand in "gfx" in this order.
const std::vector<std::string> boot_order = {
    "shader_system.lib",     "ui_generators.lib",     "ui_updater.run",      "material_system.lib", "buffer_system.lib",
    "buffer_generators.lib", "background_system.lib", "viewport_system.lib", "object_system.lib",   "light_system.lib",
    "camera_system.lib",     "font_loader",           "ui_system.lib",       "renderer.lib",
};

TEST(GfxModule, BootFillsTheFolderAndTheIndexInOrder)
{
    com::Folder* gfx = gfx_folder();
    ASSERT_NE(gfx, nullptr);
    std::vector<std::string> libraries;
    std::string after_buffer_system;
    for (auto it = gfx->items().begin(); it != gfx->items().end(); ++it) {
        const std::string& name = (*it)->name();
        if (std::find(boot_order.begin(), boot_order.end(), name) != boot_order.end())
            libraries.push_back(name);
        if (name == "buffer_system.lib" && std::next(it) != gfx->items().end())
            after_buffer_system = (*std::next(it))->name();
    }
    std::vector<std::string> expected;
    for (const std::string& name : boot_order)
        if (gfx->find(name))
            expected.push_back(name);
    EXPECT_EQ(libraries, expected);
    EXPECT_EQ(after_buffer_system, "buffers");

    EXPECT_EQ(gfx::index().gfx, gfx);
    EXPECT_EQ(gfx::buffer_system(), gfx->find<gfx::BufferSystem>("buffer_system.lib"));
    EXPECT_EQ(&gfx::index(), &gfx::index());
}

TEST(GfxModule, TheIndexRefusesAMissingOrMistypedLibraryUntilTheNextBoot)
{
    com::Folder* root = com::root();
    gfx::shutdown(root);
    EXPECT_EQ(root->find("gfx"), nullptr);
    EXPECT_THROW(gfx::buffer_system(), assumption_failure);

    auto* impostor = root->push_back<com::Folder>(std::string("gfx"));
    impostor->push_back<com::Folder>(gfx::BufferSystem::item_name());
    EXPECT_THROW(gfx::index(), assumption_failure);
    // A second boot over an existing "gfx" fails at the folder and makes nothing.
    EXPECT_THROW(gfx::boot(root), std::logic_error);
    root->erase("gfx");

    gfx::boot(root);
    ASSERT_NE(gfx_folder(), nullptr);
    EXPECT_EQ(gfx::buffer_system(), gfx_folder()->find<gfx::BufferSystem>("buffer_system.lib"));
}

void enable_nothing_assumed() { GL_ASSUMED(glEnable, GLenum(0xFFFF)); }
void enable_nothing_invariant() { GL_INVARIANT(glEnable, GLenum(0xFFFF)); }

// The text of the failure of the given kind that the call raises, or "" when there is none.
template <typename Failure>
std::string failure_text(void (*call)())
{
    try {
        call();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

TEST(GlErrorRule, EachFormRaisesItsKindAndNamesTheCaller)
{
    const std::string assumed = failure_text<assumption_failure>(enable_nothing_assumed);
    EXPECT_NE(assumed.find("enable_nothing_assumed::<lambda_1>::operator ()} : Assumption failure."), std::string::npos)
        << assumed;
    const std::string invariant = failure_text<invariant_failure>(enable_nothing_invariant);
    EXPECT_NE(invariant.find("enable_nothing_invariant::<lambda_1>::operator ()} : Invariant failure."),
              std::string::npos)
        << invariant;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GfxModule, TheSkinningBuffersDieWithEachRun)
{
    // Two more runs in this process, each with a new context: the shared uniform buffers of
    // the first must not alias GL objects of the second.
    osi::finish();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        osi::init(buffers_gl->config());
        EXPECT_EQ(SkinningUbosGL::bone_ubo(), 0u);
        {
            buffer_testing::ScratchBuffers scratch;
            gfx::Buffer* skinned = scratch.make("skinned", gfx::Buffer::POINTS);
            skinned->insert_positions(buffer_testing::points(1));
            skinned->insert_bones({glm::uvec4(0)});
            skinned->compile();
            EXPECT_TRUE(osi::gl_call(glIsBuffer, SkinningUbosGL::bone_ubo()));
            EXPECT_EQ(buffer_testing::buffer_size(SkinningUbosGL::inverse_ubo()), 2048);
        }
        osi::finish();
        EXPECT_EQ(SkinningUbosGL::bone_ubo(), 0u);
        EXPECT_EQ(SkinningUbosGL::inverse_ubo(), 0u);
        EXPECT_EQ(SkinningUbosGL::capacity(), 0u);
    }
    osi::init(buffers_gl->config());
}

} // namespace
