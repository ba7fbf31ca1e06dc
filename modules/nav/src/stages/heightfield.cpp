#include "nav/stages/heightfield.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "utils/assumptions.hpp"

namespace nav {

namespace {

// Box size in columns, rounded to nearest; saturated so that a degenerate box or cell size cannot
// overflow the conversion (NaN gives 0).
std::int32_t column_count(float size, float cs)
{
    const float v = size / cs + 0.5f;
    if (!(v >= 0.0f))
        return 0;
    if (!(v < 2147483520.0f))
        return 2147483520;
    return std::int32_t(v);
}

} // namespace

Heightfield::Heightfield(const GridBox& b, float cs, float ch)
    : Heightfield(b, cs, ch, column_count(b.max.x - b.min.x, cs), column_count(b.max.z - b.min.z, cs))
{
}

Heightfield::Heightfield(const GridBox& b, float cs, float ch, std::int32_t w, std::int32_t h)
    : width(std::max(w, 0)), height(std::max(h, 0)), bounds(b), cell_size(cs), cell_height(ch)
{
    columns.assign(std::size_t(width) * std::size_t(height), null_span);
    column_tops_.assign(columns.size(), null_span);
    // Most columns of a terrain hold one or two spans.
    span_pool.reserve(columns.size() + columns.size() / 2);
}

std::uint32_t Heightfield::store_span(const HeightSpan& span)
{
    if (free_list_ != null_span) {
        const std::uint32_t i = free_list_;
        free_list_ = span_pool[i].next;
        span_pool[i] = span;
        return i;
    }
    INVARIANT(span_pool.size() < std::size_t(null_span));
    span_pool.push_back(span);
    return std::uint32_t(span_pool.size() - 1);
}

std::uint32_t Heightfield::new_span() { return store_span(HeightSpan{}); }

// Inlined whole into the rasteriser: as a call it spills most of the rasteriser's registers
// around a few dozen instructions of work per covered cell.
[[gnu::always_inline]] inline void Heightfield::insert_span(std::size_t column, std::uint16_t bottom, std::uint16_t top,
                                                            std::uint8_t area, std::int32_t merge_threshold)
{
    if (column_tops_.size() != columns.size())
        column_tops_.assign(columns.size(), null_span);
    std::uint32_t& head = columns[column];
    std::uint32_t& column_top = column_tops_[column];

    // Find the spans below the new one (ending before it starts) and the first above it or
    // touching it. A column's top is known, so a span above it is appended without a walk.
    std::uint32_t below = null_span;
    std::uint32_t at = head;
    if (column_top != null_span && span_pool[column_top].top < bottom) {
        below = column_top;
        at = null_span;
    }
    while (at != null_span) {
        const HeightSpan& other = span_pool[at];
        if (other.bottom > top || other.top >= bottom)
            break;
        below = at;
        at = other.next;
    }
    if (at == null_span || span_pool[at].bottom > top) {
        // Built whole and stored once: rasterising adds a span per covered cell, and a zeroed
        // span filled in field by field afterwards costs a call and a second write on every one.
        HeightSpan span;
        span.bottom = bottom;
        span.top = top;
        span.area = area;
        span.next = at;
        const std::uint32_t added = store_span(span);
        if (below == null_span)
            head = added;
        else
            span_pool[below].next = added;
        if (at == null_span)
            column_top = added;
        return;
    }
    // The new span overlaps or touches `at` and perhaps spans above it: they merge into `at`'s
    // slot, so the column keeps its links below and no slot is taken. Where a span sits in the
    // pool does not matter: the pool is put in column order before it is read.
    int merged_bottom = bottom, merged_top = top;
    std::uint8_t merged_area = area;
    auto merge = [&](const HeightSpan& other) {
        merged_bottom = std::min<int>(merged_bottom, other.bottom);
        // The surface on top decides the area; two tops within the merge threshold keep the more
        // walkable one.
        if (other.top > merged_top) {
            merged_top = other.top;
            merged_area = other.area;
        } else if (std::abs(int(other.top) - merged_top) <= merge_threshold) {
            merged_area = std::max(merged_area, other.area);
        }
    };
    HeightSpan& kept = span_pool[at];
    merge(kept);
    // The spans of a column are apart and rising, so those above `at` end above the merged
    // bottom: only their bottoms decide whether they join.
    std::uint32_t above = kept.next;
    while (above != null_span && span_pool[above].bottom <= merged_top) {
        HeightSpan& other = span_pool[above];
        merge(other);
        const std::uint32_t next = other.next;
        // Unlinked spans are recycled for later insertions.
        other.next = free_list_;
        free_list_ = above;
        above = next;
    }
    kept.bottom = std::uint16_t(merged_bottom);
    kept.top = std::uint16_t(merged_top);
    kept.area = merged_area;
    kept.next = above;
    if (above == null_span)
        column_top = at;
}

void Heightfield::add_span(std::int32_t x, std::int32_t z, std::uint16_t bottom, std::uint16_t top, std::uint8_t area,
                           std::int32_t merge_threshold)
{
    ASSUMPTION(x >= 0 && x < width && z >= 0 && z < height);
    insert_span(std::size_t(x) + std::size_t(z) * std::size_t(width), bottom, top, area, merge_threshold);
}

std::size_t Heightfield::span_count() const
{
    std::size_t n = 0;
    for (std::uint32_t head : columns)
        for (std::uint32_t i = head; i != null_span; i = span_pool[i].next)
            ++n;
    return n;
}

namespace {

// Room of the per-clip distance buffers: a triangle clipped four times has at most 3 * 2^3
// inputs to its last clip even when rounding makes it cross a plane more than twice.
constexpr int max_clip_vertices = 32;

// Truncation of a cell coordinate, saturated above at hi so that far-away geometry cannot
// overflow the integer conversion (the callers clamp to the grid anyway).
int cell_floor(float v, int hi)
{
    if (!(v < float(hi)))
        return hi;
    if (v < -1.0f)
        return -1;
    return int(v);
}

} // namespace

int clip_polygon(const glm::vec3* in, int n, glm::vec3* out, int axis, float value, int side)
{
    ASSUMPTION(n >= 0 && n <= max_clip_vertices);
    float d[max_clip_vertices];
    const float sign = float(side);
    for (int i = 0; i < n; ++i)
        d[i] = sign * (in[i][axis] - value);
    int m = 0;
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const bool was_inside = d[j] >= 0.0f;
        const bool is_inside = d[i] >= 0.0f;
        if (was_inside != is_inside) {
            const float s = d[j] / (d[j] - d[i]);
            out[m++] = in[j] + (in[i] - in[j]) * s;
        }
        if (is_inside)
            out[m++] = in[i];
    }
    return m;
}

namespace {

// clip_polygon with the axis and side fixed at compile time; the same float operations in the
// same order, so the results are bit-identical.
template <int Axis, int Side>
inline float side_distance(const glm::vec3& p, float value)
{
    const float d = p[Axis] - value;
    return Side > 0 ? d : -d;
}

template <int Axis, int Side>
int clip_fixed(const glm::vec3* in, int n, glm::vec3* out, float value)
{
    float d[max_clip_vertices];
    for (int i = 0; i < n; ++i)
        d[i] = side_distance<Axis, Side>(in[i], value);
    int m = 0;
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const bool was_inside = d[j] >= 0.0f;
        const bool is_inside = d[i] >= 0.0f;
        if (was_inside != is_inside) {
            const float t = d[j] / (d[j] - d[i]);
            glm::vec3& o = out[m++];
            o.x = in[j].x + (in[i].x - in[j].x) * t;
            o.y = in[j].y + (in[i].y - in[j].y) * t;
            o.z = in[j].z + (in[i].z - in[j].z) * t;
        }
        if (is_inside)
            out[m++] = in[i];
    }
    return m;
}

// Whether clip_fixed<Axis, Side> at value would keep every vertex, tested with the clip's own
// distance and comparison: then the clip returns its input unchanged and can be skipped.
template <int Axis, int Side>
bool keeps_all(const glm::vec3* in, int n, float value)
{
    bool all = true;
    for (int i = 0; i < n; ++i)
        all &= side_distance<Axis, Side>(in[i], value) >= 0.0f;
    return all;
}

// The clips of a row polygon against the column planes read only x and y, so the row is kept as
// two arrays. These are the operations of clip_fixed on axis 0, on the same floats in the same
// order, so their results are bit-identical.
template <int Side>
inline float x_distance(float x, float value)
{
    const float d = x - value;
    return Side > 0 ? d : -d;
}

template <int Side>
bool keeps_all_x(const float* x, int n, float value)
{
    bool all = true;
    for (int i = 0; i < n; ++i)
        all &= x_distance<Side>(x[i], value) >= 0.0f;
    return all;
}

// Keeps x >= value.
int clip_x_above(const float* x, const float* y, int n, float value, float* ox, float* oy)
{
    int m = 0;
    float previous_distance = x_distance<1>(x[n - 1], value);
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const float distance = x_distance<1>(x[i], value);
        const bool was_inside = previous_distance >= 0.0f;
        const bool is_inside = distance >= 0.0f;
        if (was_inside != is_inside) {
            const float t = previous_distance / (previous_distance - distance);
            ox[m] = x[j] + (x[i] - x[j]) * t;
            oy[m] = y[j] + (y[i] - y[j]) * t;
            ++m;
        }
        if (is_inside) {
            ox[m] = x[i];
            oy[m] = y[i];
            ++m;
        }
        previous_distance = distance;
    }
    return m;
}

// The last clip of a cell, keeping x <= value: only the vertex count and the y range of its
// output are needed.
int clip_x_below_y_range(const float* x, const float* y, int n, float value, float& ymin, float& ymax)
{
    int m = 0;
    float low = 0.0f, high = 0.0f;
    auto take = [&](float v) {
        if (m == 0) {
            low = high = v;
        } else {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        ++m;
    };
    float previous_distance = x_distance<-1>(x[n - 1], value);
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const float distance = x_distance<-1>(x[i], value);
        const bool was_inside = previous_distance >= 0.0f;
        const bool is_inside = distance >= 0.0f;
        if (was_inside != is_inside) {
            const float t = previous_distance / (previous_distance - distance);
            take(y[j] + (y[i] - y[j]) * t);
        }
        if (is_inside)
            take(y[i]);
        previous_distance = distance;
    }
    ymin = low;
    ymax = high;
    return m;
}

// clip_x_above without the heights, for a level row whose heights the clip cannot change.
int clip_x_above_x_only(const float* x, int n, float value, float* ox)
{
    int m = 0;
    float dj = x_distance<1>(x[n - 1], value);
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const float di = x_distance<1>(x[i], value);
        const bool was_inside = dj >= 0.0f;
        const bool is_inside = di >= 0.0f;
        if (was_inside != is_inside) {
            const float t = dj / (dj - di);
            ox[m++] = x[j] + (x[i] - x[j]) * t;
        }
        if (is_inside)
            ox[m++] = x[i];
        dj = di;
    }
    return m;
}

// The number of vertices clip_x_below_y_range would keep.
int count_x_below(const float* x, int n, float value)
{
    int m = 0;
    float dj = x_distance<-1>(x[n - 1], value);
    for (int i = 0; i < n; ++i) {
        const float di = x_distance<-1>(x[i], value);
        m += int((dj >= 0.0f) != (di >= 0.0f)) + int(di >= 0.0f);
        dj = di;
    }
    return m;
}

// The y range clip_x_below_y_range gathers when it keeps every vertex, in the same order.
void y_range(const float* y, int n, float& ymin, float& ymax)
{
    float low = y[0], high = y[0];
    for (int i = 1; i < n; ++i) {
        low = std::min(low, y[i]);
        high = std::max(high, y[i]);
    }
    ymin = low;
    ymax = high;
}

} // namespace

namespace detail {

// Turns the height range of one cell polygon into a span of its column.
struct CellSpanWriter {
    Heightfield& hf;
    float origin_y;
    float height_range;
    float inverse_height;
    std::uint8_t area;
    std::int32_t merge_threshold;

    void add(int x, int z, float span_min, float span_max) const
    {
        span_min -= origin_y;
        span_max -= origin_y;
        // Written so that a NaN height (from non-finite input) skips the cell instead of
        // reaching a float-to-int conversion.
        if (!(span_max >= 0.0f) || !(span_min <= height_range))
            return;
        span_min = std::max(span_min, 0.0f);
        span_max = std::min(span_max, height_range);
        const float bottom_steps = span_min * inverse_height, top_steps = span_max * inverse_height;
        int bottom = std::max(0, bottom_steps < 65535.0f ? int(bottom_steps) : 65535);
        // ceil for 0 <= top_steps < 32767 by truncation; larger (or NaN) tops clamp to 32767.
        int ceil_top = 32767;
        if (top_steps < 32767.0f) {
            ceil_top = int(top_steps);
            if (float(ceil_top) < top_steps)
                ++ceil_top;
        }
        const int top = std::min(32767, std::max(bottom + 1, ceil_top));
        // Geometry above the representable range would give bottom >= top; keep the span
        // well-formed height_range pinning it under the clamped top.
        bottom = std::min(bottom, top - 1);
        hf.insert_span(std::size_t(x) + std::size_t(z) * std::size_t(hf.width), std::uint16_t(bottom),
                       std::uint16_t(top), area, merge_threshold);
    }
};

} // namespace detail

namespace {

// The column (or row) that a face lying in the plane coordinate = v goes into: the one the
// truncated grid coordinate names, clamped to the grid. Clipping such a face against the column's
// planes would keep all of it or nothing, and the truncation and the planes (rounded sums of the
// grid's corner and whole cells) need not agree in the last place: a side on a boundary could
// then fall out of both columns it bounds, and a thin wall with both sides on boundaries vanish.
// Taken whole into one column, every side of a wall stays solid; one column only, so that a box
// on the grid's lines does not grow by a column.
int flat_face_column(float v, float origin, float inverse_cell, int count)
{
    return std::clamp(cell_floor((v - origin) * inverse_cell, count - 1), 0, count - 1);
}

} // namespace

void rasterize_triangle(Heightfield& hf, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, std::uint8_t area,
                        std::int32_t merge_threshold)
{
    const GridBox tri = GridBox::from_points(a, b, c);
    if (!tri.intersects(hf.bounds))
        return;
    if (hf.width <= 0 || hf.height <= 0)
        return;
    const float cell = hf.cell_size;
    const float inverse_cell = 1.0f / hf.cell_size;
    const float inverse_height = 1.0f / hf.cell_height;
    const float height_range = hf.bounds.max.y - hf.bounds.min.y;
    const glm::vec3 origin = hf.bounds.min;

    const int z0 = std::max(0, cell_floor((tri.min.z - origin.z) * inverse_cell, hf.height - 1));
    const int z1 = std::min(hf.height - 1, cell_floor((tri.max.z - origin.z) * inverse_cell, hf.height - 1));
    const int x0 = std::max(0, cell_floor((tri.min.x - origin.x) * inverse_cell, hf.width - 1));
    const int x1 = std::min(hf.width - 1, cell_floor((tri.max.x - origin.x) * inverse_cell, hf.width - 1));

    const glm::vec3 in[3] = {a, b, c};
    // How far a clip's crossing may stray by rounding, with a wide margin: a few units in the last
    // place of the largest x.
    const float rounding_room = 1e-4f * std::max({std::fabs(tri.min.x), std::fabs(tri.max.x), 1.0f});
    // A level triangle (floors, decks, slab tops) interpolates its one height everywhere: every
    // clipped corner keeps it exactly while the clip parameters stay finite, which coordinates
    // well inside the float range guarantee.
    constexpr float tame = 1e30f;
    const bool level = a.y == b.y && b.y == c.y && std::fabs(a.y) < tame && std::fabs(a.x) < tame &&
        std::fabs(b.x) < tame && std::fabs(c.x) < tame && std::fabs(a.z) < tame && std::fabs(b.z) < tame &&
        std::fabs(c.z) < tame;
    // A convex cell polygon has at most 7 corners, but rounding can make a nearly degenerate one
    // cross a plane more than twice; each clip at most doubles the count and writes one slot past
    // its last kept point, so these cannot overflow.
    glm::vec3 lower_buf[7], row_buf[13];
    float cell_x[25], cell_y[25];
    // Clips that would keep every vertex (the first and last rows and columns of a triangle, and
    // every clip of a triangle inside one cell) are skipped; the box bounds only pick the cases to
    // test, keeps_all decides.
    const detail::CellSpanWriter cell_span{hf, origin.y, height_range, inverse_height, area, merge_threshold};
    // A face in a plane of constant z or x (the side of a wall) is not clipped along that axis:
    // it goes whole into one row or column.
    const bool z_flat = tri.min.z == tri.max.z, x_flat = tri.min.x == tri.max.x;
    const int row_first = z_flat ? flat_face_column(tri.min.z, origin.z, inverse_cell, hf.height) : z0;
    const int row_last = z_flat ? row_first : z1;
    const int flat_x = x_flat ? flat_face_column(tri.min.x, origin.x, inverse_cell, hf.width) : 0;
    for (int z = row_first; z <= row_last; ++z) {
        const float row_z = origin.z + float(z) * cell;
        const glm::vec3* row = in;
        int n = 3;
        if (!z_flat) {
            const glm::vec3* lower = in;
            if (!(tri.min.z >= row_z) || !keeps_all<2, 1>(in, 3, row_z)) {
                n = clip_fixed<2, 1>(in, 3, lower_buf, row_z);
                if (n < 3)
                    continue;
                lower = lower_buf;
            }
            row = lower;
            if (!(tri.max.z <= row_z + cell) || !keeps_all<2, -1>(lower, n, row_z + cell)) {
                n = clip_fixed<2, -1>(lower, n, row_buf, row_z + cell);
                if (n < 3)
                    continue;
                row = row_buf;
            }
        }
        float row_x[13], row_y[13];
        for (int k = 0; k < n; ++k) {
            row_x[k] = row[k].x;
            row_y[k] = row[k].y;
        }
        if (x_flat) {
            float span_min, span_max;
            y_range(row_y, n, span_min, span_max);
            cell_span.add(flat_x, z, span_min, span_max);
            continue;
        }
        // Columns whose slab the row polygon cannot reach clip to nothing; skipping them is exact.
        float row_min_x = row_x[0], row_max_x = row_x[0];
        for (int k = 1; k < n; ++k) {
            row_min_x = std::min(row_min_x, row_x[k]);
            row_max_x = std::max(row_max_x, row_x[k]);
        }
        for (int x = x0; x <= x1; ++x) {
            const float column_x = origin.x + float(x) * cell;
            if (column_x > row_max_x)
                break;
            if (column_x + cell < row_min_x)
                continue;
            const float* cell_xs = row_x;
            const float* cell_ys = row_y;
            int m = n;
            float span_min, span_max;
            if (level && row_min_x < column_x && column_x + cell < row_max_x && cell > rounding_room) {
                // A column strictly inside the row's x range keeps an area unclipped: the row has
                // corners beyond both planes, so each clip keeps a corner and adds two crossings,
                // and the crossings lie within rounding of the first plane, far inside the second.
                span_min = span_max = a.y;
            } else if (level) {
                // Every clip of a level triangle keeps its height: only whether the cell keeps an
                // area matters.
                if (!(row_min_x >= column_x) || !keeps_all_x<1>(row_x, n, column_x)) {
                    m = clip_x_above_x_only(row_x, n, column_x, cell_x);
                    if (m < 3)
                        continue;
                    cell_xs = cell_x;
                }
                if (!(row_max_x <= column_x + cell && keeps_all_x<-1>(cell_xs, m, column_x + cell)) &&
                    count_x_below(cell_xs, m, column_x + cell) < 3)
                    continue;
                span_min = span_max = a.y;
            } else {
                if (!(row_min_x >= column_x) || !keeps_all_x<1>(row_x, n, column_x)) {
                    m = clip_x_above(row_x, row_y, n, column_x, cell_x, cell_y);
                    if (m < 3)
                        continue;
                    cell_xs = cell_x;
                    cell_ys = cell_y;
                }
                if (row_max_x <= column_x + cell && keeps_all_x<-1>(cell_xs, m, column_x + cell)) {
                    y_range(cell_ys, m, span_min, span_max);
                } else {
                    m = clip_x_below_y_range(cell_xs, cell_ys, m, column_x + cell, span_min, span_max);
                    if (m < 3)
                        continue;
                }
            }
            cell_span.add(x, z, span_min, span_max);
        }
    }
}

bool is_walkable_triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, float slope_cos)
{
    const glm::vec3 ab = b - a, ac = c - a;
    const glm::vec3 normal(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    if (!(length > 0.0f))
        return false;
    return normal.y / length >= slope_cos;
}

void rasterize_triangles(Heightfield& hf, const float* vertices, std::size_t vertex_count, const std::int32_t* indices,
                         std::size_t triangle_count, const std::uint8_t* areas, std::size_t area_count, float slope_cos,
                         std::int32_t merge_threshold)
{
    const bool use_areas = areas != nullptr && area_count == triangle_count;
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const std::int32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
        ASSUMPTION(i0 >= 0 && i1 >= 0 && i2 >= 0 && std::size_t(i0) < vertex_count && std::size_t(i1) < vertex_count &&
                   std::size_t(i2) < vertex_count);
        const glm::vec3 a(vertices[3 * i0], vertices[3 * i0 + 1], vertices[3 * i0 + 2]);
        const glm::vec3 b(vertices[3 * i1], vertices[3 * i1 + 1], vertices[3 * i1 + 2]);
        const glm::vec3 c(vertices[3 * i2], vertices[3 * i2 + 1], vertices[3 * i2 + 2]);
        std::uint8_t area = 0;
        if (is_walkable_triangle(a, b, c, slope_cos))
            area = use_areas ? areas[t] : 63;
        rasterize_triangle(hf, a, b, c, area, merge_threshold);
    }
}

void Heightfield::sort_pool_by_column()
{
    // Rasterisation leaves each column's spans scattered over the pool in triangle order. The
    // filters and the compact heightfield walk the columns in order, so the linked spans are
    // copied into a pool of their own in column order; the recycled ones are dropped. A copy
    // reads the old pool once and writes the new one in order, which costs far less time than
    // permuting the pool in place, for one more pool held while it runs.
    // Only rasterising adds spans; the column tops come back should more be added.
    BuildVector<std::uint32_t>().swap(column_tops_);
    // The room reserved for rasterising and not reached goes back before the copy is placed, so
    // that the copy follows the spans instead of room no span used. The pool only shrinks from
    // here: it is read, then dropped.
    if (BuildArena* arena = span_pool.get_allocator().arena())
        arena->shrink(span_pool.data(), span_pool.size() * sizeof(HeightSpan));
    BuildVector<HeightSpan> pool;
    pool.reserve(span_pool.size());
    for (std::uint32_t& head : columns) {
        std::uint32_t i = head;
        if (i != null_span)
            head = std::uint32_t(pool.size());
        while (i != null_span) {
            HeightSpan s = span_pool[i];
            i = s.next;
            s.next = i == null_span ? null_span : std::uint32_t(pool.size() + 1);
            pool.push_back(s);
        }
    }
    // The rasterising pool with its reserved room goes before the next stage adds its own.
    span_pool.swap(pool);
    free_list_ = null_span;
}

void Heightfield::lift_climbable_spans(std::int32_t walkable_climb)
{
    sort_pool_by_column();
    for (std::uint32_t head : columns) {
        bool previous_walkable = false;
        std::uint8_t previous_area = 0;
        int previous_top = 0;
        for (std::uint32_t i = head; i != null_span; i = span_pool[i].next) {
            HeightSpan& s = span_pool[i];
            const bool walkable = s.area != 0;
            if (!walkable && previous_walkable && int(s.top) - previous_top <= walkable_climb)
                s.area = previous_area;
            previous_walkable = walkable;
            previous_area = s.area;
            previous_top = s.top;
        }
    }
}

namespace {

constexpr std::int32_t dir_dx_of(int d) { return d == 0 ? -1 : d == 2 ? 1 : 0; }
constexpr std::int32_t dir_dz_of(int d) { return d == 1 ? 1 : d == 3 ? -1 : 0; }

} // namespace

void Heightfield::clear_ledge_spans(std::int32_t walkable_height, std::int32_t walkable_climb)
{
    constexpr int open = 0xffff;
    // Under an off-grid neighbour no agent fits: the grid's edge is a drop of its own.
    constexpr int no_room = std::numeric_limits<int>::min() / 2;
    // Column offsets of the four neighbours; only columns on the grid's rim test the edges.
    const std::ptrdiff_t offset[4] = {-1, width, 1, -std::ptrdiff_t(width)};
    // Local pointers: the area stores below would otherwise make every read reload the vectors.
    HeightSpan* const pool = span_pool.data();
    const std::uint32_t* const heads = columns.data();
    // The top of every span's gap, read once here rather than through its link at each of the
    // up to four neighbours that ask for it.
    BuildVector<std::uint16_t> gap_tops(span_pool.size());
    std::uint16_t* const gap_top = gap_tops.data();
    for (std::size_t i = 0, n = span_pool.size(); i < n; ++i)
        gap_top[i] = pool[i].next != null_span ? pool[pool[i].next].bottom : std::uint16_t(open);
    for (std::int32_t z = 0; z < height; ++z)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::ptrdiff_t col = std::ptrdiff_t(x) + std::ptrdiff_t(z) * width;
            const bool rim = x == 0 || z == 0 || x == width - 1 || z == height - 1;
            // Per direction: the top of the open space under the neighbour's lowest span (all of an
            // empty column), and the lowest neighbour span whose gap can still reach
            // walkable_height above the spans of this column: the spans rise, so those below it
            // never can again. The first is the column's, set once; a direction off the grid has
            // neither, and makes every floor of the column a ledge.
            bool edge = false;
            int under_top[4];
            std::uint32_t first_reachable[4];
            bool started = false;
            for (std::uint32_t i = heads[col]; i != null_span; i = pool[i].next) {
                HeightSpan& s = pool[i];
                if (s.area == 0)
                    continue;
                if (!started) {
                    started = true;
                    for (int d = 0; d < 4; ++d) {
                        const std::int32_t nx = x + dir_dx_of(d), nz = z + dir_dz_of(d);
                        const bool off_grid = rim && (nx < 0 || nz < 0 || nx >= width || nz >= height);
                        edge |= off_grid;
                        const std::uint32_t neighbour_head = off_grid ? null_span : heads[col + offset[d]];
                        under_top[d] = off_grid           ? no_room
                            : neighbour_head != null_span ? int(pool[neighbour_head].bottom)
                                                          : open;
                        first_reachable[d] = neighbour_head;
                    }
                }
                const int floor = s.top;
                const int ceiling = gap_top[i];
                int lowest = edge ? -walkable_climb - floor : open;
                // Every gap this one shares with a neighbour lies within it: one too low for an
                // agent shares none, and only the grid's edge can make it a ledge. Its cursors are
                // left behind: the next floor's walk passes what this one's would have.
                if (ceiling - floor < walkable_height) {
                    if (lowest < -walkable_climb)
                        s.area = 0;
                    continue;
                }
                // Once a drop beyond the climb is found the span is a ledge whatever the other
                // directions hold; the cursors left behind catch up on the next span.
                for (int d = 0; d < 4 && lowest >= -walkable_climb; ++d) {
                    // A wall is no drop: only a gap an agent fits into makes one. The open space
                    // under the neighbour's lowest span reaches below the grid, so it is a drop
                    // whenever an agent fits into it beside this floor.
                    if (std::min(ceiling, under_top[d]) - floor >= walkable_height)
                        lowest = std::min(lowest, -walkable_climb - floor);
                    // A neighbour gap shares walkable_height with this one only when it ends at least
                    // that far above this floor and starts at least that far below this ceiling.
                    std::uint32_t j = first_reachable[d];
                    while (j != null_span && int(gap_top[j]) < floor + walkable_height)
                        j = pool[j].next;
                    first_reachable[d] = j;
                    for (; j != null_span && int(pool[j].top) <= ceiling - walkable_height; j = pool[j].next) {
                        const int neighbour_floor = pool[j].top;
                        if (std::min(ceiling, int(gap_top[j])) - std::max(floor, neighbour_floor) >= walkable_height)
                            lowest = std::min(lowest, neighbour_floor - floor);
                    }
                }
                if (lowest < -walkable_climb)
                    s.area = 0;
            }
        }
}

void Heightfield::clear_low_spans(std::int32_t walkable_height)
{
    for (std::uint32_t head : columns)
        for (std::uint32_t i = head; i != null_span; i = span_pool[i].next) {
            HeightSpan& s = span_pool[i];
            if (s.area == 0)
                continue;
            const int top = s.next != null_span ? span_pool[s.next].bottom : 0xffff;
            if (top - int(s.top) < walkable_height)
                s.area = 0;
        }
}

} // namespace nav
