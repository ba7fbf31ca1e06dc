#pragma once
// A world's record of its last detection: the candidate pairs that passed the layer filter and
// the collisions among them, in detection order.

#include <string>
#include <utility>
#include <vector>

#include "com/file.hpp"
#include "phx/coll/colliders_pair.hpp"
#include "phx/coll/collision_info.hpp"

namespace phx::coll {

class CollisionsFile final : public com::File {
public:
    static inline const std::string item_name = "collisions";

    CollisionsFile() : com::File(item_name) {}
    ~CollisionsFile() noexcept(false) override = default;

    // A copied world starts without a detection of its own: its next one fills the copy.
    com::ContextItem* clone() override { return new CollisionsFile(); }

    void add_pair(const CollidersPair& pair) { pairs_.push_back(pair); }
    void add_collision(const CollisionInfo& info) { collisions_.push_back(info); }

    std::vector<CollisionInfo> collisions() const { return collisions_; }
    std::vector<CollidersPair> pairs() const { return pairs_; }
    // Without copying, for the detection's own loop and its callers in the module.
    const std::vector<CollisionInfo>& collision_list() const { return collisions_; }
    const std::vector<CollidersPair>& pair_list() const { return pairs_; }

private:
    std::vector<CollisionInfo> collisions_;
    std::vector<CollidersPair> pairs_;
};

} // namespace phx::coll
