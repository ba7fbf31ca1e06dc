#pragma once

// The default broad phase: per world a binary tree of enlarged boxes whose leaves are the clean
// colliders. Leaves go in by a branch-and-bound search for the cheapest sibling (surface area)
// and every node on the way up is refitted and rotated. Only leaves made since the last
// detection are queried; the pair list carries over.
//
// The list holds the pairs whose enlarged boxes overlap, each once; detection hands out those
// whose tight boxes overlap now. So a motion inside the enlarged boxes costs no tree work and
// still changes the answer as the tight boxes do.

#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "phx/coll/broad/broad_detector.hpp"
#include "phx/coll/broad/pair_set.hpp"

namespace phx::coll {

struct AABBNode {
    AABB aabb;
    std::shared_ptr<AABBNode> left;
    std::shared_ptr<AABBNode> right;
    std::weak_ptr<AABBNode> parent;
    Collider* collider = nullptr;
    // Made or refitted since the last detection.
    bool moved = false;

    bool is_leaf() const { return !left && !right; }
};

class AABBTree final : public BroadDetector {
public:
    using NodePtr = std::shared_ptr<AABBNode>;
    // Returns false to stop the query.
    using LeafVisitor = std::function<bool(const AABBNode&)>;
    using RayVisitor = std::function<void(const geometry::Ray&, Collider*)>;

    struct WorldTree {
        NodePtr root;
        std::unordered_map<Collider*, NodePtr> leaves;
        std::set<NodePtr> moved;
        NodePtr query_node;
        detail::PairSet pairs;
    };

    AABBTree() : BroadDetector(names::aabb_tree) {}
    ~AABBTree() noexcept(false) override;

    void on_collider_changed(com::Folder* world, Collider* collider) override;
    void on_collider_inserted(com::Folder* world, Collider* collider) override;
    void on_collider_erased(com::Folder* world, Collider* collider) override;
    bool detect(com::Folder* world, std::vector<CollidersPair>& pairs) override;
    bool raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result) override;
    void register_world(com::Folder* world) override;
    void unregister_world(com::Folder* world) override;

    void query_box(com::Folder* world, const AABB& box, const LeafVisitor& visitor);
    void query_point(com::Folder* world, const glm::vec3& point, const LeafVisitor& visitor);
    // Nearer children first; children the segment does not touch are skipped.
    void query_ray(com::Folder* world, const geometry::Ray& ray, const RayVisitor& visitor);
    // Depth first, a node before its children, right subtrees first.
    void for_each_node(com::Folder* world, const std::function<void(const NodePtr&)>& function);
    std::vector<NodePtr> get_nodes(com::Folder* world);
    // Sum of the surface areas of all nodes.
    float calculate_cost(com::Folder* world);
    void swap_nodes(com::Folder* world, const NodePtr& a, const NodePtr& b);

    WorldTree& tree(const com::Folder* world) { return trees_.at(world); }

    void insert_leaf(WorldTree& tree, const NodePtr& leaf);
    void remove_leaf(WorldTree& tree, const NodePtr& leaf);
    void rotate_node(const NodePtr& node);

private:
    void create_leaf(WorldTree& tree, Collider* collider);
    void destroy_leaf(WorldTree& tree, const NodePtr& leaf);
    void move_leaf(WorldTree& tree, const NodePtr& leaf, const AABB& box, const glm::vec3& margin);
    NodePtr find_sibling(const WorldTree& tree, const AABB& box);
    // Refit and rotate from the node up to the root.
    void walk_up(NodePtr node);

    std::unordered_map<const com::Folder*, WorldTree> trees_;
    // Scratch of the searches, kept so that they allocate nothing once warm.
    std::vector<std::pair<float, AABBNode*>> queue_;
    std::vector<AABBNode*> stack_;
};

} // namespace phx::coll
