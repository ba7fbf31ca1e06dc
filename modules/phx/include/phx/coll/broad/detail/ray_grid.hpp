#pragma once

// A uniform grid of cubic cells over the colliders' boxes, for rays: each collider is listed in
// every cell its box overlaps, and a ray visits the cells its segment crosses, in order, each
// collider once. A box over more than `max_cells` cells is listed apart and met by every ray,
// so a ground under a whole level costs one test per ray, not a crowd of cells.
//
// Kept up to date by the broad phase as boxes enter, change and leave; a box that changes
// within its cells costs a comparison.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "math/bounding_volume.hpp"
#include "math/geometry/ray.hpp"

namespace phx::coll {
class Collider;
}

namespace phx::coll::detail {

class RayGrid {
public:
    static constexpr std::int64_t max_cells = 64;

    // Cells of the given edge, finite and positive.
    explicit RayGrid(float cell_size = 2.0f);

    // Enters the collider with its box, or moves it to the box's cells.
    void place(Collider* collider, const AABB& box);
    void remove(Collider* collider);
    void clear();
    // Room for this many more colliders, before a burst places them.
    void reserve(std::size_t more);

    // Calls visit once for every collider listed in a cell the segment crosses or among the
    // large ones; the order follows the cells along the segment.
    void for_each_on(const geometry::Ray& ray, const std::function<void(Collider*)>& visit);

    float cell_size() const noexcept { return cell_size_; }
    std::size_t size() const noexcept { return ranges_.size(); }

private:
    struct Range {
        glm::ivec3 low{0};
        glm::ivec3 high{0};
        bool large = false;
    };

    Range range_of(const AABB& box) const;
    std::uint64_t key(const glm::ivec3& cell) const;
    void list(Collider* collider, const Range& range);
    void unlist(Collider* collider, const Range& range);
    void visit_cell(const glm::ivec3& cell, const std::function<void(Collider*)>& visit);

    float cell_size_;
    std::unordered_map<std::uint64_t, std::vector<Collider*>> cells_;
    std::unordered_map<Collider*, Range> ranges_;
    std::vector<Collider*> large_;
    // Colliders met by the current ray.
    std::unordered_map<Collider*, std::uint64_t> seen_;
    std::uint64_t ray_mark_ = 0;
};

} // namespace phx::coll::detail
