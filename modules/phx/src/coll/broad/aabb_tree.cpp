/*
 * Finds overlapping collider pairs and answers box, point and ray queries with one binary tree of
 * bounding boxes per world. Leaves hold enlarged boxes, so small motions need no change to the
 * tree. The collider callbacks insert, move or remove leaves and put changed ones in a moved set;
 * detect queries just those leaves, adds what it finds to a lasting pair set and reports the pairs
 * whose exact boxes overlap. Insertion picks the sibling that adds least surface area, and walk_up
 * then refits and rotates the ancestors.
 */
#include "phx/coll/broad/aabb_tree.hpp"

#include <algorithm>
#include <limits>

#include "utils/assumptions.hpp"

namespace phx::coll {

namespace {

float area(const AABB& box) { return box.surface_area(); }

float merged_area(const AABB& a, const AABB& b) { return area(a.merged(b)); }

// Valid for inner nodes only, which have two children by construction; a leaf has none to merge.
void refit(AABBNode& node) { node.aabb = node.left->aabb.merged(node.right->aabb); }

// Depth-first over the nodes whose box passes the test; right subtrees first. The visitor
// returns false to stop.
template <typename Test, typename Visit>
void visit_leaves(const AABBTree::NodePtr& root, std::vector<AABBNode*>& stack, Test&& test, Visit&& visit)
{
    if (!root)
        return;
    // The stack is a buffer passed in by the caller and reused to save allocations. A visitor must
    // not start another query on the same buffer, as this clear would drop the nodes still to be
    // visited.
    stack.clear();
    stack.push_back(root.get());
    while (!stack.empty()) {
        AABBNode* node = stack.back();
        stack.pop_back();
        if (!test(node->aabb))
            continue;
        if (node->is_leaf()) {
            if (!visit(*node))
                return;
        } else {
            stack.push_back(node->left.get());
            stack.push_back(node->right.get());
        }
    }
}

// Limit for one queried leaf; the counter in detect starts again at zero for the next.
constexpr std::size_t max_refused_per_query = 4 * detail::PairSet::max_partners;

} // namespace

AABBTree::~AABBTree() noexcept(false) = default;

void AABBTree::register_world(com::Folder* world)
{
    // The tree entry must exist before the base class sets up its caches, since an insertion
    // callback looks it up with at().
    trees_.try_emplace(world);
    BroadDetector::register_world(world);
}

void AABBTree::unregister_world(com::Folder* world)
{
    // Reverse order of registration: callbacks run while the caches go away still need the tree
    // entry.
    BroadDetector::unregister_world(world);
    trees_.erase(world);
}

void AABBTree::on_collider_inserted(com::Folder* world, Collider* collider)
{
    WorldTree& t = trees_.at(world);
    if (t.leaves.count(collider) == 0)
        create_leaf(t, collider);
}

void AABBTree::on_collider_erased(com::Folder* world, Collider* collider)
{
    WorldTree& t = trees_.at(world);
    auto it = t.leaves.find(collider);
    if (it == t.leaves.end())
        return;
    // This copy keeps the leaf alive through the erasures below, which drop the references held by
    // the map and the moved set.
    NodePtr leaf = it->second;
    destroy_leaf(t, leaf);
    t.leaves.erase(it);
    t.moved.erase(leaf);
    t.pairs.remove_all(collider);
}

void AABBTree::on_collider_changed(com::Folder* world, Collider* collider)
{
    WorldTree& t = trees_.at(world);
    // A clean collider without a leaf is inserted here; one that is not clean has no place in the
    // tree and falls through to the return below.
    if (t.leaves.count(collider) == 0 && is_clean(world, collider))
        on_collider_inserted(world, collider);
    auto it = t.leaves.find(collider);
    if (it == t.leaves.end())
        return;
    NodePtr leaf = it->second;
    // The old pairs may no longer hold after a change, and the next detect finds the current ones
    // again.
    t.pairs.remove_all(collider);
    move_leaf(t, leaf, collider->aabb(), collider->margin());
    // Its pairs were dropped, so the leaf must be queried again even when it stayed in place.
    leaf->moved = true;
    // Flag and set go together: the set decides which leaves detect queries, the flag tells other
    // queries to skip this leaf until its turn.
    t.moved.insert(leaf);
}

bool AABBTree::detect(com::Folder* world, std::vector<CollidersPair>& pairs)
{
    WorldTree& t = trees_.at(world);
    for (const NodePtr& leaf : t.moved) {
        if (!leaf)
            continue;
        t.query_node = leaf;
        AABBNode* query = leaf.get();
        // In a crowd whose members have all their partners, a query would still meet every
        // leaf: it stops after a bounded number of refused pairs.
        std::size_t refused = 0;
        visit_leaves(
            t.root, stack_, [query](const AABB& box) { return box.intersects(query->aabb); },
            [&t, query, &refused](const AABBNode& other) {
                // A leaf still waiting for its own query finds this one then: each pair once.
                if (&other == query || other.moved)
                    return true;
                if (t.pairs.refuses(other.collider, query->collider))
                    return ++refused < max_refused_per_query;
                t.pairs.add(other.collider, query->collider);
                return true;
            });
        // Cleared right after its own query, so moved leaves handled later do see this one. If A
        // and B both moved, A's query skips B and B's query then records the pair.
        leaf->moved = false;
    }
    t.moved.clear();
    t.query_node.reset();
    pairs.clear();
    // The stored pairs come from enlarged boxes, so the exact boxes decide here. A pair that fails
    // stays stored and can be reported by a later call without a new query.
    t.pairs.for_each_unresting([&pairs](const CollidersPair& pair) {
        if (pair.first->aabb().intersects(pair.second->aabb()))
            pairs.push_back(pair);
    });
    return !pairs.empty();
}

bool AABBTree::raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result)
{
    // A world not seen before is registered on its first ray.
    if (!has_world(world))
        register_world(world);
    query_ray(world, ray, [&result](const geometry::Ray& r, Collider* collider) { add_box_hits(collider, r, result); });
    return !result.empty();
}

void AABBTree::query_box(com::Folder* world, const AABB& box, const LeafVisitor& visitor)
{
    visit_leaves(
        trees_.at(world).root, stack_, [&box](const AABB& node) { return node.intersects(box); }, visitor);
}

void AABBTree::query_point(com::Folder* world, const glm::vec3& point, const LeafVisitor& visitor)
{
    visit_leaves(
        trees_.at(world).root, stack_, [&point](const AABB& node) { return node.contains(point); }, visitor);
}

// Walks the tree with the nearer child first. Boxes of siblings may overlap, so leaves do not
// arrive strictly by distance. It has its own stack, unlike the box and point queries.
void AABBTree::query_ray(com::Folder* world, const geometry::Ray& ray, const RayVisitor& visitor)
{
    const WorldTree& t = trees_.at(world);
    // A segment this short is treated as hitting nothing.
    if (ray.length() < 1e-5f || !t.root)
        return;
    // The entry of the segment into a box; a segment that starts inside enters at 0.
    auto entry = [&ray](const AABBNode& node) {
        const auto span = node.aabb.segment_span(ray);
        return span ? span->first : std::numeric_limits<float>::max();
    };
    std::vector<AABBNode*> stack{t.root.get()};
    while (!stack.empty()) {
        AABBNode* node = stack.back();
        stack.pop_back();
        if (node->is_leaf()) {
            // Leaves are not tested when popped: they were tested as children before being pushed.
            // A tree of a single leaf hands it over untested, and add_box_hits checks the
            // collider's own box anyway.
            visitor(ray, node->collider);
            continue;
        }
        const float left = entry(*node->left);
        const float right = entry(*node->right);
        const bool left_near = left <= right;
        AABBNode* near = left_near ? node->left.get() : node->right.get();
        AABBNode* far = left_near ? node->right.get() : node->left.get();
        const float near_entry = left_near ? left : right;
        const float far_entry = left_near ? right : left;
        // The largest float marks a miss. If the nearer child misses, both do.
        if (near_entry == std::numeric_limits<float>::max())
            continue;
        if (far_entry != std::numeric_limits<float>::max())
            stack.push_back(far);
        // Pushed last, popped first. With entries 0.6 on the left and 0.2 on the right, the right
        // child is visited first; a tie goes to the left.
        stack.push_back(near);
    }
}

void AABBTree::for_each_node(com::Folder* world, const std::function<void(const NodePtr&)>& function)
{
    const WorldTree& t = trees_.at(world);
    if (!t.root)
        return;
    // Children are pushed before the function runs, and the stack shares ownership, so the walk
    // does not depend on the node's links afterwards.
    std::vector<NodePtr> stack{t.root};
    while (!stack.empty()) {
        NodePtr node = stack.back();
        stack.pop_back();
        if (node->left)
            stack.push_back(node->left);
        if (node->right)
            stack.push_back(node->right);
        function(node);
    }
}

std::vector<AABBTree::NodePtr> AABBTree::get_nodes(com::Folder* world)
{
    std::vector<NodePtr> nodes;
    for_each_node(world, [&nodes](const NodePtr& node) { nodes.push_back(node); });
    return nodes;
}

// Sum of surface areas over all nodes, leaves included; 0 for an empty tree. A smaller sum means
// queries tend to enter fewer boxes.
float AABBTree::calculate_cost(com::Folder* world)
{
    float cost = 0.0f;
    for_each_node(world, [&cost](const NodePtr& node) { cost += area(node->aabb); });
    return cost;
}

void AABBTree::swap_nodes(com::Folder*, const NodePtr& a, const NodePtr& b)
{
    NodePtr pa = a->parent.lock();
    NodePtr pb = b->parent.lock();
    // The root has no parent slot to exchange, so a swap with it does nothing.
    if (!pa || !pb)
        return;
    if (pa == pb) {
        pa->left = b;
        pa->right = a;
        return;
    }
    (pa->left == a ? pa->left : pa->right) = b;
    (pb->left == b ? pb->left : pb->right) = a;
    a->parent = pb;
    b->parent = pa;
}

void AABBTree::create_leaf(WorldTree& t, Collider* collider)
{
    auto leaf = std::make_shared<AABBNode>();
    leaf->collider = collider;
    leaf->moved = true;
    leaf->aabb = collider->fat_aabb();
    t.leaves[collider] = leaf;
    insert_leaf(t, leaf);
    t.moved.insert(leaf);
}

void AABBTree::destroy_leaf(WorldTree& t, const NodePtr& leaf)
{
    remove_leaf(t, leaf);
    leaf->parent.reset();
    leaf->left.reset();
    leaf->right.reset();
}

void AABBTree::move_leaf(WorldTree& t, const NodePtr& leaf, const AABB& box, const glm::vec3& margin)
{
    // The enlarged box pays off here: a stored extent of 0 to 10 still holds a box from 2 to 9 and
    // the tree stays untouched, while 2 to 11 forces removal and reinsertion.
    if (leaf->aabb.contains(box))
        return;
    remove_leaf(t, leaf);
    leaf->aabb = box.expanded(margin);
    insert_leaf(t, leaf);
    leaf->moved = true;
    t.moved.insert(leaf);
}

// Best-first search with pruning; the tree must not be empty. Choosing a node costs the area of
// the new parent around it plus the growth of its ancestors, which is the inherited part.
AABBTree::NodePtr AABBTree::find_sibling(const WorldTree& t, const AABB& box)
{
    // Smallest inherited cost first, the lower address on equal cost.
    auto later = [](const std::pair<float, AABBNode*>& a, const std::pair<float, AABBNode*>& b) {
        // The heap functions put the greatest element on top, so the order is reversed to pop the
        // smallest cost.
        return a.first != b.first ? a.first > b.first : std::less<AABBNode*>{}(b.second, a.second);
    };
    AABBNode* best = t.root.get();
    float best_cost = merged_area(box, best->aabb);
    const float own_area = area(box);
    queue_.clear();
    queue_.emplace_back(0.0f, t.root.get());
    while (!queue_.empty()) {
        std::pop_heap(queue_.begin(), queue_.end(), later);
        const auto [inherited, node] = queue_.back();
        queue_.pop_back();
        const float direct = merged_area(box, node->aabb);
        const float cost = direct + inherited;
        if (cost < best_cost) {
            best_cost = cost;
            best = node;
        }
        const float child_inherited = inherited + (direct - area(node->aabb));
        // No descendant can cost less than the box's own area plus the inherited growth. Box area
        // 6, root area 20, merged 26: the children inherit 6, the bound is 12, below 26, so they
        // are queued. A child with merged area 10 then costs 16 and becomes the best.
        if (own_area + child_inherited < best_cost && !node->is_leaf()) {
            queue_.emplace_back(child_inherited, node->left.get());
            std::push_heap(queue_.begin(), queue_.end(), later);
            queue_.emplace_back(child_inherited, node->right.get());
            std::push_heap(queue_.begin(), queue_.end(), later);
        }
    }
    if (best == t.root.get())
        return t.root;
    // The search works on raw pointers; the owning pointer is read back from the parent's slot.
    NodePtr parent = best->parent.lock();
    return parent->left.get() == best ? parent->left : parent->right;
}

void AABBTree::insert_leaf(WorldTree& t, const NodePtr& leaf)
{
    if (!t.root) {
        t.root = leaf;
        leaf->parent.reset();
        return;
    }
    NodePtr sibling = find_sibling(t, leaf->aabb);
    NodePtr old_parent = sibling->parent.lock();
    // A new inner node takes the sibling's place and holds both, so inner nodes keep exactly two
    // children.
    auto parent = std::make_shared<AABBNode>();
    parent->parent = old_parent;
    parent->aabb = sibling->aabb.merged(leaf->aabb);
    parent->left = leaf;
    parent->right = sibling;
    leaf->parent = parent;
    sibling->parent = parent;
    if (!old_parent)
        t.root = parent;
    else if (old_parent->left == sibling)
        old_parent->left = parent;
    else
        old_parent->right = parent;
    walk_up(parent);
}

void AABBTree::remove_leaf(WorldTree& t, const NodePtr& leaf)
{
    NodePtr parent = leaf->parent.lock();
    if (!parent) {
        t.root.reset();
        return;
    }
    NodePtr grand = parent->parent.lock();
    // The parent goes away with the leaf, as it would be left with one child; the sibling moves up
    // into its place. It must be fetched before the parent's links are cleared.
    NodePtr sibling = parent->left == leaf ? parent->right : parent->left;
    parent->parent.reset();
    parent->left.reset();
    parent->right.reset();
    if (!grand) {
        t.root = sibling;
        sibling->parent.reset();
        return;
    }
    sibling->parent = grand;
    (grand->left == parent ? grand->left : grand->right) = sibling;
    walk_up(grand);
}

// Goes from the node to the root. A node's box is built from its children's, so the lower ones
// must be right first.
void AABBTree::walk_up(NodePtr node)
{
    while (node) {
        refit(*node);
        rotate_node(node);
        node = node->parent.lock();
    }
}

void AABBTree::rotate_node(const NodePtr& a)
{
    if (a->is_leaf())
        return;
    NodePtr b = a->left;
    NodePtr c = a->right;
    // Entries are the change in area of the child that gets rebuilt. If B has area 30 and B's left
    // child merged with C has 18, the first entry is -12. Entries for a leaf child stay 0 and
    // cannot win, because only a negative change is applied.
    float costs[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!b->is_leaf()) {
        costs[0] = merged_area(b->left->aabb, c->aabb) - area(b->aabb);
        costs[1] = merged_area(b->right->aabb, c->aabb) - area(b->aabb);
    }
    if (!c->is_leaf()) {
        costs[2] = merged_area(c->left->aabb, b->aabb) - area(c->aabb);
        costs[3] = merged_area(c->right->aabb, b->aabb) - area(c->aabb);
    }
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (costs[i] < costs[best])
            best = i;
    if (!(costs[best] < 0.0f))
        return;
    // Exchange one child of A with a grandchild on the other side; the grandchild's new parent
    // is refitted, A keeps its box.
    auto exchange = [&a](NodePtr& a_slot, const NodePtr& inner, NodePtr& inner_slot, const NodePtr& moved) {
        // Copied first, because both slots are overwritten. The callers pass the local pointers
        // for B and C, which keep those nodes alive while a slot of A lets go of them.
        NodePtr grandchild = inner_slot;
        a_slot = grandchild;
        grandchild->parent = a;
        inner_slot = moved;
        moved->parent = inner;
        refit(*inner);
    };
    switch (best) {
    case 0:
        exchange(a->right, b, b->right, c);
        break;
    case 1:
        exchange(a->right, b, b->left, c);
        break;
    case 2:
        exchange(a->left, c, c->right, b);
        break;
    case 3:
        exchange(a->left, c, c->left, b);
        break;
    default:
        UNREACHABLE();
    }
}

} // namespace phx::coll
