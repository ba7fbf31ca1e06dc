/*
 * Runs the complete engine loop once, with a crowd module added after the nav module, and judges
 * the result after osi::run has returned. The crowd module's first function builds the scene and
 * places a probe in the updaters. The loop calls the probe, which counts arrivals and requests
 * termination, and the second function takes the scene apart. Both functions and the probe write
 * into one Outcome owned by the test body, because the items they look at no longer exist when the
 * expectations are read.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/index.hpp"
#include "com/runner.hpp"
#include "lfs/index.hpp"
#include "nav/index.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"
#include "osi/timer.hpp"
#include "test_paths.hpp"

namespace {

// Puts a lambda into the run loop: the updaters reach it through a link and next_round() calls the
// stored action.
struct Probe : com::Runner {
    Probe(std::string name, std::function<void()> action)
        : com::Runner(std::move(name), false), action(std::move(action))
    {
    }
    void next_round() override { action(); }
    std::function<void()> action;
};

// Mesa unloads its driver when SDL quits, and what it keeps for the process would then leak
// from an unknown module that no suppression can name. While the run's GL context exists, the
// driver's libraries are marked to stay mapped.
void keep_gl_driver_mapped()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // The main program is listed with an empty name, which matches none of the fragments
            // below. RTLD_NOLOAD keeps dlopen from loading anything new, so it merely adds the
            // no-unload mark to libraries already mapped.
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            for (const char* driver : {"_dri.so", "libEGL_mesa", "libGLX_mesa", "libgallium", "libLLVM"})
                if (name.find(driver) != std::string::npos)
                    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero tells dl_iterate_phdr to go on to the next library; any other value would end
            // the walk early.
            return 0;
        },
        nullptr);
}

// Fills eight rows of eight. Starts run from x = -25 to -4 and y = -10.5 to 10.5, and goals lie 25
// further in x, up to 21, so all stay on the ground that ends at 30.
constexpr int agent_count = 64;
constexpr double time_limit = 30.0; // seconds of run time

// What the run leaves behind for the test to look at once the tree is gone.
struct Outcome {
    int arrived = 0;
    double seconds = 0.0;
    bool link_placed = false;
    bool link_gone = false;
    bool folders_gone = false;
    bool scene_gone = false;
    // These references must not keep the folders alive, or expired() could not become true after
    // the scene is erased.
    com::ItemRef agents_folder;
    com::ItemRef obstacles_folder;
};

// A scene with a flat ground, a terrain manager and 64 agents sent across it in formation; a
// probe ends the run once every agent has arrived (or the time is up).
osi::Module crowd_module(Outcome* outcome)
{
    return osi::Module{
        [outcome](com::Folder* root) {
            keep_gl_driver_mapped();
            nav::SceneNavigation* scene = nav::navigation_system()->create_scene_nav("run");
            nav::MeshDataFile* ground =
                scene->create_mesh_data("ground", {-30, -30, 0, 30, -30, 0, 30, 30, 0, -30, 30, 0}, {0, 1, 2, 0, 2, 3});
            nav::NavmeshNode* navmesh = scene->create_navmesh("ground");
            navmesh->geometry()->add_geometry(ground, "walkable");
            // Settings are read by generate(), so the cell size has to be set before that call.
            navmesh->config()->settings().cell_size = 0.5f;
            navmesh->generate();
            nav::TerrainNavigationManager* manager = scene->create_terrain_manager("walkers", 0.5f);
            nav::AgentParams params;
            params.radius = 0.4f;
            params.max_speed = 6.0f;
            std::vector<nav::AgentHandle*> agents;
            for (int i = 0; i < agent_count; ++i) {
                const glm::vec3 start(-25.0f + 3.0f * float(i % 8), -10.5f + 3.0f * float(i / 8), 0.0f);
                nav::TerrainAgentHandle* agent = manager->add_agent("a" + std::to_string(i), start, navmesh, params);
                agent->request_move(start + glm::vec3(25.0f, 0.0f, 0.0f));
                agents.push_back(agent);
            }
            // Recorded while the scene stands: without it, finding no link after the teardown
            // would prove nothing.
            outcome->link_placed = osi::get_updaters()->find("walkers.run") != nullptr;
            outcome->agents_folder = manager->agents_folder()->ref();
            outcome->obstacles_folder = manager->obstacles_folder()->ref();
            auto* probe = root->push_back<com::Folder>(std::string("probe"));
            // The lambda copies the vector but not the agents, so its pointers hold only as long
            // as the scene does. The probe therefore has to go before the scene.
            auto* check = probe->push_back<Probe>(std::string("check.run"), [agents, outcome] {
                int arrived = 0;
                // An agent without a path does not count, whatever reached_goal() says. The count
                // restarts at zero each round, so all 64 must be at their goals in the same round.
                for (nav::AgentHandle* a : agents)
                    arrived += !a->path().empty() && a->reached_goal();
                // Stored every round, so a run that times out still reports its last count and
                // time. At a top speed of 6 the 25 units take a little over 4 s, far below the
                // limit.
                outcome->arrived = arrived;
                outcome->seconds = osi::get_timer()->passed_seconds();
                if (arrived == agent_count || outcome->seconds > time_limit)
                    osi::termination()->request();
            });
            osi::get_updaters()->push_back<com::Link>(std::string("check.link"), static_cast<com::ContextItem*>(check));
        },
        [outcome](com::Folder* root) {
            // Teardown goes from user to used: first the link that lets the loop call the probe,
            // then the probe with its agent pointers, then the scene that owns the agents.
            osi::get_updaters()->erase("check.link");
            root->erase("probe");
            auto* scenes = static_cast<com::Folder*>(root->locate({"nav", "scenes"}));
            scenes->erase("run");
            outcome->scene_gone = scenes->empty();
            outcome->link_gone = osi::get_updaters()->find("walkers.run") == nullptr;
            outcome->folders_gone = outcome->agents_folder.expired() && outcome->obstacles_folder.expired();
        }};
}

TEST(NavRunLoop, SixtyFourAgentsArriveAndTheSceneLeavesCleanly)
{
    // The final 0 keeps a driver the caller has already chosen. Without a display, SDL renders
    // offscreen, so the test also runs on a headless machine.
    if (!std::getenv("DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    osi::Config config;
    config.data_root = test_paths::source_dir() + "/data";
    config.name = "nav run test";
    config.window_position = osi::window_position_centered();
    config.window_size = {64u, 64u};
    config.icon = {"vorn", "icon", "vorn_icon.png"};
    config.max_dt = 0.05f;
    config.min_dt = 0.005f;
    config.skipped_rounds = 2;
    // osi::boot needs the config as a second argument, hence the lambda. It holds a reference,
    // which stays valid because config lives in the test body until osi::run returns.
    config.engine_modules.push_back(
        osi::Module{[&config](com::Folder* root) { osi::boot(root, config); }, osi::shutdown});
    config.engine_modules.push_back(osi::Module{lfs::boot, lfs::shutdown});
    config.engine_modules.push_back(osi::Module{com::boot, com::shutdown});
    config.app_modules.push_back(osi::Module{nav::boot, nav::shutdown});
    Outcome outcome;
    // Listed after nav, since its first function already calls navigation_system().
    config.app_modules.push_back(crowd_module(&outcome));
    osi::run(config);

    EXPECT_TRUE(outcome.link_placed);
    EXPECT_EQ(outcome.arrived, agent_count) << "after " << outcome.seconds << " s";
    EXPECT_LT(outcome.seconds, time_limit);
    EXPECT_TRUE(outcome.scene_gone);
    EXPECT_TRUE(outcome.link_gone);
    EXPECT_TRUE(outcome.folders_gone);
}

} // namespace
