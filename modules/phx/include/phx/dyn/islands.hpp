#pragma once

// Bodies joined by touching contacts and by joints form islands. An island sleeps only once all
// of its bodies have been still long enough, all in the same step; a moving body wakes every
// body joined to it. Static bodies join nothing: a ground under many piles keeps them apart.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace com {
class Folder;
}

namespace phx::dyn {

class RigidBody;
struct WorldState;

class Islands {
public:
    // Wakes every sleeping body that a contact or a joint joins to a moving body or to one woken
    // since the last step, and on through the sleepers reached so. A still awake body may go on
    // touching a sleeper: both hold still for the solver.
    void wake_joined(com::Folder* world, WorldState& s);
    // Counts a still step on every awake body and puts to sleep each island whose bodies have
    // all been still long enough and none sits deeper than the slop and sink_margin in a
    // contact. True when an island went to sleep.
    bool sleep_still(com::Folder* world, WorldState& s);
    // A still body this much past the slop is still being pushed out: asleep there, it would
    // rest inside its support.
    static constexpr float sink_margin = 0.00025f;

private:
    void collect_joints(com::Folder* world);
    // Calls visit with each moving-capable body that a manifold with a touching contact or a
    // joint joins to the body. Points kept after they drifted apart join nothing: a body that
    // rolled away is an island of its own.
    template <typename Visit>
    void for_each_joined(WorldState& s, RigidBody* body, Visit&& visit);
    std::uint32_t root(std::uint32_t slot);
    // Whether a contact of the body is deeper than the world's slop and sink_margin.
    static bool sunk(WorldState& s, RigidBody* body);

    std::vector<RigidBody*> bodies_;
    std::vector<std::uint32_t> parent_;
    std::vector<char> ready_;
    std::vector<char> island_ready_;
    std::unordered_multimap<RigidBody*, RigidBody*> jointed_;
    std::uint64_t mark_ = 0;
};

} // namespace phx::dyn
