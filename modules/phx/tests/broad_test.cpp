/*
 * Tests the broad phases, first alone and then against each other. Small hand-built cases fix the
 * AABB tree's insertion, removal and rotation and the endpoint order of sweep and prune. The
 * larger tests mirror one scene in three worlds, one per broad phase, and map the colliders back
 * to body ids to compare them. Every change has to be applied to all three worlds in the same way,
 * and each phase gets update_dirty before it is asked for pairs or ray hits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "phx/coll/broad/aabb_tree.hpp"
#include "phx/coll/broad/broad_brute.hpp"
#include "phx/coll/broad/sweep_and_prune.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "phx_world.hpp"

namespace phx::test {
namespace {

using coll::AABBNode;
using coll::AABBTree;
using NodePtr = AABBTree::NodePtr;

// The box is one unit wide on y and z, so boxes built from leaves differ only in their extent
// along x and the costs are easy to work out by hand.
NodePtr leaf(float x0, float x1)
{
    auto node = std::make_shared<AABBNode>();
    node->aabb = AABB(glm::vec3(x0, 0, 0), glm::vec3(x1, 1, 1));
    return node;
}

// Links both ways as the tree expects and sets the box to the union of the two children. The link
// to the parent is weak, so the caller must keep the returned node alive or the children lose
// their parent.
NodePtr inner(const NodePtr& left, const NodePtr& right)
{
    auto node = std::make_shared<AABBNode>();
    node->left = left;
    node->right = right;
    left->parent = node;
    right->parent = node;
    node->aabb = left->aabb.merged(right->aabb);
    return node;
}

// Owns the folder of detectors and remembers which world each one was registered for. The
// destructor unregisters them before it erases them; a test that erases a world itself must first
// take its entries out of the list.
struct Broad : PhxWorld {
    Broad() { detectors = root->push_back<com::Folder>(std::string("detectors")); }
    ~Broad() override
    {
        for (auto& [detector, w] : registered)
            detector->unregister_world(w);
        root->erase(detectors);
    }

    template <typename D>
    D* detector(com::Folder* w)
    {
        auto* d = detectors->push_back<D>();
        d->register_world(w);
        registered.emplace_back(d, w);
        return d;
    }

    com::Folder* detectors = nullptr;
    std::vector<std::pair<coll::BroadDetector*, com::Folder*>> registered;
};

TEST_F(Broad, TreeInsertionRemovalAndRotationTies)
{
    auto* tree = detector<AABBTree>(world);
    AABBTree::WorldTree& t = tree->tree(world);

    NodePtr first = leaf(0, 1);
    tree->insert_leaf(t, first);
    EXPECT_EQ(t.root, first);
    NodePtr second = leaf(5, 6);
    tree->insert_leaf(t, second);
    ASSERT_FALSE(t.root->is_leaf());
    // The root is now a new inner node with the newcomer on the left and the former root on the
    // right; its box spans x from 0 to 6.
    EXPECT_EQ(t.root->left, second);
    EXPECT_EQ(t.root->right, first);
    EXPECT_EQ(t.root->aabb, AABB(glm::vec3(0), glm::vec3(6, 1, 1)));
    tree->remove_leaf(t, second);
    // Removing one of two leaves also dissolves their inner node: the sibling becomes the root and
    // must no longer have a parent.
    EXPECT_EQ(t.root, first);
    EXPECT_TRUE(first->parent.expired());
    tree->remove_leaf(t, first);
    EXPECT_EQ(t.root, nullptr);

    // Children that are both leaves never rotate.
    NodePtr pair = inner(leaf(0, 1), leaf(10, 11));
    NodePtr pair_left = pair->left;
    tree->rotate_node(pair);
    EXPECT_EQ(pair->left, pair_left);

    // Exchanging C with either grandchild saves the same area: the lower index wins, so C
    // takes B's right child's place and B's right child moves up.
    NodePtr b_left = leaf(0, 1), b_right = leaf(2, 3), c = leaf(1, 2);
    // B spans x from 0 to 3 and C from 1 to 2. With C in place of the left child B would span 1 to
    // 3, in place of the right child 0 to 2: a width of 2 either way, hence the tie.
    NodePtr b = inner(b_left, b_right);
    NodePtr a = inner(b, c);
    tree->rotate_node(a);
    EXPECT_EQ(a->left, b);
    EXPECT_EQ(a->right, b_right);
    // The parent links have to change along with the child links, and B's box must shrink to its
    // new children.
    EXPECT_EQ(b->right, c);
    EXPECT_EQ(c->parent.lock(), b);
    EXPECT_EQ(b_right->parent.lock(), a);
    EXPECT_EQ(b->aabb, AABB(glm::vec3(0), glm::vec3(2, 1, 1)));
    EXPECT_EQ(a->aabb, AABB(glm::vec3(0), glm::vec3(3, 1, 1))); // A keeps its box
}

TEST_F(Broad, SweepAndPruneEndpointOrder)
{
    auto* sap = detector<coll::SweepAndPrune>(world);
    // A segment along x has no extent on y and z: there its max endpoint comes first.
    auto* body = world->push_back<com::Folder>(std::string("segment"));
    auto* segment = body->push_back<coll::LineSegmentCollider>(glm::vec3(0, 1, 2), glm::vec3(4, 1, 2));
    sap->update_dirty(world);
    auto [low, high] = sap->endpoints(world, segment);
    ASSERT_NE(low, nullptr);
    coll::SweepAndPrune::WorldLists& lists = sap->lists(world);
    // On x the endpoints are 0 and 4, so the min endpoint leads. On y both are 1 and on z both are
    // 2, and for equal values the order is reversed.
    EXPECT_EQ(lists.heads[0], low);
    EXPECT_EQ(low->next[0], high);
    for (int axis : {1, 2}) {
        EXPECT_EQ(lists.heads[axis], high);
        EXPECT_EQ(high->next[axis], low);
        EXPECT_EQ(low->next[axis], nullptr);
    }
}

// Every broad phase reports a collider whose box holds the whole segment, and each pair once,
// also for the pairs found when a world is registered.
TEST_F(Broad, SegmentsInsideBoxesAndPairsOnce)
{
    std::array<com::Folder*, 3> worlds{};
    std::array<coll::BroadDetector*, 3> phases{};
    // The boxes go in before any phase is registered, so registration itself has to pick up the
    // colliders that are already there.
    for (int i = 0; i < 3; ++i) {
        worlds[i] = root->push_back<com::Folder>("w" + std::to_string(i));
        for (int k = 0; k < 4; ++k)
            add_to<coll::BoxCollider>(worlds[i], "b" + std::to_string(k), glm::vec3(0.1f * k, 0, 0), glm::vec3(2));
    }
    phases[0] = detector<coll::BroadBrute>(worlds[0]);
    phases[1] = detector<AABBTree>(worlds[1]);
    phases[2] = detector<coll::SweepAndPrune>(worlds[2]);
    // Lies wholly inside all four boxes, even the last, which is shifted by 0.3. It crosses no
    // surface, so the hits must be reported at the segment's own ends, t = 0 and t = 1.
    const geometry::Ray inside = geometry::Ray::from_points(glm::vec3(-0.5f, 0, 0), glm::vec3(0.5f, 0.2f, 0));
    for (int i = 0; i < 3; ++i) {
        phases[i]->update_dirty(worlds[i]);
        std::vector<coll::CollidersPair> pairs;
        EXPECT_TRUE(phases[i]->detect(worlds[i], pairs));
        // Four boxes that all overlap give 4 * 3 / 2 = 6 pairs.
        EXPECT_EQ(pairs.size(), 6u) << i;
        coll::RayCastResult result;
        EXPECT_TRUE(phases[i]->raycast(worlds[i], inside, result)) << i;
        EXPECT_EQ(result.colliders().size(), 4u) << i;
        auto* b0 = worlds[i]->find<com::Folder>("b0")->find<coll::Collider>("collider");
        EXPECT_EQ(result.closest(b0).t, 0.0f);
        EXPECT_EQ(result.furthest(b0).t, 1.0f);
    }
    // The last three entries are the ones this test registered. They are unregistered and dropped
    // before the worlds are erased, otherwise the fixture's destructor would use folders that no
    // longer exist.
    for (auto it = registered.end() - 3; it != registered.end(); ++it)
        it->first->unregister_world(it->second);
    registered.resize(registered.size() - 3);
    for (com::Folder* w : worlds)
        root->erase(w);
}

// One scene mirrored in three worlds, one broad phase each. Bodies move, change layers, are
// erased and come back, and one takes a pose that is not finite for a while; after every
// detection each phase's pairs and ray casts equal a direct test of the tight boxes.
TEST_F(Broad, AllPhasesAgreeWithTheTightBoxes)
{
    constexpr int body_count = 40;
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * unit(random); };

    std::array<com::Folder*, 3> worlds{};
    for (int i = 0; i < 3; ++i)
        worlds[i] = root->push_back<com::Folder>("mirror" + std::to_string(i));
    std::array<coll::BroadDetector*, 3> phases{detector<coll::BroadBrute>(worlds[0]), detector<AABBTree>(worlds[1]),
                                               detector<coll::SweepAndPrune>(worlds[2])};
    // Per world: body id -> collider (null while erased).
    std::array<std::vector<coll::Collider*>, 3> bodies;
    for (auto& list : bodies)
        list.assign(body_count, nullptr);
    std::vector<glm::vec3> positions(body_count);
    const std::vector<glm::vec3> tetra{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The corners of each face are listed so that it faces outwards, the winding a convex hull
    // needs.
    const std::vector<geometry::IndexTriple> tetra_faces{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

    // The random values are drawn once, outside the loop over the worlds, so all three copies are
    // equal. The id decides the shape: sphere, box or tetrahedron in turn. An erased body comes
    // back through here with the same shape but a new place and size.
    auto make = [&](int id) {
        positions[id] = glm::vec3(uniform(0, 8), uniform(0, 8), uniform(0, 8));
        const float size = uniform(0.3f, 1.5f);
        for (int i = 0; i < 3; ++i) {
            const std::string name = "body" + std::to_string(id);
            if (id % 3 == 0)
                bodies[i][id] = add_to<coll::SphereCollider>(worlds[i], name, positions[id], size);
            else if (id % 3 == 1)
                bodies[i][id] = add_to<coll::BoxCollider>(worlds[i], name, positions[id], glm::vec3(size, 0.5f, 1.0f));
            else
                bodies[i][id] = add_to<coll::ConvexHullCollider>(worlds[i], name, positions[id], tetra, tetra_faces);
        }
    };
    for (int id = 0; id < body_count; ++id)
        make(id);

    // A collider that is not in the list yields body_count, an id that occurs in no expected pair,
    // so a stale result shows up as a mismatch.
    auto id_of = [&](int world, const coll::Collider* c) {
        return int(std::find(bodies[world].begin(), bodies[world].end(), c) - bodies[world].begin());
    };
    // Null stands for an erased body. A body with boxes that are not finite is expected in no pair
    // and no ray hit until it returns.
    auto usable = [](const coll::Collider* c) { return c != nullptr && c->has_finite_boxes(); };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::size_t pair_total = 0, crossed_total = 0;
    for (int round = 0; round < 150; ++round) {
        // Small steps mostly (inside the enlarged boxes), sometimes a jump.
        for (int id = 0; id < body_count; ++id) {
            if (bodies[0][id] == nullptr)
                continue;
            const float reach = unit(random) < 0.1f ? 4.0f : 0.15f;
            positions[id] += glm::vec3(uniform(-reach, reach), uniform(-reach, reach), uniform(-reach, reach));
            // Keeps the centres within a cube of side 8, so the bodies do not drift apart and
            // pairs keep occurring.
            positions[id] = glm::clamp(positions[id], glm::vec3(0), glm::vec3(8));
            const glm::quat turn = glm::angleAxis(uniform(0, 6.28f), glm::normalize(glm::vec3(1, 2, 3)));
            for (int i = 0; i < 3; ++i) {
                com::Frame* frame = bodies[i][id]->frame();
                frame->set_frame(frame3(positions[id], turn));
            }
        }
        // The upper bounds stop just short of the next integer: 39.99 is cut to 39, the last body,
        // and 31.99 to 31. The expected pairs below ignore layers, so a change of layer must not
        // alter what a phase reports.
        const int victim = int(uniform(0, body_count - 0.01f));
        const int layer = int(uniform(0, 31.99f));
        for (int i = 0; i < 3; ++i) {
            if (bodies[i][victim] != nullptr)
                bodies[i][victim]->set_collision_layer(std::uint64_t(layer));
        }
        // Rounds 3, 10, 17 and so on erase one body, and rounds 6, 13, 20 and so on bring it back,
        // so at most one body is absent at a time.
        if (round % 7 == 3) {
            for (int i = 0; i < 3; ++i) {
                worlds[i]->erase("body" + std::to_string(victim));
                bodies[i][victim] = nullptr;
            }
        }
        if (round % 7 == 6) {
            for (int id = 0; id < body_count; ++id)
                if (bodies[0][id] == nullptr) {
                    make(id);
                    break;
                }
        }
        // Body 1 leaves to a pose that is not finite for ten rounds, then comes back.
        if (bodies[0][1] != nullptr && round >= 40 && round < 50)
            for (int i = 0; i < 3; ++i)
                bodies[i][1]->frame()->set_origin(glm::vec3(nan, 0, 0));

        // World 0 supplies the expected result for all three, since the bodies have the same poses
        // everywhere. The tight boxes decide, so pairs that only the enlarged boxes would give
        // must not be reported.
        std::set<std::pair<int, int>> expected;
        for (int p = 0; p < body_count; ++p)
            for (int q = p + 1; q < body_count; ++q)
                if (usable(bodies[0][p]) && usable(bodies[0][q]) &&
                    bodies[0][p]->aabb().intersects(bodies[0][q]->aabb()))
                    expected.emplace(p, q);
        // Drawn once per round and cast in every world.
        const geometry::Ray ray =
            geometry::Ray(glm::vec3(uniform(0, 8), uniform(0, 8), uniform(0, 8)),
                          glm::vec3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), uniform(2, 20));
        std::set<int> crossed;
        for (int id = 0; id < body_count; ++id)
            if (usable(bodies[0][id]) && bodies[0][id]->aabb().segment_span(ray))
                crossed.insert(id);

        pair_total += expected.size();
        crossed_total += crossed.size();
        for (int i = 0; i < 3; ++i) {
            phases[i]->update_dirty(worlds[i]);
            std::vector<coll::CollidersPair> pairs;
            phases[i]->detect(worlds[i], pairs);
            // A multiset keeps repeats, so a pair reported twice differs from the expected list; a
            // plain set would hide it.
            std::multiset<std::pair<int, int>> found;
            for (const coll::CollidersPair& pair : pairs) {
                const int p = id_of(i, pair.first), q = id_of(i, pair.second);
                found.emplace(std::min(p, q), std::max(p, q));
            }
            const std::multiset<std::pair<int, int>> once(expected.begin(), expected.end());
            ASSERT_EQ(found, once) << "phase " << i << " round " << round;
            coll::RayCastResult result;
            phases[i]->raycast(worlds[i], ray, result);
            std::set<int> hit;
            for (coll::Collider* c : result.colliders())
                hit.insert(id_of(i, c));
            ASSERT_EQ(hit, crossed) << "phase " << i << " round " << round;
        }
        // Restores the last finite position once the tenth round has been compared.
        if (round == 49)
            for (int i = 0; i < 3; ++i)
                if (bodies[i][1] != nullptr)
                    bodies[i][1]->frame()->set_origin(positions[1]);
    }
    // The scene is dense enough for the comparison to mean something.
    EXPECT_GT(pair_total, 150u * 20u);
    EXPECT_GT(crossed_total, 100u);
    // The cost must be a finite number again although body 1 spent ten rounds at a pose that is
    // not.
    const float cost = static_cast<AABBTree*>(phases[1])->calculate_cost(worlds[1]);
    EXPECT_TRUE(std::isfinite(cost) && cost > 0.0f);

    for (auto it = registered.end() - 3; it != registered.end(); ++it)
        it->first->unregister_world(it->second);
    registered.resize(registered.size() - 3);
    for (com::Folder* w : worlds)
        root->erase(w);
}

} // namespace
} // namespace phx::test
