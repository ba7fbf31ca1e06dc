/*
 * Turns contour outlines into one shared mesh of polygons with at most nvp corners and links the
 * polygons that share an edge. Each contour is cut into triangles on the x/z plane by ear
 * clipping, its corners are welded into a common vertex table, and the triangles are greedily
 * merged while the joints stay convex. Flagged vertices are then removed where the hole they leave
 * can be closed, and the hole is refilled by the same triangulate and merge steps. Adjacency comes
 * last, because removal renumbers vertices and moves polygons. A mesh polygon row is 2 * nvp wide:
 * corners first, then neighbours, with null_index in unused slots.
 */
#include "nav/detail/poly_mesh.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "nav/detail/contours.hpp"
#include "utils/assumptions.hpp"

namespace nav {

namespace {

constexpr std::uint16_t null_index = PolyMesh::null_index;
// Strips the ear mark before an index is used. Bits 28 to 30 are cleared too, so outline indices
// must stay below 2^28.
constexpr std::uint32_t index_mask = 0x0fffffff;
// Kept in the top bit of the index itself, so the mark moves along when triangulate_contour shifts
// the outline.
constexpr std::uint32_t ear_mark = 0x80000000u;
// Must remain a power of two: vertex_hash uses bucket_count - 1 as a bit mask.
constexpr std::int32_t bucket_count = 1 << 12;

inline std::int32_t prev(std::int32_t i, std::int32_t n) { return i - 1 >= 0 ? i - 1 : n - 1; }
inline std::int32_t next(std::int32_t i, std::int32_t n) { return i + 1 < n ? i + 1 : 0; }

// Signed doubled area on x/z; 64-bit so that large grids cannot overflow.
inline std::int64_t area2(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c) {
    return std::int64_t(b[0] - a[0]) * std::int64_t(c[2] - a[2]) - std::int64_t(c[0] - a[0]) * std::int64_t(b[2] - a[2]);
}
// Negative area counts as left: for a = (0,0), b = (0,1), c = (1,1) in x/z, area2 is 0*1 - 1*1 =
// -1. The outline 0,0 / 0,1 / 1,1 / 1,0 therefore has left turns at its convex corners, the
// winding that in_cone expects.
inline bool left(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c) { return area2(a, b, c) < 0; }
inline bool left_on(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c) { return area2(a, b, c) <= 0; }
inline bool collinear(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c) { return area2(a, b, c) == 0; }

// True only when each segment has its ends strictly on opposite sides of the other. Any collinear
// triple is refused first, since left() would otherwise count a zero area as one of the two sides.
bool intersect_proper(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* d) {
    if (collinear(a, b, c) || collinear(a, b, d) || collinear(c, d, a) || collinear(c, d, b)) return false;
    return (left(a, b, c) != left(a, b, d)) && (left(c, d, a) != left(c, d, b));
}

// Tells whether c lies on the closed segment a-b. The range check uses x, unless the segment has
// constant x, where x could not tell points apart and z decides.
bool between(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c) {
    if (!collinear(a, b, c)) return false;
    if (a[0] != b[0]) return (a[0] <= c[0] && c[0] <= b[0]) || (a[0] >= c[0] && c[0] >= b[0]);
    return (a[2] <= c[2] && c[2] <= b[2]) || (a[2] >= c[2] && c[2] >= b[2]);
}

// Touching counts as intersecting here: an end of one segment lying on the other is enough, unlike
// in intersect_proper.
bool intersect(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* d) {
    if (intersect_proper(a, b, c, d)) return true;
    return between(a, b, c) || between(a, b, d) || between(c, d, a) || between(c, d, b);
}

inline bool same_position(const std::int32_t* a, const std::int32_t* b) { return a[0] == b[0] && a[2] == b[2]; }

inline const std::int32_t* point(const std::int32_t* points, const std::int32_t* indices, std::int32_t i) {
    return &points[std::size_t(std::uint32_t(indices[i]) & index_mask) * 4];
}

// Tests the diagonal i-j against the outline edges. The strict form also rejects an edge that
// merely touches the diagonal, while the loose form rejects real crossings only.
bool no_crossing(std::int32_t i, std::int32_t j, std::int32_t n, const std::int32_t* points, const std::int32_t* indices,
                 bool loose) {
    const std::int32_t* d0 = point(points, indices, i);
    const std::int32_t* d1 = point(points, indices, j);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t k1 = next(k, n);
        // Edges that start or end at i or j meet the diagonal there by construction and would fail
        // the strict test each time.
        if (k == i || k1 == i || k == j || k1 == j) continue;
        const std::int32_t* p0 = point(points, indices, k);
        const std::int32_t* p1 = point(points, indices, k1);
        // The same x/z position can occur at several outline indices, so contact at a diagonal's
        // end is recognised by position as well as by index. Height plays no part.
        if (same_position(d0, p0) || same_position(d1, p0) || same_position(d0, p1) || same_position(d1, p1)) continue;
        if (loose ? intersect_proper(d0, d1, p0, p1) : intersect(d0, d1, p0, p1)) return false;
    }
    return true;
}

// Checks that the diagonal leaves corner i towards the inside of the outline. It looks at the two
// edges around i only, so no_crossing is still needed for the rest of the outline.
bool in_cone(std::int32_t i, std::int32_t j, std::int32_t n, const std::int32_t* points, const std::int32_t* indices,
             bool loose) {
    const std::int32_t* pi = point(points, indices, i);
    const std::int32_t* pj = point(points, indices, j);
    const std::int32_t* pi1 = point(points, indices, next(i, n));
    const std::int32_t* pin1 = point(points, indices, prev(i, n));
    // Convex or straight corner: pj must lie between the two edges. In the square 0,0 / 0,1 / 1,1
    // / 1,0 with i = 0 and j = 2, both strict areas are -1, so the diagonal is accepted. The loose
    // form also lets it run along one of the edges.
    if (left_on(pin1, pi, pi1)) {
        if (loose) return left_on(pi, pj, pin1) && left_on(pj, pi, pi1);
        return left(pi, pj, pin1) && left(pj, pi, pi1);
    }
    // Reflex corner: the inside is more than half a turn, so it is simpler to test for the outer
    // wedge, with next and previous swapped, and negate the result.
    return !(left_on(pi, pj, pi1) && left_on(pj, pi, pin1));
}

bool diagonal(std::int32_t i, std::int32_t j, std::int32_t n, const std::int32_t* points, const std::int32_t* indices,
              bool loose = false) {
    return in_cone(i, j, n, points, indices, loose) && no_crossing(i, j, n, points, indices, loose);
}

inline std::int32_t distance_sq_xz(const std::int32_t* a, const std::int32_t* b) {
    const std::int32_t dx = b[0] - a[0];
    const std::int32_t dz = b[2] - a[2];
    return dx * dx + dz * dz;
}

// Height is left out on purpose: add_vertex accepts small differences in y, so candidates with the
// same x and z must share a bucket. The unsigned products may wrap without harm.
inline std::uint32_t vertex_hash(std::int32_t x, std::int32_t z) {
    const std::uint32_t h = std::uint32_t(x) * 0x8da6b343u + std::uint32_t(z) * 0xcb1ab31fu;
    return h & std::uint32_t(bucket_count - 1);
}

// Returns the index of an existing vertex with equal x and z and a height within 2, or appends a
// new one. The stored height is never adjusted: after y = 10, a vertex at 12 reuses it, but 13
// gets its own entry. The vertices and links buffers must already have room, as nothing is resized
// here.
std::uint16_t add_vertex(std::uint16_t x, std::uint16_t y, std::uint16_t z, std::vector<std::uint16_t>& vertices,
                         std::vector<std::int32_t>& heads, std::vector<std::int32_t>& links, std::int32_t& count) {
    const std::uint32_t bucket = vertex_hash(x, z);
    for (std::int32_t i = heads[bucket]; i != -1; i = links[std::size_t(i)]) {
        const std::uint16_t* v = &vertices[std::size_t(i) * 3];
        if (v[0] == x && v[2] == z && std::abs(std::int32_t(v[1]) - std::int32_t(y)) <= 2) return std::uint16_t(i);
    }
    const std::int32_t i = count++;
    std::uint16_t* v = &vertices[std::size_t(i) * 3];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    // Each bucket is a linked list threaded through links by vertex index, newest first, with -1
    // as its end.
    links[std::size_t(i)] = heads[bucket];
    heads[bucket] = i;
    return std::uint16_t(i);
}

inline bool uleft(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c) {
    return (std::int32_t(b[0]) - std::int32_t(a[0])) * (std::int32_t(c[2]) - std::int32_t(a[2])) -
               (std::int32_t(c[0]) - std::int32_t(a[0])) * (std::int32_t(b[2]) - std::int32_t(a[2])) <
           0;
}

// Every triangle whose corners (outline positions mapped through `vertex_of`) are pairwise different
// becomes a three-vertex polygon of the scratch; on_polygon(polygon number, triangle) sees each one.
template <class OnPolygon>
std::int32_t triangles_to_polygons(const std::int32_t* tris, std::int32_t ntris, const std::int32_t* vertex_of,
                                   std::uint16_t* polys, std::int32_t nvp, OnPolygon&& on_polygon) {
    std::int32_t npolys = 0;
    for (std::int32_t j = 0; j < ntris; ++j) {
        const std::int32_t* t = &tris[std::size_t(j) * 3];
        const std::int32_t a = vertex_of[t[0]], b = vertex_of[t[1]], c = vertex_of[t[2]];
        // Welding can map two outline corners to one mesh vertex, which leaves a triangle with no
        // area; it must not become a polygon.
        if (a == b || a == c || b == c) continue;
        // Only three slots are written, so the caller has to fill the rows with null_index first.
        // Otherwise leftovers would count as further corners.
        std::uint16_t* p = &polys[std::size_t(npolys) * std::size_t(nvp)];
        p[0] = std::uint16_t(a);
        p[1] = std::uint16_t(b);
        p[2] = std::uint16_t(c);
        // The callback receives outline positions, not mapped vertices, so it can look up data
        // kept per outline corner.
        on_polygon(npolys, t);
        ++npolys;
    }
    return npolys;
}

// Greedy merge of the scratch polygons, longest shared edge first. regions may be null.
void merge_scratch(std::uint16_t* polys, std::int32_t& npolys, const std::uint16_t* vertices, std::int32_t nvp,
                   std::uint16_t* scratch, std::uint16_t* regions, std::uint8_t* areas) {
    // Each round compares all pairs again, because a merge changes both the edges and the corner
    // counts. One polygon disappears per round, so the loop ends. On equal values the pair found
    // first wins.
    for (;;) {
        std::int32_t best_value = 0, best_a = 0, best_b = 0, best_ea = 0, best_eb = 0;
        for (std::int32_t j = 0; j < npolys - 1; ++j) {
            const std::uint16_t* pj = &polys[std::size_t(j) * std::size_t(nvp)];
            for (std::int32_t k = j + 1; k < npolys; ++k) {
                const std::uint16_t* pk = &polys[std::size_t(k) * std::size_t(nvp)];
                std::int32_t ea = 0, eb = 0;
                const std::int32_t v = poly_merge_value(pj, pk, vertices, ea, eb, nvp);
                if (v > best_value) {
                    best_value = v;
                    best_a = j;
                    best_b = k;
                    best_ea = ea;
                    best_eb = eb;
                }
            }
        }
        if (best_value <= 0) break;
        std::uint16_t* pa = &polys[std::size_t(best_a) * std::size_t(nvp)];
        std::uint16_t* pb = &polys[std::size_t(best_b) * std::size_t(nvp)];
        merge_polygons(pa, pb, best_ea, best_eb, scratch, nvp);
        // A polygon made from two different regions belongs to neither and gets region 0. Its area
        // stays that of best_a.
        if (regions && regions[best_a] != regions[best_b]) regions[best_a] = 0;
        const std::int32_t last = npolys - 1;
        // The last polygon fills the gap left by best_b. Since best_a < best_b, the merged polygon
        // itself is never the one moved. Regions and areas must move in step with the corners.
        if (best_b != last) {
            std::copy_n(&polys[std::size_t(last) * std::size_t(nvp)], nvp, pb);
            if (regions) regions[best_b] = regions[last];
            if (areas) areas[best_b] = areas[last];
        }
        --npolys;
    }
}

} // namespace

// Ear clipping: repeatedly cuts off the marked corner with the shortest closing diagonal, giving n
// - 2 triangles for n >= 3. The square 0,1,2,3 yields 0,1,2 and then 0,2,3. If no corner can be
// cut, it returns the negated number of triangles already written, which callers still use. The
// contents of indices are used up, and triangles needs room for 3 * (n - 2) values.
std::int32_t triangulate_contour(std::int32_t n, const std::int32_t* points, std::int32_t* indices,
                                 std::int32_t* triangles) {
    std::int32_t ntris = 0;
    std::int32_t* dst = triangles;
    auto set_mark = [&](std::int32_t i, bool on) {
        if (on)
            indices[i] = std::int32_t(std::uint32_t(indices[i]) | ear_mark);
        else
            indices[i] = std::int32_t(std::uint32_t(indices[i]) & ~ear_mark);
    };
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t i1 = next(i, n);
        const std::int32_t i2 = next(i1, n);
        // The mark goes on the middle corner i1: it may be cut off if the diagonal between its two
        // neighbours is valid.
        if (diagonal(i, i2, n, points, indices)) set_mark(i1, true);
    }
    while (n > 3) {
        std::int32_t min_len = -1, mini = -1;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t i1 = next(i, n);
            if (std::uint32_t(indices[i1]) & ear_mark) {
                const std::int32_t len = distance_sq_xz(point(points, indices, i), point(points, indices, next(i1, n)));
                if (min_len < 0 || len < min_len) {
                    min_len = len;
                    mini = i;
                }
            }
        }
        if (mini == -1) {
            // Outlines that touch themselves need the loose test to go on.
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t i1 = next(i, n);
                const std::int32_t i2 = next(i1, n);
                if (diagonal(i, i2, n, points, indices, true)) {
                    const std::int32_t len = distance_sq_xz(point(points, indices, i), point(points, indices, i2));
                    if (min_len < 0 || len < min_len) {
                        min_len = len;
                        mini = i;
                    }
                }
            }
            // Even the loose test found no ear. The triangles written so far remain in the output,
            // and the sign tells the caller that the outline is not fully covered.
            if (mini == -1) return -ntris;
        }
        std::int32_t i = mini;
        std::int32_t i1 = next(i, n);
        const std::int32_t i2 = next(i1, n);
        *dst++ = std::int32_t(std::uint32_t(indices[i]) & index_mask);
        *dst++ = std::int32_t(std::uint32_t(indices[i1]) & index_mask);
        *dst++ = std::int32_t(std::uint32_t(indices[i2]) & index_mask);
        ++ntris;
        --n;
        // Closes the gap at i1, so the outline stays contiguous and next and prev work with the
        // reduced n.
        for (std::int32_t k = i1; k < n; ++k) indices[k] = indices[k + 1];
        // If the cut corner was last in the array, its successor is position 0. The predecessor is
        // computed afresh below, because the shift moves it when i1 was 0.
        if (i1 >= n) i1 = 0;
        i = prev(i1, n);
        // Cutting a corner changes the neighbours of just these two, so only their marks are
        // tested again; the other marks carry over.
        set_mark(i, diagonal(prev(i, n), i1, n, points, indices));
        set_mark(i1, diagonal(i, next(i1, n), n, points, indices));
    }
    *dst++ = std::int32_t(std::uint32_t(indices[0]) & index_mask);
    *dst++ = std::int32_t(std::uint32_t(indices[1]) & index_mask);
    *dst++ = std::int32_t(std::uint32_t(indices[2]) & index_mask);
    return ++ntris;
}

std::int32_t count_polygon_vertices(const std::uint16_t* polygon, std::int32_t nvp) {
    for (std::int32_t i = 0; i < nvp; ++i)
        if (polygon[i] == null_index) return i;
    return nvp;
}

// Returns the squared x/z length of the first shared edge, or -1 if the two polygons may not be
// merged. edge_a and edge_b receive the start positions of that edge; they are left untouched if
// the size check fails.
std::int32_t poly_merge_value(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* vertices,
                              std::int32_t& edge_a, std::int32_t& edge_b, std::int32_t nvp) {
    const std::int32_t na = count_polygon_vertices(a, nvp);
    const std::int32_t nb = count_polygon_vertices(b, nvp);
    // The two shared corners are counted twice, hence the minus 2: two triangles give 3 + 3 - 2 =
    // 4. With nvp = 6 two quads just fit, while a quad and a pentagon would need 7.
    if (na + nb - 2 > nvp) return -1;
    edge_a = -1;
    edge_b = -1;
    for (std::int32_t i = 0; i < na && edge_a < 0; ++i) {
        std::uint16_t va0 = a[i], va1 = a[(i + 1) % na];
        // Neighbours run along a shared edge in opposite directions, so both edges are put in
        // ascending order before comparing.
        if (va0 > va1) std::swap(va0, va1);
        for (std::int32_t j = 0; j < nb; ++j) {
            std::uint16_t vb0 = b[j], vb1 = b[(j + 1) % nb];
            if (vb0 > vb1) std::swap(vb0, vb1);
            if (va0 == vb0 && va1 == vb1) {
                edge_a = i;
                edge_b = j;
                break;
            }
        }
    }
    if (edge_a < 0) return -1;
    auto v = [&](std::uint16_t i) { return &vertices[std::size_t(i) * 3]; };
    // Looks at the corner where a's outline would pass into b's, and the next line at the opposite
    // end. The test is strict, so a merge that leaves a straight joint is refused as well as a
    // concave one.
    if (!uleft(v(a[(edge_a + na - 1) % na]), v(a[edge_a]), v(b[(edge_b + 2) % nb]))) return -1;
    if (!uleft(v(b[(edge_b + nb - 1) % nb]), v(b[edge_b]), v(a[(edge_a + 2) % na]))) return -1;
    const std::uint16_t* p = v(a[edge_a]);
    const std::uint16_t* q = v(a[(edge_a + 1) % na]);
    const std::int32_t dx = std::int32_t(p[0]) - std::int32_t(q[0]);
    const std::int32_t dz = std::int32_t(p[2]) - std::int32_t(q[2]);
    return dx * dx + dz * dz;
}

// Joins b into a across the shared edge, each walk starting just after it and leaving out its own
// last corner. With a = 0,1,2, b = 0,2,3, edge_a = 2 and edge_b = 0, a gives 0,1 and b gives 2,3.
// The caller must have checked that na + nb - 2 fits in nvp.
void merge_polygons(std::uint16_t* a, const std::uint16_t* b, std::int32_t edge_a, std::int32_t edge_b,
                    std::uint16_t* scratch, std::int32_t nvp) {
    const std::int32_t na = count_polygon_vertices(a, nvp);
    const std::int32_t nb = count_polygon_vertices(b, nvp);
    // The result is built aside because a is still being read. The fill also supplies the
    // null_index padding after the last corner.
    std::fill_n(scratch, nvp, null_index);
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < na - 1; ++i) scratch[n++] = a[(edge_a + 1 + i) % na];
    for (std::int32_t i = 0; i < nb - 1; ++i) scratch[n++] = b[(edge_b + 1 + i) % nb];
    std::copy_n(scratch, nvp, a);
}

// Decides whether the polygons around a vertex leave a single hole that can be refilled;
// remove_vertex does not check this itself.
bool can_remove_vertex(const PolyMesh& mesh, std::uint16_t vertex) {
    const std::int32_t nvp = mesh.max_vertices_per_polygon;
    std::int32_t remaining_edges = 0;
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::uint16_t* p = mesh.polygon(i);
        const std::int32_t nv = count_polygon_vertices(p, nvp);
        std::int32_t removed = 0;
        for (std::int32_t j = 0; j < nv; ++j)
            if (p[j] == vertex) ++removed;
        // Counts the edges that would survive, those not touching the vertex. A triangle leaves 1
        // and a quad 2, so two triangles leave just 2, too few to enclose anything.
        if (removed) remaining_edges += nv - (removed + 1);
    }
    if (remaining_edges <= 2) return false;

    struct Edge {
        std::uint16_t other;
        std::int32_t shares;
    };
    std::vector<Edge> edges;
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::uint16_t* p = mesh.polygon(i);
        const std::int32_t nv = count_polygon_vertices(p, nvp);
        for (std::int32_t j = 0, k = nv - 1; j < nv; k = j++) {
            if (p[j] != vertex && p[k] != vertex) continue;
            const std::uint16_t other = p[j] == vertex ? p[k] : p[j];
            auto it = std::find_if(edges.begin(), edges.end(), [&](const Edge& e) { return e.other == other; });
            if (it != edges.end())
                ++it->shares;
            else
                edges.push_back({other, 1});
        }
    }
    // Counts spokes used by one polygon only. A vertex surrounded by polygons has none, and one at
    // the rim of a single fan has two. More than two means separate fans, whose edges would not
    // chain into one outline.
    std::int32_t open = 0;
    for (const Edge& e : edges)
        if (e.shares < 2) ++open;
    return open <= 2;
}

// Deletes each polygon that uses the vertex, closes the vertex table over it, and fills the hole
// with new polygons. Vertex numbers above it drop by one, so callers holding such numbers or
// per-vertex data must shift them too.
void remove_vertex(PolyMesh& mesh, std::uint16_t vertex, std::int32_t max_polygons) {
    const std::int32_t nvp = mesh.max_vertices_per_polygon;
    struct HoleEdge {
        std::int32_t from, to;
        std::uint16_t region;
        std::uint8_t area;
    };
    std::vector<HoleEdge> edges;
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        std::uint16_t* p = mesh.polygon(i);
        const std::int32_t nv = count_polygon_vertices(p, nvp);
        bool has = false;
        for (std::int32_t j = 0; j < nv; ++j)
            if (p[j] == vertex) has = true;
        if (!has) continue;
        // Keeps the edges opposite the vertex with their direction, region and area, before the
        // polygon's row is overwritten.
        for (std::int32_t j = 0, k = nv - 1; j < nv; k = j++)
            if (p[j] != vertex && p[k] != vertex) edges.push_back({p[k], p[j], mesh.regions[std::size_t(i)], mesh.areas[std::size_t(i)]});
        const std::int32_t last = mesh.polygon_count - 1;
        if (i != last) std::copy_n(mesh.polygon(last), nvp, p);
        std::fill_n(p + nvp, nvp, null_index);
        mesh.regions[std::size_t(i)] = mesh.regions[std::size_t(last)];
        mesh.areas[std::size_t(i)] = mesh.areas[std::size_t(last)];
        --mesh.polygon_count;
        // The former last polygon now sits at i and has not been examined yet, so the same
        // position is visited again.
        --i;
    }

    for (std::int32_t i = vertex; i < mesh.vertex_count - 1; ++i)
        std::copy_n(&mesh.vertices[std::size_t(i + 1) * 3], 3, &mesh.vertices[std::size_t(i) * 3]);
    --mesh.vertex_count;
    // No remaining polygon refers to the removed vertex, so only larger numbers need to change.
    // The saved edges were taken with the old numbering and need the same correction below.
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        std::uint16_t* p = mesh.polygon(i);
        const std::int32_t nv = count_polygon_vertices(p, nvp);
        for (std::int32_t j = 0; j < nv; ++j)
            if (p[j] > vertex) --p[j];
    }
    for (HoleEdge& e : edges) {
        if (e.from > vertex) --e.from;
        if (e.to > vertex) --e.to;
    }
    if (edges.empty()) return;

    // Chain the hole outline from the loose edges.
    std::vector<std::int32_t> hole{edges[0].from};
    std::vector<std::uint16_t> hole_regions{edges[0].region};
    std::vector<std::uint8_t> hole_areas{edges[0].area};
    // Edges are attached at whichever end of the chain they fit, in repeated passes, since they
    // were gathered in no useful order. Each edge adds one entry to the chain, so a closed loop of
    // three edges gives four entries with the starting vertex twice. Triangles using both copies
    // are dropped later by triangles_to_polygons.
    while (!edges.empty()) {
        bool matched = false;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const HoleEdge e = edges[i];
            bool used = false;
            if (hole.front() == e.to) {
                hole.insert(hole.begin(), e.from);
                hole_regions.insert(hole_regions.begin(), e.region);
                hole_areas.insert(hole_areas.begin(), e.area);
                used = true;
            } else if (hole.back() == e.from) {
                hole.push_back(e.to);
                hole_regions.push_back(e.region);
                hole_areas.push_back(e.area);
                used = true;
            }
            if (used) {
                edges[i] = edges.back();
                edges.pop_back();
                matched = true;
                // At i = 0 this wraps, which is defined for an unsigned type, and the loop's ++i
                // brings it back to 0 to test the edge just moved in.
                --i;
            }
        }
        // No remaining edge fits either end; without this exit the loop would never finish.
        if (!matched) break;
    }

    const std::int32_t nhole = std::int32_t(hole.size());
    std::vector<std::int32_t> points(std::size_t(nhole) * 4, 0);
    std::vector<std::int32_t> indices(static_cast<std::size_t>(nhole));
    for (std::int32_t k = 0; k < nhole; ++k) {
        const std::uint16_t* v = &mesh.vertices[std::size_t(hole[std::size_t(k)]) * 3];
        points[std::size_t(k) * 4 + 0] = v[0];
        points[std::size_t(k) * 4 + 1] = v[1];
        points[std::size_t(k) * 4 + 2] = v[2];
        // Positions within the hole, not mesh vertices, so the triangles can index hole,
        // hole_regions and hole_areas alike.
        indices[std::size_t(k)] = k;
    }
    std::vector<std::int32_t> tris(std::size_t(std::max(nhole, 3)) * 3);
    std::int32_t ntris = nhole >= 3 ? triangulate_contour(nhole, points.data(), indices.data(), tris.data()) : 0;
    if (ntris < 0) ntris = -ntris;

    // One row more than there are triangles; the last row serves as scratch for merging.
    std::vector<std::uint16_t> polys(std::size_t(ntris + 1) * std::size_t(nvp), null_index);
    std::vector<std::uint16_t> pregions(std::size_t(ntris) + 1);
    std::vector<std::uint8_t> pareas(std::size_t(ntris) + 1);
    std::int32_t npolys =
        triangles_to_polygons(tris.data(), ntris, hole.data(), polys.data(), nvp, [&](std::int32_t n, const std::int32_t* t) {
            const std::uint16_t r0 = hole_regions[std::size_t(t[0])];
            // A triangle keeps its region only if all three corners agree, otherwise it gets 0.
            // The area simply comes from the first corner.
            pregions[std::size_t(n)] =
                (r0 == hole_regions[std::size_t(t[1])] && r0 == hole_regions[std::size_t(t[2])]) ? r0 : std::uint16_t(0);
            pareas[std::size_t(n)] = hole_areas[std::size_t(t[0])];
        });
    if (npolys == 0) return;
    if (nvp > 3) {
        std::uint16_t* scratch = &polys[std::size_t(ntris) * std::size_t(nvp)];
        merge_scratch(polys.data(), npolys, mesh.vertices.data(), nvp, scratch, pregions.data(), pareas.data());
    }
    // The mesh arrays are sized for max_polygons, so refilling stops at that limit.
    for (std::int32_t i = 0; i < npolys && mesh.polygon_count < max_polygons; ++i) {
        std::uint16_t* p = mesh.polygon(mesh.polygon_count);
        // Clears the neighbour half as well, since the slot may have held a deleted polygon.
        std::fill_n(p, 2 * nvp, null_index);
        std::copy_n(&polys[std::size_t(i) * std::size_t(nvp)], nvp, p);
        mesh.regions[std::size_t(mesh.polygon_count)] = pregions[std::size_t(i)];
        mesh.areas[std::size_t(mesh.polygon_count)] = pareas[std::size_t(i)];
        ++mesh.polygon_count;
    }
}

// Pairs polygons over shared edges in two passes. The first records edges walked from lower to
// higher vertex, and the second finds the polygon walking the same edge the other way. For
// polygons 0 = 0,1,2 and 1 = 0,2,3, polygon 1 records 0-2 and polygon 0 claims it through 2-0.
// Edges without a partner keep the null_index already in the neighbour half.
void build_adjacency(PolyMesh& mesh) {
    const std::int32_t nvp = mesh.max_vertices_per_polygon;
    struct Edge {
        std::uint16_t vert[2];
        std::uint16_t poly_edge[2];
        std::uint16_t poly[2];
    };
    // Edge records are counted in 32 bits: a large mesh has more than 65535 of them.
    constexpr std::uint32_t none = 0xffffffffu;
    std::vector<Edge> edges;
    edges.reserve(std::size_t(mesh.polygon_count) * std::size_t(nvp));
    std::vector<std::uint32_t> first(std::size_t(mesh.vertex_count), none);
    std::vector<std::uint32_t> next_edge(std::size_t(mesh.polygon_count) * std::size_t(nvp), none);

    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::uint16_t* p = mesh.polygon(i);
        const std::int32_t nv = count_polygon_vertices(p, nvp);
        for (std::int32_t j = 0; j < nv; ++j) {
            const std::uint16_t a = p[j];
            const std::uint16_t b = p[j + 1 < nv ? j + 1 : 0];
            if (a < b) {
                const std::uint32_t e = std::uint32_t(edges.size());
                // Naming the same polygon twice marks the edge as unclaimed; both later loops
                // depend on this.
                edges.push_back({{a, b}, {std::uint16_t(j), 0}, {std::uint16_t(i), std::uint16_t(i)}});
                // Edges are chained by their lower vertex, so the second pass searches only those
                // starting at b.
                next_edge[e] = first[a];
                first[a] = e;
            }
        }
    }
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::uint16_t* p = mesh.polygon(i);
        const std::int32_t nv = count_polygon_vertices(p, nvp);
        for (std::int32_t j = 0; j < nv; ++j) {
            const std::uint16_t a = p[j];
            const std::uint16_t b = p[j + 1 < nv ? j + 1 : 0];
            if (a <= b) continue;
            for (std::uint32_t e = first[b]; e != none; e = next_edge[e]) {
                Edge& edge = edges[e];
                if (edge.vert[1] == a && edge.poly[0] == edge.poly[1]) {
                    edge.poly[1] = std::uint16_t(i);
                    edge.poly_edge[1] = std::uint16_t(j);
                    break;
                }
            }
        }
    }
    for (const Edge& e : edges) {
        if (e.poly[0] == e.poly[1]) continue;
        mesh.polygon(e.poly[0])[nvp + e.poly_edge[0]] = e.poly[1];
        mesh.polygon(e.poly[1])[nvp + e.poly_edge[1]] = e.poly[0];
    }
}

PolyMesh build_poly_mesh(const ContourSet& cset, std::int32_t nvp) {
    ASSUMPTION(nvp >= 3);
    std::int64_t total_vertices = 0;
    std::int32_t max_polygons = 0;
    std::int32_t max_contour = 0;
    for (const Contour& c : cset.contours) {
        const std::int32_t n = std::int32_t(c.vertices.size());
        if (n < 3) continue;
        total_vertices += n;
        max_polygons += n - 2;
        max_contour = std::max(max_contour, n);
    }
    // Keeps vertex numbers within 16 bits. Polygon numbers fit as well, because each contour adds
    // at most n - 2 of them.
    if (total_vertices >= 0xfffe) throw std::runtime_error("NavMesh: build_poly_mesh too many vertices");

    PolyMesh mesh;
    std::copy_n(cset.bounds_min, 3, mesh.bounds_min);
    std::copy_n(cset.bounds_max, 3, mesh.bounds_max);
    mesh.cell_size = cset.cell_size;
    mesh.cell_height = cset.cell_height;
    mesh.border_size = std::int32_t(cset.border_size);
    mesh.max_edge_error = cset.max_error;
    mesh.max_vertices_per_polygon = nvp;
    mesh.max_polygons = max_polygons;
    // Sized for the case where no vertices are welded, so add_vertex can write without growing the
    // table; vertex_count tells how much is in use.
    mesh.vertices.assign(std::size_t(total_vertices) * 3, 0);
    mesh.polygons.assign(std::size_t(max_polygons) * std::size_t(2 * nvp), null_index);
    mesh.regions.assign(std::size_t(max_polygons), 0);
    mesh.areas.assign(std::size_t(max_polygons), 0);

    std::vector<std::uint8_t> removable(std::size_t(total_vertices), 0);
    std::vector<std::int32_t> links(std::size_t(total_vertices), 0);
    std::vector<std::int32_t> heads(bucket_count, -1);
    std::vector<std::int32_t> indices(static_cast<std::size_t>(max_contour));
    std::vector<std::int32_t> tris(std::size_t(max_contour) * 3);
    std::vector<std::int32_t> points;
    std::vector<std::uint16_t> polys(std::size_t(max_contour + 1) * std::size_t(nvp), null_index);
    std::uint16_t* scratch = &polys[std::size_t(max_contour) * std::size_t(nvp)];

    for (const Contour& c : cset.contours) {
        const std::int32_t n = std::int32_t(c.vertices.size());
        if (n < 3) continue;
        points.resize(std::size_t(n) * 4);
        for (std::int32_t j = 0; j < n; ++j) {
            const ContourVertex& v = c.vertices[std::size_t(j)];
            points[std::size_t(j) * 4 + 0] = v.x;
            points[std::size_t(j) * 4 + 1] = v.y;
            points[std::size_t(j) * 4 + 2] = v.z;
            points[std::size_t(j) * 4 + 3] = std::int32_t(v.flags);
            indices[std::size_t(j)] = j;
        }
        // Has to run before welding: it uses indices as its working outline, and the array is then
        // refilled below as the map from outline position to mesh vertex.
        std::int32_t ntris = triangulate_contour(n, points.data(), indices.data(), tris.data());
        if (ntris < 0) ntris = -ntris;

        for (std::int32_t j = 0; j < n; ++j) {
            const ContourVertex& v = c.vertices[std::size_t(j)];
            const std::uint16_t vi = add_vertex(std::uint16_t(v.x), std::uint16_t(v.y), std::uint16_t(v.z), mesh.vertices,
                                                heads, links, mesh.vertex_count);
            indices[std::size_t(j)] = vi;
            // One flagged contour corner is enough to make the shared vertex a candidate for
            // removal, even if other contours use it unflagged.
            if (v.flags & contour_border_vertex) removable[vi] = 1;
        }

        // Clears the previous contour's polygons, whose extra corners would otherwise show up
        // behind the new triangles. The scratch row is left alone, as merge_polygons fills it
        // itself.
        std::fill_n(polys.begin(), std::size_t(max_contour) * std::size_t(nvp), null_index);
        std::int32_t npolys =
            triangles_to_polygons(tris.data(), ntris, indices.data(), polys.data(), nvp, [](std::int32_t, const std::int32_t*) {});
        if (npolys == 0) continue;
        // All these polygons come from one contour and get its region and area below, so there is
        // nothing to track while merging.
        if (nvp > 3) merge_scratch(polys.data(), npolys, mesh.vertices.data(), nvp, scratch, nullptr, nullptr);

        for (std::int32_t j = 0; j < npolys; ++j) {
            if (mesh.polygon_count >= mesh.max_polygons) throw std::runtime_error("NavMesh: build_poly_mesh too many polys");
            std::uint16_t* p = mesh.polygon(mesh.polygon_count);
            std::copy_n(&polys[std::size_t(j) * std::size_t(nvp)], nvp, p);
            mesh.regions[std::size_t(mesh.polygon_count)] = c.region;
            mesh.areas[std::size_t(mesh.polygon_count)] = c.area;
            ++mesh.polygon_count;
        }
    }

    // From here on vertices are renumbered, so heads and links no longer match the table and
    // add_vertex must not be called again.
    for (std::int32_t i = 0; i < mesh.vertex_count; ++i) {
        if (!removable[std::size_t(i)]) continue;
        if (!can_remove_vertex(mesh, std::uint16_t(i))) continue;
        remove_vertex(mesh, std::uint16_t(i), mesh.max_polygons);
        // remove_vertex moved the later vertices down by one, so their marks follow, and i steps
        // back to look at the one that took this place.
        for (std::int32_t j = i; j < mesh.vertex_count; ++j) removable[std::size_t(j)] = removable[std::size_t(j) + 1];
        --i;
    }

    // Polygon numbers are final only now; links made before the removals would point to moved or
    // deleted polygons.
    build_adjacency(mesh);
    mesh.flags.assign(std::size_t(mesh.polygon_count), 0);
    return mesh;
}

} // namespace nav
