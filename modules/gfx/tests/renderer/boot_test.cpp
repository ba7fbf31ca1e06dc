#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/ui_updater.hpp"
#include "osi/index.hpp"
#include "utils/assumptions.hpp"

namespace {

com::Folder& gfx_folder() { return *com::root()->find<com::Folder>("gfx"); }

TEST(GfxBoot, UiItemsAreReachedByTheirAccessors)
{
    EXPECT_EQ(gfx::ui_system(), gfx_folder().find<gfx::UiSystem>(gfx::UiSystem::item_name()));
    EXPECT_EQ(gfx::ui_generators(), gfx_folder().find<gfx::UiGenerators>(gfx::UiGenerators::item_name()));
    EXPECT_EQ(gfx::font_loader(), gfx_folder().find<gfx::FontLoader>(gfx::FontLoader::item_name()));
    EXPECT_NE(gfx::ui_system(), nullptr);
    EXPECT_NE(gfx::ui_generators(), nullptr);
    EXPECT_NE(gfx::font_loader(), nullptr);
}

TEST(GfxBoot, UiUpdaterIsTheFirstUpdaterAndStopsWhilePaused)
{
    auto* updater = gfx_folder().find<gfx::UiUpdater>("ui_updater.run");
    ASSERT_NE(updater, nullptr);
    EXPECT_FALSE(updater->ignore_paused());
    com::Folder* updaters = osi::get_updaters();
    ASSERT_FALSE(updaters->empty());
    auto* first = dynamic_cast<com::Link*>(updaters->items().front());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "gfx_ui_updater.run.link");
    EXPECT_EQ(first->target(), updater);
}

TEST(GfxBoot, ShutdownErasesTheUpdaterLinkAndTheNextBootBuildsTheIndexAnew)
{
    com::Folder* root = com::root();
    gfx::shutdown(root);
    EXPECT_FALSE(root->contains("gfx"));
    EXPECT_FALSE(osi::get_updaters()->contains("gfx_ui_updater.run.link"));
    // No gfx: the accessors fail instead of handing out dangling pointers.
    EXPECT_THROW(gfx::ui_system(), assumption_failure);
    gfx::boot(root);
    EXPECT_EQ(gfx::ui_system(), gfx_folder().find(gfx::UiSystem::item_name()));
    EXPECT_TRUE(osi::get_updaters()->contains("gfx_ui_updater.run.link"));
}

} // namespace
