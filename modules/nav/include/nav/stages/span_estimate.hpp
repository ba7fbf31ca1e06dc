#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/stages/grid_box.hpp"

namespace nav {

// Bytes a build holds per span and per column at its peak, for the budget check: a heightfield
// span and its copy when the pool is put in column order, then the compact floor with its area,
// distance, region and the region stage's work arrays.
inline constexpr std::uint64_t build_bytes_per_span = 40;
inline constexpr std::uint64_t build_bytes_per_column = 24;

// Upper estimate of the spans rasterising the triangles into the grid over `box` would make: each
// triangle adds at most one span to every column it touches, and it touches no more columns than
// its x-z box holds, nor more than its x-z area plus a rim of one column around it. Vertices are
// 3 navigation-space floats each; indices 3 per triangle, all below the vertex count.
std::uint64_t estimate_spans(const float* vertices, const std::int32_t* indices, std::size_t triangle_count,
                             const GridBox& box, float cell_size);

// Bytes a build of that many spans over width x height columns holds at its peak, saturating.
std::uint64_t estimate_build_bytes(std::uint64_t spans, std::int64_t width, std::int64_t height);

} // namespace nav
