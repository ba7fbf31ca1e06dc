/*
 * Checks how the scene libraries sit in the "gfx" folder of the item tree after boot, and how they
 * leave it. The tests read one tree that the suite's environment has booted, so they share its
 * state. The release test takes the libraries out and shuts the module down, then boots it again
 * so that tests running later find a working tree.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "gfx/background.hpp"
#include "gfx/background_system.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/viewport_system.hpp"
#include "scene_testing.hpp"

namespace {

// Looks the folder up on each call, because the release test replaces it and a kept reference
// would dangle. The folder must exist, since a failed lookup would be dereferenced.
com::Folder& gfx_folder() { return *com::root()->find<com::Folder>("gfx"); }

TEST(SceneLibraries, BootInsertsThemInOrderEachFollowedByItsFolder)
{
    std::vector<std::string> names = scene_testing::child_names(gfx_folder());
    const std::vector<std::string> expected = {
        "background_system.lib", "backgrounds", "viewport_system.lib", "viewports", "object_system.lib", "objects",
        "light_system.lib",      "lights",      "camera_system.lib",   "cameras"};
    // Searching for the first name lets gfx hold other children before and after the ten names.
    // The two assertions must come first: without them the range built below could run past the
    // end of the list.
    const auto first = std::find(names.begin(), names.end(), expected.front());
    ASSERT_NE(first, names.end());
    ASSERT_GE(static_cast<std::size_t>(names.end() - first), expected.size());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST(SceneLibraries, AccessorsReturnTheItemsOfGfx)
{
    EXPECT_EQ(gfx::background_system(), gfx_folder().find(gfx::BackgroundSystem::item_name()));
    EXPECT_EQ(gfx::viewport_system(), gfx_folder().find(gfx::ViewportSystem::item_name()));
    EXPECT_EQ(gfx::object_system(), gfx_folder().find(gfx::ObjectSystem::item_name()));
    EXPECT_EQ(gfx::light_system(), gfx_folder().find(gfx::LightSystem::item_name()));
    EXPECT_EQ(gfx::camera_system(), gfx_folder().find(gfx::CameraSystem::item_name()));
    EXPECT_EQ(gfx::object_system()->get_objects_folder(), gfx_folder().find("objects"));
    EXPECT_EQ(gfx::light_system()->get_lights_folder(), gfx_folder().find("lights"));
}

TEST(SceneLibraries, BackgroundIsQuarterGrey)
{
    gfx::Background* background = gfx::background_system()->get_background();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background, gfx_folder().find<com::Folder>("backgrounds")->find("background"));
    EXPECT_EQ(background->get_color(), glm::vec3(0.25f));
}

TEST(SceneLibraries, ReleaseErasesTheirFolders)
{
    // Leaving the tree takes each library's folder along; shutdown of the whole module relies on it.
    struct Case {
        std::string library;
        std::string folder;
    };
    // The reverse of the boot order, so the camera system goes first and the background system
    // last.
    const std::vector<Case> cases = {{gfx::CameraSystem::item_name(), "cameras"},
                                     {gfx::LightSystem::item_name(), "lights"},
                                     {gfx::ObjectSystem::item_name(), "objects"},
                                     {gfx::ViewportSystem::item_name(), "viewports"},
                                     {gfx::BackgroundSystem::item_name(), "backgrounds"}};
    for (const Case& c : cases) {
        // Without this check, a folder that had never existed would pass the check after the
        // erase.
        ASSERT_TRUE(gfx_folder().contains(c.folder));
        gfx_folder().erase(c.library);
        EXPECT_FALSE(gfx_folder().contains(c.folder)) << c.library;
    }
    // The module's shutdown passes the libraries already gone by, and a new boot serves the
    // later cases as the first one did.
    gfx::shutdown(com::root());
    EXPECT_FALSE(com::root()->contains("gfx"));
    gfx::boot(com::root());
    EXPECT_EQ(gfx::light_system(), gfx_folder().find(gfx::LightSystem::item_name()));
    EXPECT_TRUE(gfx_folder().contains("lights"));
    EXPECT_NE(gfx::camera_system()->get_active_camera(), nullptr);
}

} // namespace
