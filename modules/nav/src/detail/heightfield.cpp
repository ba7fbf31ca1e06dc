#include "nav/detail/heightfield.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "utils/assumptions.hpp"

namespace nav {

namespace {

// Box size in columns, rounded to nearest; saturated so that a degenerate box or cell size cannot
// overflow the conversion (NaN gives 0).
std::int32_t column_count(float size, float cs) {
    const float v = size / cs + 0.5f;
    if (!(v >= 0.0f)) return 0;
    if (!(v < 2147483520.0f)) return 2147483520;
    return std::int32_t(v);
}

} // namespace

Heightfield::Heightfield(const GridBox& b, float cs, float ch)
    : Heightfield(b, cs, ch, column_count(b.max.x - b.min.x, cs), column_count(b.max.z - b.min.z, cs)) {}

Heightfield::Heightfield(const GridBox& b, float cs, float ch, std::int32_t w, std::int32_t h)
    : width(std::max(w, 0)), height(std::max(h, 0)), bounds(b), cell_size(cs), cell_height(ch) {
    columns.assign(std::size_t(width) * std::size_t(height), null_span);
    // Most columns of a terrain hold one or two spans.
    span_pool.reserve(columns.size() + columns.size() / 2);
}

std::uint32_t Heightfield::new_span() {
    if (free_list_ != null_span) {
        const std::uint32_t i = free_list_;
        free_list_ = span_pool[i].next;
        span_pool[i] = HeightSpan{};
        return i;
    }
    INVARIANT(span_pool.size() < std::size_t(null_span));
    span_pool.emplace_back();
    return std::uint32_t(span_pool.size() - 1);
}

void Heightfield::add_span(std::int32_t x, std::int32_t z, std::uint16_t bottom, std::uint16_t top, std::uint8_t area,
                           std::int32_t merge_threshold) {
    ASSUMPTION(x >= 0 && x < width && z >= 0 && z < height);
    std::uint32_t& head = columns[std::size_t(x) + std::size_t(z) * std::size_t(width)];
    std::uint32_t prev = null_span;
    std::uint32_t cur = head;
    int new_bottom = bottom, new_top = top;
    std::uint8_t new_area = area;
    while (cur != null_span) {
        HeightSpan& c = span_pool[cur];
        if (c.bottom > new_top) break;
        if (c.top < new_bottom) {
            prev = cur;
            cur = c.next;
            continue;
        }
        new_bottom = std::min<int>(new_bottom, c.bottom);
        if (c.top > new_top) {
            new_top = c.top;
            new_area = c.area;
        } else if (std::abs(int(c.top) - new_top) <= merge_threshold) {
            new_area = std::max(new_area, c.area);
        }
        const std::uint32_t next = c.next;
        // Unlinked spans are recycled for later insertions.
        c.next = free_list_;
        free_list_ = cur;
        cur = next;
    }
    const std::uint32_t s = new_span();
    HeightSpan& n = span_pool[s];
    n.bottom = std::uint16_t(new_bottom);
    n.top = std::uint16_t(new_top);
    n.area = new_area;
    if (prev == null_span) {
        n.next = cur;
        head = s;
    } else {
        n.next = cur;
        span_pool[prev].next = s;
    }
}

std::size_t Heightfield::span_count() const {
    std::size_t n = 0;
    for (std::uint32_t head : columns)
        for (std::uint32_t i = head; i != null_span; i = span_pool[i].next) ++n;
    return n;
}

namespace {

// Room of the per-clip distance buffers: a triangle clipped four times has at most 3 * 2^3
// inputs to its last clip even when rounding makes it cross a plane more than twice.
constexpr int max_clip_vertices = 32;

// Truncation of a cell coordinate, saturated above at hi so that far-away geometry cannot
// overflow the integer conversion (the callers clamp to the grid anyway).
int cell_floor(float v, int hi) {
    if (!(v < float(hi))) return hi;
    if (v < -1.0f) return -1;
    return int(v);
}

} // namespace

int clip_polygon(const glm::vec3* in, int n, glm::vec3* out, int axis, float value, int side) {
    ASSUMPTION(n >= 0 && n <= max_clip_vertices);
    float d[max_clip_vertices];
    const float fs = float(side);
    for (int i = 0; i < n; ++i) d[i] = fs * (in[i][axis] - value);
    int m = 0;
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const bool ina = d[j] >= 0.0f;
        const bool inb = d[i] >= 0.0f;
        if (ina != inb) {
            const float s = d[j] / (d[j] - d[i]);
            out[m++] = in[j] + (in[i] - in[j]) * s;
        }
        if (inb) out[m++] = in[i];
    }
    return m;
}

namespace {

// clip_polygon with the axis and side fixed at compile time; the same float operations in the
// same order, so the results are bit-identical.
template <int Axis, int Side> inline float side_distance(const glm::vec3& p, float value) {
    const float d = p[Axis] - value;
    return Side > 0 ? d : -d;
}

template <int Axis, int Side> int clip_fixed(const glm::vec3* in, int n, glm::vec3* out, float value) {
    float d[max_clip_vertices];
    for (int i = 0; i < n; ++i) d[i] = side_distance<Axis, Side>(in[i], value);
    int m = 0;
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const bool ina = d[j] >= 0.0f;
        const bool inb = d[i] >= 0.0f;
        if (ina != inb) {
            const float t = d[j] / (d[j] - d[i]);
            glm::vec3& o = out[m++];
            o.x = in[j].x + (in[i].x - in[j].x) * t;
            o.y = in[j].y + (in[i].y - in[j].y) * t;
            o.z = in[j].z + (in[i].z - in[j].z) * t;
        }
        if (inb) out[m++] = in[i];
    }
    return m;
}

// Whether clip_fixed<Axis, Side> at value would keep every vertex, tested with the clip's own
// distance and comparison: then the clip returns its input unchanged and can be skipped.
template <int Axis, int Side> bool keeps_all(const glm::vec3* in, int n, float value) {
    bool all = true;
    for (int i = 0; i < n; ++i) all &= side_distance<Axis, Side>(in[i], value) >= 0.0f;
    return all;
}

// The clips of a row polygon against the column planes read only x and y, so the row is kept as
// two arrays. These are the operations of clip_fixed on axis 0, on the same floats in the same
// order, so their results are bit-identical.
template <int Side> inline float x_distance(float x, float value) {
    const float d = x - value;
    return Side > 0 ? d : -d;
}

template <int Side> bool keeps_all_x(const float* x, int n, float value) {
    bool all = true;
    for (int i = 0; i < n; ++i) all &= x_distance<Side>(x[i], value) >= 0.0f;
    return all;
}

// Keeps x >= value.
int clip_x_above(const float* x, const float* y, int n, float value, float* ox, float* oy) {
    int m = 0;
    float dj = x_distance<1>(x[n - 1], value);
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const float di = x_distance<1>(x[i], value);
        const bool ina = dj >= 0.0f;
        const bool inb = di >= 0.0f;
        if (ina != inb) {
            const float t = dj / (dj - di);
            ox[m] = x[j] + (x[i] - x[j]) * t;
            oy[m] = y[j] + (y[i] - y[j]) * t;
            ++m;
        }
        if (inb) {
            ox[m] = x[i];
            oy[m] = y[i];
            ++m;
        }
        dj = di;
    }
    return m;
}

// The last clip of a cell, keeping x <= value: only the vertex count and the y range of its
// output are needed.
int clip_x_below_y_range(const float* x, const float* y, int n, float value, float& ymin, float& ymax) {
    int m = 0;
    float lo = 0.0f, hi = 0.0f;
    auto take = [&](float v) {
        if (m == 0) {
            lo = hi = v;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        ++m;
    };
    float dj = x_distance<-1>(x[n - 1], value);
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        const float di = x_distance<-1>(x[i], value);
        const bool ina = dj >= 0.0f;
        const bool inb = di >= 0.0f;
        if (ina != inb) {
            const float t = dj / (dj - di);
            take(y[j] + (y[i] - y[j]) * t);
        }
        if (inb) take(y[i]);
        dj = di;
    }
    ymin = lo;
    ymax = hi;
    return m;
}

// The y range clip_x_below_y_range gathers when it keeps every vertex, in the same order.
void y_range(const float* y, int n, float& ymin, float& ymax) {
    float lo = y[0], hi = y[0];
    for (int i = 1; i < n; ++i) {
        lo = std::min(lo, y[i]);
        hi = std::max(hi, y[i]);
    }
    ymin = lo;
    ymax = hi;
}

} // namespace

void rasterize_triangle(Heightfield& hf, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, std::uint8_t area,
                        std::int32_t merge_threshold) {
    const GridBox tri = GridBox::from_points(a, b, c);
    if (!tri.intersects(hf.bounds)) return;
    if (hf.width <= 0 || hf.height <= 0) return;
    const float cs = hf.cell_size;
    const float ics = 1.0f / hf.cell_size;
    const float ich = 1.0f / hf.cell_height;
    const float by = hf.bounds.max.y - hf.bounds.min.y;
    const glm::vec3 bmin = hf.bounds.min;

    const int z0 = std::max(0, cell_floor((tri.min.z - bmin.z) * ics, hf.height - 1));
    const int z1 = std::min(hf.height - 1, cell_floor((tri.max.z - bmin.z) * ics, hf.height - 1));
    const int x0 = std::max(0, cell_floor((tri.min.x - bmin.x) * ics, hf.width - 1));
    const int x1 = std::min(hf.width - 1, cell_floor((tri.max.x - bmin.x) * ics, hf.width - 1));

    const glm::vec3 in[3] = {a, b, c};
    // A convex cell polygon has at most 7 corners, but rounding can make a nearly degenerate one
    // cross a plane more than twice; each clip at most doubles the count and writes one slot past
    // its last kept point, so these cannot overflow.
    glm::vec3 buf_a[7], row_buf[13];
    float cell_x[25], cell_y[25];
    // Clips that would keep every vertex (the first and last rows and columns of a triangle, and
    // every clip of a triangle inside one cell) are skipped; the box bounds only pick the cases to
    // test, keeps_all decides.
    for (int z = z0; z <= z1; ++z) {
        const float cz = bmin.z + float(z) * cs;
        const glm::vec3* lower = in;
        int n = 3;
        if (!(tri.min.z >= cz) || !keeps_all<2, 1>(in, 3, cz)) {
            n = clip_fixed<2, 1>(in, 3, buf_a, cz);
            if (n < 3) continue;
            lower = buf_a;
        }
        const glm::vec3* row = lower;
        if (!(tri.max.z <= cz + cs) || !keeps_all<2, -1>(lower, n, cz + cs)) {
            n = clip_fixed<2, -1>(lower, n, row_buf, cz + cs);
            if (n < 3) continue;
            row = row_buf;
        }
        float rx[13], ry[13];
        for (int k = 0; k < n; ++k) {
            rx[k] = row[k].x;
            ry[k] = row[k].y;
        }
        // Columns whose slab the row polygon cannot reach clip to nothing; skipping them is exact.
        float rmin = rx[0], rmax = rx[0];
        for (int k = 1; k < n; ++k) {
            rmin = std::min(rmin, rx[k]);
            rmax = std::max(rmax, rx[k]);
        }
        for (int x = x0; x <= x1; ++x) {
            const float cx = bmin.x + float(x) * cs;
            if (cx > rmax) break;
            if (cx + cs < rmin) continue;
            const float* px = rx;
            const float* py = ry;
            int m = n;
            if (!(rmin >= cx) || !keeps_all_x<1>(rx, n, cx)) {
                m = clip_x_above(rx, ry, n, cx, cell_x, cell_y);
                if (m < 3) continue;
                px = cell_x;
                py = cell_y;
            }
            float smin, smax;
            if (rmax <= cx + cs && keeps_all_x<-1>(px, m, cx + cs)) {
                y_range(py, m, smin, smax);
            } else {
                m = clip_x_below_y_range(px, py, m, cx + cs, smin, smax);
                if (m < 3) continue;
            }
            smin -= bmin.y;
            smax -= bmin.y;
            // Written so that a NaN height (from non-finite input) skips the cell instead of
            // reaching a float-to-int conversion.
            if (!(smax >= 0.0f) || !(smin <= by)) continue;
            smin = std::max(smin, 0.0f);
            smax = std::min(smax, by);
            const float fb = smin * ich, ft = smax * ich;
            int bottom = std::max(0, fb < 65535.0f ? int(fb) : 65535);
            // ceil for 0 <= ft < 32767 by truncation; larger (or NaN) tops clamp to 32767.
            int ceil_top = 32767;
            if (ft < 32767.0f) {
                ceil_top = int(ft);
                if (float(ceil_top) < ft) ++ceil_top;
            }
            const int top = std::min(32767, std::max(bottom + 1, ceil_top));
            // Geometry above the representable range would give bottom >= top; keep the span
            // well-formed by pinning it under the clamped top.
            bottom = std::min(bottom, top - 1);
            hf.add_span(x, z, std::uint16_t(bottom), std::uint16_t(top), area, merge_threshold);
        }
    }
}

bool is_walkable_triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, float slope_cos) {
    const glm::vec3 e0 = b - a, e1 = c - a;
    const glm::vec3 n(e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0.0f)) return false;
    return n.y / len >= slope_cos;
}

void rasterize_triangles(Heightfield& hf, const float* v, std::size_t vertex_count, const std::int32_t* idx,
                         std::size_t triangle_count, const std::uint8_t* areas, std::size_t area_count, float slope_cos,
                         std::int32_t merge_threshold) {
    const bool use_areas = areas != nullptr && area_count == triangle_count;
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const std::int32_t i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
        ASSUMPTION(i0 >= 0 && i1 >= 0 && i2 >= 0 && std::size_t(i0) < vertex_count && std::size_t(i1) < vertex_count &&
                   std::size_t(i2) < vertex_count);
        const glm::vec3 a(v[3 * i0], v[3 * i0 + 1], v[3 * i0 + 2]);
        const glm::vec3 b(v[3 * i1], v[3 * i1 + 1], v[3 * i1 + 2]);
        const glm::vec3 c(v[3 * i2], v[3 * i2 + 1], v[3 * i2 + 2]);
        std::uint8_t area = 0;
        if (is_walkable_triangle(a, b, c, slope_cos)) area = use_areas ? areas[t] : 63;
        rasterize_triangle(hf, a, b, c, area, merge_threshold);
    }
}

void Heightfield::lift_climbable_spans(std::int32_t walkable_climb) {
    // Rasterisation leaves each column's spans scattered over the pool in triangle order. The
    // filters and the compact heightfield walk the columns in order, so the pool is rebuilt here
    // in column order (dropping the recycled spans) while the first filter runs over it.
    std::vector<HeightSpan> pool;
    pool.reserve(span_pool.size());
    for (std::uint32_t& head : columns) {
        bool previous_walkable = false;
        std::uint8_t previous_area = 0;
        int previous_top = 0;
        std::uint32_t i = head;
        if (i != null_span) head = std::uint32_t(pool.size());
        while (i != null_span) {
            HeightSpan s = span_pool[i];
            const bool walkable = s.area != 0;
            if (!walkable && previous_walkable && int(s.top) - previous_top <= walkable_climb) s.area = previous_area;
            previous_walkable = walkable;
            previous_area = s.area;
            previous_top = s.top;
            i = s.next;
            s.next = i == null_span ? null_span : std::uint32_t(pool.size() + 1);
            pool.push_back(s);
        }
    }
    span_pool.swap(pool);
    free_list_ = null_span;
}

namespace {

constexpr std::int32_t dir_dx_of(int d) { return d == 0 ? -1 : d == 2 ? 1 : 0; }
constexpr std::int32_t dir_dz_of(int d) { return d == 1 ? 1 : d == 3 ? -1 : 0; }

} // namespace

void Heightfield::clear_ledge_spans(std::int32_t walkable_height, std::int32_t walkable_climb) {
    constexpr int open = 0xffff;
    // Column offsets of the four neighbours; only columns on the grid's rim test the edges.
    const std::ptrdiff_t offset[4] = {-1, width, 1, -std::ptrdiff_t(width)};
    const auto gap_top = [&](const HeightSpan& s) { return s.next != null_span ? int(span_pool[s.next].bottom) : open; };
    for (std::int32_t z = 0; z < height; ++z)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::ptrdiff_t col = std::ptrdiff_t(x) + std::ptrdiff_t(z) * width;
            const bool rim = x == 0 || z == 0 || x == width - 1 || z == height - 1;
            // Per direction, the lowest neighbour span whose gap can still reach walkable_height
            // above the spans of this column: the spans rise, so those below it never can again.
            std::uint32_t first_reachable[4];
            for (int d = 0; d < 4; ++d) {
                const std::int32_t nx = x + dir_dx_of(d), nz = z + dir_dz_of(d);
                const bool inside = !rim || (nx >= 0 && nz >= 0 && nx < width && nz < height);
                first_reachable[d] = inside ? columns[std::size_t(col + offset[d])] : null_span;
            }
            for (std::uint32_t i = columns[std::size_t(col)]; i != null_span; i = span_pool[i].next) {
                HeightSpan& s = span_pool[i];
                if (s.area == 0) continue;
                const int floor = s.top;
                const int ceiling = gap_top(s);
                int lowest = open;
                for (int d = 0; d < 4; ++d) {
                    if (rim) {
                        const std::int32_t nx = x + dir_dx_of(d), nz = z + dir_dz_of(d);
                        if (nx < 0 || nz < 0 || nx >= width || nz >= height) {
                            lowest = std::min(lowest, -walkable_climb - floor);
                            continue;
                        }
                    }
                    // A neighbour gap shares walkable_height with this one only when it ends at least
                    // that far above this floor and starts at least that far below this ceiling.
                    std::uint32_t j = first_reachable[d];
                    while (j != null_span && gap_top(span_pool[j]) < floor + walkable_height) j = span_pool[j].next;
                    first_reachable[d] = j;
                    bool passable = false;
                    for (; j != null_span && int(span_pool[j].top) <= ceiling - walkable_height; j = span_pool[j].next) {
                        const HeightSpan& n = span_pool[j];
                        const int neighbour_floor = n.top;
                        if (std::min(ceiling, gap_top(n)) - std::max(floor, neighbour_floor) >= walkable_height) {
                            lowest = std::min(lowest, neighbour_floor - floor);
                            passable = true;
                        }
                    }
                    if (!passable) lowest = std::min(lowest, -walkable_climb - floor);
                }
                if (lowest < -walkable_climb) s.area = 0;
            }
        }
}

void Heightfield::clear_low_spans(std::int32_t walkable_height) {
    for (std::uint32_t head : columns)
        for (std::uint32_t i = head; i != null_span; i = span_pool[i].next) {
            HeightSpan& s = span_pool[i];
            if (s.area == 0) continue;
            const int top = s.next != null_span ? span_pool[s.next].bottom : 0xffff;
            if (top - int(s.top) < walkable_height) s.area = 0;
        }
}

} // namespace nav
