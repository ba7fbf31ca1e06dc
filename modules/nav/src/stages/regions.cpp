/*
 * Splits the walkable floors of a compact heightfield into numbered regions, working from the
 * highest distance values down. At each level, existing regions first grow into the newly reached
 * floors, and floors still left over then seed new regions by flooding. The result is turned into
 * one record per region, holding its outline neighbours and the regions above or below it. Those
 * records drive the removal of small groups, the merging of regions and the final renumbering. The
 * builder works on its own region array and moves it into the heightfield as its last step, so one
 * builder serves one run.
 */
#include "nav/stages/regions.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "nav/stages/compact_heightfield.hpp"
#include "utils/assumptions.hpp"

namespace nav {

// Treats the list as a ring, because it describes a closed outline: the last entry is also
// compared with the first. After an erase the index stays put, so runs collapse fully. For
// example, 3 3 5 3 becomes 3 5 3, and then 3 5 once the last 3 meets the first. A single remaining
// entry is kept.
void RegionInfo::remove_adjacent_duplicates()
{
    std::size_t i = 0;
    while (connections.size() > 1 && i < connections.size()) {
        const std::size_t next = (i + 1) % connections.size();
        if (connections[i] == connections[next])
            connections.erase(connections.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

// Renames a region in both lists after a merge. Only the outline can gain equal neighbours side by
// side, so only it is cleaned up. The floor list may end up holding an id twice, which the
// membership searches on it tolerate.
void RegionInfo::replace_neighbour(std::int32_t old_id, std::int32_t new_id)
{
    bool changed = false;
    for (std::int32_t& c : connections)
        if (c == old_id) {
            c = new_id;
            changed = true;
        }
    for (std::int32_t& f : floors)
        if (f == old_id)
            f = new_id;
    if (changed)
        remove_adjacent_duplicates();
}

bool RegionInfo::can_merge_with(const RegionInfo& other) const
{
    if (area_type != other.area_type)
        return false;
    // More than one occurrence means the two regions meet along separate stretches of outline.
    // Joining them would enclose whatever lies between those stretches, and one ring of neighbours
    // could no longer describe the result.
    if (std::count(connections.begin(), connections.end(), std::int32_t(other.id)) > 1)
        return false;
    // Regions that share a column lie above one another, so a merged region would overlap itself.
    // The test reads only this region's lists, which is why the merge loop asks both regions.
    if (std::find(floors.begin(), floors.end(), std::int32_t(other.id)) != floors.end())
        return false;
    return true;
}

void RegionInfo::add_floor(std::int32_t floor_id)
{
    if (std::find(floors.begin(), floors.end(), floor_id) == floors.end())
        floors.push_back(floor_id);
}

// Splices the two outlines at their shared stretch: each ring is read from just after the other's
// id, leaving that id out. If region 1 has 0 2 3 and region 2 has 1 4 0, the result is 3 0
// followed by 4 0. Returns false, with nothing changed, when either region does not list the
// other.
bool RegionInfo::absorb(RegionInfo& other)
{
    const auto to_other = std::find(connections.begin(), connections.end(), std::int32_t(other.id));
    const auto to_this = std::find(other.connections.begin(), other.connections.end(), std::int32_t(id));
    if (to_other == connections.end() || to_this == other.connections.end())
        return false;
    const std::size_t own_count = connections.size(), other_count = other.connections.size();
    const std::size_t own_at = std::size_t(to_other - connections.begin()),
                      other_at = std::size_t(to_this - other.connections.begin());
    std::vector<std::int32_t> joined;
    joined.reserve(own_count + other_count);
    for (std::size_t k = 0; k + 1 < own_count; ++k)
        joined.push_back(connections[(own_at + 1 + k) % own_count]);
    for (std::size_t k = 0; k + 1 < other_count; ++k)
        joined.push_back(other.connections[(other_at + 1 + k) % other_count]);
    connections = std::move(joined);
    remove_adjacent_duplicates();
    for (std::int32_t f : other.floors)
        add_floor(f);
    // The floors are now counted here, and the emptied record is skipped by later merge passes
    // through its zero count. Its id is left as it was, so the caller has to rename it.
    span_count += other.span_count;
    other.span_count = 0;
    other.connections.clear();
    return true;
}

// Id 0 in the outline stands for a side with no connected floor, or one whose floor has no region.
// Painted border strips carry a flagged id and do not count here.
bool RegionInfo::touches_border() const
{
    return std::find(connections.begin(), connections.end(), 0) != connections.end();
}

namespace {

// Starting value for the best distance in grow. Only a smaller candidate is accepted, so an
// adopted distance fits in 16 bits.
constexpr std::uint16_t no_dist = 0xffff;

class RegionBuilder {
public:
    RegionBuilder(CompactHeightfield& compact_field) : compact_field_(compact_field)
    {
        width_ = compact_field.width;
        // The largest array first: it takes the room the heightfield left before the smaller
        // ones split it.
        prepare_levels();
        region_of_.assign(compact_field.spans.size(), 0);
        dist_.assign(compact_field.spans.size(), 0);
    }

    void run(std::int32_t border_size, std::int32_t min_area, std::int32_t merge_area)
    {
        // Rounds the highest distance up to an even number, since levels go down in steps of two.
        // Both 7 and 8 give 8, so the first pass works at level 6.
        int level = (int(compact_field_.max_distance) + 1) & ~1;
        std::uint16_t next_id = 1;
        if (border_size > 0) {
            // Clamping to the field size keeps the strips inside the grid when the border is wider
            // than the field.
            const std::int32_t border_width = std::min(compact_field_.width, border_size),
                               border_depth = std::min(compact_field_.height, border_size);
            // The four strips take ids 1 to 4 with the border flag set. Where strips cross at the
            // corners, the later one overwrites the earlier. The flag keeps these floors out of
            // growing, flooding and merging.
            paint(0, border_width, 0, compact_field_.height, next_id++ | border_region_flag);
            paint(compact_field_.width - border_width, compact_field_.width, 0, compact_field_.height,
                  next_id++ | border_region_flag);
            paint(0, compact_field_.width, 0, border_depth, next_id++ | border_region_flag);
            paint(0, compact_field_.width, compact_field_.height - border_depth, compact_field_.height,
                  next_id++ | border_region_flag);
        }
        int s = -1;
        while (level > 0) {
            level = level >= 2 ? level - 2 : 0;
            // Buckets are refilled on every eighth pass. With a refill at level 20, bucket 0 holds
            // distances from 20 up, bucket 1 holds 18 and 19, and bucket 7 holds 6 and 7, so
            // bucket s matches the level of pass s.
            s = (s + 1) % 8;
            if (s == 0)
                bucket_by_level(level);
            else
                carry_unassigned(s);
            // Growing has to come before flooding: floors next to an existing region join it, and
            // only those out of its reach may start a new one.
            grow(8, level, buckets_[std::size_t(s)], false);
            for (const LevelEntry& e : buckets_[std::size_t(s)]) {
                // A flood started from an earlier entry of this bucket may have claimed this floor
                // in the meantime.
                if (e.index < 0 || region_of_[std::size_t(e.index)] != 0)
                    continue;
                // The id is used up only if the flood kept at least one floor. A flood that gives
                // up has kept none, so the next seed can take the same id.
                if (flood(e, level, next_id)) {
                    if (next_id == 0xffff)
                        throw std::runtime_error("NavMesh: region ID overflow");
                    ++next_id;
                }
            }
        }
        // Collects the remaining walkable floors from the whole field. At level 0 the iteration
        // limit is not applied, so growth goes on until a pass assigns nothing. Floors with no
        // region of their area type within reach keep id 0.
        grow(64, 0, stack_, true);
        // Replaces next_id with the number of surviving regions, which is why max_regions is
        // stored only afterwards.
        filter_and_merge(min_area, merge_area, next_id);
        compact_field_.max_regions = next_id;
        compact_field_.regions = std::move(region_of_);
    }

private:
    CompactHeightfield& compact_field_;
    BuildVector<std::uint16_t> region_of_;
    // Distance from the flooded part of a region, rising by 2 for each step of growth. Flooded
    // floors hold 0.
    BuildVector<std::uint16_t> dist_;
    std::int32_t width_ = 0;
    BuildVector<LevelEntry> buckets_[8];
    // Shared between flood, as its work stack, and the final grow, as its entry list. Both clear
    // it first, and neither runs inside the other.
    BuildVector<LevelEntry> stack_;
    BuildVector<RegionAssignment> assignments_;

    // Index of the floor reached through side d. The side must be connected; callers check this
    // first, because the marker for a missing connection would be added as if it were an offset.
    std::uint32_t link(std::int32_t x, std::int32_t z, std::uint32_t i, int d) const
    {
        return compact_field_.cells[std::size_t(x + dir_dx[d]) + std::size_t(z + dir_dz[d]) * std::size_t(width_)]
                   .index +
            compact_field_.spans[i].connection(d);
    }

    // Ranges are half open. Unwalkable floors keep id 0 even inside a strip.
    void paint(std::int32_t x0, std::int32_t x1, std::int32_t z0, std::int32_t z1, std::uint16_t id)
    {
        for (std::int32_t z = z0; z < z1; ++z)
            for (std::int32_t x = x0; x < x1; ++x) {
                const CompactCell& c = compact_field_.cell(x, z);
                for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i)
                    if (compact_field_.areas[i] != 0)
                        region_of_[i] = id;
            }
    }

    // Walkable floors ordered by distance level (distance >> 1) from the highest down, in scan
    // order within a level, so that a refill reads only the levels it fills instead of every
    // floor. Floors at or above the current level that are still unassigned wait in pending_.
    BuildVector<LevelEntry> by_level_;
    std::vector<std::size_t> level_begin_; // level k occupies [level_begin_[k], level_begin_[k] + level_count_[k])
    std::vector<std::size_t> level_count_;
    // Everything in by_level_ before this position has already been offered to pending_. It only
    // moves forward, so each entry is moved over at most once.
    std::size_t cursor_ = 0;
    BuildVector<LevelEntry> pending_;

    // A counting sort: count the floors per level, give each level its start, then place the
    // floors in scan order. With 3, 2 and 1 floors at levels 0, 1 and 2, the starts are 3, 1 and
    // 0, so the highest level comes first. Without walkable floors there is still one empty level.
    void prepare_levels()
    {
        int top = 0;
        for (std::size_t i = 0; i < compact_field_.spans.size(); ++i)
            if (compact_field_.areas[i] != 0)
                top = std::max(top, int(compact_field_.distances[i]) >> 1);
        level_count_.assign(std::size_t(top) + 1, 0);
        for (std::size_t i = 0; i < compact_field_.spans.size(); ++i)
            if (compact_field_.areas[i] != 0)
                ++level_count_[std::size_t(compact_field_.distances[i] >> 1)];
        level_begin_.assign(std::size_t(top) + 1, 0);
        std::size_t offset = 0;
        for (int k = top; k >= 0; --k) {
            level_begin_[std::size_t(k)] = offset;
            offset += level_count_[std::size_t(k)];
        }
        by_level_.resize(offset);
        std::vector<std::size_t> fill(level_begin_);
        compact_field_.for_each_span([&](std::int32_t x, std::int32_t z, std::uint32_t i) {
            if (compact_field_.areas[i] == 0)
                return;
            by_level_[fill[std::size_t(compact_field_.distances[i] >> 1)]++] = {x, z, std::int32_t(i)};
        });
    }

    // Bucket 0: every unassigned floor at or above the level; bucket k: those k levels lower.
    // Floors eight or more levels lower wait for a later refill. Entries keep scan order.
    void bucket_by_level(int level)
    {
        for (auto& b : buckets_)
            b.clear();
        const int start = level >> 1;
        auto unassigned = [&](const LevelEntry& e) { return region_of_[std::size_t(e.index)] == 0; };
        // Removal keeps the order of the waiting floors, which the merge below relies on.
        pending_.erase(
            std::remove_if(pending_.begin(), pending_.end(), [&](const LevelEntry& e) { return !unassigned(e); }),
            pending_.end());
        const std::size_t before = pending_.size();
        // Levels at or above start lie at the front of by_level_.
        const std::size_t end =
            start >= int(level_count_.size()) ? 0 : level_begin_[std::size_t(start)] + level_count_[std::size_t(start)];
        for (; cursor_ < end; ++cursor_)
            if (unassigned(by_level_[cursor_]))
                pending_.push_back(by_level_[cursor_]);
        // Each level arrives in scan order; several levels, and the waiting floors, are merged.
        const auto by_index = [](const LevelEntry& a, const LevelEntry& b) { return a.index < b.index; };
        const auto tail = pending_.begin() + std::ptrdiff_t(before);
        if (!std::is_sorted(tail, pending_.end(), by_index))
            std::sort(tail, pending_.end(), by_index);
        // Both halves must already be sorted by index. The front half is the earlier pending list,
        // the back half the floors just added.
        std::inplace_merge(pending_.begin(), tail, pending_.end(), by_index);
        // A copy, because grow removes entries from the bucket while pending_ must still know the
        // unassigned floors at the next refill.
        buckets_[0] = pending_;
        for (int k = 1; k < 8; ++k) {
            const int lv = start - k;
            if (lv < 0 || lv >= int(level_count_.size()))
                continue;
            // The cursor is not moved for these lower levels. The next refill reads them again,
            // and those still unassigned then go into pending_.
            const std::size_t b = level_begin_[std::size_t(lv)], e = b + level_count_[std::size_t(lv)];
            for (std::size_t j = b; j < e; ++j)
                if (unassigned(by_level_[j]))
                    buckets_[std::size_t(k)].push_back(by_level_[j]);
        }
    }

    // Passes on floors that neither growing nor flooding could place at the previous level, so
    // that they get another chance in this pass. They go behind the floors that belong to this
    // bucket.
    void carry_unassigned(int s)
    {
        const auto& prev = buckets_[std::size_t(s - 1)];
        auto& cur = buckets_[std::size_t(s)];
        for (const LevelEntry& e : prev)
            if (e.index >= 0 && region_of_[std::size_t(e.index)] == 0)
                cur.push_back(e);
    }

    // Widens regions by one ring of floors per pass. Choices are collected in assignments_ and
    // written only after the whole list is read, so a pass sees just the state before it and the
    // order of entries cannot let a region run ahead. With refill the given entries are discarded
    // and gathered anew from the field.
    void grow(int max_iterations, int level, BuildVector<LevelEntry>& entries, bool refill)
    {
        if (refill) {
            entries.clear();
            compact_field_.for_each_span([&](std::int32_t x, std::int32_t z, std::uint32_t i) {
                if (compact_field_.distances[i] >= level && region_of_[i] == 0 && compact_field_.areas[i] != 0)
                    entries.push_back({x, z, std::int32_t(i)});
            });
        } else {
            for (LevelEntry& e : entries)
                if (e.index >= 0 && region_of_[std::size_t(e.index)] != 0)
                    e.index = -1;
        }
        int iterations = 0;
        // Used entries count as failed in every later pass, so they are dropped from the list
        // between passes: the passes assign exactly the same floors in the same order.
        const auto used = [](const LevelEntry& e) { return e.index < 0; };
        entries.erase(std::remove_if(entries.begin(), entries.end(), used), entries.end());
        // These pointers stay valid because the arrays are not resized here. Writes through
        // region_of_ below are seen through region_ids in the next pass.
        const std::uint16_t* region_ids = region_of_.data();
        std::uint16_t* dists = dist_.data();
        const std::uint8_t* areas = compact_field_.areas.data();
        const CompactSpan* spans = compact_field_.spans.data();
        const CompactCell* cells = compact_field_.cells.data();
        // Cell-table offsets of the four neighbour columns, in direction order.
        const std::ptrdiff_t w = width_;
        const std::ptrdiff_t offset[4] = {-1, w, 1, -w};
        while (!entries.empty()) {
            assignments_.clear();
            std::size_t kept = 0;
            for (const LevelEntry& e : entries) {
                const std::uint32_t i = std::uint32_t(e.index);
                const std::uint8_t area = areas[i];
                std::uint16_t r = region_ids[i];
                int best = no_dist;
                const std::uint32_t conn = spans[i].connections;
                const CompactCell* here = cells + (std::ptrdiff_t(e.x) + std::ptrdiff_t(e.z) * w);
                for (int d = 0; d < 4; ++d) {
                    // Each direction takes six bits of the packed connections, and not_connected
                    // serves as both the mask and the marker for no neighbour.
                    const std::uint32_t c = (conn >> (6 * d)) & not_connected;
                    if (c == not_connected)
                        continue;
                    const std::uint32_t a = here[offset[d]].index + c;
                    if (areas[a] != area)
                        continue;
                    const std::uint16_t adopted = region_ids[a];
                    // Picks the neighbouring region with the shortest way back to its flooded
                    // part. Next to region 4 at distance 2 and region 7 at distance 0, the
                    // candidates are 4 and 2, so region 7 wins and the floor stores 2. On a tie
                    // the earlier direction wins.
                    if (adopted > 0 && (adopted & border_region_flag) == 0 && int(dists[a]) + 2 < best) {
                        r = adopted;
                        best = int(dists[a]) + 2;
                    }
                }
                if (r != 0)
                    assignments_.push_back({std::int32_t(i), r, std::uint16_t(best)});
                else
                    entries[kept++] = e; // keeps the order of the entries still waiting
            }
            // A pass without assignments leaves nothing changed for the next one to build on, so
            // the remaining floors cannot be reached from here.
            if (assignments_.empty())
                break;
            entries.resize(kept);
            for (const RegionAssignment& a : assignments_) {
                region_of_[std::size_t(a.index)] = a.region;
                dists[std::size_t(a.index)] = a.distance;
            }
            if (level > 0 && ++iterations >= max_iterations)
                break;
        }
    }

    // Spreads region r from the seed over connected floors of the same area type. A floor is
    // marked when pushed, so it cannot be pushed twice, but it is confirmed only when popped.
    // Returns false if the seed itself was rejected, in which case no floor keeps r.
    bool flood(const LevelEntry& seed, int level, std::uint16_t r)
    {
        const std::uint8_t area = compact_field_.areas[std::size_t(seed.index)];
        stack_.clear();
        stack_.push_back(seed);
        region_of_[std::size_t(seed.index)] = r;
        dist_[std::size_t(seed.index)] = 0;
        // The flood may go one step below the current level: at level 6 it takes floors with a
        // distance of 4 or more.
        const int lowest_level = level >= 2 ? level - 2 : 0;
        int count = 0;
        while (!stack_.empty()) {
            const LevelEntry e = stack_.back();
            stack_.pop_back();
            const std::uint32_t span = std::uint32_t(e.index);
            const CompactSpan& here = compact_field_.spans[span];
            std::uint16_t other_region = 0;
            for (int d = 0; d < 4 && other_region == 0; ++d) {
                if (here.connection(d) == not_connected)
                    continue;
                const std::uint32_t a = link(e.x, e.z, span, d);
                if (compact_field_.areas[a] != area)
                    continue;
                const std::uint16_t neighbour_region = region_of_[a];
                if (neighbour_region & border_region_flag)
                    continue;
                if (neighbour_region != 0 && neighbour_region != r) {
                    other_region = neighbour_region;
                    break;
                }
                // The diagonal is reached by stepping through the neighbour and then turning to
                // the next side. Checking it as well keeps two regions from touching at a corner
                // during flooding.
                const int turned = (d + 1) & 3;
                const CompactSpan& beside = compact_field_.spans[a];
                if (beside.connection(turned) != not_connected) {
                    const std::uint32_t diagonal = link(e.x + dir_dx[d], e.z + dir_dz[d], a, turned);
                    if (compact_field_.areas[diagonal] == area) {
                        const std::uint16_t diagonal_region = region_of_[diagonal];
                        if (diagonal_region != 0 && diagonal_region != r)
                            other_region = diagonal_region;
                    }
                }
            }
            if (other_region != 0) {
                // A floor beside another region is given back and not spread from. This leaves a
                // gap between the two floods, which grow later divides by distance.
                region_of_[span] = 0;
                continue;
            }
            ++count;
            for (int d = 0; d < 4; ++d) {
                if (here.connection(d) == not_connected)
                    continue;
                const std::uint32_t a = link(e.x, e.z, span, d);
                if (compact_field_.areas[a] != area || int(compact_field_.distances[a]) < lowest_level ||
                    region_of_[a] != 0)
                    continue;
                region_of_[a] = r;
                dist_[a] = 0;
                stack_.push_back({e.x + dir_dx[d], e.z + dir_dz[d], std::int32_t(a)});
            }
        }
        return count > 0;
    }

    // A side without a connection gives 0, the same as a neighbour that has no region.
    std::uint16_t across(std::int32_t x, std::int32_t z, std::uint32_t i, int d) const
    {
        if (compact_field_.spans[i].connection(d) == not_connected)
            return 0;
        return region_of_[link(x, z, i, d)];
    }

    bool is_region_edge(std::int32_t x, std::int32_t z, std::uint32_t i, int d) const
    {
        return across(x, z, i, d) != region_of_[i];
    }

    // Follows the region's outline and records each change of the region on the far side. At an
    // edge it turns to the next side; otherwise it steps through and turns back one side, so the
    // edge stays on the same hand. It ends on returning to the starting floor and side, and the
    // step limit bounds the walk. The starting floor must have a region and an edge at side d.
    void collect_neighbours(std::int32_t x, std::int32_t z, std::uint32_t i, int d, RegionInfo& info)
    {
        const std::uint32_t start_i = i;
        const int start_d = d;
        std::vector<std::int32_t>& list = info.connections;
        std::int32_t current = across(x, z, i, d);
        list.push_back(current);
        for (int iter = 0; iter < 39999; ++iter) {
            if (is_region_edge(x, z, i, d)) {
                const std::int32_t r = across(x, z, i, d);
                if (r != current) {
                    current = r;
                    list.push_back(r);
                }
                d = (d + 1) & 3;
            } else {
                if (compact_field_.spans[i].connection(d) == not_connected)
                    return;
                const std::uint32_t next = link(x, z, i, d);
                x += dir_dx[d];
                z += dir_dz[d];
                i = next;
                d = (d + 3) & 3;
            }
            if (i == start_i && d == start_d)
                break;
        }
        // The walk ends where it began, so the last recorded neighbour is often the same as the
        // first.
        info.remove_adjacent_duplicates();
    }

    void filter_and_merge(std::int32_t min_area, std::int32_t merge_area, std::uint16_t& next_id)
    {
        const std::size_t n = std::size_t(next_id) + 1;
        BuildVector<RegionInfo> region_infos(n);
        for (std::size_t k = 0; k < n; ++k)
            region_infos[k].id = std::uint16_t(k);

        // A storeyed building's columns mostly repeat the region stack of the column before them;
        // the floors such a column would record for its regions are recorded already.
        std::vector<std::uint16_t> previous_stack;
        for (std::int32_t z = 0; z < compact_field_.height; ++z)
            for (std::int32_t x = 0; x < compact_field_.width; ++x) {
                const CompactCell& c = compact_field_.cell(x, z);
                const auto stack_begin = region_of_.begin() + std::ptrdiff_t(c.index);
                const auto stack_end = stack_begin + c.count;
                const bool same_stack =
                    std::equal(previous_stack.begin(), previous_stack.end(), stack_begin, stack_end);
                if (!same_stack)
                    previous_stack.assign(stack_begin, stack_end);
                for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i) {
                    const std::uint16_t r = region_of_[i];
                    // Unflagged ids are below n, so an id at or above n can only be a painted
                    // border id, which has no record.
                    if (r == 0 || r >= n)
                        continue;
                    RegionInfo& info = region_infos[r];
                    ++info.span_count;
                    for (std::uint32_t j = same_stack ? e : c.index; j < e; ++j) {
                        if (j == i)
                            continue;
                        const std::uint16_t f = region_of_[j];
                        if (f == 0 || f >= n)
                            continue;
                        // The region occurs twice in one column and lies over itself. Such regions
                        // are excluded from merging on either side.
                        if (f == r)
                            info.overlap = true;
                        info.add_floor(f);
                    }
                    // The outline is traced once per region, from its first floor in scan order
                    // that has an edge. Inner floors met before it record nothing but the area
                    // type.
                    if (!info.connections.empty())
                        continue;
                    info.area_type = compact_field_.areas[i];
                    for (int d = 0; d < 4; ++d)
                        if (is_region_edge(x, z, i, d)) {
                            collect_neighbours(x, z, i, d, info);
                            break;
                        }
                }
            }

        // Ids that no floor carries (the unused next id, ids of floods given up) are not
        // regions; left in, they would be counted as survivors and leave a gap in 1..n.
        for (RegionInfo& region : region_infos)
            if (region.span_count == 0 && !(region.id & border_region_flag))
                region.id = 0;

        // Remove connected groups that are too small in total.
        std::vector<std::int32_t> stack, trace;
        for (std::size_t i = 0; i < n; ++i) {
            RegionInfo& region = region_infos[i];
            if (region.id == 0 || (region.id & border_region_flag) || region.span_count <= 0 || region.visited)
                continue;
            region.visited = true;
            std::int64_t total = 0;
            bool touches_border_region = false;
            stack.assign(1, std::int32_t(i));
            trace.clear();
            while (!stack.empty()) {
                const std::int32_t current_id = stack.back();
                stack.pop_back();
                RegionInfo& current = region_infos[std::size_t(current_id)];
                total += current.span_count;
                trace.push_back(current_id);
                for (std::int32_t c : current.connections) {
                    // The total leaves out the floors inside a painted strip, so a group beside
                    // one is kept whatever its size.
                    if (c & border_region_flag) {
                        touches_border_region = true;
                        continue;
                    }
                    INVARIANT(std::size_t(c) < n);
                    RegionInfo& neighbour = region_infos[std::size_t(c)];
                    // Marking a neighbour as visited when it is pushed keeps its floors from being
                    // counted twice. Id 0 ends up here too, since its record has id 0.
                    if (neighbour.visited || neighbour.id == 0 || (neighbour.id & border_region_flag))
                        continue;
                    stack.push_back(c);
                    neighbour.visited = true;
                }
            }
            // The limit applies to the connected group, not to single regions. With a minimum of
            // 8, neighbouring regions of 3 and 5 floors both stay, while 3 and 4 are both dropped.
            if (total < min_area && !touches_border_region)
                for (std::int32_t t : trace) {
                    region_infos[std::size_t(t)].span_count = 0;
                    region_infos[std::size_t(t)].id = 0;
                }
        }

        // Merge small regions into their smallest mergeable neighbour.
        for (;;) {
            int merges = 0;
            for (std::size_t i = 0; i < n; ++i) {
                RegionInfo& region = region_infos[i];
                if (region.id == 0 || (region.id & border_region_flag) || region.overlap || region.span_count == 0)
                    continue;
                // Size alone does not stop a region from merging. One larger than merge_area still
                // looks for a partner if its outline never meets id 0, as when it is enclosed by
                // other regions.
                if (region.span_count > merge_area && region.touches_border())
                    continue;
                int smallest = std::numeric_limits<int>::max();
                std::uint16_t merge_id = region.id;
                for (std::int32_t c : region.connections) {
                    if (c & border_region_flag)
                        continue;
                    INVARIANT(std::size_t(c) < n);
                    const RegionInfo& m = region_infos[std::size_t(c)];
                    if (m.id == 0 || (m.id & border_region_flag) || m.overlap)
                        continue;
                    if (m.span_count < smallest && region.can_merge_with(m) && m.can_merge_with(region)) {
                        smallest = m.span_count;
                        merge_id = m.id;
                    }
                }
                if (merge_id != region.id) {
                    // The old id must be saved, because the loop below also renames the record
                    // that region refers to.
                    const std::uint16_t old = region.id;
                    RegionInfo& target = region_infos[merge_id];
                    // Fails when the target's outline does not list this region. The merge is then
                    // not counted, so it cannot keep the outer loop running.
                    if (target.absorb(region)) {
                        for (RegionInfo& r : region_infos) {
                            if (r.id == 0 || (r.id & border_region_flag))
                                continue;
                            // Records merged into this region earlier carry its id as well and are
                            // moved along. A floor's first id therefore leads to the final region
                            // in a single lookup.
                            if (r.id == old)
                                r.id = merge_id;
                            r.replace_neighbour(old, merge_id);
                        }
                        ++merges;
                    }
                }
            }
            if (merges == 0)
                break;
        }

        // Renumber the survivors 1..g in order of their lowest record.
        BuildVector<std::uint16_t> new_id(n, 0);
        std::vector<bool> seen(n, false);
        std::uint16_t g = 0;
        for (std::size_t i = 0; i < n; ++i) {
            RegionInfo& region = region_infos[i];
            if (region.id == 0 || (region.id & border_region_flag))
                continue;
            INVARIANT(region.id < n);
            // Merged records share an id and must share the new number too: records with ids 5, 5
            // and 9 become 1, 1 and 2.
            if (!seen[region.id]) {
                seen[region.id] = true;
                new_id[region.id] = ++g;
            }
        }
        for (RegionInfo& region : region_infos)
            if (region.id != 0 && !(region.id & border_region_flag))
                region.id = new_id[region.id];
        next_id = g;

        for (std::uint16_t& r : region_of_)
            if (!(r & border_region_flag))
                r = region_infos[r].id;
    }
};

} // namespace

// Clears the old result first, so if the builder throws, the field is left with no regions and a
// count of 0. The distances must be computed beforehand, one per span, because the builder orders
// its work by them.
void build_regions(CompactHeightfield& compact_field, std::int32_t border_size, std::int32_t min_region_area,
                   std::int32_t merge_region_area)
{
    compact_field.regions.clear();
    compact_field.max_regions = 0;
    ASSUMPTION(compact_field.distances.size() == compact_field.spans.size());
    RegionBuilder builder(compact_field);
    builder.run(border_size, min_region_area, merge_region_area);
}

} // namespace nav
