/*
 * Checks how a crowd hands out and takes back its agent slots, and how path searches on worker
 * threads end when agents, targets or the crowd go away. Slot tests fill, free and reuse slots and
 * try indices and handles that do not belong. Search tests replace the thread starter to make
 * threads fail or start late, which keeps a search outstanding while the test acts. The usual
 * order is request, wait for the pending searches, then one update before the path is read. A
 * navmesh must outlive the searches that read it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include "com/folder.hpp"
#include "crowd/crowd_fixtures.hpp"

namespace nav {
namespace {

using test::OpenTerrainCrowd;

// Stub answers are enough here: the tests look at names, binding and slot ownership, not at what a
// handle reports.
struct BareHandle : AgentHandle {
    using AgentHandle::AgentHandle;
    void request_move(const glm::vec3&) override {}
    glm::vec3 position() override { return {}; }
    glm::vec3 velocity() override { return {}; }
    bool reached_goal() override { return false; }
    std::vector<glm::vec3> path() override { return {}; }
};

TEST(CrowdSlots, FullCrowdRefusesAndAFreedSlotComesBackWithDefaults)
{
    OpenTerrainCrowd crowd;
    // Slots are handed out in ascending order from 0, so the loop index is also the expected slot,
    // and 64 agents use up the capacity.
    for (int s = 0; s < 64; ++s)
        ASSERT_EQ(crowd.add_agent({float(s), 0, 0}, AgentParams{}), s);
    EXPECT_EQ(crowd.add_agent({}, AgentParams{}), -1);
    std::array<float, 64> costs;
    // Costs, flags and path all get values a new agent does not have, so the checks after reuse
    // show that nothing of the old agent is left.
    costs.fill(3.0f);
    crowd.set_area_costs(5, costs, 2);
    crowd.agent(5).path = {{1, 1, 0}, {2, 2, 0}};
    crowd.remove_agent(5);
    EXPECT_FALSE(crowd.is_active(5));
    EXPECT_EQ(crowd.position(5), glm::vec3(5, 0, 0)); // kept until reuse
    AgentParams p;
    p.radius = 0.25f;
    // Slot 5 is the only free one, so the new agent must land there.
    ASSERT_EQ(crowd.add_agent({9, 9, 0}, p), 5);
    EXPECT_TRUE(crowd.agent(5).path.empty());
    EXPECT_EQ(crowd.agent(5).area_cost[17], 1.0f);
    EXPECT_EQ(crowd.agent(5).include_flags, 0xFFFF);
    EXPECT_EQ(crowd.agent(5).radius, 0.25f);
    // An agent that was never sent anywhere counts as being at its goal.
    EXPECT_TRUE(crowd.reached_goal(5));
}

TEST(CrowdSlots, OutOfRangeSlotsAnswerZeroFalseAndEmpty)
{
    TerrainCrowd crowd;
    auto ground = test::flat_ground(5.0f);
    crowd.set_default_pathfinder(ground.get());
    // 64 is the first index past the end, and -1 is what a full crowd returns from `add_agent`, so
    // an unchecked result may be passed on to these calls.
    for (int slot : {-1, 64, 1000}) {
        crowd.set_pathfinder(slot, ground.get());
        EXPECT_EQ(crowd.position(slot), glm::vec3(0));
        EXPECT_FALSE(crowd.reached_goal(slot));
        EXPECT_FALSE(crowd.is_active(slot));
        EXPECT_TRUE(crowd.path(slot).empty());
        EXPECT_FALSE(crowd.request_move(slot, {1, 1, 0}));
    }
    EXPECT_EQ(crowd.capacity(), 64);
}

TEST(CrowdSlots, RemovingRefusesHandlesOfOtherCrowds)
{
    TerrainCrowd crowd, other;
    VolumeCrowd flying;
    BareHandle mine("mine"), foreign("foreign"), volume("volume"), unbound("unbound");
    crowd.bind(mine, crowd.add_agent({}, AgentParams{}));
    other.bind(foreign, other.add_agent({}, AgentParams{}));
    flying.bind(volume, flying.add_agent({}, AgentParams{}));
    // All four handles now carry index 0, and slot 0 is active in each crowd. Removal therefore
    // has to compare the owner as well as the index, or a foreign handle would remove this crowd's
    // agent.
    unbound.agent_index = 0;
    EXPECT_FALSE(crowd.remove_agent(foreign));
    EXPECT_FALSE(crowd.remove_agent(volume));
    EXPECT_FALSE(crowd.remove_agent(unbound));
    EXPECT_TRUE(crowd.is_active(0));
    EXPECT_TRUE(other.is_active(0));
    EXPECT_TRUE(flying.is_active(0));
    EXPECT_TRUE(crowd.remove_agent(mine));
    EXPECT_FALSE(crowd.is_active(0));
}

TEST(CrowdSlots, TakenHandleNameGivesTheSlotBack)
{
    auto agents = std::make_unique<com::Folder>("agents");
    agents->push_back<BareHandle>("walker");
    TerrainCrowd crowd;
    // The name is taken, so the block throws while the claim is still unbound; unwinding destroys
    // the claim, which frees slot 0.
    EXPECT_ANY_THROW({
        detail::SlotClaim<TerrainCrowd> claim(crowd, {1, 2, 0}, AgentParams{});
        EXPECT_EQ(claim.slot(), 0);
        BareHandle* h = agents->push_back<BareHandle>("walker");
        claim.bind(*h);
    });
    EXPECT_FALSE(crowd.is_active(0));
    {
        // Once bound, the claim leaves the agent in place when it goes out of scope.
        detail::SlotClaim<TerrainCrowd> claim(crowd, {1, 2, 0}, AgentParams{});
        BareHandle* h = agents->push_back<BareHandle>("runner");
        claim.bind(*h);
        EXPECT_TRUE(crowd.owns(*h));
    }
    EXPECT_TRUE(crowd.is_active(0));
    // The crowd is declared after the folder and would be destroyed first; clearing here ends the
    // handles while their crowd still exists.
    agents->clear();
}

TEST(CrowdSearches, ThreadStartFailureLeavesNoSearchInFlight)
{
    auto ground = test::flat_ground(6.0f);
    OpenTerrainCrowd crowd;
    crowd.set_default_pathfinder(ground.get());
    const int s = crowd.add_agent({-3, 0, 0}, AgentParams{});
    crowd.workers().starter = &test::failing_start;
    // The failed start must undo the request completely. A leftover pending record or count would
    // leave the wait below without a worker to end it.
    EXPECT_THROW(crowd.request_move(s, {3, 0, 0}), std::system_error);
    EXPECT_EQ(crowd.agent(s).pending, nullptr);
    EXPECT_EQ(crowd.searches_running(), 0);
    crowd.wait_for_pending_paths();    // returns
    crowd.workers().starter = nullptr; // the crowd's own workers again
    EXPECT_TRUE(crowd.request_move(s, {3, 0, 0}));
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    EXPECT_FALSE(crowd.path(s).empty());
}

TEST(CrowdSearches, RemovedAgentsSearchIsWaitedForBeforeTheNavmeshGoes)
{
    for (const bool destroy_crowd : {false, true}) {
        auto ground = test::flat_ground(6.0f);
        auto crowd = std::make_unique<TerrainCrowd>();
        // The late start keeps the search outstanding through the removal below.
        crowd->workers().starter = &test::late_start;
        const int s = crowd->add_agent({-3, 0, 0}, AgentParams{});
        crowd->set_pathfinder(s, ground.get());
        ASSERT_TRUE(crowd->request_move(s, {3, 2, 0}));
        crowd->remove_agent(s);
        // Removing the agent does not take its search off the count; that happens only once the
        // search has been waited for.
        EXPECT_EQ(crowd->searches_running(), 1);
        if (destroy_crowd)
            crowd.reset(); // waits for the worker
        else
            crowd->wait_for_pending_paths();
        if (crowd) {
            EXPECT_EQ(crowd->searches_running(), 0);
        }
        ground.reset(); // no worker can still be reading it
        // Long enough for a worker that was not waited for to wake and read the freed navmesh.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

// Retiring a target drops its queued searches and waits for its running ones; searches on other
// targets go on.
TEST(CrowdSearches, RetiringATargetDropsWhatIsQueuedAndWaitsForWhatRuns)
{
    detail::SearchWorkers workers;
    // More searches than workers, so some have to queue. With 4 workers, 16 are launched and at
    // most 4 run at once.
    const int n = 4 * detail::SearchWorkers::worker_count();
    // Only the addresses matter: they tell the searches of one target from those of the other.
    int target = 0, other = 0;
    std::atomic<int> started{0}, inside{0}, finished{0};
    const auto slow = [&](const glm::vec3& goal) {
        ++started;
        ++inside;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        --inside;
        ++finished;
        return std::vector<glm::vec3>{glm::vec3(0.0f), goal};
    };
    std::vector<std::shared_ptr<PendingPath>> records(std::size_t(n + 1));
    for (int i = 0; i < n; ++i)
        workers.launch(records[std::size_t(i)], {float(i), 0, 0}, &target, slow);
    // Without this wait, retiring could drop all the searches before one had started, and
    // `searched` would be 0.
    while (started.load() == 0)
        std::this_thread::yield();
    detail::retire_searches(&target);
    // Retiring returns only after the running searches have left the target, which is what allows
    // its owner to destroy it.
    EXPECT_EQ(inside.load(), 0);
    const int searched = finished.load();
    EXPECT_GE(searched, 1);
    EXPECT_LT(searched, n);
    workers.launch(records[std::size_t(n)], {9, 9, 9}, &other, slow);
    workers.wait_all();
    EXPECT_EQ(workers.outstanding(), 0);
    EXPECT_EQ(finished.load(), searched + 1); // nothing dropped ran later
    int with_path = 0;
    for (const auto& record : records) {
        // Dropped searches are marked ready too, with an empty path, so whoever holds the record
        // does not wait for ever. If 4 of 16 ran, 12 records are empty and 5 have a path, counting
        // the one on `other`.
        ASSERT_TRUE(record->ready.load());
        with_path += !record->path.empty();
    }
    EXPECT_EQ(with_path, searched + 1);
    EXPECT_EQ(records[std::size_t(n)]->path.back(), glm::vec3(9, 9, 9));
}

// A removed agent's queued search never runs; the slot's next agent searches afresh.
TEST(CrowdSearches, RemovedAgentsQueuedSearchIsDropped)
{
    auto ground = test::flat_ground(6.0f);
    OpenTerrainCrowd crowd;
    crowd.set_default_pathfinder(ground.get());
    crowd.workers().starter = &test::late_start;
    const int s = crowd.add_agent({-3, 0, 0}, AgentParams{});
    ASSERT_TRUE(crowd.request_move(s, {3, 2, 0}));
    // A reference of its own keeps the record readable after the removal clears the agent's.
    const std::shared_ptr<PendingPath> record = crowd.agent(s).pending;
    crowd.remove_agent(s);
    EXPECT_EQ(crowd.agent(s).pending, nullptr);
    crowd.wait_for_pending_paths();
    EXPECT_TRUE(record->ready.load());
    EXPECT_TRUE(record->path.empty());
    crowd.workers().starter = nullptr;
    ASSERT_EQ(crowd.add_agent({-3, 0, 0}, AgentParams{}), s);
    ASSERT_TRUE(crowd.request_move(s, {3, 2, 0}));
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    EXPECT_FALSE(crowd.path(s).empty());
}

TEST(CrowdSearches, RequestDuringASearchIsAcceptedAndTheFirstGoalIsKept)
{
    auto ground = test::flat_ground(6.0f);
    TerrainCrowd crowd;
    crowd.set_default_pathfinder(ground.get());
    // Starting late keeps the first search in flight when the second request arrives.
    crowd.workers().starter = &test::late_start;
    const int s = crowd.add_agent({-3, 0, 0}, AgentParams{});
    ASSERT_TRUE(crowd.request_move(s, {3, 3, 0}));
    EXPECT_TRUE(crowd.request_move(s, {3, -3, 0}));
    // The second request was answered with true but launched nothing; its goal is not queued
    // either, as the path ending near y = 3 shows.
    EXPECT_EQ(crowd.searches_running(), 1);
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    const std::vector<glm::vec3> path = crowd.path(s);
    ASSERT_GE(path.size(), 2u);
    EXPECT_NEAR(path.back().y, 3.0f, 0.5f);
    // The record was collected: the next request searches the new goal.
    EXPECT_TRUE(crowd.request_move(s, {3, -3, 0}));
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    EXPECT_NEAR(crowd.path(s).back().y, -3.0f, 0.5f);
}

TEST(CrowdSearches, FailedSearchKeepsThePreviousPath)
{
    auto ground = test::flat_ground(6.0f);
    TerrainCrowd crowd;
    crowd.set_default_pathfinder(ground.get());
    const int s = crowd.add_agent({-3, 0, 0}, AgentParams{});
    // The index is within the capacity but holds no agent, which is refused as well.
    EXPECT_FALSE(crowd.request_move(s + 1, {3, 0, 0})); // inactive slot
    crowd.request_move(s, {3, 0, 0});
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    const std::vector<glm::vec3> before = crowd.path(s);
    ASSERT_GE(before.size(), 2u);
    crowd.request_move(s, {500, 500, 0}); // far off the ground
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    EXPECT_EQ(crowd.path(s), before);
    // A failed search does not count as an arrival, even though the agent keeps following its old
    // path.
    EXPECT_FALSE(crowd.reached_goal(s));
}

TEST(CrowdSearches, NoPathfinderRefusesTheRequest)
{
    TerrainCrowd crowd;
    const int s = crowd.add_agent({}, AgentParams{});
    // Neither a default pathfinder nor one for this slot is set, so the request is refused before
    // a search is counted and the wait has nothing to wait for.
    EXPECT_FALSE(crowd.request_move(s, {1, 0, 0}));
    EXPECT_EQ(crowd.searches_running(), 0);
    crowd.wait_for_pending_paths();
}

} // namespace
} // namespace nav
