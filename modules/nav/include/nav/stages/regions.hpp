#pragma once

#include <cstdint>
#include <vector>

namespace nav {

struct CompactHeightfield;

inline constexpr std::uint16_t border_region_flag = 0x8000;

struct LevelEntry {
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::int32_t index = -1; // -1 = used
};

struct RegionAssignment {
    std::int32_t index = 0;
    std::uint16_t region = 0;
    std::uint16_t distance = 0;
};

// Working record of one region during filtering and merging.
struct RegionInfo {
    std::int32_t span_count = 0;
    std::uint16_t id = 0;
    std::uint8_t area_type = 0;
    bool remap = false;
    bool visited = false;
    bool overlap = false;
    std::vector<std::int32_t> connections;
    std::vector<std::int32_t> floors;

    void remove_adjacent_duplicates();
    void replace_neighbour(std::int32_t old_id, std::int32_t new_id);
    bool can_merge_with(const RegionInfo& other) const;
    void add_floor(std::int32_t id);
    bool absorb(RegionInfo& other);
    bool touches_border() const;
};

// Watershed partition of the walkable floors into regions 1..n: fills compact_field.regions and
// compact_field.max_regions. Throws std::runtime_error("NavMesh: region ID overflow") past 65534 floods.
void build_regions(CompactHeightfield& compact_field, std::int32_t border_size, std::int32_t min_region_area,
                   std::int32_t merge_region_area);

} // namespace nav
