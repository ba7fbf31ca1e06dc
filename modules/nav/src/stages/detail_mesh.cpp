#include "nav/stages/detail_mesh.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <span>

#include <glm/common.hpp>

#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/detail_triangulation.hpp"
#include "nav/stages/poly_mesh.hpp"

namespace nav {

namespace {

// Per polygon: triangle corners are stored in a byte, and the first 127 points leave room for it.
constexpr std::int32_t max_points = 127;
constexpr std::int32_t max_triangles = 255;
constexpr std::int32_t max_edge_samples = 32;
constexpr std::uint16_t unset = HeightPatch::unset;

// ---------------------------------------------------------------------------------------------
// Height patch

// A span of the compact heightfield and the column it stands in (heightfield cells).
struct SpanAt {
    std::int32_t x, z;
    std::uint32_t span;
};

class PatchView {
public:
    explicit PatchView(HeightPatch& patch) : patch_(patch) {}
    bool covers(std::int32_t x, std::int32_t z) const
    {
        return x >= patch_.x && x < patch_.x + patch_.width && z >= patch_.z && z < patch_.z + patch_.depth;
    }
    std::uint16_t& at(std::int32_t x, std::int32_t z)
    {
        return patch_.data[std::size_t(x - patch_.x) + std::size_t(z - patch_.z) * std::size_t(patch_.width)];
    }
    void fill(std::uint16_t value)
    {
        std::fill_n(patch_.data.begin(), std::size_t(patch_.width) * std::size_t(patch_.depth), value);
    }

private:
    HeightPatch& patch_;
};

// The polygon's corners as mesh vertices (x, y, z cells).
struct PolygonCorners {
    std::span<const std::uint16_t> indices;
    std::span<const std::uint16_t> vertices;
    const std::uint16_t* operator[](std::size_t k) const { return &vertices[std::size_t(indices[k]) * 3]; }
    std::size_t size() const { return indices.size(); }
};

// The span closest in height to a polygon corner, looking at each corner's column and the eight
// around it; nothing when none lies inside the patch.
std::optional<SpanAt> span_near_corners(const CompactHeightfield& compact_field, const PolygonCorners& corners,
                                        std::int32_t border, PatchView& patch)
{
    static constexpr std::array<std::array<std::int32_t, 2>, 9> around = {
        {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};
    std::optional<SpanAt> best;
    std::int32_t best_gap = unset;
    for (std::size_t k = 0; k < corners.size() && best_gap > 0; ++k) {
        const std::uint16_t* v = corners[k];
        for (std::size_t o = 0; o < around.size() && best_gap > 0; ++o) {
            const std::int32_t x = std::int32_t(v[0]) + around[o][0], z = std::int32_t(v[2]) + around[o][1];
            if (!patch.covers(x, z))
                continue;
            const CompactCell& column = compact_field.cell(x + border, z + border);
            for (std::uint32_t s = column.index; s < column.index + column.count && best_gap > 0; ++s) {
                const std::int32_t gap = std::abs(std::int32_t(v[1]) - std::int32_t(compact_field.spans[s].y));
                if (gap < best_gap) {
                    best = SpanAt{x, z, s};
                    best_gap = gap;
                }
            }
        }
    }
    return best;
}

// For a polygon whose region says nothing (region 0): walk the floor from a span near its corners
// towards its centre and seed the flood fill there. The patch marks visited columns meanwhile.
void seed_from_polygon_centre(const CompactHeightfield& compact_field, const PolygonCorners& corners,
                              std::int32_t border, PatchView& patch, std::vector<SpanAt>& queue)
{
    const std::optional<SpanAt> start = span_near_corners(compact_field, corners, border, patch);
    if (!start)
        return;
    std::int32_t centre_x = 0, centre_z = 0;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        centre_x += corners[k][0];
        centre_z += corners[k][2];
    }
    centre_x /= std::int32_t(corners.size());
    centre_z /= std::int32_t(corners.size());

    constexpr std::uint16_t visited = 1;
    patch.fill(0);
    patch.at(start->x, start->z) = visited;
    std::vector<SpanAt> stack{*start};
    std::array<int, 4> directions = {0, 1, 2, 3};
    SpanAt here = *start;
    while (!stack.empty()) {
        here = stack.back();
        stack.pop_back();
        if (here.x == centre_x && here.z == centre_z)
            break;
        // Pushed last, the step straight towards the centre is taken first.
        const int towards = here.x == centre_x ? (centre_z > here.z ? 1 : 3) : (centre_x > here.x ? 2 : 0);
        std::swap(directions[std::size_t(towards)], directions[3]);
        const CompactSpan& span = compact_field.spans[here.span];
        for (const int d : directions) {
            if (span.connection(d) == not_connected)
                continue;
            const std::int32_t x = here.x + dir_offset_x(d), z = here.z + dir_offset_z(d);
            if (!patch.covers(x, z) || patch.at(x, z) != 0)
                continue;
            patch.at(x, z) = visited;
            stack.push_back({x, z, compact_field.cell(x + border, z + border).index + span.connection(d)});
        }
        std::swap(directions[std::size_t(towards)], directions[3]);
    }
    queue.assign(1, SpanAt{here.x + border, here.z + border, here.span});
    patch.fill(unset);
    patch.at(here.x, here.z) = compact_field.spans[here.span].y;
}

// Fills the patch with the floor heights under the polygon: its region's spans first, then a
// flood fill over linked spans from the region's edge (or from a walked seed) into the rest.
void get_height_data(const CompactHeightfield& compact_field, const PolygonCorners& corners, std::uint16_t region,
                     std::int32_t border, HeightPatch& height_patch, std::vector<SpanAt>& queue)
{
    PatchView patch(height_patch);
    queue.clear();
    patch.fill(unset);
    bool filled = false;
    if (region != 0) {
        // Cell-table offsets of the four neighbour columns; links never lead off the grid.
        const std::ptrdiff_t offset[4] = {-1, compact_field.width, 1, -std::ptrdiff_t(compact_field.width)};
        for (std::int32_t z = height_patch.z; z < height_patch.z + height_patch.depth; ++z) {
            const std::ptrdiff_t row = std::ptrdiff_t(z + border) * compact_field.width + border;
            std::uint16_t* heights =
                &height_patch.data[std::size_t(z - height_patch.z) * std::size_t(height_patch.width)];
            for (std::int32_t x = height_patch.x; x < height_patch.x + height_patch.width; ++x) {
                const std::ptrdiff_t cell = row + x;
                const CompactCell& column = compact_field.cells[std::size_t(cell)];
                for (std::uint32_t s = column.index; s < column.index + column.count; ++s) {
                    if (compact_field.regions[s] != region)
                        continue;
                    const CompactSpan& span = compact_field.spans[s];
                    heights[x - height_patch.x] = span.y;
                    filled = true;
                    bool on_region_edge = false;
                    for (int d = 0; d < 4 && !on_region_edge; ++d) {
                        const std::uint32_t link = span.connection(d);
                        on_region_edge = link != not_connected &&
                            compact_field.regions[compact_field.cells[std::size_t(cell + offset[d])].index + link] !=
                                region;
                    }
                    if (on_region_edge)
                        queue.push_back({x + border, z + border, s});
                    break;
                }
            }
        }
    }
    if (!filled)
        seed_from_polygon_centre(compact_field, corners, border, patch, queue);

    // The queue drops its processed front in blocks instead of growing with the patch.
    constexpr std::size_t block = 256;
    std::size_t head = 0;
    while (head < queue.size()) {
        const SpanAt here = queue[head++];
        if (head >= block) {
            queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(block));
            head = 0;
        }
        const CompactSpan& span = compact_field.spans[here.span];
        for (int d = 0; d < 4; ++d) {
            if (span.connection(d) == not_connected)
                continue;
            const std::int32_t x = here.x + dir_offset_x(d), z = here.z + dir_offset_z(d);
            if (!patch.covers(x - border, z - border))
                continue;
            std::uint16_t& height = patch.at(x - border, z - border);
            if (height != unset)
                continue;
            const std::uint32_t s = compact_field.cell(x, z).index + span.connection(d);
            height = compact_field.spans[s].y;
            queue.push_back({x, z, s});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One polygon

// Sampling settings; the cell sizes are the heightfield's, which the height patch is measured in.
struct DetailBuild {
    float sample_distance;
    float max_error;
    std::int32_t search_radius;
    float cell_size;
    float cell_height;
    float inverse_cell_size;
};

// An interior sample: grid position, floor height, and whether it is a point of the mesh yet.
struct InteriorSample {
    std::int32_t x, z;
    std::uint16_t height;
    bool added = false;
};

// The working lists of one polygon, reused from polygon to polygon.
struct PolygonWork {
    std::vector<glm::vec3> polygon; // its corners, local units
    std::vector<glm::vec3> points;  // corners, edge samples, interior samples
    std::vector<std::int32_t> hull;
    std::vector<DetailTriangle> triangles;
    std::vector<InteriorSample> samples;
    DelaunayScratch delaunay;
    // Refinement bookkeeping, see SampleRefiner.
    std::vector<std::int32_t> sample_at_cell;
    std::vector<glm::vec3> placed;
    std::vector<float> distance;
    std::vector<std::uint8_t> stale;
    std::vector<std::uint32_t> shape, next_shape, changed;
};

// Both polygons along an edge must sample it alike, so each edge is walked from the end with the
// smaller x (smaller z when x agrees).
bool walk_reversed(const glm::vec3& from, const glm::vec3& to)
{
    if (std::fabs(from.x - to.x) < 1e-6f)
        return from.z > to.z;
    return from.x > to.x;
}

// Points along the edge, every sample_distance or closer, each lifted onto the floor under it.
std::int32_t place_edge_samples(const glm::vec3& from, const glm::vec3& to, std::int32_t points_so_far,
                                const DetailBuild& build, const HeightPatch& patch,
                                std::array<glm::vec3, max_edge_samples + 1>& samples)
{
    const glm::vec3 run = to - from;
    const float length = std::sqrt(run.x * run.x + run.z * run.z);
    std::int32_t segments = 1 + std::int32_t(std::floor(length / build.sample_distance));
    if (segments >= max_edge_samples)
        segments = max_edge_samples - 1;
    if (points_so_far + segments >= max_points)
        segments = max_points - 1 - points_so_far;
    for (std::int32_t k = 0; k <= segments; ++k) {
        const float along = segments > 0 ? float(k) / float(segments) : 0.0f;
        glm::vec3& p = samples[std::size_t(k)];
        p = {from.x + run.x * along, from.y + run.y * along, from.z + run.z * along};
        // The interpolated height picks among floors; an edge with no floor data keeps it.
        if (const std::optional<std::uint16_t> floor =
                sample_height(p, build.inverse_cell_size, build.cell_height, build.search_radius, patch))
            p.y = float(*floor) * build.cell_height;
    }
    return segments;
}

// Of the samples 0..last, the ones the edge needs: starting from both ends, the sample farthest
// from the chord between two kept ones is kept while it strays more than max_error.
std::int32_t simplify_edge(std::span<const glm::vec3> samples, std::int32_t last, float max_error,
                           std::array<std::int32_t, max_edge_samples + 1>& kept)
{
    std::int32_t count = 2;
    kept[0] = 0;
    kept[1] = last;
    std::int32_t k = 0;
    while (k + 1 < count) {
        const std::int32_t a = kept[std::size_t(k)], b = kept[std::size_t(k + 1)];
        float farthest = 0;
        std::int32_t pick = -1;
        for (std::int32_t m = a + 1; m < b; ++m) {
            const float d =
                point_segment_distance_sq(samples[std::size_t(m)], samples[std::size_t(a)], samples[std::size_t(b)]);
            if (d > farthest) {
                farthest = d;
                pick = m;
            }
        }
        if (pick != -1 && farthest > max_error * max_error) {
            std::copy_backward(kept.begin() + k + 1, kept.begin() + count, kept.begin() + count + 1);
            kept[std::size_t(k + 1)] = pick;
            ++count;
        } else {
            ++k;
        }
    }
    return count;
}

// Builds the hull: each corner followed by the samples its outgoing edge keeps (the first edge
// runs from the last corner), which join the points.
void tessellate_edges(const DetailBuild& build, const HeightPatch& patch, PolygonWork& w)
{
    const std::int32_t n = std::int32_t(w.polygon.size());
    std::array<glm::vec3, max_edge_samples + 1> samples;
    std::array<std::int32_t, max_edge_samples + 1> kept;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = i > 0 ? i - 1 : n - 1;
        const bool reversed = walk_reversed(w.polygon[std::size_t(j)], w.polygon[std::size_t(i)]);
        const glm::vec3& from = reversed ? w.polygon[std::size_t(i)] : w.polygon[std::size_t(j)];
        const glm::vec3& to = reversed ? w.polygon[std::size_t(j)] : w.polygon[std::size_t(i)];
        const std::int32_t last = place_edge_samples(from, to, std::int32_t(w.points.size()), build, patch, samples);
        const std::int32_t count = simplify_edge(samples, last, build.max_error, kept);
        w.hull.push_back(j);
        for (std::int32_t k = 1; k + 1 < count; ++k) {
            const std::int32_t inner = reversed ? kept[std::size_t(count - 1 - k)] : kept[std::size_t(k)];
            w.hull.push_back(std::int32_t(w.points.size()));
            w.points.push_back(samples[std::size_t(inner)]);
        }
    }
}

// The sample grid over the polygon's bounding box: points well inside it with floor data.
struct SampleGrid {
    std::int32_t x0, z0, width, depth;
};

SampleGrid list_interior_samples(const DetailBuild& build, const HeightPatch& patch, PolygonWork& w)
{
    glm::vec3 lo = w.polygon[0], hi = w.polygon[0];
    for (const glm::vec3& p : w.polygon) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const float s = build.sample_distance;
    const SampleGrid grid{std::int32_t(std::floor(lo.x / s)), std::int32_t(std::floor(lo.z / s)), 0, 0};
    const std::int32_t x1 = std::int32_t(std::ceil(hi.x / s)), z1 = std::int32_t(std::ceil(hi.z / s));
    w.samples.clear();
    for (std::int32_t z = grid.z0; z < z1; ++z)
        for (std::int32_t x = grid.x0; x < x1; ++x) {
            const glm::vec3 p(float(x) * s, (hi.y + lo.y) * 0.5f, float(z) * s);
            // Compared with half the sample distance itself, though the distance is squared.
            if (distance_to_polygon(w.polygon, p) > -s / 2)
                continue;
            // No floor data here: the polygon keeps the heights it has.
            if (const std::optional<std::uint16_t> floor =
                    sample_height(p, build.inverse_cell_size, build.cell_height, build.search_radius, patch))
                w.samples.push_back({x, z, *floor});
        }
    return {grid.x0, grid.z0, x1 - grid.x0, z1 - grid.z0};
}

// Adds the interior sample farthest above or below the surface until all lie within the error.
// Each sample keeps its distance to the surface; after a rebuild only the samples that a triangle
// which appeared or vanished can reach are measured again, since every other sample lies under
// the same triangles as before.
class SampleRefiner {
public:
    SampleRefiner(const DetailBuild& build, const SampleGrid& grid, PolygonWork& w)
        : build_(build), grid_(grid), w_(w), stale_cells_{0, grid.width - 1, 0, grid.depth - 1}
    {
        const std::size_t n = w.samples.size();
        w.sample_at_cell.assign(std::size_t(grid.width) * std::size_t(grid.depth), -1);
        w.placed.resize(n);
        w.distance.assign(n, FLT_MAX);
        w.stale.assign(n, 1);
        // A small fixed jitter keeps samples off the grid lines that polygon edges follow.
        for (std::size_t i = 0; i < n; ++i) {
            const InteriorSample& s = w.samples[i];
            w.sample_at_cell[cell_of(s.x - grid.x0, s.z - grid.z0)] = std::int32_t(i);
            w.placed[i] = {float(s.x) * build.sample_distance + jitter_x(std::int32_t(i)) * build.cell_size * 0.1f,
                           float(s.height) * build.cell_height,
                           float(s.z) * build.sample_distance + jitter_z(std::int32_t(i)) * build.cell_size * 0.1f};
        }
        shape_of(w.shape);
    }

    void run()
    {
        for (std::size_t pass = 0; pass < w_.samples.size() && w_.points.size() < std::size_t(max_points); ++pass) {
            measure_stale();
            const std::optional<std::size_t> worst = worst_sample();
            if (!worst)
                return;
            w_.samples[*worst].added = true;
            w_.points.push_back(w_.placed[*worst]);
            delaunay_hull(w_.points, w_.hull, w_.triangles, w_.delaunay);
            mark_changed_triangles();
        }
    }

private:
    // A triangle as its ordered corners; equal keys measure every point alike.
    static std::uint32_t key_of(const DetailTriangle& t)
    {
        return (std::uint32_t(t.a) << 16) | (std::uint32_t(t.b) << 8) | std::uint32_t(t.c);
    }
    static DetailTriangle triangle_of(std::uint32_t key)
    {
        return {std::int32_t(key >> 16), std::int32_t((key >> 8) & 0xff), std::int32_t(key & 0xff), 0};
    }
    void shape_of(std::vector<std::uint32_t>& keys) const
    {
        keys.clear();
        for (const DetailTriangle& t : w_.triangles)
            keys.push_back(key_of(t));
        std::sort(keys.begin(), keys.end());
    }
    std::size_t cell_of(std::int32_t gx, std::int32_t gz) const
    {
        return std::size_t(gx) + std::size_t(gz) * std::size_t(grid_.width);
    }

    // Grid cells, inclusive; empty when lo > hi.
    struct CellRange {
        std::int32_t x0, x1, z0, z1;
        bool empty() const { return x0 > x1 || z0 > z1; }
        CellRange meet(const CellRange& o) const
        {
            return {std::max(x0, o.x0), std::min(x1, o.x1), std::max(z0, o.z0), std::min(z1, o.z1)};
        }
        CellRange join(const CellRange& o) const
        {
            if (empty())
                return o;
            if (o.empty())
                return *this;
            return {std::min(x0, o.x0), std::max(x1, o.x1), std::min(z0, o.z0), std::max(z1, o.z1)};
        }
    };
    static constexpr CellRange nowhere{0, -1, 0, -1};

    // The grid cells whose samples a triangle's height measure can reach. The measure accepts
    // points a hair outside the triangle; the margin is far wider than that, plus the jitter.
    CellRange reach_of(const DetailTriangle& t) const
    {
        const glm::vec3& a = w_.points[std::size_t(t.a)];
        const glm::vec3& b = w_.points[std::size_t(t.b)];
        const glm::vec3& c = w_.points[std::size_t(t.c)];
        const float lo_x = std::min({a.x, b.x, c.x}), hi_x = std::max({a.x, b.x, c.x});
        const float lo_z = std::min({a.z, b.z, c.z}), hi_z = std::max({a.z, b.z, c.z});
        const float margin = 0.01f * std::max(hi_x - lo_x, hi_z - lo_z) + 1e-4f + build_.cell_size * 0.1f;
        const float s = build_.sample_distance;
        return {std::max(0, std::int32_t(std::floor((lo_x - margin) / s)) - grid_.x0),
                std::min(grid_.width - 1, std::int32_t(std::ceil((hi_x + margin) / s)) - grid_.x0),
                std::max(0, std::int32_t(std::floor((lo_z - margin) / s)) - grid_.z0),
                std::min(grid_.depth - 1, std::int32_t(std::ceil((hi_z + margin) / s)) - grid_.z0)};
    }

    template <class Visit>
    void for_samples_in(const CellRange& r, Visit&& visit) const
    {
        for (std::int32_t gz = r.z0; gz <= r.z1; ++gz)
            for (std::int32_t gx = r.x0; gx <= r.x1; ++gx) {
                const std::int32_t i = w_.sample_at_cell[cell_of(gx, gz)];
                if (i >= 0)
                    visit(std::size_t(i));
            }
    }

    // Only triangles reaching the cells of stale samples can change a distance; the others are
    // skipped on their box alone.
    void measure_stale()
    {
        for (const DetailTriangle& t : w_.triangles) {
            const CellRange r = reach_of(t).meet(stale_cells_);
            if (r.empty())
                continue;
            const TriangleHeightMeasure measure(w_.points[std::size_t(t.a)], w_.points[std::size_t(t.b)],
                                                w_.points[std::size_t(t.c)]);
            // Added samples are never stale: they were measured, then chosen.
            for_samples_in(r, [&](std::size_t i) {
                if (w_.stale[i])
                    w_.distance[i] = std::min(w_.distance[i], measure(w_.placed[i]));
            });
        }
        std::fill(w_.stale.begin(), w_.stale.end(), std::uint8_t(0));
        stale_cells_ = nowhere;
    }

    // The sample farthest from the surface (the first on ties), while that is beyond the error.
    std::optional<std::size_t> worst_sample() const
    {
        std::optional<std::size_t> worst;
        float farthest = 0;
        for (std::size_t i = 0; i < w_.samples.size(); ++i) {
            if (w_.samples[i].added || w_.distance[i] == FLT_MAX)
                continue; // added, or no triangle over it
            if (w_.distance[i] > farthest) {
                farthest = w_.distance[i];
                worst = i;
            }
        }
        if (farthest <= build_.max_error)
            return std::nullopt;
        return worst;
    }

    void mark_changed_triangles()
    {
        shape_of(w_.next_shape);
        w_.changed.clear();
        std::set_symmetric_difference(w_.shape.begin(), w_.shape.end(), w_.next_shape.begin(), w_.next_shape.end(),
                                      std::back_inserter(w_.changed));
        for (const std::uint32_t key : w_.changed) {
            const CellRange r = reach_of(triangle_of(key));
            if (r.empty())
                continue;
            stale_cells_ = stale_cells_.join(r);
            for_samples_in(r, [&](std::size_t i) {
                if (w_.samples[i].added)
                    return;
                w_.stale[i] = 1;
                w_.distance[i] = FLT_MAX;
            });
        }
        std::swap(w_.shape, w_.next_shape);
    }

    const DetailBuild& build_;
    SampleGrid grid_;
    PolygonWork& w_;
    CellRange stale_cells_; // holds every stale sample
};

// The points and triangles of one polygon (w.polygon) over its height patch.
void build_polygon_detail(const DetailBuild& build, const HeightPatch& patch, PolygonWork& w)
{
    w.points.assign(w.polygon.begin(), w.polygon.end());
    w.hull.clear();
    w.triangles.clear();
    const std::int32_t corners = std::int32_t(w.polygon.size());
    const bool sampled = build.sample_distance > 0;
    if (sampled) {
        tessellate_edges(build, patch, w);
    } else {
        // Without a sample distance the polygon's own outline is the hull.
        for (std::int32_t i = 0; i < corners; ++i)
            w.hull.push_back(i > 0 ? i - 1 : corners - 1);
    }
    triangulate_hull(w.points, w.hull, corners, w.triangles);
    // Slivers get no interior samples.
    const bool sliver = polygon_min_extent(w.polygon) < build.sample_distance * 2;
    if (!sliver && w.triangles.empty())
        return;
    if (!sliver && sampled) {
        const SampleGrid grid = list_interior_samples(build, patch, w);
        if (!w.samples.empty())
            SampleRefiner(build, grid, w).run();
    }
    if (w.triangles.size() > std::size_t(max_triangles))
        w.triangles.resize(std::size_t(max_triangles));
    set_triangle_flags(w.triangles, w.hull);
}

// ---------------------------------------------------------------------------------------------
// The whole mesh

// Cell range of a polygon widened by one cell, clipped to the heightfield: its height patch.
struct PatchBounds {
    std::int32_t x0, x1, z0, z1;
    bool empty() const { return x0 >= x1 || z0 >= z1; }
};

PatchBounds patch_bounds(std::span<const std::uint16_t> corners, std::span<const std::uint16_t> vertices,
                         const CompactHeightfield& compact_field)
{
    PatchBounds b{compact_field.width, 0, compact_field.height, 0};
    for (const std::uint16_t v : corners) {
        b.x0 = std::min(b.x0, std::int32_t(vertices[std::size_t(v) * 3]));
        b.x1 = std::max(b.x1, std::int32_t(vertices[std::size_t(v) * 3]));
        b.z0 = std::min(b.z0, std::int32_t(vertices[std::size_t(v) * 3 + 2]));
        b.z1 = std::max(b.z1, std::int32_t(vertices[std::size_t(v) * 3 + 2]));
    }
    return {std::max(0, b.x0 - 1), std::min(compact_field.width, b.x1 + 1), std::max(0, b.z0 - 1),
            std::min(compact_field.height, b.z1 + 1)};
}

std::span<const std::uint16_t> used_corners(const PolyMesh& mesh, std::int32_t i)
{
    return mesh.corners(i).first(std::size_t(count_polygon_vertices(mesh.corners(i))));
}

// Output storage grows in steps of 256 entries.
std::int32_t grown_capacity(std::int32_t capacity, std::int32_t needed)
{
    while (needed > capacity)
        capacity += 256;
    return capacity;
}

void append_polygon_detail(DetailMesh& dm, std::int32_t polygon, const PolygonWork& w, const float* origin,
                           float cell_height, std::int32_t& vertex_capacity, std::int32_t& triangle_capacity)
{
    const std::int32_t points = std::int32_t(w.points.size()), triangles = std::int32_t(w.triangles.size());
    std::uint32_t* entry = &dm.meshes[std::size_t(polygon) * 4];
    entry[0] = std::uint32_t(dm.vertex_count);
    entry[1] = std::uint32_t(points);
    entry[2] = std::uint32_t(dm.triangle_count);
    entry[3] = std::uint32_t(triangles);

    vertex_capacity = grown_capacity(vertex_capacity, dm.vertex_count + points);
    dm.vertices.resize(std::size_t(vertex_capacity) * 3);
    for (const glm::vec3& p : w.points) {
        // World space, one cell height above the floor.
        float* out = &dm.vertices[std::size_t(dm.vertex_count++) * 3];
        out[0] = p.x + origin[0];
        out[1] = p.y + (origin[1] + cell_height);
        out[2] = p.z + origin[2];
    }
    triangle_capacity = grown_capacity(triangle_capacity, dm.triangle_count + triangles);
    dm.triangles.resize(std::size_t(triangle_capacity) * 4);
    for (const DetailTriangle& t : w.triangles) {
        std::uint8_t* out = &dm.triangles[std::size_t(dm.triangle_count++) * 4];
        out[0] = std::uint8_t(t.a);
        out[1] = std::uint8_t(t.b);
        out[2] = std::uint8_t(t.c);
        out[3] = std::uint8_t(t.flags);
    }
}

} // namespace

float jitter_x(std::int32_t i) { return (float((std::uint32_t(i) * 0x8da6b343u) & 0xffffu) / 65535.0f * 2.0f) - 1.0f; }
float jitter_z(std::int32_t i) { return (float((std::uint32_t(i) * 0xd8163841u) & 0xffffu) / 65535.0f * 2.0f) - 1.0f; }

std::optional<std::uint16_t> sample_height(const glm::vec3& local, float inverse_cell_size, float cell_height,
                                           std::int32_t radius, const HeightPatch& patch)
{
    if (patch.width <= 0 || patch.depth <= 0)
        return std::nullopt;
    const std::int32_t cx =
        std::clamp(std::int32_t(std::floor(local.x * inverse_cell_size + 0.01f)) - patch.x, 0, patch.width - 1);
    const std::int32_t cz =
        std::clamp(std::int32_t(std::floor(local.z * inverse_cell_size + 0.01f)) - patch.z, 0, patch.depth - 1);
    const auto height_at = [&](std::int32_t x, std::int32_t z) {
        return patch.data[std::size_t(x) + std::size_t(z) * std::size_t(patch.width)];
    };
    if (height_at(cx, cz) != unset)
        return height_at(cx, cz);

    // Walk a square spiral around the cell, ring by ring; the first ring holding a set cell gives
    // the height closest to the point's own.
    std::optional<std::uint16_t> found;
    float closest = FLT_MAX;
    std::int32_t ring_end = 8, ring_cells = 8;
    std::int32_t ox = 1, oz = 0, step_x = 1, step_z = 0;
    const std::int32_t cells = (2 * radius + 1) * (2 * radius + 1) - 1;
    for (std::int32_t visited = 1; visited <= cells; ++visited) {
        const std::int32_t x = cx + ox, z = cz + oz;
        if (x >= 0 && z >= 0 && x < patch.width && z < patch.depth && height_at(x, z) != unset) {
            const float gap = std::fabs(float(height_at(x, z)) * cell_height - local.y);
            if (gap < closest) {
                closest = gap;
                found = height_at(x, z);
            }
        }
        if (visited == ring_end) {
            if (found)
                break;
            ring_cells += 8;
            ring_end += ring_cells;
        }
        // Turn at the spiral's corners.
        if (ox == oz || (ox < 0 && ox == -oz) || (ox > 0 && ox == 1 - oz)) {
            const std::int32_t turned = step_x;
            step_x = -step_z;
            step_z = turned;
        }
        ox += step_x;
        oz += step_z;
    }
    return found;
}

DetailMesh build_detail_mesh(const PolyMesh& mesh, const CompactHeightfield& compact_field, float sample_distance,
                             float max_error)
{
    DetailMesh dm;
    if (mesh.vertex_count == 0 || mesh.polygon_count == 0)
        return dm;

    const DetailBuild build{sample_distance,
                            max_error,
                            std::max(1, std::int32_t(std::ceil(mesh.max_edge_error))),
                            compact_field.cell_size,
                            compact_field.cell_height,
                            1.0f / compact_field.cell_size};

    // One patch, sized for the widest and deepest polygon.
    std::vector<PatchBounds> bounds(std::size_t(mesh.polygon_count));
    std::int32_t corner_total = 0, widest = 0, deepest = 0;
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::span<const std::uint16_t> corners = used_corners(mesh, i);
        corner_total += std::int32_t(corners.size());
        bounds[std::size_t(i)] = patch_bounds(corners, mesh.vertices, compact_field);
        if (bounds[std::size_t(i)].empty())
            continue;
        widest = std::max(widest, bounds[std::size_t(i)].x1 - bounds[std::size_t(i)].x0);
        deepest = std::max(deepest, bounds[std::size_t(i)].z1 - bounds[std::size_t(i)].z0);
    }
    HeightPatch patch;
    patch.data.assign(std::size_t(widest) * std::size_t(deepest), unset);

    std::int32_t vertex_capacity = corner_total + corner_total / 2, triangle_capacity = vertex_capacity * 2;
    dm.mesh_count = mesh.polygon_count;
    dm.meshes.assign(std::size_t(mesh.polygon_count) * 4, 0);
    dm.vertices.assign(std::size_t(vertex_capacity) * 3, 0.0f);
    dm.triangles.assign(std::size_t(triangle_capacity) * 4, 0);

    PolygonWork w;
    w.points.reserve(max_points + 1);
    std::vector<SpanAt> queue;
    queue.reserve(512);
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::span<const std::uint16_t> corners = used_corners(mesh, i);
        w.polygon.clear();
        for (const std::uint16_t v : corners) {
            const std::uint16_t* cell = &mesh.vertices[std::size_t(v) * 3];
            w.polygon.push_back(
                {float(cell[0]) * mesh.cell_size, float(cell[1]) * mesh.cell_height, float(cell[2]) * mesh.cell_size});
        }
        const PatchBounds& b = bounds[std::size_t(i)];
        patch.x = b.x0;
        patch.z = b.z0;
        patch.width = std::max(0, b.x1 - b.x0);
        patch.depth = std::max(0, b.z1 - b.z0);
        if (patch.width > 0 && patch.depth > 0)
            get_height_data(compact_field, PolygonCorners{corners, mesh.vertices}, mesh.regions[std::size_t(i)],
                            mesh.border_size, patch, queue);
        build_polygon_detail(build, patch, w);
        append_polygon_detail(dm, i, w, mesh.bounds_min, mesh.cell_height, vertex_capacity, triangle_capacity);
    }
    return dm;
}

} // namespace nav
