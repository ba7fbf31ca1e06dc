/*
 * Triangulates point sets in the x-z plane and measures distances to segments, polygons and
 * triangle meshes. Points are flat x, y, z triples, and triangles are groups of four ints: three
 * point indices and a slot for flags. triangulate_hull uses the boundary points alone, while
 * delaunay_hull grows faces inwards from the boundary edges by way of EdgeList and complete_facet
 * and then turns the finished edges into triangles. set_triangle_flags overwrites the fourth int,
 * so it has to run after the triangles exist.
 */
#include "nav/detail/detail_triangulation.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace nav {

namespace {

// Values of 0 and up are triangle indices, so both markers are negative. Unknown means the side
// still has to be completed; hull means it is settled and has no triangle.
constexpr std::int32_t face_unknown = -1;
constexpr std::int32_t face_hull = -2;

// The index is widened before the multiplication, so a large point index cannot overflow 32 bits.
inline const float* pt(const float* points, std::int32_t i) { return points + std::size_t(i) * 3; }

inline float dist2d(const float* a, const float* b) {
    const float dx = b[0] - a[0];
    const float dz = b[2] - a[2];
    return std::sqrt(dx * dx + dz * dz);
}

// Twice the signed area of a, b, c in the x-z plane; zero means collinear. With (x, z) points a =
// (0, 0), b = (1, 0), c = (0, 1) it gives 1, and swapping b and c gives -1.
inline float cross2(const float* a, const float* b, const float* c) {
    return (b[0] - a[0]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[0] - a[0]);
}

// Edges lie in one flat vector, four ints each: start point, end point, face on the left, face on
// the right. Each undirected point pair is stored once, so the two triangles that share an edge
// meet in the same record. The vector and the lookup belong to the caller.
struct EdgeList {
    std::vector<std::int32_t>& e;
    std::int32_t max_edges;
    // Edge index by ordered point pair for polygons of up to `lookup_side` points; -1 = none.
    std::vector<std::int16_t>* lookup = nullptr;
    static constexpr std::int32_t lookup_side = 128;

    std::int32_t count() const { return std::int32_t(e.size() / 4); }
    std::int32_t* at(std::int32_t i) { return &e[std::size_t(i) * 4]; }

    // The direction of the pair does not matter: the lookup is keyed by smaller then larger index,
    // and the scan tests both orders. For points 5 and 2 the slot is 2 * 128 + 5 = 261.
    std::int32_t find(std::int32_t s, std::int32_t t) {
        if (lookup) return (*lookup)[std::size_t(std::min(s, t)) * lookup_side + std::size_t(std::max(s, t))];
        for (std::int32_t i = 0, n = count(); i < n; ++i) {
            const std::int32_t* x = at(i);
            if ((x[0] == s && x[1] == t) || (x[0] == t && x[1] == s)) return i;
        }
        return -1;
    }
    // Returns the new index, or -1 when the pair is already stored in either direction. The room
    // check comes first, so a full list throws even for a duplicate.
    std::int32_t add(std::int32_t s, std::int32_t t, std::int32_t l, std::int32_t r) {
        if (count() >= max_edges) throw std::runtime_error("NavMesh: dmd too many edges");
        if (find(s, t) != -1) return -1;
        e.insert(e.end(), {s, t, l, r});
        if (lookup) (*lookup)[std::size_t(std::min(s, t)) * lookup_side + std::size_t(std::max(s, t))] = std::int16_t(count() - 1);
        return count() - 1;
    }
    // Leaves the lookup all -1 for the next triangulation.
    void clear_lookup() {
        if (!lookup) return;
        for (std::int32_t i = 0, n = count(); i < n; ++i) {
            const std::int32_t* x = at(i);
            (*lookup)[std::size_t(std::min(x[0], x[1])) * lookup_side + std::size_t(std::max(x[0], x[1]))] = -1;
        }
    }
    // The direction s to t picks the side: the stored direction fills slot 2, the reverse fills
    // slot 3. A side that already has a face or the hull marker is left as it is.
    void update_left_face(std::int32_t i, std::int32_t s, std::int32_t t, std::int32_t f) {
        std::int32_t* x = at(i);
        if (x[0] == s && x[1] == t && x[2] == face_unknown)
            x[2] = f;
        else if (x[1] == s && x[0] == t && x[3] == face_unknown)
            x[3] = f;
    }
    bool overlaps(const float* points, std::int32_t s, std::int32_t t) {
        for (std::int32_t i = 0, n = count(); i < n; ++i) {
            const std::int32_t s0 = at(i)[0], t0 = at(i)[1];
            // Edges that share an end point meet there by design and must not count as crossing.
            if (s0 == s || s0 == t || t0 == s || t0 == t) continue;
            if (overlap_segments_2d(pt(points, s0), pt(points, t0), pt(points, s), pt(points, t))) return true;
        }
        return false;
    }
};

// The points' x and z in separate rows, so that the side test of a facet runs over all points at once.
struct PlanarPoints {
    // complete_facet writes side through a raw pointer, so all three rows must hold npts values
    // before it is called. side is scratch, overwritten for each facet.
    std::vector<float> x, z, side;
};

// Finds the triangle for one open side of edge e. Among the points on that side it keeps the one
// whose circumcircle with s and t holds no better candidate, then records the new face on all
// three edges, adding those that are missing. Each call settles one side, with a face or with the
// hull marker, and that is what lets the caller's loop end.
void complete_facet(const float* points, std::int32_t npts, PlanarPoints& planar, EdgeList& edges, std::int32_t& nfaces,
                    std::int32_t e) {
    constexpr float eps = 1e-5f;
    std::int32_t* edge = edges.at(e);
    std::int32_t s, t;
    // s and t are ordered so that the open side is always the one where cross2 is positive; for an
    // open right side the edge is walked backwards.
    if (edge[2] == face_unknown) {
        s = edge[0];
        t = edge[1];
    } else if (edge[3] == face_unknown) {
        s = edge[1];
        t = edge[0];
    } else {
        return;
    }
    // npts stands for no point found, and a negative r for no circle yet.
    std::int32_t p = npts;
    float c[3] = {0, 0, 0};
    float r = -1.0f;
    {
        // cross2(s, t, u) for every u, term by term as cross2 computes it.
        const float sx = pt(points, s)[0], sz = pt(points, s)[2];
        const float tx = pt(points, t)[0] - sx, tz = pt(points, t)[2] - sz;
        const float* xs = planar.x.data();
        const float* zs = planar.z.data();
        float* side = planar.side.data();
        for (std::int32_t u = 0; u < npts; ++u) side[u] = tx * (zs[u] - sz) - tz * (xs[u] - sx);
    }
    const float* side = planar.side.data();
    for (std::int32_t u = 0; u < npts; ++u) {
        // Drops points on the wrong side as well as those almost in line with the edge, which
        // would give a sliver with no usable circumcircle.
        if (side[u] <= eps) continue;
        if (u == s || u == t) continue;
        if (r < 0) {
            p = u;
            circumcircle(pt(points, s), pt(points, t), pt(points, u), c, r);
            continue;
        }
        constexpr float tol = 0.001f;
        const float reach = r * (1 + tol);
        const float* pu = pt(points, u);
        const float dx = pu[0] - c[0], dz = pu[2] - c[2];
        const float d2 = dx * dx + dz * dz;
        // Clearly outside: the square root could not bring it back within reach.
        if (d2 > reach * reach * 1.0001f) continue;
        const float d = std::sqrt(d2);
        if (d > reach) continue;
        // Points near the circle are ambiguous, since four cocircular points allow either
        // diagonal. With r = 2, a distance below 1.998 is taken outright, 1.998 to 2.002 needs the
        // crossing test, and above 2.002 is skipped.
        if (d >= r * (1 - tol)) {
            // On the circle: take it only when the new edges stay clear of existing ones.
            if (edges.overlaps(points, s, u)) continue;
            if (edges.overlaps(points, t, u)) continue;
        }
        p = u;
        circumcircle(pt(points, s), pt(points, t), pt(points, u), c, r);
    }
    if (p < npts) {
        edges.update_left_face(e, s, t, nfaces);
        // The new edges run p to s and t to p, which continues the s to t direction round the
        // triangle, so the new face is on the left of all three.
        std::int32_t f = edges.find(p, s);
        if (f == -1)
            edges.add(p, s, nfaces, face_unknown);
        else
            edges.update_left_face(f, p, s, nfaces);
        f = edges.find(t, p);
        if (f == -1)
            edges.add(t, p, nfaces, face_unknown);
        else
            edges.update_left_face(f, t, p, nfaces);
        ++nfaces;
    } else {
        edges.update_left_face(e, s, t, face_hull);
    }
}

} // namespace

// True only for a proper crossing in the x-z plane: the products must be strictly negative, so
// touching ends and collinear segments give false.
bool overlap_segments_2d(const float* a, const float* b, const float* c, const float* d) {
    const float a1 = cross2(a, b, d);
    const float a2 = cross2(a, b, c);
    if (a1 * a2 < 0.0f) {
        const float a3 = cross2(c, d, a);
        // Equals cross2(c, d, b), derived from the three known areas. For a = (0, 0), b = (2, 2),
        // c = (0, 2), d = (2, 0): a1 = -4, a2 = 4, a3 = -4, so a4 = -4 + 4 + 4 = 4 and the
        // segments cross.
        const float a4 = a3 + a2 - a1;
        if (a3 * a4 < 0.0f) return true;
    }
    return false;
}

// Appends nhull - 2 triangles without adding inner points, and nothing for fewer than three hull
// points. It starts with the ear of smallest perimeter and then advances two fronts, left and
// right, around the hull until they are neighbours.
void triangulate_hull(const float* points, const std::vector<std::int32_t>& hull, std::int32_t n_polygon,
                      std::vector<std::int32_t>& triangles) {
    const std::int32_t nhull = std::int32_t(hull.size());
    if (nhull < 3) return;
    std::int32_t start = 0, left = 1, right = nhull - 1;
    float dmin = FLT_MAX;
    for (std::int32_t i = 0; i < nhull; ++i) {
        // Only hull points with an index below n_polygon may be the tip of the first ear. If there
        // are none, the defaults start at hull entry 0.
        if (hull[std::size_t(i)] >= n_polygon) continue;
        const std::int32_t pi = i > 0 ? i - 1 : nhull - 1;
        const std::int32_t ni = i + 1 < nhull ? i + 1 : 0;
        const float* pv = pt(points, hull[std::size_t(pi)]);
        const float* cv = pt(points, hull[std::size_t(i)]);
        const float* nv = pt(points, hull[std::size_t(ni)]);
        const float d = dist2d(pv, cv) + dist2d(cv, nv) + dist2d(nv, pv);
        if (d < dmin) {
            start = i;
            left = ni;
            right = pi;
            dmin = d;
        }
    }
    triangles.insert(triangles.end(), {hull[std::size_t(start)], hull[std::size_t(left)], hull[std::size_t(right)], 0});
    while ((left + 1) % nhull != right) {
        const std::int32_t nleft = (left + 1) % nhull;
        const std::int32_t nright = (right + nhull - 1) % nhull;
        const float* cvleft = pt(points, hull[std::size_t(left)]);
        const float* nvleft = pt(points, hull[std::size_t(nleft)]);
        const float* cvright = pt(points, hull[std::size_t(right)]);
        const float* nvright = pt(points, hull[std::size_t(nright)]);
        // Both candidates share the left to right base, so comparing the two new sides is enough
        // to find the smaller perimeter.
        const float dleft = dist2d(cvleft, nvleft) + dist2d(nvleft, cvright);
        const float dright = dist2d(cvright, nvright) + dist2d(cvleft, nvright);
        if (dleft < dright) {
            triangles.insert(triangles.end(), {hull[std::size_t(left)], hull[std::size_t(nleft)], hull[std::size_t(right)], 0});
            left = nleft;
        } else {
            triangles.insert(triangles.end(), {hull[std::size_t(left)], hull[std::size_t(nright)], hull[std::size_t(right)], 0});
            right = nright;
        }
    }
}

// Replaces the contents of triangles, whereas triangulate_hull appends. The fourth int of each
// triangle stays -1 until set_triangle_flags runs.
void delaunay_hull(std::int32_t npts, const float* points, const std::vector<std::int32_t>& hull,
                   std::vector<std::int32_t>& triangles, std::vector<std::int32_t>& edge_storage) {
    edge_storage.clear();
    EdgeList edges{edge_storage, npts * 10};
    // Ten edges of four ints per point match max_edges, so add never reallocates and pointers from
    // at() stay valid while edges are added.
    edge_storage.reserve(std::size_t(npts) * 40);
    // Kept per thread so that the table is filled with -1 only once; later calls rely on finding
    // it clean. Larger point sets leave edges.lookup null and search linearly.
    thread_local std::vector<std::int16_t> lookup;
    if (npts <= EdgeList::lookup_side) {
        if (lookup.empty()) lookup.assign(std::size_t(EdgeList::lookup_side) * EdgeList::lookup_side, -1);
        edges.lookup = &lookup;
    }
    // The lookup must be left clean even when the edge room runs out.
    struct Cleanup {
        EdgeList& edges;
        ~Cleanup() { edges.clear_lookup(); }
    } cleanup{edges};
    thread_local PlanarPoints planar;
    planar.x.resize(std::size_t(npts));
    planar.z.resize(std::size_t(npts));
    planar.side.resize(std::size_t(npts));
    for (std::int32_t i = 0; i < npts; ++i) {
        planar.x[std::size_t(i)] = pt(points, i)[0];
        planar.z[std::size_t(i)] = pt(points, i)[2];
    }
    std::int32_t nfaces = 0;
    const std::int32_t nhull = std::int32_t(hull.size());
    // The outer side of each boundary edge is marked as hull from the start, so faces grow only
    // inwards.
    for (std::int32_t i = 0, j = nhull - 1; i < nhull; j = i++)
        edges.add(hull[std::size_t(j)], hull[std::size_t(i)], face_hull, face_unknown);
    // complete_facet appends edges while this loop runs, so count() must be read again on every
    // pass; the loop ends when no edge has an open side.
    for (std::int32_t e = 0; e < edges.count(); ++e) {
        if (edges.at(e)[2] == face_unknown) complete_facet(points, npts, planar, edges, nfaces, e);
        if (edges.at(e)[3] == face_unknown) complete_facet(points, npts, planar, edges, nfaces, e);
    }

    triangles.assign(std::size_t(nfaces) * 4, -1);
    for (std::int32_t i = 0; i < edges.count(); ++i) {
        const std::int32_t* e = edges.at(i);
        // The first edge met for a face sets two corners, and a later one that joins either end
        // supplies the third. With right-side edges (2, 0) and (0, 1), the triangle becomes 2, 0
        // and then 2, 0, 1. The left side below reads the edge reversed to keep the same winding.
        if (e[3] >= 0) {
            std::int32_t* t = &triangles[std::size_t(e[3]) * 4];
            if (t[0] == -1) {
                t[0] = e[0];
                t[1] = e[1];
            } else if (t[0] == e[1]) {
                t[2] = e[0];
            } else if (t[1] == e[0]) {
                t[2] = e[1];
            }
        }
        if (e[2] >= 0) {
            std::int32_t* t = &triangles[std::size_t(e[2]) * 4];
            if (t[0] == -1) {
                t[0] = e[1];
                t[1] = e[0];
            } else if (t[0] == e[0]) {
                t[2] = e[1];
            } else if (t[1] == e[1]) {
                t[2] = e[0];
            }
        }
    }
    for (std::size_t i = 0; i < triangles.size() / 4; ++i) {
        std::int32_t* t = &triangles[i * 4];
        // A face that never got its third corner is replaced by the last triangle, so order is not
        // kept. Stepping i back makes the moved one get checked too; at i = 0 the unsigned value
        // wraps and the loop increment returns it to 0.
        if (t[0] == -1 || t[1] == -1 || t[2] == -1) {
            if (i * 4 + 4 != triangles.size()) std::copy_n(&triangles[triangles.size() - 4], 4, t);
            triangles.resize(triangles.size() - 4);
            --i;
        }
    }
}

void set_triangle_flags(std::vector<std::int32_t>& triangles, const std::vector<std::int32_t>& hull) {
    const std::int32_t nhull = std::int32_t(hull.size());
    // An edge counts only when it runs in hull order, so the winding of the triangles must match
    // the hull. Indices from nhull up are taken as inner points, which requires the hull points to
    // be numbered first.
    auto on_hull = [&](std::int32_t a, std::int32_t b) -> std::int32_t {
        if (a >= nhull || b >= nhull) return 0;
        for (std::int32_t j = nhull - 1, i = 0; i < nhull; j = i++)
            if (a == hull[std::size_t(j)] && b == hull[std::size_t(i)]) return 1;
        return 0;
    };
    for (std::size_t i = 0; i < triangles.size() / 4; ++i) {
        std::int32_t* t = &triangles[i * 4];
        // Two bits per edge, in the order 0-1, 1-2, 2-0. With the first and last edges on the hull
        // the value is 1 | 16 = 17.
        t[3] = on_hull(t[0], t[1]) | (on_hull(t[1], t[2]) << 2) | (on_hull(t[2], t[0]) << 4);
    }
}

float distance_to_triangle_mesh(const float* p, const float* points, const std::vector<std::int32_t>& triangles) {
    float dmin = FLT_MAX;
    for (std::size_t i = 0; i < triangles.size() / 4; ++i) {
        const std::int32_t* t = &triangles[i * 4];
        const float d = point_triangle_height_distance(p, pt(points, t[0]), pt(points, t[1]), pt(points, t[2]));
        if (d < dmin) dmin = d;
    }
    // -1 tells the caller that no triangle gave a distance, as with an empty list.
    return dmin == FLT_MAX ? -1.0f : dmin;
}

float point_segment_distance_sq(const float* p, const float* a, const float* b) {
    const float pq[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float dx = p[0] - a[0], dy = p[1] - a[1], dz = p[2] - a[2];
    const float d = pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2];
    float t = pq[0] * dx + pq[1] * dy + pq[2] * dz;
    // When a and b coincide, d is 0 and t is already 0, so the result is the squared distance to
    // a.
    if (d > 0) t /= d;
    t = std::clamp(t, 0.0f, 1.0f);
    dx = a[0] + t * pq[0] - p[0];
    dy = a[1] + t * pq[1] - p[1];
    dz = a[2] + t * pq[2] - p[2];
    return dx * dx + dy * dy + dz * dz;
}

float point_segment_distance_sq_2d(const float* p, const float* a, const float* b) {
    const float pqx = b[0] - a[0], pqz = b[2] - a[2];
    float dx = p[0] - a[0], dz = p[2] - a[2];
    const float d = pqx * pqx + pqz * pqz;
    float t = pqx * dx + pqz * dz;
    if (d > 0) t /= d;
    t = std::clamp(t, 0.0f, 1.0f);
    dx = a[0] + t * pqx - p[0];
    dz = a[2] + t * pqz - p[2];
    return dx * dx + dz * dz;
}

// Signed squared distance in the x-z plane, negative inside: a point 2 units within the border
// gives -4. Inside is decided by the parity of edge crossings along x.
float distance_to_polygon(std::int32_t n, const float* points, const float* p) {
    float dmin = FLT_MAX;
    bool inside = false;
    for (std::int32_t i = 0, j = n - 1; i < n; j = i++) {
        const float* vi = pt(points, i);
        const float* vj = pt(points, j);
        // The first test also guards the division: it holds only when the ends lie on different
        // sides of p's z, so vj[2] - vi[2] is not zero.
        if (((vi[2] > p[2]) != (vj[2] > p[2])) && (p[0] < (vj[0] - vi[0]) * (p[2] - vi[2]) / (vj[2] - vi[2]) + vi[0]))
            inside = !inside;
        dmin = std::min(dmin, point_segment_distance_sq_2d(p, vj, vi));
    }
    return inside ? -dmin : dmin;
}

// Approximates the narrowest width: for each edge it takes the farthest other vertex, then the
// smallest of these. A 4 by 1 rectangle gives 1 for the long edges and 4 for the short ones, so
// the result is 1. Distances stay squared until the final root.
float polygon_min_extent(const float* points, std::int32_t n) {
    float min_dist = FLT_MAX;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t ni = (i + 1) % n;
        float max_edge = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (j == i || j == ni) continue;
            max_edge = std::max(max_edge, point_segment_distance_sq_2d(pt(points, j), pt(points, i), pt(points, ni)));
        }
        min_dist = std::min(min_dist, max_edge);
    }
    return std::sqrt(min_dist);
}

} // namespace nav
