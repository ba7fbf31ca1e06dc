/*
 * Checks the life of the navigation module and what a scene holds: boot and shutdown, lookup by
 * name, the folder layout, area ids with their flag bits, and mesh data from arrays or a file. The
 * tests share a fixture that supplies root and scene(), and they mix direct calls with calls by
 * name to show that both reach the same objects. Duplicate names are treated in two ways: scenes
 * and mesh data refuse them, while pathfinders, volume agents and areas answer with what is
 * already there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lfs/resource_handle.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/voxel/voxel_agent.hpp"
#include "nav_world.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace nav::test;

using Module = NavWorld;
using Scene = NavWorld;

TEST_F(Module, BootMakesTheSystemsAndScenesAndShutdownTakesThemAway)
{
    auto* nav_folder = root->find<com::Folder>("nav");
    ASSERT_NE(nav_folder, nullptr);
    // The comparison covers order as well as content, so the order in which boot adds the three
    // entries matters.
    EXPECT_EQ(names(*nav_folder),
              (std::vector<std::string>{"navigation_system.lib", "volume_navigation_system.lib", "scenes"}));
    EXPECT_EQ(nav::navigation_system(), nav_folder->find("navigation_system.lib"));
    EXPECT_EQ(nav::volume_navigation_system(), nav_folder->find("volume_navigation_system.lib"));
    // The scene is made so that shutdown has something to take away; its name is tried again after
    // the second boot.
    scene("a");
    nav::shutdown(root);
    EXPECT_EQ(root->find("nav"), nullptr);
    // The global accessor must be cleared together with the folder, or it would keep pointing at a
    // destroyed system.
    EXPECT_EQ(nav::navigation_system(), nullptr);
    nav::boot(root); // the index follows a new boot
    EXPECT_EQ(nav::navigation_system(), root->locate({"nav", "navigation_system.lib"}));
    // And the module serves again: the scene's name is free and made anew.
    EXPECT_EQ(nav::navigation_system()->find_scene_nav("a"), nullptr);
    nav::SceneNavigation* again = nav::navigation_system()->create_scene_nav("a");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(nav::navigation_system()->find_scene_nav("a"), again);
}

TEST_F(Module, ScenesAreCreatedAndFoundByName)
{
    nav::NavigationSystem& system = *nav::navigation_system();
    nav::SceneNavigation* a = system.create_scene_nav("a");
    EXPECT_EQ(system.find_scene_nav("a"), a);
    EXPECT_EQ(system.find_scene_nav("b"), nullptr);
    EXPECT_THROW(system.create_scene_nav("a"), assumption_failure);
    EXPECT_EQ(root->locate({"nav", "scenes"})->name(), "scenes");
    // The size is still 1 after the refused duplicate, so the failed call left no second entry
    // behind.
    EXPECT_EQ(static_cast<com::Folder*>(root->locate({"nav", "scenes"}))->size(), 1u);
    // Not found is an ordinary answer, an item value holding null, while a name of the wrong type
    // throws.
    EXPECT_EQ(item_of(call(system, "find_scene_nav", {R::make_value("b")})), nullptr);
    EXPECT_EQ(item_of(call(system, "find_scene_nav", {R::make_value("a")})), a);
    EXPECT_THROW(call(system, "find_scene_nav", {R::make_value(3)}), R::TypeError);
}

TEST_F(Module, RegistriesHandOutOneObjectPerName)
{
    nav::NavigationSystem& paths = *nav::navigation_system();
    nav::NavmeshPathfinder* p = paths.create_pathfinder("p");
    // Creating under a taken name returns the existing object, so callers may repeat the call
    // without losing state.
    EXPECT_EQ(paths.create_pathfinder("p"), p);
    EXPECT_EQ(paths.find_pathfinder("p"), p);
    EXPECT_EQ(paths.erase_pathfinder("p"), 1u);
    EXPECT_EQ(paths.find_pathfinder("p"), nullptr);
    // Compared with null and not with p: that object is gone, and the new one may happen to get
    // the same address.
    EXPECT_NE(paths.create_pathfinder("p"), nullptr);
    EXPECT_EQ(paths.erase_pathfinder("p"), 1u);
    // The erase functions return the number of entries removed, so a second call gives 0 and is no
    // error.
    EXPECT_EQ(paths.erase_pathfinder("p"), 0u);

    nav::VolumeNavigationSystem& volumes = *nav::volume_navigation_system();
    nav::VolumeAgent* v = volumes.create_volume_agent("v");
    EXPECT_EQ(volumes.create_volume_agent("v"), v);
    EXPECT_EQ(volumes.erase_volume_agent("v"), 1u);
    EXPECT_EQ(volumes.erase_volume_agent("v"), 0u);
    EXPECT_EQ(volumes.find_volume_agent("v"), nullptr);
}

TEST_F(Scene, NewSceneHasItsFoldersAndOnlyWalkable)
{
    nav::SceneNavigation* s = scene();
    EXPECT_EQ(names(*s), (std::vector<std::string>{"geometry", "area_types", "generation", "graphs", "pathfinding"}));
    for (const char* group : {"generation", "graphs"})
        EXPECT_EQ(names(*s->find<com::Folder>(group)), (std::vector<std::string>{"navmeshes", "volumetric"}));
    EXPECT_EQ(names(*s->find<com::Folder>("pathfinding")), (std::vector<std::string>{"terrain", "volumetric"}));
    // The built-in walkable area is in the area_types() table but has no item in the folder, which
    // is why the table has one entry while the folder is empty.
    ASSERT_EQ(s->area_types().size(), 1u);
    EXPECT_EQ(s->area_types().at("walkable").id, 63);
    EXPECT_EQ(s->area_types().at("walkable").flags, 1);
    EXPECT_TRUE(s->find<com::Folder>("area_types")->empty());
    // Unknown names fall back to walkable's id and flags, so a mistyped area name gives no error
    // here.
    EXPECT_EQ(s->area_id("never"), 63);
    EXPECT_EQ(s->area_flags("never"), 1);
}

// The flag is 1 shifted left by the id: grass has id 1 and flag 2, road has id 2 and flag 4.
// Registering grass twice uses up no id, or road would get 3.
TEST_F(Scene, AreasGetTheNextIdAndFlagBitOnce)
{
    nav::SceneNavigation* s = scene();
    EXPECT_EQ(s->register_area("grass"), 1);
    EXPECT_EQ(s->register_area("grass"), 1);
    EXPECT_EQ(s->area_flags("grass"), 2);
    EXPECT_EQ(names(*s->find<com::Folder>("area_types")), (std::vector<std::string>{"grass"}));
    EXPECT_EQ(R::value_cast<R::ValueINT>(call(*s, "register_area", {R::make_value("road")}))->value, 2);
    EXPECT_EQ(s->area_flags("road"), 4);
}

// Only fifteen flag bits are free besides "walkable"'s: a sixteenth area would share no bit with
// any search mask, and later ones would collide with "walkable" or run past the 64-entry tables.
TEST_F(Scene, AreasBeyondTheFreeFlagBitsAreRefused)
{
    nav::SceneNavigation* s = scene();
    std::uint16_t all = 0;
    for (int a = 1; a <= nav::SceneNavigation::max_registered_areas; ++a) {
        const std::string name = "area" + std::to_string(a);
        EXPECT_EQ(s->register_area(name), a);
        // No bit may be shared with an earlier area, or a search mask could not tell the two
        // apart.
        EXPECT_EQ(all & s->area_flags(name), 0) << name;
        all = std::uint16_t(all | s->area_flags(name));
    }
    // Bits 1 to 15 are all taken and bit 0 is left to walkable, so the union is 0xFFFF - 1.
    EXPECT_EQ(all, 0xFFFE);
    // Repeated to show that a refusal uses up nothing: each attempt returns 0 and leaves the table
    // and the folder as they were.
    for (int attempt = 0; attempt < 50; ++attempt) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(R::value_cast<R::ValueINT>(call(*s, "register_area", {R::make_value("late")}))->value, 0);
        // rfind with position 0 can match at the start alone, so this tests that the output begins
        // with the text.
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[nav] Area 'late' not registered", 0), 0u);
    }
    EXPECT_EQ(s->area_types().count("late"), 0u);
    EXPECT_EQ(s->find<com::Folder>("area_types")->size(), 15u);
    EXPECT_EQ(s->area_types().at("walkable").id, 63);
    EXPECT_EQ(s->register_area("area3"), 3); // registered names still answer
}

TEST_F(Scene, MeshDataFromArraysAndFromTheLoader)
{
    nav::SceneNavigation* s = scene();
    nav::MeshDataFile* square = s->create_mesh_data("square", square_vertices(1.0f), square_indices());
    EXPECT_EQ(s->find_mesh_data("square"), square);
    EXPECT_THROW(s->create_mesh_data("square", {0, 0, 0}, {0, 0, 0}), assumption_failure);
    // Vertices are stored as a flat list of floats: four corners of three coordinates make 12.
    EXPECT_EQ(square->vertices().size(), 12u);
    EXPECT_EQ(s->find_mesh_data("none"), nullptr);

    auto* terrain = dynamic_cast<nav::MeshDataFile*>(
        item_of(call(*s, "create_mesh_data_glb", {R::make_value("terrain"), R::make_value("meshes/nav_test.glb")})));
    ASSERT_NE(terrain, nullptr);
    EXPECT_FALSE(terrain->indices().empty());
    // The file is looked up again through its folder, to see that loading it for the mesh left the
    // shared handle in the loaded state.
    auto* handle = dynamic_cast<lfs::ResourceHandle*>(lfs::get_data_folder()->locate({"meshes", "nav_test.glb"}));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->state, lfs::ResourceHandle::LOADED);
    // Empty names between slashes are kept: this asks for "" / "meshes" / "" / "nav_test.glb".
    auto* odd = dynamic_cast<nav::MeshDataFile*>(
        item_of(call(*s, "create_mesh_data_glb", {R::make_value("odd"), R::make_value("/meshes//nav_test.glb")})));
    // A path that leads to no resource still gives a mesh item, but one without vertices, so
    // callers must look at the content and not just at the pointer.
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(odd->vertices().empty());
}

} // namespace
