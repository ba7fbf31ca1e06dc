/*
 * Estimates, before anything is rasterized, how many height spans a triangle set may create and
 * how many bytes a build of that size needs. Each triangle is projected onto the x/z plane, and
 * the smaller of two column counts for it is added to a running total. That total can then be
 * passed to the byte estimate together with the grid's width and height. Both results are computed
 * in doubles and capped before they become integers.
 */
#include "nav/stages/span_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nav {

namespace {

// The column of a coordinate, clamped to [0, count - 1].
double clamped_column(double v, double origin, double inverse_cell, double count)
{
    // The inner max keeps the upper limit at 0 when count is 0, since std::clamp needs low <=
    // high.
    return std::clamp(std::floor((v - origin) * inverse_cell), 0.0, std::max(0.0, count - 1.0));
}

} // namespace

std::uint64_t estimate_spans(const float* vertices, const std::int32_t* indices, std::size_t triangle_count,
                             const GridBox& box, float cell_size)
{
    const double inverse_cell = 1.0 / double(cell_size);
    // Counted in doubles: a far-flung triangle's count may not fit any integer.
    const double columns_x = std::floor((double(box.max.x) - box.min.x) * inverse_cell + 0.5);
    const double columns_z = std::floor((double(box.max.z) - box.min.z) * inverse_cell + 0.5);
    double total = 0.0;
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const float* a = &vertices[std::size_t(indices[3 * t]) * 3];
        const float* b = &vertices[std::size_t(indices[3 * t + 1]) * 3];
        const float* c = &vertices[std::size_t(indices[3 * t + 2]) * 3];
        const double lo_x = std::min({a[0], b[0], c[0]}), hi_x = std::max({a[0], b[0], c[0]});
        const double lo_z = std::min({a[2], b[2], c[2]}), hi_z = std::max({a[2], b[2], c[2]});
        // Both ends are clamped separately, so a triangle wholly outside the box still counts as
        // at least one column.
        const double box_columns = (clamped_column(hi_x, box.min.x, inverse_cell, columns_x) -
                                    clamped_column(lo_x, box.min.x, inverse_cell, columns_x) + 1.0) *
            (clamped_column(hi_z, box.min.z, inverse_cell, columns_z) -
             clamped_column(lo_z, box.min.z, inverse_cell, columns_z) + 1.0);
        const double area = 0.5 *
            std::fabs((double(b[0]) - a[0]) * (double(c[2]) - a[2]) - (double(b[2]) - a[2]) * (double(c[0]) - a[0]));
        // Area in cells plus an allowance for partly covered cells along the edges. A right
        // triangle with legs of 10 cells gives 50 + 40 + 4 = 94, against 11 * 11 = 121 for its
        // box.
        const double rimmed =
            area * inverse_cell * inverse_cell + 2.0 * (hi_x - lo_x + hi_z - lo_z) * inverse_cell + 4.0;
        total += std::min(box_columns, rimmed);
    }
    // The cap keeps the conversion to an integer defined however large the sum gets.
    constexpr double most = double(std::numeric_limits<std::uint64_t>::max() / 2);
    return std::uint64_t(std::min(total, most));
}

std::uint64_t estimate_build_bytes(std::uint64_t spans, std::int64_t width, std::int64_t height)
{
    // A negative width or height counts as 0, and multiplying as doubles cannot wrap.
    const double bytes = double(spans) * double(build_bytes_per_span) +
        double(std::max<std::int64_t>(width, 0)) * double(std::max<std::int64_t>(height, 0)) *
            double(build_bytes_per_column);
    constexpr double most = double(std::numeric_limits<std::uint64_t>::max() / 2);
    return std::uint64_t(std::min(bytes, most));
}

} // namespace nav
