/*
 * Turns triangle geometry into navmesh data and finds paths of corner points over it. A build
 * checks the input, converts it to navigation space and estimates its memory before the costly
 * stages run, and a refusal comes back as text in the result. A path query snaps both ends to
 * polygons, searches a corridor of polygons between them and pulls a string through it. The
 * pathfinder class keeps geometry, navmesh and debug lines from call to call and converts path
 * points from world space and back. Geometry must be stored before a rebuild, and paths come back
 * empty until a build has succeeded.
 */
#include "nav/navmesh/navmesh_pathfinder.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <glm/common.hpp>

#include "math/finite.hpp"

#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/contours.hpp"
#include "nav/stages/detail_mesh.hpp"
#include "nav/stages/heightfield.hpp"
#include "nav/stages/poly_mesh.hpp"
#include "nav/stages/regions.hpp"
#include "nav/stages/span_estimate.hpp"
#include "nav/navmesh/path_search.hpp"

namespace nav {

namespace {

// A longer corridor is cut to its first 256 references, counted from the start polygon.
constexpr std::int32_t max_corridor = 256;
constexpr std::int32_t max_points = 256;
// Reach of the lookup around each requested end, in navigation space where y is height. Both ends
// use the same reach, and an end with no polygon found makes the path empty.
const glm::vec3 query_half_extents{2.0f, 4.0f, 2.0f};

// The stages from rasterising to the finished data, into result.
void run_build_stages(const NavmeshBuildParams& p, const GridBox& box, const float* nav_vertices,
                      std::size_t vertex_count, const std::int32_t* indices, std::size_t triangle_count,
                      const std::uint8_t* areas, std::size_t area_count, const std::uint16_t* flag_table,
                      std::uint64_t span_estimate, NavmeshBuildResult& result)
{
    // Outlives the blocks below because the regions, the contours and the detail mesh all read it.
    CompactHeightfield compact_field;
    {
        // The block ends this field's life once the compact one is built, before the later stages
        // need memory of their own.
        Heightfield hf(box, p.cell_size, p.cell_height);
        hf.reserve_spans(std::size_t(span_estimate));
        rasterize_triangles(hf, nav_vertices, vertex_count, indices, triangle_count, areas, area_count,
                            p.walkable_slope_cos, p.walkable_climb);
        // Lifting comes before the two clearing passes, so that clearing has the last word on a
        // span.
        hf.lift_climbable_spans(p.walkable_climb);
        hf.clear_ledge_spans(p.walkable_height, p.walkable_climb);
        hf.clear_low_spans(p.walkable_height);
        build_compact_heightfield(compact_field, hf, p.walkable_height, p.walkable_climb);
    }
    // Erosion must precede the distance field and the regions, which are then made from ground
    // already shrunk by the walker's radius.
    erode_by_radius(compact_field, p.walkable_radius);
    build_distance_field(compact_field);
    build_regions(compact_field, 0, p.min_region_area, p.merge_region_area);

    PolyMesh mesh;
    {
        ContourSet contour_set;
        build_contours(contour_set, compact_field, p.max_simplification_error, p.max_edge_len);
        mesh = build_poly_mesh(contour_set, p.max_verts_per_poly);
    }
    const DetailMesh detail = build_detail_mesh(mesh, compact_field, p.detail_sample_dist, p.detail_sample_max_error);

    // Three edges of two points each per triangle: 100 triangles reserve 600 points.
    result.debug_lines.reserve(std::size_t(detail.triangle_count) * 6);
    for (std::int32_t i = 0; i < detail.mesh_count; ++i) {
        // A record of four numbers per polygon: m[0] is its first vertex, m[1] its vertex count,
        // m[2] its first triangle and m[3] its triangle count.
        const std::uint32_t* m = &detail.meshes[std::size_t(i) * 4];
        for (std::uint32_t t = 0; t < m[3]; ++t) {
            // Triangles take four bytes, of which the first three are corner numbers counted from
            // m[0]. With m[0] = 10 and a corner of 2, the vertex is 12 and its floats start at 36.
            const std::uint8_t* tri = &detail.triangles[(std::size_t(m[2]) + t) * 4];
            glm::vec3 c[3];
            for (int k = 0; k < 3; ++k) {
                const float* v = &detail.vertices[(std::size_t(m[0]) + tri[k]) * 3];
                c[k] = to_world_space({v[0], v[1], v[2]});
            }
            result.debug_lines.insert(result.debug_lines.end(), {c[0], c[1], c[1], c[2], c[2], c[0]});
        }
    }

    // Flags decide which polygons a path filter lets in, so they are set before the mesh is turned
    // into navmesh data.
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::uint8_t area = mesh.areas[std::size_t(i)];
        // The mask keeps the index within the 64 entries of the table. Without a table only area
        // 63 gets flag 1, and other polygons keep the flags the mesh came with.
        if (flag_table)
            mesh.flags[std::size_t(i)] = flag_table[area & 63u];
        else if (area == 63)
            mesh.flags[std::size_t(i)] = 1;
    }
    result.data = build_navmesh_data(mesh, detail);
}

} // namespace

AreaFilter default_area_filter() { return AreaFilter{}; }

NavmeshBuildResult build_navmesh(const float* vertices, std::size_t vertex_float_count, const std::int32_t* indices,
                                 std::size_t index_count, const std::uint8_t* areas, std::size_t area_count,
                                 const std::uint16_t* flag_table, const NavmeshSettings& settings)
{
    return NavmeshBuilder().build(vertices, vertex_float_count, indices, index_count, areas, area_count, flag_table,
                                  settings);
}

// Checks run before the work that relies on them, and each failure returns at once with only the
// error set. Callers tell success by an empty error.
NavmeshBuildResult NavmeshBuilder::build(const float* vertices, std::size_t vertex_float_count,
                                         const std::int32_t* indices, std::size_t index_count,
                                         const std::uint8_t* areas, std::size_t area_count,
                                         const std::uint16_t* flag_table, const NavmeshSettings& settings)
{
    NavmeshBuildResult result;
    if (vertex_float_count == 0 || index_count == 0) {
        result.error = "Empty geometry.";
        return result;
    }
    if (std::string e = validate_navmesh_settings(settings); !e.empty()) {
        result.error = e;
        return result;
    }
    // The path search gathers a polygon's neighbours in arrays of this fixed size, which a larger
    // polygon would overrun.
    if (settings.max_verts_per_poly > max_navmesh_polygon_vertices) {
        result.error = fmt::format("max_verts_per_poly must be at most {}", max_navmesh_polygon_vertices);
        return result;
    }
    // Division drops an incomplete tail: 10 floats give 3 vertices and the last float is ignored,
    // just as 7 indices give 2 triangles.
    const std::size_t vertex_count = vertex_float_count / 3;
    const std::size_t triangle_count = index_count / 3;
    // Geometry may come from any caller: every index is checked before a stage reads it.
    for (std::size_t i = 0; i < triangle_count * 3; ++i)
        if (indices[i] < 0 || std::size_t(indices[i]) >= vertex_count) {
            result.error =
                fmt::format("Index {} at position {} is outside the {} vertices.", indices[i], i, vertex_count);
            return result;
        }
    // A list of the wrong length says nothing reliable about any triangle: refused, not ignored.
    if (areas != nullptr && area_count != triangle_count) {
        result.error = fmt::format("Triangle area list holds {} entries for {} triangles.", area_count, triangle_count);
        return result;
    }
    const bool use_areas = areas != nullptr;
    if (use_areas)
        for (std::size_t i = 0; i < area_count; ++i)
            if (areas[i] >= 64) {
                // Areas index tables of 64 entries, the flags here and the costs in a path filter,
                // so 63 is the highest usable value.
                result.error = fmt::format("Triangle area {} of triangle {} is not below 64.", areas[i], i);
                return result;
            }

    const NavmeshBuildParams p = derive_build_params(settings);

    std::vector<float> nav_vertices(vertex_count * 3);
    // The bounds start inside out, so the first vertex sets both of them.
    glm::vec3 bmin{std::numeric_limits<float>::max()}, bmax{std::numeric_limits<float>::lowest()};
    for (std::size_t i = 0; i < vertex_count; ++i) {
        const glm::vec3 v = to_navigation_space({vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2]});
        // Tested after the conversion, so a value that overflows there is caught too, and before
        // the bounds take it in.
        if (!geometry::finite(v)) {
            result.error = fmt::format("Vertex {} is not finite.", i);
            return result;
        }
        nav_vertices[i * 3] = v.x;
        nav_vertices[i * 3 + 1] = v.y;
        nav_vertices[i * 3 + 2] = v.z;
        bmin = glm::min(bmin, v);
        bmax = glm::max(bmax, v);
    }
    // Needs the bounds as well as the settings, hence its place after the loop and before the grid
    // is sized.
    if (std::string e = validate_navmesh_grid(settings, bmin, bmax); !e.empty()) {
        result.error = e;
        return result;
    }

    GridBox box;
    box.min = bmin;
    box.max = bmax;
    // Refused before anything is rasterised: a few bytes of stacked floors can ask for gigabytes.
    const std::uint64_t spans = estimate_spans(nav_vertices.data(), indices, triangle_count, box, p.cell_size);
    // Adding a half before the cast rounds to the nearest column: an extent of 10.3 with cells of
    // 0.5 gives 20.6, then 21.1, so 21 columns.
    const std::int64_t width = std::int64_t((bmax.x - bmin.x) / p.cell_size + 0.5f);
    // This height is the grid's extent along z, not upwards.
    const std::int64_t height = std::int64_t((bmax.z - bmin.z) / p.cell_size + 0.5f);
    const std::uint64_t bytes = estimate_build_bytes(spans, width, height);
    // Compared as doubles, so scaling MiB to bytes cannot wrap an integer. An estimate exactly
    // equal to the budget passes.
    if (double(bytes) > double(settings.max_build_mib) * double(1 << 20)) {
        // The shift rounds down to whole MiB, so an estimate just over the budget can print the
        // same number as the budget.
        result.error = fmt::format("The build would hold about {} MiB ({} spans estimated over {} x {} columns), more "
                                   "than its budget of {} MiB.",
                                   bytes >> 20, spans, width, height, settings.max_build_mib);
        return result;
    }
    try {
        // The stages' arrays are gone when they return; the result is on the C heap.
        const BuildArena::Use use(arena_);
        run_build_stages(p, box, nav_vertices.data(), vertex_count, indices, triangle_count,
                         use_areas ? areas : nullptr, use_areas ? area_count : 0, flag_table, spans, result);
    } catch (const std::bad_alloc&) {
        // Drops what the stages had already written, such as debug lines, so a failed build never
        // hands out half a result. The arena's use has ended by now, and the message is allocated
        // outside it.
        result = NavmeshBuildResult{};
        result.error = fmt::format("Out of memory building the navmesh ({} spans estimated over {} x {} columns).",
                                   spans, width, height);
    }
    return result;
}

// Takes and returns points in navigation space. Every failure gives an empty path: no navmesh, an
// end too far from it, or no way through the filter.
std::vector<glm::vec3> find_navmesh_path(const NavmeshData& data, const glm::vec3& start, const glm::vec3& end,
                                         const AreaFilter& filter, std::vector<PolygonRef>* corridor_out)
{
    // Cleared first, so that an early return cannot leave the corridor of an earlier query.
    if (corridor_out)
        corridor_out->clear();
    if (data.polygons.empty())
        return {};
    NavmeshQuery query;
    query.init(data);
    // The path runs between the points of the navmesh nearest the requested ends: a walker can
    // only start and stop on the surface.
    const NearestPolygon from = query.nearest_polygon_point(start, query_half_extents, filter);
    const NearestPolygon to = query.nearest_polygon_point(end, query_half_extents, filter);
    // References are polygon index plus one, which leaves 0 free to mean none.
    if (from.ref == 0 || to.ref == 0)
        return {};
    PolygonRef corridor[max_corridor];
    std::int32_t corridor_length = 0;
    if (!polygon_path(&data, from.ref, to.ref, from.point, to.point, filter, corridor, corridor_length, max_corridor))
        return {};
    float points[max_points * 3];
    std::int32_t count = 0;
    // Both ends already lie on the surface and are copied as they are. Corners between them take
    // their height from the detail mesh.
    if (!straight_path(&data, from.point, to.point, corridor, corridor_length, points, count, max_points,
                       PathEnds::on_surface))
        return {};
    std::vector<glm::vec3> path(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        path[std::size_t(i)] = {points[i * 3], points[i * 3 + 1], points[i * 3 + 2]};
    // Filled only once both steps have succeeded, so a corridor always comes with a path.
    if (corridor_out)
        corridor_out->assign(corridor, corridor + corridor_length);
    return path;
}

// The first two arrays feed the builds, while the kept pair is what input_geometry hands back.
// Both pairs and the debug lines are in world space, the navmesh data in navigation space.
struct NavmeshPathfinder::Impl {
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    std::vector<glm::vec3> kept_points;
    std::vector<std::int32_t> kept_indices;
    std::vector<glm::vec3> debug_lines;
    NavmeshData data;
    NavmeshQuery query;
};

NavmeshPathfinder::NavmeshPathfinder() : impl_(std::make_unique<Impl>()) {}
// Defaulted here rather than in the class, because the owning pointer needs the complete Impl to
// delete it.
NavmeshPathfinder::~NavmeshPathfinder() = default;

// Only stores the geometry: the current navmesh goes on answering queries until a build succeeds.
void NavmeshPathfinder::append_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices)
{
    Impl& s = *impl_;
    // Must be read before the insert. With 12 floats stored the base is 4, so the new index 0
    // becomes 4.
    const std::int32_t base = std::int32_t(s.vertices.size() / 3);
    s.vertices.insert(s.vertices.end(), vertices.begin(), vertices.end());
    for (std::int32_t i : indices)
        s.indices.push_back(base + i);
    // Written as i + 2 < size so that an empty list cannot underflow, and a tail of one or two
    // floats makes no point.
    for (std::size_t i = 0; i + 2 < vertices.size(); i += 3)
        s.kept_points.emplace_back(vertices[i], vertices[i + 1], vertices[i + 2]);
    for (std::int32_t i : indices)
        s.kept_indices.push_back(base + i);
}

void NavmeshPathfinder::replace_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices)
{
    Impl& s = *impl_;
    s.vertices.clear();
    s.indices.clear();
    s.kept_points.clear();
    s.kept_indices.clear();
    append_geometry(vertices, indices);
}

void NavmeshPathfinder::generate(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                                 const NavmeshSettings& settings)
{
    replace_geometry(vertices, indices);
    build(settings, nullptr, nullptr);
}

void NavmeshPathfinder::generate(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                                 const std::vector<std::uint8_t>& triangle_areas,
                                 const std::array<std::uint16_t, 64>& area_flags, const NavmeshSettings& settings)
{
    replace_geometry(vertices, indices);
    build(settings, &triangle_areas, area_flags.data());
}

// Builds from all geometry stored so far. Areas passed to an earlier generate are not kept, so
// this build runs without them.
void NavmeshPathfinder::rebuild(const NavmeshSettings& settings) { build(settings, nullptr, nullptr); }

// On failure the message goes to stderr and the previous navmesh stays in use, but its debug lines
// are already gone.
void NavmeshPathfinder::build(const NavmeshSettings& settings, const std::vector<std::uint8_t>* areas,
                              const std::uint16_t* flag_table)
{
    Impl& s = *impl_;
    s.debug_lines.clear();
    // An empty list handed over is still a list, one of the wrong length for any geometry.
    static constexpr std::uint8_t no_area = 0;
    // An empty vector may return a null pointer, which would read as no list at all. The stand-by
    // address keeps it non-null with a count of 0, so the length check refuses it.
    const std::uint8_t* area_list = areas == nullptr ? nullptr : areas->empty() ? &no_area : areas->data();
    NavmeshBuildResult r = build_navmesh(s.vertices.data(), s.vertices.size(), s.indices.data(), s.indices.size(),
                                         area_list, areas ? areas->size() : 0, flag_table, settings);
    if (!r.error.empty()) {
        std::fputs(fmt::format("[NavmeshPathfinder] {}\n", r.error).c_str(), stderr);
        return;
    }
    s.debug_lines = std::move(r.debug_lines);
    s.data = std::move(r.data);
    // Follows the move, since the query must be set up from the new data.
    s.query.init(s.data);
}

std::vector<glm::vec3> NavmeshPathfinder::find_path(const glm::vec3& from, const glm::vec3& to) const
{
    std::vector<glm::vec3> path =
        find_navmesh_path(impl_->data, to_navigation_space(from), to_navigation_space(to), default_area_filter());
    for (glm::vec3& p : path)
        p = to_world_space(p);
    return path;
}

// A cost multiplies the distance between polygon centres: a step of 10 through an area of cost 2
// counts as 20. The search does not enter areas whose cost is zero, negative or not finite.
std::vector<glm::vec3> NavmeshPathfinder::find_path_filtered(const glm::vec3& from, const glm::vec3& to,
                                                             const std::array<float, 64>& area_costs,
                                                             std::uint16_t include_mask) const
{
    AreaFilter filter;
    filter.include_mask = include_mask;
    filter.exclude_mask = 0;
    filter.area_costs = area_costs;
    std::vector<glm::vec3> path =
        find_navmesh_path(impl_->data, to_navigation_space(from), to_navigation_space(to), filter);
    for (glm::vec3& p : path)
        p = to_world_space(p);
    return path;
}

void NavmeshPathfinder::debug_lines(std::vector<glm::vec3>& out) const { out = impl_->debug_lines; }

// Replaces the contents of both lists, unlike area_mesh, which appends to them.
void NavmeshPathfinder::input_geometry(std::vector<glm::vec3>& points, std::vector<std::int32_t>& indices) const
{
    points = impl_->kept_points;
    indices = impl_->kept_indices;
}

void NavmeshPathfinder::area_mesh(std::uint8_t area, std::vector<glm::vec3>& points,
                                  std::vector<std::int32_t>& indices) const
{
    const NavmeshData& d = impl_->data;
    if (d.polygons.empty() || d.detail_meshes.empty())
        return;
    // Record i of the detail meshes belongs to polygon i. The second test stops the loop at the
    // first polygon without a whole record.
    for (std::size_t i = 0; i < d.polygons.size() && i * 4 + 3 < d.detail_meshes.size(); ++i) {
        if (d.polygons[i].area != area)
            continue;
        const std::uint32_t* m = &d.detail_meshes[i * 4];
        // Taken before this polygon's points are added, so its corners index the caller's list:
        // with 5 points present, corner 2 becomes 7.
        const std::int32_t base = std::int32_t(points.size());
        for (std::uint32_t v = 0; v < m[1]; ++v) {
            const float* p = &d.detail_vertices[(std::size_t(m[0]) + v) * 3];
            points.push_back(to_world_space({p[0], p[1], p[2]}));
        }
        for (std::uint32_t t = 0; t < m[3]; ++t) {
            const std::uint8_t* tri = &d.detail_triangles[(std::size_t(m[2]) + t) * 4];
            for (int k = 0; k < 3; ++k)
                indices.push_back(base + tri[k]);
        }
    }
}

// The reference lasts as long as the pathfinder, and a later successful build replaces the data
// behind it.
const NavmeshData& NavmeshPathfinder::navmesh_data() const { return impl_->data; }

} // namespace nav
