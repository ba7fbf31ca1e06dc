#include "nav/stages/poly_mesh.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "nav/stages/contours.hpp"
#include "nav/stages/outline_geometry.hpp"
#include "utils/assumptions.hpp"

namespace nav {

namespace {

constexpr std::uint16_t null_index = PolyMesh::null_index;

// ---------------------------------------------------------------------------------------------
// Ear clipping

using namespace outline;

std::int64_t distance_sq(const ContourVertex& a, const ContourVertex& b)
{
    const std::int64_t dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}

// A strict diagonal must not touch the outline; a loose one (tried when an outline touches itself
// and no strict ear is left) may graze it.
enum class DiagonalTest { strict, loose };

class EarClipper {
public:
    explicit EarClipper(std::span<const ContourVertex> outline) : points_(outline)
    {
        ring_.reserve(outline.size());
        for (std::size_t i = 0; i < outline.size(); ++i)
            ring_.push_back({std::int32_t(i), false});
    }

    OutlineTriangulation run()
    {
        OutlineTriangulation result;
        if (ring_.size() < 3)
            return result;
        result.triangles.reserve(ring_.size() - 2);
        for (std::size_t i = 0; i < ring_.size(); ++i)
            ring_[after(i)].ear_tip = is_diagonal(i, after(after(i)), DiagonalTest::strict);
        while (ring_.size() > 3) {
            const std::optional<std::size_t> ear = shortest_ear();
            if (!ear) {
                result.complete = false;
                return result;
            }
            cut_ear(*ear, result);
        }
        result.triangles.push_back({ring_[0].point, ring_[1].point, ring_[2].point});
        return result;
    }

private:
    struct Corner {
        std::int32_t point;
        bool ear_tip; // the triangle of this corner and its two neighbours lies inside the outline
    };

    std::size_t after(std::size_t pos) const { return pos + 1 < ring_.size() ? pos + 1 : 0; }
    std::size_t before(std::size_t pos) const { return pos > 0 ? pos - 1 : ring_.size() - 1; }
    const ContourVertex& at(std::size_t pos) const { return points_[std::size_t(ring_[pos].point)]; }

    // The segment from corner `from` to corner `to` leaves `from` into the interior.
    bool in_cone(std::size_t from, std::size_t to, DiagonalTest test) const
    {
        const ContourVertex& prev = at(before(from));
        const ContourVertex& tip = at(from);
        const ContourVertex& next = at(after(from));
        const ContourVertex& target = at(to);
        if (left_or_on(prev, tip, next)) { // convex corner: the target lies between both edges
            if (test == DiagonalTest::loose)
                return left_or_on(tip, target, prev) && left_or_on(target, tip, next);
            return strictly_left(tip, target, prev) && strictly_left(target, tip, next);
        }
        // Reflex corner: anywhere but inside the outside wedge.
        return !(left_or_on(tip, target, next) && left_or_on(target, tip, prev));
    }

    // No outline edge away from both ends meets the segment.
    bool clear_of_outline(std::size_t from, std::size_t to, DiagonalTest test) const
    {
        const ContourVertex& a = at(from);
        const ContourVertex& b = at(to);
        for (std::size_t k = 0; k < ring_.size(); ++k) {
            const std::size_t k1 = after(k);
            if (k == from || k1 == from || k == to || k1 == to)
                continue;
            const ContourVertex& c = at(k);
            const ContourVertex& d = at(k1);
            // Edges ending on a copy of either end point (outlines that touch themselves) do not block.
            if (same_position(a, c) || same_position(b, c) || same_position(a, d) || same_position(b, d))
                continue;
            const bool blocked = test == DiagonalTest::loose ? cross_properly(a, b, c, d) : touch_or_cross(a, b, c, d);
            if (blocked)
                return false;
        }
        return true;
    }

    bool is_diagonal(std::size_t from, std::size_t to, DiagonalTest test) const
    {
        return in_cone(from, to, test) && clear_of_outline(from, to, test);
    }

    // The corner before the ear whose cut-off diagonal is shortest: marked ears first, loose
    // diagonals when no ear is marked. Ties go to the lowest position.
    std::optional<std::size_t> shortest_ear() const
    {
        std::optional<std::size_t> best;
        std::int64_t best_length = 0;
        auto consider = [&](std::size_t pos) {
            const std::int64_t length = distance_sq(at(pos), at(after(after(pos))));
            if (!best || length < best_length) {
                best = pos;
                best_length = length;
            }
        };
        for (std::size_t pos = 0; pos < ring_.size(); ++pos)
            if (ring_[after(pos)].ear_tip)
                consider(pos);
        if (best)
            return best;
        for (std::size_t pos = 0; pos < ring_.size(); ++pos)
            if (is_diagonal(pos, after(after(pos)), DiagonalTest::loose))
                consider(pos);
        return best;
    }

    // Emits the ear after `pos`, drops its tip and re-judges the two corners beside the gap.
    void cut_ear(std::size_t pos, OutlineTriangulation& out)
    {
        const std::size_t tip = after(pos);
        out.triangles.push_back({ring_[pos].point, ring_[tip].point, ring_[after(tip)].point});
        ring_.erase(ring_.begin() + std::ptrdiff_t(tip));
        const std::size_t next = tip < ring_.size() ? tip : 0;
        const std::size_t prev = before(next);
        ring_[prev].ear_tip = is_diagonal(before(prev), next, DiagonalTest::strict);
        ring_[next].ear_tip = is_diagonal(prev, after(next), DiagonalTest::strict);
    }

    std::span<const ContourVertex> points_;
    std::vector<Corner> ring_;
};

// ---------------------------------------------------------------------------------------------
// Polygons of one contour or one hole, before they enter the mesh

std::int32_t cyclic(std::int32_t i, std::int32_t n) { return ((i % n) + n) % n; }

// Strict turn on mesh vertices: the corner b of a -> b -> c stays convex. 64-bit: the products of
// two 16-bit coordinate differences do not fit 32 bits.
bool convex_corner(std::span<const std::uint16_t> vertices, std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    const auto x = [&](std::uint16_t v) { return std::int64_t(vertices[std::size_t(v) * 3]); };
    const auto z = [&](std::uint16_t v) { return std::int64_t(vertices[std::size_t(v) * 3 + 2]); };
    return (x(b) - x(a)) * (z(c) - z(a)) - (x(c) - x(a)) * (z(b) - z(a)) < 0;
}

// Candidate polygons with their region and area. A union of polygons from different regions
// belongs to none (region 0).
class PolygonPool {
public:
    explicit PolygonPool(std::int32_t slots) : slots_(slots) {}

    void clear()
    {
        corners_.clear();
        regions_.clear();
        areas_.clear();
        vertex_masks_.clear();
    }
    std::int32_t size() const { return std::int32_t(regions_.size()); }
    std::span<const std::uint16_t> polygon(std::int32_t i) const
    {
        return {corners_.data() + std::size_t(i) * std::size_t(slots_), std::size_t(slots_)};
    }
    std::uint16_t region(std::int32_t i) const { return regions_[std::size_t(i)]; }
    std::uint8_t area(std::int32_t i) const { return areas_[std::size_t(i)]; }

    // Triangles whose corners weld together are dropped.
    void add_triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t region, std::uint8_t area)
    {
        if (a == b || a == c || b == c)
            return;
        corners_.insert(corners_.end(), {a, b, c});
        corners_.insert(corners_.end(), std::size_t(slots_ - 3), null_index);
        regions_.push_back(region);
        areas_.push_back(area);
        vertex_masks_.push_back(vertex_mask(polygon(size() - 1)));
    }

    // Joins pairs greedily, the longest shared edge first, until no pair can join.
    void merge_all(std::span<const std::uint16_t> vertices)
    {
        if (slots_ <= 3)
            return;
        while (size() > 1) {
            const std::optional<Choice> choice = best_join(vertices);
            if (!choice)
                return;
            join(*choice);
        }
    }

private:
    struct Choice {
        std::int32_t keep, absorb;
        PolygonJoin join;
    };

    std::span<std::uint16_t> mutable_polygon(std::int32_t i)
    {
        return {corners_.data() + std::size_t(i) * std::size_t(slots_), std::size_t(slots_)};
    }

    // The first pair (in index order) with the longest shared edge.
    std::optional<Choice> best_join(std::span<const std::uint16_t> vertices) const
    {
        std::optional<Choice> best;
        for (std::int32_t j = 0; j + 1 < size(); ++j)
            for (std::int32_t k = j + 1; k < size(); ++k) {
                // Polygons with no vertex in common share no edge; most pairs are told apart so.
                if ((vertex_masks_[std::size_t(j)] & vertex_masks_[std::size_t(k)]) == 0)
                    continue;
                const std::optional<PolygonJoin> candidate = poly_merge_value(polygon(j), polygon(k), vertices);
                if (!candidate || candidate->length_sq <= (best ? best->join.length_sq : 0))
                    continue;
                best = Choice{j, k, *candidate};
            }
        return best;
    }

    void join(const Choice& c)
    {
        merge_polygons(mutable_polygon(c.keep), polygon(c.absorb), c.join);
        if (regions_[std::size_t(c.keep)] != regions_[std::size_t(c.absorb)])
            regions_[std::size_t(c.keep)] = 0;
        vertex_masks_[std::size_t(c.keep)] = vertex_mask(polygon(c.keep));
        // The last polygon fills the gap.
        const std::int32_t last = size() - 1;
        if (c.absorb != last) {
            std::copy_n(polygon(last).begin(), slots_, mutable_polygon(c.absorb).begin());
            regions_[std::size_t(c.absorb)] = regions_[std::size_t(last)];
            areas_[std::size_t(c.absorb)] = areas_[std::size_t(last)];
            vertex_masks_[std::size_t(c.absorb)] = vertex_masks_[std::size_t(last)];
        }
        corners_.resize(corners_.size() - std::size_t(slots_));
        regions_.pop_back();
        areas_.pop_back();
        vertex_masks_.pop_back();
    }

    // One bit per vertex index modulo 64: two polygons whose masks share no bit have no vertex in
    // common.
    static std::uint64_t vertex_mask(std::span<const std::uint16_t> corners)
    {
        std::uint64_t mask = 0;
        for (const std::uint16_t v : corners)
            if (v != null_index)
                mask |= std::uint64_t(1) << (v & 63u);
        return mask;
    }

    std::int32_t slots_;
    std::vector<std::uint16_t> corners_;
    std::vector<std::uint16_t> regions_;
    std::vector<std::uint8_t> areas_;
    std::vector<std::uint64_t> vertex_masks_;
};

// Writes pool polygon i as mesh polygon `polygon_count` (neighbours null) and counts it.
void append_polygon(PolyMesh& mesh, const PolygonPool& pool, std::int32_t i)
{
    const std::int32_t slot = mesh.polygon_count++;
    std::uint16_t* p = mesh.polygon(slot);
    std::fill_n(p, 2 * mesh.max_vertices_per_polygon, null_index);
    std::copy_n(pool.polygon(i).begin(), mesh.max_vertices_per_polygon, p);
    mesh.regions[std::size_t(slot)] = pool.region(i);
    mesh.areas[std::size_t(slot)] = pool.area(i);
}

bool contains_vertex(std::span<const std::uint16_t> corners, std::uint16_t vertex)
{
    return std::find(corners.begin(), corners.end(), vertex) != corners.end();
}

// ---------------------------------------------------------------------------------------------
// Vertex welding

constexpr std::uint32_t bucket_count = 1u << 12;

std::uint32_t vertex_hash(std::int32_t x, std::int32_t z)
{
    return (std::uint32_t(x) * 0x8da6b343u + std::uint32_t(z) * 0xcb1ab31fu) & (bucket_count - 1);
}

// Contour vertices at one x/z within two height steps are one mesh vertex; the first one stored
// keeps its height. Buckets chain through one link per vertex.
class VertexWelder {
public:
    explicit VertexWelder(std::size_t capacity) : heads_(bucket_count, -1), links_(capacity, -1) {}

    std::uint16_t add_vertex(PolyMesh& mesh, const ContourVertex& v)
    {
        const std::uint32_t bucket = vertex_hash(v.x, v.z);
        for (std::int32_t i = heads_[bucket]; i != -1; i = links_[std::size_t(i)]) {
            const std::uint16_t* stored = &mesh.vertices[std::size_t(i) * 3];
            if (stored[0] == v.x && stored[2] == v.z && std::abs(std::int32_t(stored[1]) - v.y) <= 2)
                return std::uint16_t(i);
        }
        const std::int32_t index = mesh.vertex_count++;
        std::uint16_t* stored = &mesh.vertices[std::size_t(index) * 3];
        stored[0] = std::uint16_t(v.x);
        stored[1] = std::uint16_t(v.y);
        stored[2] = std::uint16_t(v.z);
        links_[std::size_t(index)] = heads_[bucket];
        heads_[bucket] = index;
        return std::uint16_t(index);
    }

private:
    std::vector<std::int32_t> heads_;
    std::vector<std::int32_t> links_;
};

// ---------------------------------------------------------------------------------------------
// Vertex removal

// An edge of a polygon around the removed vertex that does not touch it: the rim of the hole.
struct RimEdge {
    std::uint16_t from, to;
    std::uint16_t region;
    std::uint8_t area;
};

// A corner of the hole outline, with the region and area of the polygon that bordered it.
struct HoleCorner {
    std::uint16_t vertex;
    std::uint16_t region;
    std::uint8_t area;
};

// Deletes every polygon around `vertex` (the last polygon moves into its slot) and returns the
// edges they leave behind.
std::vector<RimEdge> cut_out_polygons_around(PolyMesh& mesh, std::uint16_t vertex)
{
    const std::int32_t slots = mesh.max_vertices_per_polygon;
    std::vector<RimEdge> rim;
    std::int32_t i = 0;
    while (i < mesh.polygon_count) {
        const std::span<const std::uint16_t> corners = mesh.corners(i);
        const std::int32_t n = count_polygon_vertices(corners);
        if (!contains_vertex(corners.first(std::size_t(n)), vertex)) {
            ++i;
            continue;
        }
        for (std::int32_t j = 0; j < n; ++j) {
            const std::uint16_t from = corners[std::size_t(cyclic(j - 1, n))], to = corners[std::size_t(j)];
            if (from != vertex && to != vertex)
                rim.push_back({from, to, mesh.regions[std::size_t(i)], mesh.areas[std::size_t(i)]});
        }
        const std::int32_t last = mesh.polygon_count - 1;
        std::uint16_t* p = mesh.polygon(i);
        if (i != last)
            std::copy_n(mesh.polygon(last), slots, p);
        std::fill_n(p + slots, slots, null_index);
        mesh.regions[std::size_t(i)] = mesh.regions[std::size_t(last)];
        mesh.areas[std::size_t(i)] = mesh.areas[std::size_t(last)];
        --mesh.polygon_count;
    }
    return rim;
}

// Removes the vertex from the vertex list; indices above it, in the mesh and on the rim, move down.
void erase_vertex(PolyMesh& mesh, std::uint16_t vertex, std::vector<RimEdge>& rim)
{
    const auto first = mesh.vertices.begin() + std::ptrdiff_t(vertex) * 3;
    std::copy(first + 3, mesh.vertices.begin() + std::ptrdiff_t(mesh.vertex_count) * 3, first);
    --mesh.vertex_count;
    auto shift = [vertex](std::uint16_t& v) {
        if (v > vertex && v != null_index)
            --v;
    };
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::span<std::uint16_t> corners = mesh.corners(i);
        std::for_each(corners.begin(), corners.begin() + count_polygon_vertices(corners), shift);
    }
    for (RimEdge& e : rim) {
        shift(e.from);
        shift(e.to);
    }
}

// Links rim edges end to start into one outline, growing it at either end from the first edge's
// start. Edges that never connect are left out.
std::vector<HoleCorner> chain_hole(std::vector<RimEdge> rim)
{
    std::vector<HoleCorner> hole{{rim.front().from, rim.front().region, rim.front().area}};
    bool grew = true;
    while (grew && !rim.empty()) {
        grew = false;
        std::size_t i = 0;
        while (i < rim.size()) {
            const RimEdge e = rim[i];
            if (e.to == hole.front().vertex)
                hole.insert(hole.begin(), {e.from, e.region, e.area});
            else if (e.from == hole.back().vertex)
                hole.push_back({e.to, e.region, e.area});
            else {
                ++i;
                continue;
            }
            rim[i] = rim.back();
            rim.pop_back();
            grew = true;
        }
    }
    return hole;
}

// Fills the chained hole with polygons: ear clipping, then the same greedy merge as for contours.
void fill_hole(PolyMesh& mesh, const std::vector<HoleCorner>& hole, std::int32_t max_polygons)
{
    std::vector<ContourVertex> outline;
    outline.reserve(hole.size());
    for (const HoleCorner& c : hole) {
        const std::uint16_t* v = &mesh.vertices[std::size_t(c.vertex) * 3];
        outline.push_back({v[0], v[1], v[2], 0});
    }
    const OutlineTriangulation cut = triangulate_contour(outline);
    PolygonPool pool(mesh.max_vertices_per_polygon);
    for (const std::array<std::int32_t, 3>& t : cut.triangles) {
        const HoleCorner& a = hole[std::size_t(t[0])];
        const HoleCorner& b = hole[std::size_t(t[1])];
        const HoleCorner& c = hole[std::size_t(t[2])];
        const std::uint16_t region = a.region == b.region && a.region == c.region ? a.region : std::uint16_t(0);
        pool.add_triangle(a.vertex, b.vertex, c.vertex, region, a.area);
    }
    pool.merge_all(mesh.vertices);
    for (std::int32_t i = 0; i < pool.size() && mesh.polygon_count < max_polygons; ++i)
        append_polygon(mesh, pool, i);
}

// ---------------------------------------------------------------------------------------------
// Build steps

struct ContourTotals {
    std::int64_t vertices = 0;
    std::int32_t max_polygons = 0;
};

ContourTotals count_contours(const ContourSet& contour_set)
{
    ContourTotals totals;
    for (const Contour& c : contour_set.contours) {
        if (c.vertices.size() < 3)
            continue;
        totals.vertices += std::int64_t(c.vertices.size());
        totals.max_polygons += std::int32_t(c.vertices.size()) - 2;
    }
    return totals;
}

PolyMesh empty_mesh_for(const ContourSet& contour_set, const ContourTotals& totals, std::int32_t slots)
{
    PolyMesh mesh;
    std::copy_n(contour_set.bounds_min, 3, mesh.bounds_min);
    std::copy_n(contour_set.bounds_max, 3, mesh.bounds_max);
    mesh.cell_size = contour_set.cell_size;
    mesh.cell_height = contour_set.cell_height;
    mesh.border_size = std::int32_t(contour_set.border_size);
    mesh.max_edge_error = contour_set.max_error;
    mesh.max_vertices_per_polygon = slots;
    mesh.max_polygons = totals.max_polygons;
    mesh.vertices.assign(std::size_t(totals.vertices) * 3, 0);
    mesh.polygons.assign(std::size_t(totals.max_polygons) * std::size_t(2 * slots), null_index);
    mesh.regions.assign(std::size_t(totals.max_polygons), 0);
    mesh.areas.assign(std::size_t(totals.max_polygons), 0);
    return mesh;
}

// Vertices on the border of the walkable area that the polygons around them do not need go.
void remove_border_vertices(PolyMesh& mesh, std::vector<std::uint8_t>& on_border)
{
    std::int32_t v = 0;
    while (v < mesh.vertex_count) {
        if (!on_border[std::size_t(v)] || !can_remove_vertex(mesh, std::uint16_t(v))) {
            ++v;
            continue;
        }
        remove_vertex(mesh, std::uint16_t(v), mesh.max_polygons);
        on_border.erase(on_border.begin() + v); // the marks follow the vertices down
    }
}

} // namespace

OutlineTriangulation triangulate_contour(std::span<const ContourVertex> outline) { return EarClipper(outline).run(); }

std::int32_t count_polygon_vertices(std::span<const std::uint16_t> polygon)
{
    return std::int32_t(std::find(polygon.begin(), polygon.end(), null_index) - polygon.begin());
}

std::optional<PolygonJoin> poly_merge_value(std::span<const std::uint16_t> a, std::span<const std::uint16_t> b,
                                            std::span<const std::uint16_t> vertices)
{
    const std::int32_t na = count_polygon_vertices(a), nb = count_polygon_vertices(b);
    if (na + nb - 2 > std::int32_t(a.size()))
        return std::nullopt;
    // The first edge of a whose ends are also the ends of an edge of b (either way round).
    std::optional<PolygonJoin> join;
    for (std::int32_t i = 0; i < na && !join; ++i) {
        const std::uint16_t a0 = a[std::size_t(i)], a1 = a[std::size_t(i + 1 < na ? i + 1 : 0)];
        for (std::int32_t j = 0; j < nb; ++j) {
            const std::uint16_t b0 = b[std::size_t(j)], b1 = b[std::size_t(j + 1 < nb ? j + 1 : 0)];
            if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0)) {
                join = PolygonJoin{i, j, 0};
                break;
            }
        }
    }
    if (!join)
        return std::nullopt;
    const auto corner_a = [&](std::int32_t k) { return a[std::size_t(cyclic(join->edge_a + k, na))]; };
    const auto corner_b = [&](std::int32_t k) { return b[std::size_t(cyclic(join->edge_b + k, nb))]; };
    // Both corners where the shared edge disappears must stay convex.
    if (!convex_corner(vertices, corner_a(-1), corner_a(0), corner_b(2)))
        return std::nullopt;
    if (!convex_corner(vertices, corner_b(-1), corner_b(0), corner_a(2)))
        return std::nullopt;
    const std::uint16_t* p = &vertices[std::size_t(corner_a(0)) * 3];
    const std::uint16_t* q = &vertices[std::size_t(corner_a(1)) * 3];
    const std::int64_t dx = std::int64_t(p[0]) - std::int64_t(q[0]), dz = std::int64_t(p[2]) - std::int64_t(q[2]);
    join->length_sq = dx * dx + dz * dz;
    return join;
}

void merge_polygons(std::span<std::uint16_t> a, std::span<const std::uint16_t> b, const PolygonJoin& join)
{
    const std::int32_t na = count_polygon_vertices(a), nb = count_polygon_vertices(b);
    // a from the end of the shared edge round to its start, then b likewise; each drops one end.
    constexpr std::size_t usual_slots = 16;
    std::array<std::uint16_t, usual_slots> local;
    std::vector<std::uint16_t> large;
    if (a.size() > usual_slots)
        large.resize(a.size());
    const std::span<std::uint16_t> merged =
        a.size() > usual_slots ? std::span<std::uint16_t>(large) : std::span<std::uint16_t>(local).first(a.size());
    std::size_t n = 0;
    for (std::int32_t k = 1; k < na; ++k)
        merged[n++] = a[std::size_t(cyclic(join.edge_a + k, na))];
    for (std::int32_t k = 1; k < nb; ++k)
        merged[n++] = b[std::size_t(cyclic(join.edge_b + k, nb))];
    std::fill(merged.begin() + std::ptrdiff_t(n), merged.end(), null_index);
    std::copy(merged.begin(), merged.end(), a.begin());
}

bool can_remove_vertex(const PolyMesh& mesh, std::uint16_t vertex)
{
    // Edges of the surrounding polygons that survive the removal: too few make no hole outline.
    std::int32_t remaining_edges = 0;
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::span<const std::uint16_t> corners = mesh.corners(i);
        const std::int32_t n = count_polygon_vertices(corners);
        const std::int32_t uses = std::int32_t(std::count(corners.begin(), corners.begin() + n, vertex));
        if (uses > 0)
            remaining_edges += n - uses - 1;
    }
    if (remaining_edges <= 2)
        return false;

    // Edges at the vertex, each counted by the polygons that share it: an edge only one polygon has
    // is open. A vertex with more than two open edges joins separate fans, which one hole cannot fill.
    struct Spoke {
        std::uint16_t other_end;
        std::int32_t polygons;
    };
    std::vector<Spoke> spokes;
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::span<const std::uint16_t> corners = mesh.corners(i);
        const std::int32_t n = count_polygon_vertices(corners);
        for (std::int32_t j = 0; j < n; ++j) {
            const std::uint16_t from = corners[std::size_t(cyclic(j - 1, n))], to = corners[std::size_t(j)];
            if (from != vertex && to != vertex)
                continue;
            const std::uint16_t other = from == vertex ? to : from;
            const auto known =
                std::find_if(spokes.begin(), spokes.end(), [&](const Spoke& s) { return s.other_end == other; });
            if (known != spokes.end())
                ++known->polygons;
            else
                spokes.push_back({other, 1});
        }
    }
    const auto open = std::count_if(spokes.begin(), spokes.end(), [](const Spoke& s) { return s.polygons < 2; });
    return open <= 2;
}

void remove_vertex(PolyMesh& mesh, std::uint16_t vertex, std::int32_t max_polygons)
{
    std::vector<RimEdge> rim = cut_out_polygons_around(mesh, vertex);
    erase_vertex(mesh, vertex, rim);
    if (rim.empty())
        return;
    fill_hole(mesh, chain_hole(std::move(rim)), max_polygons);
}

void build_adjacency(PolyMesh& mesh)
{
    const std::int32_t slots = mesh.max_vertices_per_polygon;
    // One record per edge, stored from its lower vertex; the polygon that runs it the other way
    // fills the second half. Counted in 32 bits: a large mesh has more than 65535 edges.
    struct SharedEdge {
        std::uint16_t low, high;
        std::uint16_t polygon[2];
        std::uint16_t side[2]; // the edge's slot in each polygon
    };
    constexpr std::uint32_t end_of_chain = 0xffffffffu;
    std::vector<SharedEdge> edges;
    edges.reserve(std::size_t(mesh.polygon_count) * std::size_t(slots));
    std::vector<std::uint32_t> chain_head(std::size_t(mesh.vertex_count), end_of_chain);
    std::vector<std::uint32_t> chain_next;
    chain_next.reserve(edges.capacity());

    auto for_each_edge = [&](auto&& visit) {
        for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
            const std::span<const std::uint16_t> corners = mesh.corners(i);
            const std::int32_t n = count_polygon_vertices(corners);
            for (std::int32_t j = 0; j < n; ++j)
                visit(i, j, corners[std::size_t(j)], corners[std::size_t(cyclic(j + 1, n))]);
        }
    };
    for_each_edge([&](std::int32_t poly, std::int32_t slot, std::uint16_t a, std::uint16_t b) {
        if (a >= b)
            return;
        chain_next.push_back(chain_head[a]);
        chain_head[a] = std::uint32_t(edges.size());
        edges.push_back({a, b, {std::uint16_t(poly), std::uint16_t(poly)}, {std::uint16_t(slot), 0}});
    });
    for_each_edge([&](std::int32_t poly, std::int32_t slot, std::uint16_t a, std::uint16_t b) {
        if (a <= b)
            return;
        for (std::uint32_t e = chain_head[b]; e != end_of_chain; e = chain_next[e]) {
            SharedEdge& edge = edges[e];
            if (edge.high != a || edge.polygon[0] != edge.polygon[1])
                continue;
            edge.polygon[1] = std::uint16_t(poly);
            edge.side[1] = std::uint16_t(slot);
            return;
        }
    });
    for (const SharedEdge& e : edges) {
        if (e.polygon[0] == e.polygon[1])
            continue;
        mesh.polygon(e.polygon[0])[slots + e.side[0]] = e.polygon[1];
        mesh.polygon(e.polygon[1])[slots + e.side[1]] = e.polygon[0];
    }
}

PolyMesh build_poly_mesh(const ContourSet& contour_set, std::int32_t max_verts_per_poly)
{
    ASSUMPTION(max_verts_per_poly >= 3);
    const ContourTotals totals = count_contours(contour_set);
    if (totals.vertices >= 0xfffe)
        throw std::runtime_error("NavMesh: build_poly_mesh too many vertices");

    PolyMesh mesh = empty_mesh_for(contour_set, totals, max_verts_per_poly);
    std::vector<std::uint8_t> on_border(std::size_t(totals.vertices), 0);
    VertexWelder welder(std::size_t(totals.vertices));
    PolygonPool pool(max_verts_per_poly);
    std::vector<std::uint16_t> welded;

    for (const Contour& c : contour_set.contours) {
        if (c.vertices.size() < 3)
            continue;
        const OutlineTriangulation cut = triangulate_contour(c.vertices);
        welded.clear();
        for (const ContourVertex& v : c.vertices) {
            welded.push_back(welder.add_vertex(mesh, v));
            if (v.flags & contour_border_vertex)
                on_border[welded.back()] = 1;
        }
        pool.clear();
        for (const std::array<std::int32_t, 3>& t : cut.triangles)
            pool.add_triangle(welded[std::size_t(t[0])], welded[std::size_t(t[1])], welded[std::size_t(t[2])], c.region,
                              c.area);
        pool.merge_all(mesh.vertices);
        for (std::int32_t i = 0; i < pool.size(); ++i) {
            if (mesh.polygon_count >= mesh.max_polygons)
                throw std::runtime_error("NavMesh: build_poly_mesh too many polys");
            append_polygon(mesh, pool, i);
        }
    }

    remove_border_vertices(mesh, on_border);
    build_adjacency(mesh);
    mesh.flags.assign(std::size_t(mesh.polygon_count), 0);
    return mesh;
}

} // namespace nav
