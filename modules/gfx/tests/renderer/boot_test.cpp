/*
 * Pins what gfx::boot puts into the com tree, what gfx::shutdown takes out again, and that
 * accessors such as gfx::renderer() hand out the very items held in the "gfx" folder. The tests
 * share one process-wide root and expect gfx to be booted when they start. Those that shut it down
 * therefore boot it again before they end, and a new test that does the same has to follow suit.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/constructor.hpp"
#include "gfx/background_system.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/point_light.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/viewport_system.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/ui_updater.hpp"
#include "osi/index.hpp"
#include "utils/assumptions.hpp"

namespace {

// Looked up again on each call, because a shutdown followed by a boot replaces the folder. The
// result is dereferenced unchecked, so gfx has to be booted.
com::Folder& gfx_folder() { return *com::root()->find<com::Folder>("gfx"); }

// The sequence matters as well as the names, since the test below compares whole vectors.
const std::vector<std::string> boot_order = {
    "shader_system.lib",     "ui_generators.lib",     "ui_updater.run",      "material_system.lib", "buffer_system.lib",
    "buffer_generators.lib", "background_system.lib", "viewport_system.lib", "object_system.lib",   "light_system.lib",
    "camera_system.lib",     "font_loader",           "ui_system.lib",       "renderer.lib"};

TEST(GfxBoot, FourteenLibrariesStandInBootOrderAndTheRendererIsReachable)
{
    // Filtering keeps the folder's own order and drops items that are not listed. A missing,
    // repeated or swapped library changes the vector, while an additional one goes unnoticed until
    // it is added to boot_order.
    std::vector<std::string> names;
    for (const com::ContextItem* item : gfx_folder().items())
        if (std::find(boot_order.begin(), boot_order.end(), item->name()) != boot_order.end())
            names.push_back(item->name());
    EXPECT_EQ(names, boot_order);
    EXPECT_EQ(gfx::renderer(), gfx_folder().find<gfx::Renderer>("renderer.lib"));
    // Two null pointers would satisfy the comparison above, so presence is checked separately.
    EXPECT_NE(gfx::renderer(), nullptr);
}

TEST(GfxBoot, ScriptsConstructLightsAndMaterialsAfterBoot)
{
    using namespace com::Reflection;
    // The type is chosen by its registered name at run time, so the cast is what proves that the
    // right class was built.
    const auto light = com::construct_item(
        "gfx::PointLight", {make_value(glm::vec3(1.0f)), make_value(1.0f), make_value(0.1f), make_value(0.01f)});
    EXPECT_NE(dynamic_cast<gfx::PointLight*>(light.get()), nullptr);
    const auto material = com::construct_item(
        "gfx::Material",
        {make_value(std::string("scripted")), make_item_value(gfx::shader_system()->default_shader())});
    EXPECT_NE(dynamic_cast<gfx::Material*>(material.get()), nullptr);
}

// Every library present but a renderer of another type: the one check over all of them fails.
TEST(GfxBoot, AnItemOfAnotherTypeUnderTheRendererNameCountsAsMissing)
{
    com::Folder* root = com::root();
    gfx::shutdown(root);
    // The variable hides the namespace only for plain uses; before "::" the name gfx still means
    // the namespace.
    auto* gfx = root->push_back<com::Folder>(std::string("gfx"));
    gfx->push_back<gfx::ShaderSystem>();
    gfx->push_back<gfx::UiGenerators>();
    gfx->push_back<gfx::UiUpdater>();
    gfx->push_back<gfx::MaterialSystem>();
    gfx->push_back<gfx::BufferSystem>();
    gfx->push_back<gfx::BufferGenerators>();
    gfx->push_back<gfx::BackgroundSystem>();
    gfx->push_back<gfx::ViewportSystem>();
    gfx->push_back<gfx::ObjectSystem>();
    gfx->push_back<gfx::LightSystem>();
    gfx->push_back<gfx::CameraSystem>();
    gfx->push_back<gfx::FontLoader>();
    gfx->push_back<gfx::UiSystem>();
    // A lookup by name alone would find this folder; only a check of the type can tell it from the
    // renderer.
    gfx->push_back<com::Folder>(gfx::Renderer::item_name());
    EXPECT_THROW(gfx::index(), assumption_failure);
    // With the real renderer in place the accessor works, so the failure before it has not stuck.
    gfx->erase(gfx::Renderer::item_name());
    gfx->push_back<gfx::Renderer>();
    EXPECT_EQ(gfx::renderer(), gfx->find(gfx::Renderer::item_name()));
    // Swaps the folder built by hand for a booted one, which the tests after this one use.
    gfx::shutdown(root);
    gfx::boot(root);
}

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
    // front() needs a non-empty list, so this check has to stop the test.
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
    // The link lives in the updaters' folder, outside gfx, so removing the gfx folder alone would
    // not take it away.
    EXPECT_FALSE(osi::get_updaters()->contains("gfx_ui_updater.run.link"));
    // No gfx: the accessors fail instead of handing out dangling pointers.
    EXPECT_THROW(gfx::ui_system(), assumption_failure);
    // Has to come before gfx_folder() is used again, as there is no folder to dereference until
    // then.
    gfx::boot(root);
    EXPECT_EQ(gfx::ui_system(), gfx_folder().find(gfx::UiSystem::item_name()));
    EXPECT_TRUE(osi::get_updaters()->contains("gfx_ui_updater.run.link"));
}

} // namespace
