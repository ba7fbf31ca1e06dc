#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/voxel/voxel_astar.hpp"
#include "nav/voxel/voxel_grid.hpp"

namespace nav::detail {

constexpr int neighbour_bit(int dx, int dy, int dz) { return (dx + 1) + 3 * (dy + 1) + 9 * (dz + 1); }

// Bit neighbour_bit(dx, dy, dz) set when v + (dx, dy, dz) is open.
inline std::uint32_t open_neighbourhood(const VoxelGrid& g, const glm::ivec3& v)
{
    std::uint32_t bits = 0;
    if (v.x > 0 && v.y > 0 && v.z > 0 && v.x < g.size_x - 1 && v.y < g.size_y - 1 && v.z < g.size_z - 1) {
        const std::ptrdiff_t sx = g.size_x, sxy = std::ptrdiff_t(g.size_x) * g.size_y;
        const std::uint8_t* c = g.free_mask.data() + g.index(v.x, v.y, v.z);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (c[dx + sx * dy + sxy * dz])
                        bits |= 1u << neighbour_bit(dx, dy, dz);
        return bits;
    }
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (g.is_open(v.x + dx, v.y + dy, v.z + dz))
                    bits |= 1u << neighbour_bit(dx, dy, dz);
    return bits;
}

// Neighbourhood bits of what a move by step s from the voxel at offset `from` needs open, by the
// rule of can_step: the target and, for a move along two or three axes, the voxels it passes at
// its edges and corners. Every offset must stay within one voxel of the centre.
inline std::uint32_t step_need_bits(const glm::ivec3& s, const glm::ivec3& from = glm::ivec3(0))
{
    const auto bit = [&](int dx, int dy, int dz) { return 1u << neighbour_bit(from.x + dx, from.y + dy, from.z + dz); };
    std::uint32_t bits = bit(s.x, s.y, s.z);
    const int axes = (s.x != 0) + (s.y != 0) + (s.z != 0);
    if (axes > 1) {
        if (s.x != 0)
            bits |= bit(s.x, 0, 0);
        if (s.y != 0)
            bits |= bit(0, s.y, 0);
        if (s.z != 0)
            bits |= bit(0, 0, s.z);
    }
    if (axes == 3)
        bits |= bit(s.x, s.y, 0) | bit(s.x, 0, s.z) | bit(0, s.y, s.z);
    return bits;
}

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

    void reset()
    {
        if (slots_.empty())
            slots_.resize(1024);
        if (++stamp_ == 0) {
            for (Entry& e : slots_)
                e.stamp = 0;
            stamp_ = 1;
        }
        size_ = 0;
    }

    const Entry* find(std::uint64_t key) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Entry& e = slots_[i];
            if (e.stamp != stamp_)
                return nullptr;
            if (e.key == key)
                return &e;
        }
    }

    // The entry of key, created with infinite cost and no parent when missing.
    Entry& get(std::uint64_t key)
    {
        if ((size_ + 1) * 2 > slots_.size())
            grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Entry& e = slots_[i];
            if (e.stamp != stamp_) {
                e = Entry{key, no_voxel, std::numeric_limits<float>::infinity(), stamp_};
                ++size_;
                return e;
            }
            if (e.key == key)
                return e;
        }
    }

    std::size_t size() const { return size_; }

private:
    static std::size_t hash(std::uint64_t key) { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20); }

    void grow()
    {
        std::vector<Entry> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Entry& e : old) {
            if (e.stamp != stamp_)
                continue;
            std::size_t i = hash(e.key) & mask;
            while (slots_[i].stamp == stamp_)
                i = (i + 1) & mask;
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
    template <class N>
    bool operator()(const N& a, const N& b) const
    {
        return a.f > b.f;
    }
};

// Without a closed set a voxel reached again more cheaply leaves its older entries in the open
// set. Once stale entries outnumber the voxels reached, they are dropped, so the open set stays
// within a small multiple of the cost map (and both within the grid's free voxels).
template <class Node>
void bound_open_set(std::vector<Node>& open, const VoxelCostMap& costs, float slack)
{
    if (open.size() <= 4 * costs.size() + 4096)
        return;
    const auto stale = [&](const Node& n) {
        const VoxelCostMap::Entry* e = costs.find(voxel_code(n.position));
        return e != nullptr && n.g > e->g + slack;
    };
    open.erase(std::remove_if(open.begin(), open.end(), stale), open.end());
    std::make_heap(open.begin(), open.end(), ByF{});
}

template <class Node>
Node pop_cheapest(std::vector<Node>& open)
{
    std::pop_heap(open.begin(), open.end(), ByF{});
    const Node node = open.back();
    open.pop_back();
    return node;
}

// Records g with its parent when it beats the best known cost of code; false otherwise.
inline bool improve(VoxelCostMap& costs, std::uint64_t code, std::uint64_t parent, float g)
{
    VoxelCostMap::Entry& e = costs.get(code);
    if (!(e.g > g))
        return false;
    e.g = g;
    e.parent = parent;
    return true;
}

template <class Node>
void push_open(std::vector<Node>& open, const VoxelCostMap& costs, const Node& node, float slack)
{
    open.push_back(node);
    std::push_heap(open.begin(), open.end(), ByF{});
    bound_open_set(open, costs, slack);
}

// Buffers of the searches, one set per thread and reused by every query on it.
struct VoxelWorkspace {
    VoxelCostMap costs;
    std::vector<AstarNode> astar_open;
    std::vector<JpsNode> jps_open;
    std::vector<glm::ivec3> successors;

    static VoxelWorkspace& local()
    {
        thread_local VoxelWorkspace w;
        return w;
    }
};

// Snapped end points of a search, or the result that the shared rules settle without searching.
struct SearchEnds {
    bool settled = true; // result is final: empty grid, an end with no free voxel in reach, one voxel
    std::vector<glm::vec3> result;
    std::uint64_t start_code = no_voxel;
    std::uint64_t goal_code = no_voxel;
    glm::ivec3 start{0};
    glm::ivec3 goal{0};
};

// Snaps both ends within voxel_snap_radius; when a search is needed, also starts the cost map
// with the start voxel at cost 0.
inline SearchEnds begin_search(const VoxelGrid& grid, const glm::vec3& start, const glm::vec3& goal,
                               VoxelCostMap& costs)
{
    SearchEnds ends;
    if (grid.empty())
        return ends;
    ends.start_code = grid.nearest_free_voxel(start, voxel_snap_radius);
    ends.goal_code = grid.nearest_free_voxel(goal, voxel_snap_radius);
    if (ends.start_code == no_voxel || ends.goal_code == no_voxel)
        return ends;
    ends.start = voxel_from_code(ends.start_code);
    ends.goal = voxel_from_code(ends.goal_code);
    if (ends.start_code == ends.goal_code) {
        ends.result.push_back(grid.voxel_center(ends.start));
        return ends;
    }
    ends.settled = false;
    costs.reset();
    costs.get(ends.start_code).g = 0.0f;
    return ends;
}

// Centre chain from the goal back to the start through the parents, then reversed; the steps
// between two recorded voxels are filled in along their straight or diagonal line.
std::vector<glm::vec3> rebuild_voxel_path(const VoxelGrid& grid, const VoxelCostMap& costs, std::uint64_t goal);

} // namespace nav::detail
