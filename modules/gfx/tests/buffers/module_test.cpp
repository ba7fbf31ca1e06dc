#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"

namespace {

TEST(GfxModule, BootBuildsTheIndexOverTheGfxFolder)
{
    com::Folder* gfx = com::root()->find<com::Folder>("gfx");
    ASSERT_NE(gfx, nullptr);
    EXPECT_EQ(gfx::index().gfx, gfx);
    EXPECT_EQ(gfx::buffer_system(), gfx->find<gfx::BufferSystem>("buffer_system.lib"));
    EXPECT_EQ(gfx::buffer_system()->get_buffers_folder(), gfx->find<com::Folder>("buffers"));
}

} // namespace
