/*
 * Checks sweep and prune when many colliders enter at once, and its ray casts, against slower
 * references. The fixture builds the same random bodies in several worlds, gives each world its
 * own broad phase and translates colliders back to body ids, so that results from different worlds
 * can be compared. Bulk insertion is measured against one-by-one insertion and a direct test of
 * all box pairs; ray casts are measured against the brute force phase. A test first makes the
 * bodies, then the scenes and phases, and calls update_dirty before it reads pairs or casts rays.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "phx/coll/broad/broad_brute.hpp"
#include "phx/coll/broad/sweep_and_prune.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "phx_world.hpp"

namespace phx::test {
namespace {

using Pairs = std::set<std::pair<int, int>>;

// One scene built in several worlds: boxes of random sizes, some placed exactly on others (equal
// endpoint values), some segments (no extent on two axes), a ground under all.
struct Mirror : PhxWorld {
    // The ids map turns a collider of this world into its body id. The same body is a different
    // object in each world, so only ids can be compared between scenes.
    struct Scene {
        com::Folder* world = nullptr;
        std::vector<coll::Collider*> colliders;
        std::map<const coll::Collider*, int> ids;
    };

    // Phases let go of their worlds while both still exist; only then are the detectors erased,
    // and the world folders last.
    ~Mirror() override
    {
        for (auto& [phase, w] : registered)
            phase->unregister_world(w);
        root->erase(detectors);
        for (Scene& s : scenes)
            root->erase(s.world);
    }

    // The returned reference stays valid when further scenes are added, because push_back on a
    // deque does not move existing elements. With a vector, making the second scene could leave
    // the first reference dangling.
    Scene& scene(const std::string& name)
    {
        scenes.push_back({root->push_back<com::Folder>(name), {}, {}});
        return scenes.back();
    }

    // A segment runs from the position along +x for twice half.x and ignores the other two half
    // sizes. The name "b" plus the id is what the tests later use to erase the body.
    void add_body(Scene& s, int id)
    {
        const Body& b = bodies[std::size_t(id)];
        const std::string name = "b" + std::to_string(id);
        coll::Collider* c = nullptr;
        if (b.segment)
            c = add_to<coll::LineSegmentCollider>(s.world, name, glm::vec3(0), b.position,
                                                  b.position + glm::vec3(2.0f * b.half.x, 0, 0));
        else
            c = add_to<coll::BoxCollider>(s.world, name, b.position, b.half);
        s.colliders.push_back(c);
        s.ids[c] = id;
    }

    // Each phase gets a folder of its own, numbered by the registrations so far, and is recorded
    // so that the destructor can unregister it.
    template <typename Phase>
    Phase* phase(Scene& s)
    {
        auto* p = detectors->push_back<com::Folder>("phase" + std::to_string(registered.size()))->push_back<Phase>();
        p->register_world(s.world);
        registered.emplace_back(p, s.world);
        return p;
    }

    // Puts the smaller id first, so (7,3) and (3,7) count as the same pair. A pair that is
    // reported twice, in either order, makes emplace fail and the test with it.
    Pairs pairs(coll::BroadDetector* p, Scene& s)
    {
        std::vector<coll::CollidersPair> found;
        p->detect(s.world, found);
        Pairs out;
        for (const coll::CollidersPair& pair : found) {
            const int a = s.ids.at(pair.first);
            const int b = s.ids.at(pair.second);
            EXPECT_TRUE(out.emplace(std::min(a, b), std::max(a, b)).second) << "a pair twice";
        }
        return out;
    }

    // Per axis the list as (body, is_min), head first.
    std::vector<std::vector<std::pair<int, bool>>> lists(coll::SweepAndPrune* sap, Scene& s)
    {
        coll::SweepAndPrune::WorldLists& l = sap->lists(s.world);
        std::vector<std::vector<std::pair<int, bool>>> out(3);
        // Each axis has its own chain through the same endpoints, so the walk has to use the next
        // pointer of the axis it started on.
        for (int axis = 0; axis < 3; ++axis)
            for (coll::Endpoint* e = l.heads[std::size_t(axis)]; e != nullptr; e = e->next[std::size_t(axis)])
                out[std::size_t(axis)].emplace_back(s.ids.at(e->collider), e->is_min);
        return out;
    }

    // The seed is fixed, so every run has the same bodies. Body 0 is the ground, a slab whose top
    // lies at y = 0. Every tenth body is a full copy of the one before it, including its kind: 49
    // is a segment and so is its copy 50, while 70 is a box like 69 although 70 is divisible by 7.
    void make_bodies(int count)
    {
        std::mt19937 random(99);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        bodies.push_back({glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), false});
        for (int i = 1; i < count; ++i) {
            Body b{glm::vec3(40 * unit(random), 3 * unit(random), 40 * unit(random)),
                   glm::vec3(0.2f + unit(random), 0.2f + unit(random), 0.2f + unit(random)), i % 7 == 0};
            if (i % 10 == 0)
                b = bodies.back();
            bodies.push_back(b);
        }
    }

    struct Body {
        glm::vec3 position;
        glm::vec3 half;
        bool segment;
    };
    std::vector<Body> bodies;
    std::deque<Scene> scenes;
    com::Folder* detectors = root->push_back<com::Folder>(std::string("detectors"));
    std::vector<std::pair<coll::BroadDetector*, com::Folder*>> registered;
};

// The pairs in one set only, for a readable failure.
std::string difference(const Pairs& a, const Pairs& b)
{
    // "+" marks a pair found only in a, "-" one found only in b. Equal sets give an empty string,
    // which is what the tests expect.
    std::string out;
    for (const auto& p : a)
        if (!b.count(p))
            out += " +(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    for (const auto& p : b)
        if (!a.count(p))
            out += " -(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    return out;
}

// Uses list positions as body ids, which holds only for scenes filled from id 0 upwards without
// gaps. As i < j, the pairs have the same smaller-first form as those of Mirror::pairs.
Pairs brute_pairs(const Mirror::Scene& s)
{
    Pairs out;
    for (std::size_t i = 0; i < s.colliders.size(); ++i)
        for (std::size_t j = i + 1; j < s.colliders.size(); ++j)
            if (s.colliders[i]->aabb().intersects(s.colliders[j]->aabb()))
                out.emplace(int(i), int(j));
    return out;
}

// Colliders entering all at once are sorted in; the lists and pairs are those that inserting
// them one by one gives, and both follow the boxes as they move.
TEST_F(Mirror, SortedBuildMatchesOneByOneInsertion)
{
    make_bodies(400);
    Scene& bulk = scene("bulk");
    Scene& single = scene("single");
    for (int id = 0; id < int(bodies.size()); ++id)
        add_body(bulk, id);
    auto* at_once = phase<coll::SweepAndPrune>(bulk);
    auto* one_by_one = phase<coll::SweepAndPrune>(single);
    // This first update finds all 400 colliders waiting at once, while the other phase below is
    // updated after each single body.
    at_once->update_dirty(bulk.world);
    for (int id = 0; id < int(bodies.size()); ++id) {
        add_body(single, id);
        one_by_one->update_dirty(single.world);
    }
    // The whole order is compared, ties included: the copied bodies have equal endpoint values,
    // and both ways of building must place them alike.
    EXPECT_EQ(lists(at_once, bulk), lists(one_by_one, single));
    const Pairs expected = brute_pairs(bulk);
    // Guards against a scene so sparse that comparing the pairs would prove little.
    ASSERT_GT(expected.size(), 300u);
    EXPECT_EQ(difference(pairs(at_once, bulk), expected), "");
    EXPECT_EQ(difference(pairs(one_by_one, single), expected), "");

    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 5; ++round) {
        // Starts at 1, so the ground stays where it is. The expected pairs are read from the
        // colliders' own boxes after the move, not from the bodies list.
        for (std::size_t id = 1; id < bodies.size(); ++id) {
            bodies[id].position += glm::vec3(unit(random), 0.2f * unit(random), unit(random));
            bulk.colliders[id]->frame()->set_origin(bodies[id].position);
            single.colliders[id]->frame()->set_origin(bodies[id].position);
        }
        at_once->update_dirty(bulk.world);
        one_by_one->update_dirty(single.world);
        EXPECT_EQ(difference(pairs(at_once, bulk), brute_pairs(bulk)), "") << round;
        EXPECT_EQ(difference(pairs(one_by_one, single), brute_pairs(single)), "") << round;
    }
}

// A burst into a world that already holds colliders merges the new endpoints into the lists.
TEST_F(Mirror, ASecondBurstMergesIntoTheLists)
{
    make_bodies(200);
    Scene& bulk = scene("bulk");
    Scene& single = scene("single");
    auto* at_once = phase<coll::SweepAndPrune>(bulk);
    auto* one_by_one = phase<coll::SweepAndPrune>(single);
    // Ids 0 to 99 enter first, then 100 to 199. The bulk phase is updated once per half, so its
    // second update meets lists that are already filled.
    for (int half = 0; half < 2; ++half) {
        for (int id = half * 100; id < (half + 1) * 100; ++id) {
            add_body(bulk, id);
            add_body(single, id);
            one_by_one->update_dirty(single.world);
        }
        at_once->update_dirty(bulk.world);
        EXPECT_EQ(lists(at_once, bulk), lists(one_by_one, single)) << half;
        EXPECT_EQ(difference(pairs(at_once, bulk), brute_pairs(bulk)), "") << half;
    }
    // Erased colliders leave every list and pair.
    for (int id = 0; id < 200; id += 3) {
        bulk.world->erase("b" + std::to_string(id));
        single.world->erase("b" + std::to_string(id));
    }
    // No update_dirty runs after the erasures, so the endpoints must be gone without one. The
    // colliders vectors still hold the erased entries, which is why brute_pairs is not used here.
    EXPECT_EQ(lists(at_once, bulk), lists(one_by_one, single));
}

// Rays walk the cells they cross: they meet the boxes that brute force meets, at the same
// parameters, long or short, along an axis or none, from inside a box or of no length.
TEST_F(Mirror, RaysThroughCellsMeetWhatBruteForceMeets)
{
    make_bodies(300);
    Scene& grid = scene("grid");
    Scene& brute = scene("brute");
    for (int id = 0; id < int(bodies.size()); ++id) {
        add_body(grid, id);
        add_body(brute, id);
    }
    auto* sap = phase<coll::SweepAndPrune>(grid);
    auto* all = phase<coll::BroadBrute>(brute);
    sap->update_dirty(grid.world);
    all->update_dirty(brute.world);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Three rays along an axis, one of no length starting at the centre of box 5, and one slanted
    // in x and z at constant height.
    std::vector<geometry::Ray> rays{
        geometry::Ray(glm::vec3(-5, 1, 20), glm::vec3(1, 0, 0), 60.0f),
        geometry::Ray(glm::vec3(20, 10, 20), glm::vec3(0, -1, 0), 30.0f),
        geometry::Ray(glm::vec3(20, 1, 45), glm::vec3(0, 0, -1), 50.0f),
        geometry::Ray(bodies[5].position, glm::vec3(1, 0, 0), 0.0f),
        geometry::Ray(glm::vec3(2, 2, 2), glm::vec3(1, 0, 1), 4.0f),
    };
    for (int i = 0; i < 300; ++i)
        rays.emplace_back(glm::vec3(45 * unit(random) - 2, 5 * unit(random) - 1, 45 * unit(random) - 2),
                          glm::vec3(unit(random) - 0.5f, 0.3f * (unit(random) - 0.5f), unit(random) - 0.5f),
                          i % 3 == 0 ? 60.0f * unit(random) : 3.0f * unit(random));
    std::size_t met = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        coll::RayCastResult by_cells;
        coll::RayCastResult by_all;
        sap->raycast(grid.world, rays[r], by_cells);
        all->raycast(brute.world, rays[r], by_all);
        // Maps body id to the closest parameter. The maps are compared without a tolerance, so
        // both phases must arrive at exactly the same float.
        std::map<int, float> a;
        std::map<int, float> b;
        for (coll::Collider* c : by_cells.colliders())
            a[grid.ids.at(c)] = by_cells.closest(c).t;
        for (coll::Collider* c : by_all.colliders())
            b[brute.ids.at(c)] = by_all.closest(c).t;
        EXPECT_EQ(a, b) << r;
        met += b.size();
    }
    // Most of the value lies in rays that meet something: with 305 rays, more than 152 meetings
    // are required in total.
    EXPECT_GT(met, rays.size() / 2);
}

} // namespace
} // namespace phx::test
