#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/detail/voxel_grid.hpp"

namespace nav::detail {

// Best cost and predecessor per voxel code for one search. Open addressing with a query stamp, so
// a new query starts in O(1) and keeps the capacity of earlier ones (no allocation once warm).
class VoxelCostMap {
public:
    struct Entry {
        std::uint64_t key = 0;
        std::uint64_t parent = no_voxel;
        float g = 0.0f;
        std::uint32_t stamp = 0;
    };

    void reset() {
        if (slots_.empty()) slots_.resize(1024);
        if (++stamp_ == 0) {
            for (Entry& e : slots_) e.stamp = 0;
            stamp_ = 1;
        }
        size_ = 0;
    }

    const Entry* find(std::uint64_t key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Entry& e = slots_[i];
            if (e.stamp != stamp_) return nullptr;
            if (e.key == key) return &e;
        }
    }

    // The entry of key, created with infinite cost and no parent when missing.
    Entry& get(std::uint64_t key) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Entry& e = slots_[i];
            if (e.stamp != stamp_) {
                e = Entry{key, no_voxel, std::numeric_limits<float>::infinity(), stamp_};
                ++size_;
                return e;
            }
            if (e.key == key) return e;
        }
    }

    std::size_t size() const { return size_; }

private:
    static std::size_t hash(std::uint64_t key) { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20); }

    void grow() {
        std::vector<Entry> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Entry& e : old) {
            if (e.stamp != stamp_) continue;
            std::size_t i = hash(e.key) & mask;
            while (slots_[i].stamp == stamp_) i = (i + 1) & mask;
            slots_[i] = e;
        }
    }

    std::vector<Entry> slots_;
    std::uint32_t stamp_ = 0;
    std::size_t size_ = 0;
};

struct AstarNode {
    float f;
    float g;
    glm::ivec3 position;
};

struct JpsNode {
    float f;
    float g;
    glm::ivec3 position;
    glm::ivec3 arrival;
};

// Min-heap on f alone.
struct ByF {
    template <class N> bool operator()(const N& a, const N& b) const { return a.f > b.f; }
};

// Without a closed set a voxel reached again more cheaply leaves its older entries in the open
// set. Once stale entries outnumber the voxels reached, they are dropped, so the open set stays
// within a small multiple of the cost map (and both within the grid's free voxels).
template <class Node>
void bound_open_set(std::vector<Node>& open, const VoxelCostMap& costs, float slack) {
    if (open.size() <= 4 * costs.size() + 4096) return;
    const auto stale = [&](const Node& n) {
        const VoxelCostMap::Entry* e = costs.find(voxel_code(n.position));
        return e != nullptr && n.g > e->g + slack;
    };
    open.erase(std::remove_if(open.begin(), open.end(), stale), open.end());
    std::make_heap(open.begin(), open.end(), ByF{});
}

// Buffers of the searches, one set per thread and reused by every query on it.
struct VoxelWorkspace {
    VoxelCostMap costs;
    std::vector<AstarNode> astar_open;
    std::vector<JpsNode> jps_open;
    std::vector<glm::ivec3> successors;

    static VoxelWorkspace& local() {
        thread_local VoxelWorkspace w;
        return w;
    }
};

// Centre chain from the goal back to the start through the parents, then reversed; the steps
// between two recorded voxels are filled in along their straight or diagonal line.
std::vector<glm::vec3> rebuild_voxel_path(const VoxelGrid& grid, const VoxelCostMap& costs, std::uint64_t goal);

} // namespace nav::detail
