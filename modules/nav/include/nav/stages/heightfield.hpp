#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/stages/build_arena.hpp"
#include "nav/stages/grid_box.hpp"

namespace nav {

// Marks an empty column or the end of a column's span list.
inline constexpr std::uint32_t null_span = 0xffffffffu;

// One solid interval of a column, in height steps above the grid's bottom. Spans live in the
// heightfield's pool and link upwards by pool index.
struct HeightSpan {
    std::uint16_t bottom = 0;
    std::uint16_t top = 0;
    std::uint8_t area = 0;          // 0 = not walkable, 63 = default walkable area
    std::uint32_t next = null_span; // pool index of the next higher span of the column
};

namespace detail {
struct CellSpanWriter;
}

// Grid of columns over the x-z plane; each column holds its solid spans sorted upwards and kept
// apart (a.top < b.bottom for consecutive spans a below b).
class Heightfield {
public:
    std::int32_t width = 0;  // columns along x
    std::int32_t height = 0; // columns along z
    GridBox bounds;          // min corner = corner of column (0, 0) at height step 0
    float cell_size = 0.0f;
    float cell_height = 0.0f;
    BuildVector<std::uint32_t> columns; // width * height; pool index of the lowest span or null_span
    // Every span; spans unlinked by merging are recycled by later insertions. The first filter
    // rebuilds the pool in column order, so pool indices taken before it are invalid after it.
    BuildVector<HeightSpan> span_pool;

    Heightfield() = default;
    // Grid over bounds with width and height = the box size in columns rounded to nearest
    // (trunc(size / cell_size + 0.5)); the box itself is not adjusted to the grid.
    Heightfield(const GridBox& bounds, float cell_size, float cell_height);
    // Grid with explicit column counts.
    Heightfield(const GridBox& bounds, float cell_size, float cell_height, std::int32_t width, std::int32_t height);

    // Room for this many spans in the pool, so that rasterising does not copy it as it grows;
    // pages of the room that no span reaches are never touched. An empty pool gives up its
    // default room first, so that the two are never held at once.
    void reserve_spans(std::size_t spans)
    {
        if (span_pool.empty())
            BuildVector<HeightSpan>(span_pool.get_allocator()).swap(span_pool);
        span_pool.reserve(spans);
    }
    // Creates a zeroed span in the pool and returns its pool index (may reallocate the pool).
    std::uint32_t new_span();
    // Inserts [bottom, top] into column (x, z), merging every span it overlaps or touches.
    void add_span(std::int32_t x, std::int32_t z, std::uint16_t bottom, std::uint16_t top, std::uint8_t area,
                  std::int32_t merge_threshold);

    // Walkability filters; they change only span areas (lift_climbable_spans also reorders the
    // pool by column, which leaves every column's spans and their order as they were).
    void lift_climbable_spans(std::int32_t walkable_climb);
    void clear_ledge_spans(std::int32_t walkable_height, std::int32_t walkable_climb);
    void clear_low_spans(std::int32_t walkable_height);

    // Column access: for (auto* s = hf.first_span(x, z); s; s = hf.next_span(*s)) ...
    const HeightSpan* first_span(std::int32_t x, std::int32_t z) const
    {
        std::uint32_t i = columns[std::size_t(x) + std::size_t(z) * std::size_t(width)];
        return i == null_span ? nullptr : &span_pool[i];
    }
    HeightSpan* first_span(std::int32_t x, std::int32_t z)
    {
        std::uint32_t i = columns[std::size_t(x) + std::size_t(z) * std::size_t(width)];
        return i == null_span ? nullptr : &span_pool[i];
    }
    const HeightSpan* next_span(const HeightSpan& s) const
    {
        return s.next == null_span ? nullptr : &span_pool[s.next];
    }
    HeightSpan* next_span(const HeightSpan& s) { return s.next == null_span ? nullptr : &span_pool[s.next]; }

    // Number of spans linked into columns.
    std::size_t span_count() const;

private:
    // Rasterising inserts a span per covered cell into columns it has clamped to the grid.
    friend struct detail::CellSpanWriter;

    std::uint32_t free_list_ = null_span;
    // add_span into a column of the grid given by its index; inlined where rasterising calls it.
    inline void insert_span(std::size_t column, std::uint16_t bottom, std::uint16_t top, std::uint8_t area,
                            std::int32_t merge_threshold);
    // Puts span into a recycled slot or at the pool's end and returns its pool index.
    inline std::uint32_t store_span(const HeightSpan& span);
    // Rebuilds the pool with only the linked spans, in column order.
    void sort_pool_by_column();
    // Per column its highest span, or null_span when not known: floors above floors are mostly
    // added bottom up, and a span above the highest one needs no walk up the column.
    BuildVector<std::uint32_t> column_tops_;
};

// Clips a convex polygon against the plane coordinate[axis] == value (axis 0 = x, 2 = z), keeping
// side +1 (at or above) or -1 (at or below). Returns the number of vertices written to out.
int clip_polygon(const glm::vec3* in, int n, glm::vec3* out, int axis, float value, int side);

// Adds the spans one triangle covers.
void rasterize_triangle(Heightfield& hf, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, std::uint8_t area,
                        std::int32_t merge_threshold);

// Walkable marking: true when the triangle's normal (by its winding) is non-degenerate and its y
// component is at least slope_cos.
bool is_walkable_triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, float slope_cos);

// Marks and rasterises a triangle soup in navigation space: vertices are 3 floats each, indices 3
// per triangle (all below the vertex count). Triangle i gets areas[i] when walkable and `areas`
// holds one id per triangle (else 63); unwalkable triangles get 0.
void rasterize_triangles(Heightfield& hf, const float* vertices, std::size_t vertex_count, const std::int32_t* indices,
                         std::size_t triangle_count, const std::uint8_t* areas, std::size_t area_count, float slope_cos,
                         std::int32_t merge_threshold);

} // namespace nav
