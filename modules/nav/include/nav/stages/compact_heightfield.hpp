#pragma once

#include <cstdint>
#include <vector>

#include "nav/stages/build_arena.hpp"
#include "nav/stages/grid_box.hpp"

namespace nav {

class Heightfield;

// Grid directions: 0 = -x, 1 = +z, 2 = +x, 3 = -z.
inline constexpr int dir_dx[4] = {-1, 0, 1, 0};
inline constexpr int dir_dz[4] = {0, 1, 0, -1};
inline constexpr int dir_offset_x(int d) { return dir_dx[d & 3]; }
inline constexpr int dir_offset_z(int d) { return dir_dz[d & 3]; }

// A link value that marks an unconnected direction.
inline constexpr std::uint32_t not_connected = 63;

struct CompactCell {
    std::uint32_t index = 0; // index in spans of the column's lowest floor
    std::uint8_t count = 0;  // number of floors of the column
};

struct CompactSpan {
    std::uint16_t y = 0;           // floor height in height steps
    std::uint16_t clearance = 0;   // free height above the floor
    std::uint32_t connections = 0; // 6 bits per direction: position in the neighbour column, 63 = none

    std::uint32_t connection(int d) const { return (connections >> (6 * d)) & 0x3f; }
    void set_connection(int d, std::uint32_t value)
    {
        const std::uint32_t shift = 6u * std::uint32_t(d);
        connections = (connections & ~(0x3fu << shift)) | ((value & 0x3fu) << shift);
    }
};

// Walkable floors packed per column, with neighbour links, areas, distances and regions.
struct CompactHeightfield {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t walkable_height = 0;
    std::uint32_t walkable_climb = 0;
    GridBox bounds;
    float cell_size = 0.0f;
    float cell_height = 0.0f;
    BuildVector<CompactCell> cells;       // width * height, column (x, z) at x + z * width
    BuildVector<CompactSpan> spans;       // column by column, bottom to top
    BuildVector<std::uint8_t> areas;      // per span; 0 = not walkable
    BuildVector<std::uint16_t> distances; // per span, blurred border distance
    BuildVector<std::uint16_t> regions;   // per span; 0 = none, bit 15 = border region
    std::uint16_t max_distance = 0;
    std::uint16_t max_regions = 0;

    const CompactCell& cell(std::int32_t x, std::int32_t z) const
    {
        return cells[std::size_t(x) + std::size_t(z) * std::size_t(width)];
    }
    // Index of the floor linked from floor i at (x, z) in direction d; d must be connected.
    std::uint32_t neighbour(std::int32_t x, std::int32_t z, std::uint32_t i, int d) const
    {
        return cell(x + dir_dx[d], z + dir_dz[d]).index + spans[i].connection(d);
    }

    // Rows z ascending, columns x ascending, floors bottom to top: visitor(x, z, span index).
    template <class Visitor>
    void for_each_span(Visitor&& visit) const
    {
        for (std::int32_t z = 0; z < height; ++z)
            for (std::int32_t x = 0; x < width; ++x) {
                const CompactCell& c = cells[std::size_t(x) + std::size_t(z) * std::size_t(width)];
                for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i)
                    visit(x, z, i);
            }
    }
    // Rows and columns descending, floors of a column still bottom to top.
    template <class Visitor>
    void for_each_span_reverse(Visitor&& visit) const
    {
        for (std::int32_t z = height - 1; z >= 0; --z)
            for (std::int32_t x = width - 1; x >= 0; --x) {
                const CompactCell& c = cells[std::size_t(x) + std::size_t(z) * std::size_t(width)];
                for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i)
                    visit(x, z, i);
            }
    }
};

// Resets compact_field and fills it from the walkable spans of hf, linking the floors.
void build_compact_heightfield(CompactHeightfield& compact_field, const Heightfield& hf, std::int32_t walkable_height,
                               std::int32_t walkable_climb);

// Clears the area of every floor closer than walkable_radius cells to a border (radius below 128).
void erode_by_radius(CompactHeightfield& compact_field, std::int32_t walkable_radius);

// Raw chamfer distances to the nearest area border (2 straight, 3 diagonal); sets max_distance.
void compute_distances(CompactHeightfield& compact_field, BuildVector<std::uint16_t>& distances);
// 3 x 3 smoothing of raw distances (values <= 2 are copied).
void blur_distances(const CompactHeightfield& compact_field, const BuildVector<std::uint16_t>& src,
                    BuildVector<std::uint16_t>& dst);
// Fills distances (blurred) and max_distance (raw maximum).
void build_distance_field(CompactHeightfield& compact_field);

} // namespace nav
