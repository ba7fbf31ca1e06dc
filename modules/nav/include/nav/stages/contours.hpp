#pragma once

#include <cstdint>
#include <vector>

namespace nav {

struct CompactHeightfield;

inline constexpr std::uint32_t contour_region_mask = 0xffff;
inline constexpr std::uint32_t contour_border_vertex = 0x10000;
inline constexpr std::uint32_t contour_area_border = 0x20000;

// Point on a column corner: x, z in cell edges from the grid's minimum corner, y in height steps.
struct ContourVertex {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::uint32_t flags = 0; // bits 0-15 far-side region, 0x10000 border vertex, 0x20000 area border
};

struct Contour {
    std::vector<ContourVertex> vertices;     // simplified outline, holes joined in
    std::vector<ContourVertex> raw_vertices; // traced outline
    std::uint16_t region = 0;
    std::uint8_t area = 0;
};

struct ContourSet {
    float bounds_min[3] = {0.0f, 0.0f, 0.0f};
    float bounds_max[3] = {0.0f, 0.0f, 0.0f}; // y raised by walkable_height * cell_height
    float cell_size = 0.0f;
    float cell_height = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t border_size = 0;
    float max_error = 0.0f;
    std::vector<Contour> contours;
};

// Working records of hole joining.
struct ContourHole {
    Contour* contour = nullptr;
    std::int32_t min_x = 0;
    std::int32_t min_z = 0;
    std::int32_t leftmost = 0;
};

struct ContourGroup {
    Contour* outline = nullptr;
    std::vector<ContourHole> holes;
};

struct DiagonalCandidate {
    std::int32_t index = 0;
    std::int32_t dist = 0;
};

// Traces, simplifies and splits the region outlines of compact_field and joins holes into their outline.
// max_edge_len <= 0 turns edge splitting off.
void build_contours(ContourSet& contour_set, const CompactHeightfield& compact_field, float max_error,
                    std::int32_t max_edge_len);

// Steps of the contour stage, exposed for testing.
void simplify_contour(const std::vector<ContourVertex>& raw, std::vector<ContourVertex>& simplified, float max_error,
                      std::int32_t max_edge_len);
void drop_repeated_vertices(std::vector<ContourVertex>& points);
std::int32_t contour_area2(const std::vector<ContourVertex>& points);
float segment_distance_sq(std::int32_t x, std::int32_t z, std::int32_t from_x, std::int32_t from_z, std::int32_t to_x,
                          std::int32_t to_z);
void merge_holes(ContourGroup& group);
void splice_hole(Contour& outline, Contour& hole, std::int32_t outline_corner, std::int32_t hole_corner);
bool segments_intersect(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c, const ContourVertex& d);
bool in_cone(std::int32_t j, const std::vector<ContourVertex>& outline, const ContourVertex& p);

} // namespace nav
