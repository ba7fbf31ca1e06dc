/*
 * Checks navmesh settings and converts them from world units into the cell counts a build works
 * with. The validators return an empty string on success or a message for the first problem found.
 * The conversion checks nothing itself, so the settings have to pass validation first; the grid
 * check additionally needs the geometry's bounds.
 */
#include "nav/inputs/settings.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace nav {

// Needs validated settings: a zero cell size would divide by zero, and casting an out-of-range
// float to int32 is undefined.
NavmeshBuildParams derive_build_params(const NavmeshSettings& s)
{
    NavmeshBuildParams p;
    p.cell_size = s.cell_size;
    p.cell_height = s.cell_height;
    // Height and radius round up and climb rounds down, so the grid never grants the agent more
    // than was asked. With cells of 0.5, a height of 1.75 is 3.5 and becomes 4 steps, while a
    // climb of 0.75 is 1.5 and becomes 1.
    p.walkable_height = std::int32_t(std::ceil(s.agent_height / s.cell_height));
    p.walkable_climb = std::int32_t(std::floor(s.agent_climb / s.cell_height));
    p.walkable_radius = std::int32_t(std::ceil(s.agent_radius / s.cell_size));
    // The setting is a side length in cells, truncated before it is squared: 8.9 becomes 8 and
    // gives an area of 64 cells.
    const std::int32_t min_area = std::int32_t(s.min_region_area);
    const std::int32_t merge_area = std::int32_t(s.merge_region_area);
    p.min_region_area = min_area * min_area;
    p.merge_region_area = merge_area * merge_area;
    // World length to cells, truncated towards zero: 12 at a cell size of 0.25 is 48.
    p.max_edge_len = std::int32_t(s.max_edge_len / s.cell_size);
    p.max_simplification_error = s.max_simplification_error;
    p.max_verts_per_poly = s.max_verts_per_poly;
    // The sample distance is given in cells and the error in height steps; both become world units
    // here. A distance of 6 at cell size 0.25 is 1.5.
    p.detail_sample_dist = s.detail_sample_dist * s.cell_size;
    p.detail_sample_max_error = s.detail_sample_max_error * s.cell_height;
    // The factor turns degrees into radians. A steeper limit gives a smaller cosine: 45 degrees is
    // about 0.707.
    p.walkable_slope_cos = std::cos(s.walkable_slope_angle * 0.017453292f);
    p.border_size = 0;
    return p;
}

namespace {

// Whether a float quotient, rounded the way the build rounds it, stays within [lo, hi].
bool fits(float value, float lo, float hi) { return std::isfinite(value) && value >= lo && value <= hi; }

} // namespace

// The cell sizes come first because later checks divide by them. Comparisons are written as !(x >=
// 0) since NaN fails every comparison and is thus refused as well.
std::string validate_navmesh_settings(const NavmeshSettings& s)
{
    if (!std::isfinite(s.cell_size) || !(s.cell_size > 0.0f))
        return fmt::format("cell_size must be a positive finite number (got {})", s.cell_size);
    if (!std::isfinite(s.cell_height) || !(s.cell_height > 0.0f))
        return fmt::format("cell_height must be a positive finite number (got {})", s.cell_height);
    if (!std::isfinite(s.walkable_slope_angle))
        return fmt::format("walkable_slope_angle must be finite (got {})", s.walkable_slope_angle);
    // Heights are 16-bit step counts: the agent height must fit the clearance field.
    if (!(s.agent_height >= 0.0f) || !fits(std::ceil(s.agent_height / s.cell_height), 0.0f, 65535.0f))
        return fmt::format("agent_height must be at least 0 and at most 65535 cell heights (got {})", s.agent_height);
    // Checks the same floor that derive_build_params applies, so a value accepted here converts to
    // the same step count there.
    if (!(s.agent_climb >= 0.0f) || !fits(std::floor(s.agent_climb / s.cell_height), 0.0f, 32767.0f))
        return fmt::format("agent_climb must be at least 0 and at most 32767 cell heights (got {})", s.agent_climb);
    // The erosion threshold is radius * 2 in 8 bits.
    if (!(s.agent_radius >= 0.0f) || !fits(std::ceil(s.agent_radius / s.cell_size), 0.0f, 127.0f))
        return fmt::format("agent_radius must be at least 0 and below 128 cells (got {})", s.agent_radius);
    // 2147483520 is the largest float below 2^31, so the cast to int32 stays defined. Negative
    // lengths are accepted.
    if (!fits(s.max_edge_len / s.cell_size, -2147483520.0f, 2147483520.0f))
        return fmt::format("max_edge_len must be finite and fit the grid (got {})", s.max_edge_len);
    if (!std::isfinite(s.max_simplification_error) || !(s.max_simplification_error >= 0.0f))
        return fmt::format("max_simplification_error must be a finite number of at least 0 (got {})",
                           s.max_simplification_error);
    // Areas are squared into 32-bit cell counts.
    if (!fits(s.min_region_area, 0.0f, 46340.0f))
        return fmt::format("min_region_area must be between 0 and 46340 (got {})", s.min_region_area);
    // 46340 squared is 2147395600 and fits a signed 32-bit integer; 46341 squared does not.
    if (!fits(s.merge_region_area, 0.0f, 46340.0f))
        return fmt::format("merge_region_area must be between 0 and 46340 (got {})", s.merge_region_area);
    if (s.max_verts_per_poly < 3 || s.max_verts_per_poly > 6)
        return fmt::format("max_verts_per_poly must be between 3 and 6 (got {})", s.max_verts_per_poly);
    // The product is tested too, since a finite distance can still overflow when scaled by the
    // cell size.
    if (!std::isfinite(s.detail_sample_dist) || !std::isfinite(s.detail_sample_dist * s.cell_size))
        return fmt::format("detail_sample_dist must be finite (got {})", s.detail_sample_dist);
    if (!std::isfinite(s.detail_sample_max_error) || !(s.detail_sample_max_error >= 0.0f) ||
        !std::isfinite(s.detail_sample_max_error * s.cell_height))
        return fmt::format("detail_sample_max_error must be a finite number of at least 0 (got {})",
                           s.detail_sample_max_error);
    // Refuses negatives and NaN but lets infinity through.
    if (!(s.max_build_mib >= 0.0f))
        return fmt::format("max_build_mib must be a number of at least 0 (got {})", s.max_build_mib);
    return {};
}

// Expects settings that passed validate_navmesh_settings, as it divides by both cell sizes.
std::string validate_navmesh_grid(const NavmeshSettings& s, const glm::vec3& bmin, const glm::vec3& bmax)
{
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(bmin[k]) || !std::isfinite(bmax[k]))
            return "geometry bounds must be finite";
    // Column counts as the heightfield truncates them, kept as floats: they may be far too large
    // for any integer.
    const float w = std::floor((bmax.x - bmin.x) / s.cell_size + 0.5f);
    // The grid lies in x and z, with y as height. Adding 0.5 before the floor rounds to the
    // nearest count: an extent of 10 at cell size 0.3 is 33.3 and gives 33.
    const float h = std::floor((bmax.z - bmin.z) / s.cell_size + 0.5f);
    // Polygon vertices store grid coordinates in 16 bits; corners reach the far edge, w itself.
    const float side_limit = float(max_navmesh_grid_side);
    if (!fits(w, 0.0f, side_limit) || !fits(h, 0.0f, side_limit))
        return fmt::format("cell_size {} gives a grid of {:.0f} x {:.0f} columns, wider than the {} a 16-bit polygon "
                           "vertex can address",
                           s.cell_size, w, h, max_navmesh_grid_side);
    // Both sides can pass alone while their product is too large. The casts are defined because
    // the side check came first, and 64 bits hold the product.
    if (std::int64_t(w) * std::int64_t(h) > max_navmesh_grid_columns)
        return fmt::format("cell_size {} gives a grid of {:.0f} x {:.0f} columns, more than {}", s.cell_size, w, h,
                           max_navmesh_grid_columns);
    // Span heights are 15-bit step counts above the grid's bottom.
    const float steps = (bmax.y - bmin.y) / s.cell_height;
    // An extent of 100 at cell height 0.25 is 400 steps and passes; 10000 would be 40000 and is
    // refused. Bounds with the top below the bottom give a negative count and fail too.
    if (!fits(steps, 0.0f, 32767.0f))
        return fmt::format("cell_height {} gives {} height steps, more than 32767", s.cell_height, steps);
    return {};
}

} // namespace nav
