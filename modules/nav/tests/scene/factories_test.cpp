/*
 * Checks what the scene's factory calls put into the tree and what disappears with the scene. A
 * navmesh or volume gets an inputs folder under "generation" and, for a navmesh, the item itself
 * under "graphs". A manager sits under "pathfinding" and is run through a link in the updaters
 * folder, which lies outside the scene and so has to be removed separately when the scene goes.
 * The last test delays a path search on purpose to check the order in which managers and navmeshes
 * are torn down.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com/link.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/managers/volume_navigation_manager.hpp"
#include "nav_world.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace nav::test;
using Factories = NavWorld;

TEST_F(Factories, NavmeshGetsItsInputsBesideAndTheSceneAsAreaSource)
{
    nav::SceneNavigation* s = scene();
    nav::NavmeshNode* node = s->create_navmesh("ground");
    auto* inputs = static_cast<com::Folder*>(s->locate({"generation", "navmeshes", "ground"}));
    ASSERT_NE(inputs, nullptr);
    // The comparison includes order: config is created before geometry.
    EXPECT_EQ(names(*inputs), (std::vector<std::string>{"config", "geometry"}));
    EXPECT_EQ(s->locate({"graphs", "navmeshes", "ground"}), node);
    EXPECT_EQ(s->find_navmesh("ground"), node);
    EXPECT_EQ(node->config(), inputs->find("config"));
    EXPECT_EQ(node->geometry(), inputs->find("geometry"));
    EXPECT_EQ(node->scene(), s);
    // A duplicate name throws, and the two size checks after it show that the failed call left no
    // half-made entry in either folder.
    EXPECT_THROW(s->create_navmesh("ground"), assumption_failure);
    EXPECT_EQ(static_cast<com::Folder*>(s->locate({"generation", "navmeshes"}))->size(), 1u);
    EXPECT_EQ(static_cast<com::Folder*>(s->locate({"graphs", "navmeshes"}))->size(), 1u);
    EXPECT_EQ(s->find_navmesh("none"), nullptr);
}

TEST_F(Factories, VolumeGetsItsInputsBesideAndNoScene)
{
    nav::SceneNavigation* s = scene();
    nav::VolumeNode* node = s->create_volume_nav("air");
    auto* inputs = static_cast<com::Folder*>(s->locate({"generation", "volumetric", "air"}));
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(names(*inputs), (std::vector<std::string>{"config", "geometry"}));
    // Checked by dynamic type, because a volume has its own config class under the same name
    // "config".
    EXPECT_NE(dynamic_cast<nav::VolumeConfigNode*>(inputs->find("config")), nullptr);
    EXPECT_EQ(node->config(), inputs->find("config"));
    EXPECT_EQ(s->find_volume_nav("air"), node);
    EXPECT_EQ(s->find_navmesh("air"), nullptr); // another kind in another folder
    EXPECT_THROW(s->create_volume_nav("air"), assumption_failure);
}

TEST_F(Factories, ManagersAreLinkedIntoTheUpdatersUntilTheSceneGoes)
{
    nav::SceneNavigation* s = scene();
    nav::TerrainNavigationManager* walkers = s->create_terrain_manager("walkers", 0.5f);
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.25f);
    // The name passed to the factory shows up in the link, "walkers.run", while the item in the
    // tree is called "manager".
    EXPECT_EQ(s->locate({"pathfinding", "terrain", "manager"}), walkers);
    EXPECT_EQ(names(*s->find<com::Folder>("pathfinding")->find<com::Folder>("volumetric")),
              (std::vector<std::string>{"manager", "manager_agents", "manager_obstacles"}));
    ASSERT_NE(walkers->crowd(), nullptr);
    EXPECT_EQ(flyers->replan_interval(), 0.25f);
    com::Folder* updaters = osi::get_updaters();
    auto* link = dynamic_cast<com::Link*>(updaters->find("walkers.run"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->target(), walkers);
    // Links are appended in order of creation, so the manager made second is last.
    EXPECT_EQ(updaters->items().back()->name(), "flyers.run");
    // The scene already has a terrain manager, so a second one is refused even under a new name,
    // and it must not leave a link behind.
    EXPECT_THROW(s->create_terrain_manager("again", 0.5f), assumption_failure);
    EXPECT_EQ(updaters->find("again.run"), nullptr);

    // From here on s, walkers and flyers point to freed items; the checks below touch nothing but
    // the updaters.
    nav::navigation_system()->find_scene_nav("scene")->folder()->erase("scene");
    EXPECT_EQ(updaters->find("walkers.run"), nullptr);
    EXPECT_EQ(updaters->find("flyers.run"), nullptr);
}

// A scene's release takes only its own links: a link of the same name that another scene made
// after the first one's was erased by hand stays.
TEST_F(Factories, ReleaseLeavesAnotherScenesLinkOfTheSameName)
{
    nav::SceneNavigation* a = scene("a");
    a->create_terrain_manager("crowd", 0.5f);
    com::Folder* updaters = osi::get_updaters();
    // Frees the name, so that the manager of scene b can place its own "crowd.run".
    updaters->erase("crowd.run");
    nav::SceneNavigation* b = scene("b");
    nav::TerrainNavigationManager* theirs = b->create_terrain_manager("crowd", 0.5f);
    // Scene a once made a link of this name too, so its release has to tell links apart by more
    // than the name.
    a->folder()->erase("a");
    auto* link = dynamic_cast<com::Link*>(updaters->find("crowd.run"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->target(), theirs);
    b->folder()->erase("b");
    EXPECT_EQ(updaters->find("crowd.run"), nullptr);
}

// Watches the navmeshes folder and records, when a navmesh goes, how many searches still run.
struct NavmeshFarewell : com::File {
    NavmeshFarewell(com::Folder* watched, std::function<int()> running)
        : com::File("farewell"), watched(watched), running(std::move(running))
    {
        watched->register_on_file_erase(this);
    }
    void on_file_erase(com::Folder*, com::File*) override
    {
        // Taken inside the erase notice, at the moment the navmesh is leaving its folder; a count
        // read after the erase would say nothing about the order.
        searches_when_erased = running();
        // Unregistering at the first notice keeps later ones from overwriting the count, and
        // leaves the folder no pointer to this object, which lives on the test's stack.
        watched->unregister_on_file_erase(this);
    }
    com::Folder* watched;
    std::function<int()> running;
    // Stays -1 if no notice arrives, so the expected 0 also proves that the callback ran.
    int searches_when_erased = -1;
};

// The 150 ms delay keeps a search open while the test goes on to erase the scene. The thread is
// detached, so any waiting has to be done by the code that started the search.
void start_late(std::function<void()> work)
{
    std::thread([work = std::move(work)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        work();
    }).detach();
}

// The scene's navigation items come before its managers: erasing the scene must let the
// managers' searches finish before the navmeshes they search are freed.
TEST_F(Factories, ErasingTheSceneWaitsForSearchesBeforeTheNavmeshesGo)
{
    nav::SceneNavigation* s = scene();
    nav::MeshDataFile* ground = s->create_mesh_data("ground", square_vertices(10.0f), square_indices());
    nav::NavmeshNode* node = s->create_navmesh("ground");
    node->geometry()->add_geometry(ground, "walkable");
    node->generate();
    nav::TerrainNavigationManager* manager = s->create_terrain_manager("walkers", 0.5f);
    // Must be set before request_move(), which starts its search at once, as the count of 1 below
    // shows.
    manager->crowd()->workers().starter = &start_late;
    nav::TerrainAgentHandle* agent = manager->add_agent("a", {-8, -8, 0}, node, nav::AgentParams{});
    ASSERT_NE(agent, nullptr);
    agent->request_move({8, 8, 0});
    ASSERT_EQ(manager->crowd()->searches_running(), 1);
    // The lambda reads the manager during the erase, so the manager must still be alive when the
    // navmesh goes.
    NavmeshFarewell farewell(static_cast<com::Folder*>(s->locate({"graphs", "navmeshes"})),
                             [manager] { return manager->crowd()->searches_running(); });
    s->folder()->erase(s);
    EXPECT_EQ(farewell.searches_when_erased, 0);
}

} // namespace
