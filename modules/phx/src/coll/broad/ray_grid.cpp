#include "phx/coll/broad/detail/ray_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/assumptions.hpp"

namespace phx::coll::detail {

namespace {

// Cell coordinates are kept within 21 bits each, so that three make one key; boxes beyond that
// reach are clamped to the border cells, which only costs those rays some extra tests.
constexpr std::int32_t cell_limit = (1 << 20) - 1;

std::int32_t clamp_cell(float coordinate)
{
    if (!(coordinate > -float(cell_limit)))
        return -cell_limit;
    if (!(coordinate < float(cell_limit)))
        return cell_limit;
    return static_cast<std::int32_t>(std::floor(coordinate));
}

} // namespace

RayGrid::RayGrid(float cell_size) : cell_size_(cell_size) { ASSUMPTION(std::isfinite(cell_size) && cell_size > 0.0f); }

RayGrid::Range RayGrid::range_of(const AABB& box) const
{
    Range r;
    for (int i = 0; i < 3; ++i) {
        r.low[i] = clamp_cell(box.min[i] / cell_size_);
        r.high[i] = clamp_cell(box.max[i] / cell_size_);
    }
    const glm::i64vec3 span = glm::i64vec3(r.high) - glm::i64vec3(r.low) + glm::i64vec3(1);
    r.large = span.x * span.y * span.z > max_cells;
    return r;
}

std::uint64_t RayGrid::key(const glm::ivec3& cell) const
{
    auto bits = [](std::int32_t c) { return static_cast<std::uint64_t>(c + cell_limit) & 0x1FFFFFull; };
    return bits(cell.x) | (bits(cell.y) << 21) | (bits(cell.z) << 42);
}

void RayGrid::list(Collider* collider, const Range& range)
{
    if (range.large) {
        large_.push_back(collider);
        return;
    }
    for (int x = range.low.x; x <= range.high.x; ++x)
        for (int y = range.low.y; y <= range.high.y; ++y)
            for (int z = range.low.z; z <= range.high.z; ++z)
                cells_[key({x, y, z})].push_back(collider);
}

void RayGrid::unlist(Collider* collider, const Range& range)
{
    auto drop = [collider](std::vector<Collider*>& list) {
        auto at = std::find(list.begin(), list.end(), collider);
        if (at != list.end()) {
            *at = list.back();
            list.pop_back();
        }
    };
    if (range.large) {
        drop(large_);
        return;
    }
    for (int x = range.low.x; x <= range.high.x; ++x)
        for (int y = range.low.y; y <= range.high.y; ++y)
            for (int z = range.low.z; z <= range.high.z; ++z) {
                auto it = cells_.find(key({x, y, z}));
                if (it == cells_.end())
                    continue;
                drop(it->second);
                if (it->second.empty())
                    cells_.erase(it);
            }
}

void RayGrid::place(Collider* collider, const AABB& box)
{
    const Range range = range_of(box);
    auto [it, added] = ranges_.try_emplace(collider, range);
    if (!added) {
        const Range& old = it->second;
        if (old.low == range.low && old.high == range.high && old.large == range.large)
            return;
        unlist(collider, old);
        it->second = range;
    }
    list(collider, range);
}

void RayGrid::remove(Collider* collider)
{
    auto it = ranges_.find(collider);
    if (it == ranges_.end())
        return;
    unlist(collider, it->second);
    ranges_.erase(it);
    seen_.erase(collider);
}

void RayGrid::reserve(std::size_t more)
{
    ranges_.reserve(ranges_.size() + more);
    seen_.reserve(ranges_.size() + more);
    // A box of a cell's size overlaps eight cells at most, and most boxes are smaller.
    cells_.reserve(cells_.size() + 4 * more);
}

void RayGrid::clear()
{
    cells_.clear();
    ranges_.clear();
    large_.clear();
    seen_.clear();
}

void RayGrid::visit_cell(const glm::ivec3& cell, const std::function<void(Collider*)>& visit)
{
    auto it = cells_.find(key(cell));
    if (it == cells_.end())
        return;
    for (Collider* collider : it->second) {
        std::uint64_t& mark = seen_[collider];
        if (mark == ray_mark_)
            continue;
        mark = ray_mark_;
        visit(collider);
    }
}

void RayGrid::for_each_on(const geometry::Ray& ray, const std::function<void(Collider*)>& visit)
{
    ++ray_mark_;
    for (Collider* collider : large_)
        visit(collider);
    if (cells_.empty())
        return;
    // Cell by cell along the segment (the stepping of Amanatides and Woo): at each step the axis
    // whose next cell border comes first is crossed.
    const glm::vec3 p0 = ray.origin() / cell_size_;
    const glm::vec3 d = ray.displacement() / cell_size_;
    glm::ivec3 cell(clamp_cell(p0.x), clamp_cell(p0.y), clamp_cell(p0.z));
    const glm::vec3 end_point = p0 + d;
    const glm::ivec3 last(clamp_cell(end_point.x), clamp_cell(end_point.y), clamp_cell(end_point.z));
    glm::ivec3 step(0);
    glm::vec3 t_next(std::numeric_limits<float>::infinity());
    glm::vec3 t_delta(std::numeric_limits<float>::infinity());
    for (int i = 0; i < 3; ++i) {
        if (d[i] > 0.0f) {
            step[i] = 1;
            t_delta[i] = 1.0f / d[i];
            t_next[i] = (float(cell[i]) + 1.0f - p0[i]) / d[i];
        } else if (d[i] < 0.0f) {
            step[i] = -1;
            t_delta[i] = -1.0f / d[i];
            t_next[i] = (float(cell[i]) - p0[i]) / d[i];
        }
    }
    // Each crossing moves one cell nearer the last one on its axis: the walk is bounded by the
    // cells between the two ends, whatever rounding does to the border parameters.
    const glm::ivec3 gap = glm::abs(last - cell);
    const std::int64_t crossings = std::int64_t(gap.x) + gap.y + gap.z;
    visit_cell(cell, visit);
    for (std::int64_t n = 0; n < crossings; ++n) {
        int axis = 0;
        if (t_next.y < t_next[axis])
            axis = 1;
        if (t_next.z < t_next[axis])
            axis = 2;
        // An axis that reached the last cell is not crossed again.
        for (int tries = 0; tries < 3 && cell[axis] == last[axis]; ++tries) {
            t_next[axis] = std::numeric_limits<float>::infinity();
            axis = t_next.x <= t_next.y ? (t_next.x <= t_next.z ? 0 : 2) : (t_next.y <= t_next.z ? 1 : 2);
        }
        cell[axis] += step[axis];
        t_next[axis] += t_delta[axis];
        visit_cell(cell, visit);
    }
}

} // namespace phx::coll::detail
