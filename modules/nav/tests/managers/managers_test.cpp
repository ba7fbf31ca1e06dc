/*
 * Tests the managers that tie named agent handles, obstacles and navmeshes in a scene to a crowd.
 * The fixture builds a ground navmesh and a terrain manager whose searches run inside the request,
 * so searches can be counted exactly. Requests go through a handle to its manager, which notes the
 * target and starts a search; advance then moves the crowd and replans at intervals. Much of the
 * rest is about lifetime: handles, slots, navmeshes and managers are removed in awkward orders,
 * and whatever outlives them must answer with nothing or be refused.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/managers/volume_navigation_manager.hpp"
#include "crowd/crowd_fixtures.hpp"
#include "nav_world.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace nav::test;
using nav::test::late_start;

// Searches started so far; the counting start runs each search at once, on the calling thread.
int searches_started = 0;
void counting_start(std::function<void()> work)
{
    ++searches_started;
    work();
}

// Builds the scene in the order it depends on: mesh data, navmesh with geometry and settings,
// generate, and then the manager. The manager replans every 0.5 s.
struct Managers : NavWorld {
    Managers()
    {
        // The counter is global and outlives each test's fixture, so it has to start anew here.
        searches_started = 0;
        s = scene();
        nav::MeshDataFile* ground = s->create_mesh_data("ground", square_vertices(10.0f), square_indices());
        navmesh = s->create_navmesh("ground");
        navmesh->geometry()->add_geometry(ground, "walkable");
        navmesh->config()->settings().cell_size = 0.5f;
        navmesh->generate();
        walkers = s->create_terrain_manager("walkers", 0.5f);
        // With this start a search is finished when request_move returns. Tests about pending
        // searches swap it for another.
        walkers->crowd()->workers().starter = &counting_start;
    }
    nav::TerrainAgentHandle* walker(const std::string& name, const glm::vec3& at = {-5, -5, 0})
    {
        return walkers->add_agent(name, at, navmesh, nav::AgentParams{});
    }

    // Plain pointers that don't keep their nodes alive; after a test erases the navmesh or the
    // manager, the matching one must not be used.
    nav::SceneNavigation* s = nullptr;
    nav::NavmeshNode* navmesh = nullptr;
    nav::TerrainNavigationManager* walkers = nullptr;
};

TEST_F(Managers, WithoutSetupNothingIsAddedOrMoved)
{
    // Pushed into the folder directly, so setup never ran. The agent and obstacle folders exist
    // all the same, but adding an agent gives null, and the other calls must simply do nothing.
    auto* bare = s->find<com::Folder>("pathfinding")->push_back<nav::TerrainNavigationManager>(std::string("bare"));
    EXPECT_NE(s->locate({"pathfinding", "bare_agents"}), nullptr);
    EXPECT_NE(s->locate({"pathfinding", "bare_obstacles"}), nullptr);
    EXPECT_EQ(bare->add_agent("a", {0, 0, 0}, navmesh, nav::AgentParams{}), nullptr);
    bare->advance(0.1f);
    bare->set_rvo_enabled(false);
    bare->set_rvo_samples(8, 2);
    EXPECT_EQ(walkers->add_agent("a", {0, 0, 0}, nullptr, nav::AgentParams{}), nullptr);
    // The refusal for the null navmesh must not use up a slot.
    EXPECT_FALSE(walkers->crowd()->is_active(0));
}

// A handle made on its own, without a manager, has the index -1. It answers with zero vectors,
// false and an empty path, and its request is dropped.
TEST_F(Managers, LooseHandleAnswersNothing)
{
    nav::TerrainAgentHandle loose("loose");
    loose.request_move({1, 1, 0});
    EXPECT_EQ(loose.position(), glm::vec3(0.0f));
    EXPECT_EQ(loose.velocity(), glm::vec3(0.0f));
    EXPECT_FALSE(loose.reached_goal());
    EXPECT_TRUE(loose.path().empty());
    EXPECT_EQ(loose.agent_index, -1);
}

TEST_F(Managers, DisabledHandleRecordsNoTargetAndStartsNoSearch)
{
    nav::TerrainAgentHandle* a = walker("a");
    EXPECT_EQ(a->position(), glm::vec3(-5, -5, 0));
    a->disable();
    a->request_move({5, 5, 0});
    EXPECT_EQ(searches_started, 0);
    // The entry is there from the moment the agent is added, or at() would throw; only has_target
    // tells whether there is something to replan.
    EXPECT_FALSE(walkers->targets().at(a->agent_index).has_target);
    a->enable();
    a->request_move({5, 5, 0});
    EXPECT_EQ(searches_started, 1);
    EXPECT_TRUE(walkers->targets().at(a->agent_index).has_target);
    EXPECT_EQ(walkers->targets().at(a->agent_index).target, glm::vec3(5, 5, 0));
}

// The interval is 0.5 s and a round 0.2 s, so a replan comes due in the third round, at 0.6 s. The
// timer then starts from zero: carrying the extra 0.1 s over would give rounds 3, 5 and 8 instead
// of 3, 6 and 9.
TEST_F(Managers, ReplansEveryIntervalOnlyAgentsWithTargetsThatAreEnabled)
{
    nav::TerrainAgentHandle* sent = walker("sent");
    walker("idle", {5, -5, 0});
    nav::TerrainAgentHandle* off = walker("off", {-5, 5, 0});
    sent->request_move({5, 5, 0});
    off->request_move({5, 5, 0});
    // Disabled only after its request, so it has a target and is left out of replanning for being
    // disabled alone.
    off->disable();
    ASSERT_EQ(searches_started, 2);
    std::vector<int> replanned_in;
    for (int round = 1; round <= 9; ++round) {
        const int before = searches_started;
        walkers->advance(0.2f);
        if (searches_started > before) {
            EXPECT_EQ(searches_started - before, 1) << round; // only "sent"
            replanned_in.push_back(round);
        }
    }
    EXPECT_EQ(replanned_in, (std::vector<int>{3, 6, 9}));
    EXPECT_NE(off->position(), glm::vec3(-5, 5, 0)); // a disabled agent still moves
}

// Velocity is the change of position over the round: 1 unit in 0.5 s gives 2, and a round without
// movement gives 0 again.
TEST_F(Managers, ObstaclesMeasureTheirVelocityEveryRound)
{
    nav::DynamicObstacleHandle* o = walkers->add_obstacle("o", {0, 0, 0}, 1.5f);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->radius(), 1.5f);
    walkers->advance(0.5f);
    EXPECT_EQ(o->velocity(), glm::vec3(0.0f));
    o->set_position({1, 0, 0});
    walkers->advance(0.5f);
    EXPECT_EQ(o->velocity(), glm::vec3(2, 0, 0));
    walkers->advance(0.5f);
    EXPECT_EQ(o->velocity(), glm::vec3(0.0f));
    // A velocity passed along with the position wins over the measured one, which would be 2 here.
    o->set_position({2, 0, 0}, {7, 0, 0});
    walkers->advance(0.5f);
    EXPECT_EQ(o->velocity(), glm::vec3(7, 0, 0));
    walkers->remove_obstacle(o);
    EXPECT_TRUE(walkers->obstacles_folder()->empty());
}

// An obstacle moved out of the manager's folder is neither measured nor removed by it.
TEST_F(Managers, ObstaclesOutsideTheFolderAreRefused)
{
    nav::DynamicObstacleHandle* o = walkers->add_obstacle("o", {0, 0, 0}, 1.0f);
    com::Folder* elsewhere = s->find<com::Folder>("pathfinding");
    // From here on the obstacle belongs to another folder, so moving it by 1 unit leaves its
    // velocity at 0.
    elsewhere->move_back(o);
    o->set_position({1, 0, 0});
    walkers->advance(0.5f);
    EXPECT_EQ(o->velocity(), glm::vec3(0.0f));
    testing::internal::CaptureStderr();
    walkers->remove_obstacle(o);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[nav] Obstacle 'o' does not belong to this manager; not removed.\n");
    EXPECT_EQ(o->folder(), elsewhere);
    // The manager refused to remove it, so it still exists and the test erases it from its new
    // folder.
    elsewhere->erase(o);
}

// A cost above zero is stored for its area. Zero or less takes the area's flag out of the include
// mask instead and leaves its cost at 1; names the scene doesn't know are ignored. With a at 2 and
// b at 0, for instance, the costs are 2 and 1 and the mask holds walkable and a.
TEST_F(Managers, AreaCostsResolveAgainstTheSceneTable)
{
    s->register_area("a");
    s->register_area("b");
    const nav::AreaType a = s->area_types().at("a"), b = s->area_types().at("b");
    struct Case {
        nav::AreaCosts costs;
        float cost_a, cost_b;
        std::uint16_t include;
    } cases[] = {
        {{{"a", 2.0f}, {"b", 0.0f}}, 2.0f, 1.0f, std::uint16_t(1 | a.flags)},
        {{{"a", -1.0f}, {"b", 5.0f}}, 1.0f, 5.0f, std::uint16_t(1 | b.flags)},
        {{{"nowhere", 9.0f}}, 1.0f, 1.0f, std::uint16_t(1 | a.flags | b.flags)},
        {{{"walkable", 0.0f}}, 1.0f, 1.0f, std::uint16_t(a.flags | b.flags)},
    };
    for (const Case& c : cases) {
        const nav::ResolvedAreaCosts r = nav::resolve_area_costs(s->area_types(), c.costs);
        EXPECT_EQ(r.cost[a.id], c.cost_a);
        EXPECT_EQ(r.cost[b.id], c.cost_b);
        EXPECT_EQ(r.include, c.include);
        // The entries at both ends of the table keep 1 each, even in the case that excludes
        // "walkable".
        EXPECT_EQ(r.cost[0] + r.cost[63], 2.0f);
    }
}

// Both agents ask for the same move on the same navmesh and differ only in their area costs, so
// the empty path comes from the filter.
TEST_F(Managers, AgentsWithAreaCostsSearchFiltered)
{
    nav::TerrainAgentHandle* free = walker("free");
    nav::TerrainAgentHandle* barred =
        walkers->add_agent("barred", {-5, -5, 0}, navmesh, nav::AgentParams{}, {{"walkable", 0.0f}});
    free->request_move({5, 5, 0});
    barred->request_move({5, 5, 0});
    walkers->advance(0.01f);
    EXPECT_FALSE(free->path().empty());
    EXPECT_TRUE(barred->path().empty()); // the only area is excluded: the search finds nothing
}

TEST_F(Managers, SampleSettingsReachTheCrowds)
{
    // Called by name with boxed values, which also checks that the method is registered under that
    // name with these arguments.
    call(*walkers, "set_rvo_samples", {R::make_value(8), R::make_value(2)});
    walkers->advance(0.01f);
    EXPECT_EQ(walkers->crowd()->candidate_count(), 2 + 16);
    call(*walkers, "set_rvo_enabled", {R::make_value(false)});
    EXPECT_FALSE(walkers->crowd()->rvo_enabled);
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.5f);
    call(*flyers, "set_rvo_samples", {R::make_value(5), R::make_value(12), R::make_value(5)});
    flyers->advance(0.01f);
    // 5 latitudes, 12 longitudes and 5 shells multiply to 300, and 2 more candidates come on top.
    EXPECT_EQ(flyers->crowd()->candidate_count(), 2 + 300);
    testing::internal::CaptureStderr();
    flyers->set_rvo_samples(0, 12, 9);
    // rfind with position 0 matches only at the start, so this checks the prefix. Two of the three
    // arguments are out of range, and the test leaves open which one is reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[nav]", 0), 0u);
}

TEST_F(Managers, VelocitySolverReachesTheCrowdsAndOutlivesASetup)
{
    EXPECT_EQ(walkers->crowd()->velocity_solver(), nav::VelocitySolver::sampled);
    call(*walkers, "set_velocity_solver", {R::make_value(std::string("optimal"))});
    EXPECT_EQ(walkers->crowd()->velocity_solver(), nav::VelocitySolver::optimal);
    // The solver must survive a second setup. The crowd is fetched from the manager again for each
    // check instead of being held in a pointer across the call.
    walkers->setup(0.5f);
    EXPECT_EQ(walkers->crowd()->velocity_solver(), nav::VelocitySolver::optimal);
    testing::internal::CaptureStderr();
    // An unknown name is reported and the solver chosen before stays in force.
    call(*walkers, "set_velocity_solver", {R::make_value(std::string("fastest"))});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[nav] Unknown velocity solver 'fastest'; use sampled or optimal.\n");
    EXPECT_EQ(walkers->crowd()->velocity_solver(), nav::VelocitySolver::optimal);
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.5f);
    call(*flyers, "set_velocity_solver", {R::make_value(std::string("optimal"))});
    EXPECT_EQ(flyers->crowd()->velocity_solver(), nav::VelocitySolver::optimal);
    call(*flyers, "set_velocity_solver", {R::make_value(std::string("sampled"))});
    EXPECT_EQ(flyers->crowd()->velocity_solver(), nav::VelocitySolver::sampled);
}

// An agent needs both a crowd slot and a free name in the agents folder. Whichever is lacking, the
// other must not stay taken: the 65th agent leaves no handle, and the refused name leaves no slot.
TEST_F(Managers, FullCrowdAndTakenNamesLeaveNoAgentBehind)
{
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.5f);
    nav::VolumeNode* air = s->create_volume_nav("air");
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(flyers->add_agent("f" + std::to_string(i), {0, 0, 0}, air, {}), nullptr);
    // The name "f64" is still free, so only the full crowd can be the reason for null.
    EXPECT_EQ(flyers->add_agent("f64", {0, 0, 0}, air, {}), nullptr);
    EXPECT_EQ(flyers->agents_folder()->size(), 64u);

    walker("a");
    EXPECT_THROW(walker("a"), assumption_failure);
    EXPECT_FALSE(walkers->crowd()->is_active(1)); // the slot taken for the refused name is free again
    EXPECT_EQ(walker("b")->agent_index, 1);
}

TEST_F(Managers, RemovedAgentLeavesItsSlotTargetAndHandle)
{
    nav::TerrainAgentHandle* a = walker("a");
    a->request_move({5, 5, 0});
    // Copied first, because removing the agent also removes its handle from the folder.
    const int slot = a->agent_index;
    walkers->remove_agent(a);
    EXPECT_FALSE(walkers->crowd()->is_active(slot));
    EXPECT_EQ(walkers->targets().count(slot), 0u);
    EXPECT_TRUE(walkers->agents_folder()->empty());
    // Null is accepted and does nothing.
    walkers->remove_agent(nullptr);
}

// Handles and targets hold their manager and navmesh weakly: what a script erases or moves
// away reads as gone instead of dangling.
TEST_F(Managers, ErasedNavmeshAndManagerAreNotUsedThroughOldHandles)
{
    nav::TerrainAgentHandle* a = walker("a");
    a->request_move({5, 5, 0});
    walkers->advance(0.01f);
    static_cast<com::Folder*>(s->locate({"graphs", "navmeshes"}))->erase("ground");
    // Neither a new request nor a replan may search the erased navmesh. The advance of 0.6 s is
    // longer than the interval, so the replan really comes due.
    const int before = searches_started;
    a->request_move({-5, 5, 0});
    walkers->advance(0.6f);
    EXPECT_EQ(searches_started, before);

    // Erasing the manager takes its agents folder along, so the handle is moved out first to
    // outlive it. It then answers like a handle that never had a manager.
    s->find<com::Folder>("pathfinding")->move_back(a);
    static_cast<com::Folder*>(s->locate({"pathfinding", "terrain"}))->erase("manager");
    EXPECT_EQ(s->locate({"pathfinding", "terrain", "manager_agents"}), nullptr);
    EXPECT_EQ(a->position(), glm::vec3(0.0f));
    a->request_move({1, 1, 0});
}

TEST_F(Managers, OutOfRangeSampleCountsAreRefusedAndNothingIsStored)
{
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.5f);
    // Valid counts set beforehand, which every refused call must leave as they are.
    walkers->set_rvo_samples(8, 2);
    flyers->set_rvo_samples(2, 5, 2);
    // Each case goes just past one end of a range. The lambdas run later, inside the loop, so that
    // the message of each can be captured by itself.
    struct Case {
        std::function<void()> set;
        const char* message;
    } cases[] = {
        {[&] { walkers->set_rvo_samples(0, 2); }, "[nav] Directions per ring must lie in 1..64; 0 given.\n"},
        {[&] { walkers->set_rvo_samples(65, 2); }, "[nav] Directions per ring must lie in 1..64; 65 given.\n"},
        {[&] { walkers->set_rvo_samples(8, 9); }, "[nav] Rings must lie in 1..8; 9 given.\n"},
        {[&] { flyers->set_rvo_samples(13, 5, 2); }, "[nav] Latitudes must lie in 1..12; 13 given.\n"},
        {[&] { flyers->set_rvo_samples(2, 0, 2); }, "[nav] Longitudes must lie in 1..32; 0 given.\n"},
        {[&] { flyers->set_rvo_samples(2, 5, -1); }, "[nav] Shells must lie in 1..8; -1 given.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.set();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(walkers->crowd()->angle_samples, 8);
        EXPECT_EQ(walkers->crowd()->ring_samples, 2);
        EXPECT_EQ(flyers->crowd()->latitude_samples, 2);
        EXPECT_EQ(flyers->crowd()->longitude_samples, 5);
        EXPECT_EQ(flyers->crowd()->radial_samples, 2);
    }
}

// A handle whose agent was removed, kept outside the agents folder, and a handle whose slot was
// freed under it and taken by another agent: both are refused, and neither reaches the slot's
// new agent.
template <class Manager, class Add>
void expect_stale_handles_refused(Manager* manager, com::Folder* elsewhere, Add add)
{
    auto* old = add("old", glm::vec3(-4, -4, 0));
    // Outside the agents folder the handle outlives the removal of its agent and can still be
    // called afterwards.
    elsewhere->move_back(old);
    manager->remove_agent(old);
    EXPECT_EQ(old->agent_index, -1);
    auto* next = add("next", glm::vec3(3, 3, 0));
    // The freed slot is handed out again at once; without that, the stale handle would have no new
    // agent to disturb.
    ASSERT_EQ(next->agent_index, 0);
    testing::internal::CaptureStderr();
    old->request_move({-3, 3, 0});
    EXPECT_EQ(old->position(), glm::vec3(0.0f));
    manager->remove_agent(old);
    // Only the start is compared, since the calls after the request may write messages of their
    // own.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  "[nav] Agent 'old' does not belong to this crowd; not moved.\n", 0),
              0u);
    EXPECT_TRUE(manager->crowd()->is_active(0));
    EXPECT_FALSE(manager->targets().at(0).has_target);
    EXPECT_EQ(next->position(), glm::vec3(3, 3, 0));

    // Going past the manager leaves the handle's index at 0. Once "third" takes the slot, both
    // handles carry the same index, so the index alone can't show which of them owns the agent.
    manager->crowd()->remove_agent(0); // freed under the bound handle
    auto* third = add("third", glm::vec3(2, -2, 0));
    ASSERT_EQ(third->agent_index, 0);
    testing::internal::CaptureStderr();
    // Asked first, so its message is the one that opens the captured text.
    EXPECT_EQ(next->position(), glm::vec3(0.0f));
    next->request_move({1, 1, 0});
    manager->remove_agent(next);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  "[nav] Agent 'next' does not belong to this crowd; no position.\n", 0),
              0u);
    EXPECT_TRUE(manager->crowd()->is_active(0));
    EXPECT_FALSE(manager->targets().at(0).has_target);
    EXPECT_EQ(third->position(), glm::vec3(2, -2, 0));
    // The helper runs once per manager with the same folder, so the name "old" has to be free
    // again for the next run.
    elsewhere->erase(old);
}

// The helper expects slot 0 to be reused, so each manager has to come to it without agents.
TEST_F(Managers, StaleHandlesAreRefusedAndReachNoOtherAgent)
{
    com::Folder* elsewhere = s->find<com::Folder>("pathfinding");
    expect_stale_handles_refused(walkers, elsewhere,
                                 [&](const std::string& name, const glm::vec3& at) { return walker(name, at); });
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.5f);
    nav::VolumeNode* air = s->create_volume_nav("air");
    expect_stale_handles_refused(flyers, elsewhere, [&](const std::string& name, const glm::vec3& at) {
        return flyers->add_agent(name, at, air, nav::AgentParams{});
    });
}

// Rebuilding or erasing a navmesh drops the searches queued on it and waits for the running
// ones: a search held back past the rebuild never runs, on the new navmesh or the freed one.
TEST_F(Managers, RegeneratedAndErasedNavmeshesRetireTheirSearches)
{
    // Rebuilding has to come first: the erasing pass frees the navmesh that walker() needs for
    // adding agents.
    for (const bool erase : {false, true}) {
        walkers->crowd()->workers().starter = &late_start;
        nav::TerrainAgentHandle* held = walker(erase ? "held_erased" : "held_rebuilt", {-4, 4, 0});
        held->request_move({4, -4, 0});
        // Only the held agent's search starts late; the sixteen below use neither that start nor
        // the counting one.
        walkers->crowd()->workers().starter = nullptr;
        // Agents of the first pass are still there in the second, and a taken name throws, hence
        // the prefix. The starts run along y = -5 from x = -5 to 4.
        for (int i = 0; i < 16; ++i)
            walker((erase ? "e" : "r") + std::to_string(i), {-5.0f + 0.6f * float(i), -5, 0})->request_move({5, 5, 0});
        if (erase)
            static_cast<com::Folder*>(s->locate({"graphs", "navmeshes"}))->erase("ground");
        else
            navmesh->generate();
        walkers->crowd()->wait_for_pending_paths();
        walkers->advance(0.01f);
        // The wait and the advance give the held search every chance to deliver, so an empty path
        // means that it was dropped.
        EXPECT_TRUE(held->path().empty());
    }
}

TEST_F(Managers, ReleaseWaitsForSearchesAndTakesTheFolders)
{
    // Without the counting start the requests no longer have to finish inside the call, so some
    // may still be running when the manager is erased.
    walkers->crowd()->workers().starter = nullptr;
    for (int i = 0; i < 8; ++i)
        walker("a" + std::to_string(i), {-5.0f + float(i), -5, 0})->request_move({5, 5, 0});
    static_cast<com::Folder*>(s->locate({"pathfinding", "terrain"}))->erase("manager");
    // The agents and obstacles folders sit beside the manager and must go with it, leaving nothing
    // behind.
    EXPECT_TRUE(static_cast<com::Folder*>(s->locate({"pathfinding", "terrain"}))->empty());
}

} // namespace
