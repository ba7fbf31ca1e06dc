#pragma once

// Incremental sweep and prune: per world three endpoint lists, one per axis, sorted by the
// coordinate of the box corners, and the pairs whose boxes overlap. A box that changes moves
// its endpoints by swaps with their neighbours, and each crossing adds or removes a pair.
//
// The endpoints hold the enlarged boxes and detection hands out the listed pairs whose tight
// boxes overlap now. A collider that turns dirty keeps its endpoints where they were (its pairs
// are not handed out while it is dirty) and moves them from there once it is clean again, so a
// moving collider costs the swaps of its motion, not a walk over the lists.
//
// Colliders that enter in one burst (a registration, one update_dirty) are placed together at
// its end: a few one by one as above, many by sorting every list once and finding their pairs in
// one sweep along x. Rays walk a grid of cells kept beside the lists, only the cells they cross.

#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "phx/coll/broad/broad_detector.hpp"
#include "phx/coll/broad/detail/ray_grid.hpp"
#include "phx/coll/broad/pair_set.hpp"

namespace phx::coll {

struct Endpoint {
    Collider* collider = nullptr;
    std::array<Endpoint*, 3> prev{};
    std::array<Endpoint*, 3> next{};
    glm::vec3 value{0.0f};
    bool is_min = false;
    Endpoint* partner = nullptr;

    // The box spanned by the collider's two endpoints.
    AABB aabb() const { return is_min ? AABB(value, partner->value) : AABB(partner->value, value); }
};

class SweepAndPrune final : public BroadDetector {
public:
    using EndpointPair = std::pair<std::shared_ptr<Endpoint>, std::shared_ptr<Endpoint>>;

    struct WorldLists {
        std::array<Endpoint*, 3> heads{};
        std::unordered_map<Collider*, EndpointPair> endpoints;
        detail::PairSet pairs;
        // Entered during the open burst, not yet in the lists.
        std::vector<Collider*> pending;
        std::unordered_set<Collider*> pending_set;
        int bursts = 0;
        detail::RayGrid grid;
    };

    // A burst of at least this many colliders is placed by sorting; fewer go in one by one.
    static constexpr std::size_t sorted_insert_threshold = 16;

    SweepAndPrune() : BroadDetector(names::sweep_and_prune) {}
    ~SweepAndPrune() noexcept(false) override;

    void on_collider_changed(com::Folder* world, Collider* collider) override;
    void on_collider_inserted(com::Folder* world, Collider* collider) override;
    void on_collider_erased(com::Folder* world, Collider* collider) override;
    void on_collider_left(com::Folder* world, Collider* collider) override;
    bool detect(com::Folder* world, std::vector<CollidersPair>& pairs) override;
    bool raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result) override;
    void register_world(com::Folder* world) override;
    void unregister_world(com::Folder* world) override;
    void begin_inserts(com::Folder* world) override;
    void end_inserts(com::Folder* world) override;

    // The pair (min, max) of the collider, nulls when it has none.
    std::pair<Endpoint*, Endpoint*> endpoints(com::Folder* world, Collider* collider);
    // With the colliders of an open burst placed.
    WorldLists& lists(const com::Folder* world);
    // Exchanges the endpoint with its neighbour on the axis, toward the head or the tail.
    void move_endpoint(WorldLists& lists, int axis, Endpoint* endpoint, bool toward_head);

private:
    void create_endpoints(WorldLists& lists, Collider* collider);
    void insert(WorldLists& lists, Collider* collider);
    void update(WorldLists& lists, Collider* collider);
    void remove(WorldLists& lists, Collider* collider);
    void place(WorldLists& lists, int axis, Endpoint* endpoint);
    // Places the pending colliders, one by one or all at once.
    void flush(WorldLists& lists);
    void insert_sorted(WorldLists& lists, const std::vector<Collider*>& colliders);
    void link_sorted(WorldLists& lists, int axis, const std::vector<Endpoint*>& fresh);
    void sweep_pairs(WorldLists& lists, const std::vector<Collider*>& colliders);

    std::unordered_map<const com::Folder*, WorldLists> lists_;
};

} // namespace phx::coll
