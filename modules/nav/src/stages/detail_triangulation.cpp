#include "nav/stages/detail_triangulation.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace nav {

namespace {

float distance_2d(const glm::vec3& a, const glm::vec3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

float cross_2d(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

// Lists of up to this many points find their edges through a table instead of a scan.
constexpr std::size_t pair_table_side = 128;

// The edge list of one Delaunay triangulation, with room for ten edges a point.
class EdgeList {
public:
    EdgeList(DelaunayScratch& scratch, std::span<const glm::vec3> points)
        : edges_(scratch.edges), points_(points), capacity_(points.size() * 10)
    {
        edges_.clear();
        edges_.reserve(capacity_);
        if (points.size() <= pair_table_side) {
            if (scratch.edge_of_pair.empty())
                scratch.edge_of_pair.assign(pair_table_side * pair_table_side, -1);
            pair_table_ = &scratch.edge_of_pair;
        }
    }
    // The table is left all -1 for the next triangulation, also when the edge room ran out.
    ~EdgeList()
    {
        if (!pair_table_)
            return;
        for (const DelaunayEdge& e : edges_)
            (*pair_table_)[pair_slot(e.from, e.to)] = -1;
    }
    EdgeList(const EdgeList&) = delete;
    EdgeList& operator=(const EdgeList&) = delete;

    std::size_t size() const { return edges_.size(); }
    DelaunayEdge& operator[](std::size_t i) { return edges_[i]; }

    std::int32_t find_edge(std::int32_t s, std::int32_t t) const
    {
        if (pair_table_)
            return (*pair_table_)[pair_slot(s, t)];
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            const DelaunayEdge& e = edges_[i];
            if ((e.from == s && e.to == t) || (e.from == t && e.to == s))
                return std::int32_t(i);
        }
        return -1;
    }

    // Appends the edge unless it exists; -1 when it did.
    std::int32_t add_edge(std::int32_t s, std::int32_t t, std::int32_t forward_face, std::int32_t backward_face)
    {
        if (edges_.size() >= capacity_)
            throw std::runtime_error("NavMesh: dmd too many edges");
        if (find_edge(s, t) != -1)
            return -1;
        const std::int32_t index = std::int32_t(edges_.size());
        edges_.push_back({s, t, forward_face, backward_face});
        if (pair_table_)
            (*pair_table_)[pair_slot(s, t)] = std::int16_t(index);
        return index;
    }

    // Gives the side of the edge that lies left of s -> t the face f, unless that side is known.
    void update_left_face(std::int32_t edge, std::int32_t s, std::int32_t t, std::int32_t f)
    {
        DelaunayEdge& e = edges_[std::size_t(edge)];
        if (e.from == s && e.to == t && e.forward_face == face_unknown)
            e.forward_face = f;
        else if (e.from == t && e.to == s && e.backward_face == face_unknown)
            e.backward_face = f;
    }

    // Joins s and p with face f on the s -> p side: a new edge, or the known one's free side.
    void link(std::int32_t s, std::int32_t p, std::int32_t f)
    {
        const std::int32_t known = find_edge(s, p);
        if (known == -1)
            add_edge(s, p, f, face_unknown);
        else
            update_left_face(known, s, p, f);
    }

    // Some edge away from s and t crosses the segment s-t.
    bool overlap_edges(std::int32_t s, std::int32_t t) const
    {
        for (const DelaunayEdge& e : edges_) {
            if (e.from == s || e.from == t || e.to == s || e.to == t)
                continue;
            if (overlap_segments_2d(points_[std::size_t(e.from)], points_[std::size_t(e.to)], points_[std::size_t(s)],
                                    points_[std::size_t(t)]))
                return true;
        }
        return false;
    }

private:
    static std::size_t pair_slot(std::int32_t s, std::int32_t t)
    {
        return std::size_t(std::min(s, t)) * pair_table_side + std::size_t(std::max(s, t));
    }

    std::vector<DelaunayEdge>& edges_;
    std::span<const glm::vec3> points_;
    std::size_t capacity_;
    std::vector<std::int16_t>* pair_table_ = nullptr;
};

// Of the points left of s -> t, the one whose circle with s and t holds no other point. Points
// within 0.1 % of the circle are ties: such a point replaces the current one only when its edges
// to s and t cross no edge yet made.
std::optional<std::int32_t> empty_circle_point(std::span<const glm::vec3> points, const EdgeList& edges,
                                               DelaunayScratch& scratch, std::int32_t s, std::int32_t t)
{
    constexpr float min_side = 1e-5f;
    constexpr float tolerance = 0.001f;
    const glm::vec3 from = points[std::size_t(s)];
    const float run_x = points[std::size_t(t)].x - from.x, run_z = points[std::size_t(t)].z - from.z;
    // One pass for the side of every point keeps the loop below free of the cross products.
    const float* xs = scratch.xs.data();
    const float* zs = scratch.zs.data();
    float* side = scratch.side.data();
    for (std::size_t u = 0; u < points.size(); ++u)
        side[u] = run_x * (zs[u] - from.z) - run_z * (xs[u] - from.x);

    std::optional<std::int32_t> chosen;
    Circle circle{from, 0.0f};
    for (std::int32_t u = 0; u < std::int32_t(points.size()); ++u) {
        if (side[std::size_t(u)] <= min_side || u == s || u == t)
            continue;
        const glm::vec3& candidate = points[std::size_t(u)];
        if (chosen) {
            const float reach = circle.radius * (1 + tolerance);
            const float dx = candidate.x - circle.centre.x, dz = candidate.z - circle.centre.z;
            const float d_sq = dx * dx + dz * dz;
            // Far outside: no rounding of the square root could bring it within reach.
            if (d_sq > reach * reach * 1.0001f)
                continue;
            const float d = std::sqrt(d_sq);
            if (d > reach)
                continue;
            const bool on_circle = d >= circle.radius * (1 - tolerance);
            if (on_circle && (edges.overlap_edges(s, u) || edges.overlap_edges(t, u)))
                continue;
        }
        chosen = u;
        circle = circumcircle(points[std::size_t(s)], points[std::size_t(t)], candidate).value_or(Circle{from, 0.0f});
    }
    return chosen;
}

// Closes the open side of edge `edge` with a new triangle, or marks it as hull when no point lies
// on that side.
void complete_facet(std::span<const glm::vec3> points, EdgeList& edges, DelaunayScratch& scratch,
                    std::int32_t& face_count, std::int32_t edge)
{
    const DelaunayEdge e = edges[std::size_t(edge)];
    std::int32_t s, t; // oriented so that the open side lies left of s -> t
    if (e.forward_face == face_unknown) {
        s = e.from;
        t = e.to;
    } else if (e.backward_face == face_unknown) {
        s = e.to;
        t = e.from;
    } else {
        return;
    }
    const std::optional<std::int32_t> apex = empty_circle_point(points, edges, scratch, s, t);
    if (!apex) {
        edges.update_left_face(edge, s, t, face_hull);
        return;
    }
    const std::int32_t face = face_count++;
    edges.update_left_face(edge, s, t, face);
    edges.link(*apex, s, face);
    edges.link(t, *apex, face);
}

// A face gets its corners from the edges around it: the first edge gives two, a later one the third.
void take_corner(DetailTriangle& tri, std::int32_t first, std::int32_t second)
{
    if (tri.a == -1) {
        tri.a = first;
        tri.b = second;
    } else if (tri.a == second) {
        tri.c = first;
    } else if (tri.b == first) {
        tri.c = second;
    }
}

} // namespace

bool overlap_segments_2d(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d)
{
    const float side_d = cross_2d(a, b, d);
    const float side_c = cross_2d(a, b, c);
    if (side_d * side_c >= 0.0f)
        return false; // c and d on one side of ab
    const float side_a = cross_2d(c, d, a);
    const float side_b = side_a + side_c - side_d;
    return side_a * side_b < 0.0f;
}

void triangulate_hull(std::span<const glm::vec3> points, std::span<const std::int32_t> hull,
                      std::int32_t polygon_vertex_count, std::vector<DetailTriangle>& triangles)
{
    const std::size_t n = hull.size();
    if (n < 3)
        return;
    const auto after = [n](std::size_t i) { return i + 1 < n ? i + 1 : 0; };
    const auto before = [n](std::size_t i) { return i > 0 ? i - 1 : n - 1; };
    const auto at = [&](std::size_t i) -> const glm::vec3& { return points[std::size_t(hull[i])]; };
    const auto emit = [&](std::size_t a, std::size_t b, std::size_t c) {
        triangles.push_back({hull[a], hull[b], hull[c], 0});
    };

    // Start with the smallest ear at a polygon corner (the first one wins ties).
    std::size_t start = 0;
    float smallest = FLT_MAX;
    for (std::size_t i = 0; i < n; ++i) {
        if (hull[i] >= polygon_vertex_count)
            continue;
        const float perimeter = distance_2d(at(before(i)), at(i)) + distance_2d(at(i), at(after(i))) +
            distance_2d(at(after(i)), at(before(i)));
        if (perimeter < smallest) {
            smallest = perimeter;
            start = i;
        }
    }
    std::size_t left = after(start), right = before(start);
    emit(start, left, right);

    // Close the fan from both ends, each time with the shorter new diagonal (right on ties).
    while (after(left) != right) {
        const std::size_t next_left = after(left), next_right = before(right);
        const float via_left = distance_2d(at(left), at(next_left)) + distance_2d(at(next_left), at(right));
        const float via_right = distance_2d(at(right), at(next_right)) + distance_2d(at(left), at(next_right));
        if (via_left < via_right) {
            emit(left, next_left, right);
            left = next_left;
        } else {
            emit(left, next_right, right);
            right = next_right;
        }
    }
}

void delaunay_hull(std::span<const glm::vec3> points, std::span<const std::int32_t> hull,
                   std::vector<DetailTriangle>& triangles, DelaunayScratch& scratch)
{
    EdgeList edges(scratch, points);
    scratch.side.resize(points.size());
    scratch.xs.resize(points.size());
    scratch.zs.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        scratch.xs[i] = points[i].x;
        scratch.zs[i] = points[i].z;
    }
    for (std::size_t i = 0; i < hull.size(); ++i)
        edges.add_edge(hull[i > 0 ? i - 1 : hull.size() - 1], hull[i], face_hull, face_unknown);

    // Edges made by a facet join the list and are completed in their turn.
    std::int32_t face_count = 0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (edges[e].forward_face == face_unknown)
            complete_facet(points, edges, scratch, face_count, std::int32_t(e));
        if (edges[e].backward_face == face_unknown)
            complete_facet(points, edges, scratch, face_count, std::int32_t(e));
    }

    triangles.assign(std::size_t(face_count), DetailTriangle{-1, -1, -1, -1});
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const DelaunayEdge& e = edges[i];
        if (e.backward_face >= 0)
            take_corner(triangles[std::size_t(e.backward_face)], e.from, e.to);
        if (e.forward_face >= 0)
            take_corner(triangles[std::size_t(e.forward_face)], e.to, e.from);
    }
    // Faces that never closed are dropped; the last one fills the gap.
    std::size_t i = 0;
    while (i < triangles.size()) {
        const DetailTriangle& t = triangles[i];
        if (t.a != -1 && t.b != -1 && t.c != -1) {
            ++i;
            continue;
        }
        triangles[i] = triangles.back();
        triangles.pop_back();
    }
}

void set_triangle_flags(std::span<DetailTriangle> triangles, std::span<const std::int32_t> hull)
{
    const std::int32_t n = std::int32_t(hull.size());
    // 1 when a -> b is a hull edge in hull order.
    const auto on_hull = [&](std::int32_t a, std::int32_t b) -> std::int32_t {
        if (a >= n || b >= n)
            return 0;
        for (std::int32_t i = 0; i < n; ++i)
            if (hull[std::size_t(i > 0 ? i - 1 : n - 1)] == a && hull[std::size_t(i)] == b)
                return 1;
        return 0;
    };
    for (DetailTriangle& t : triangles)
        t.flags = on_hull(t.a, t.b) | (on_hull(t.b, t.c) << 2) | (on_hull(t.c, t.a) << 4);
}

float distance_to_triangle_mesh(const glm::vec3& p, std::span<const glm::vec3> points,
                                std::span<const DetailTriangle> triangles)
{
    float nearest = FLT_MAX;
    for (const DetailTriangle& t : triangles)
        nearest = std::min(nearest,
                           point_triangle_height_distance(p, points[std::size_t(t.a)], points[std::size_t(t.b)],
                                                          points[std::size_t(t.c)]));
    return nearest == FLT_MAX ? -1.0f : nearest;
}

float point_segment_distance_sq(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 ab = b - a, ap = p - a;
    const float length_sq = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    float t = ab.x * ap.x + ab.y * ap.y + ab.z * ap.z;
    if (length_sq > 0)
        t /= length_sq;
    t = std::clamp(t, 0.0f, 1.0f);
    const glm::vec3 off = a + t * ab - p;
    return off.x * off.x + off.y * off.y + off.z * off.z;
}

float point_segment_distance_sq_2d(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b)
{
    const float abx = b.x - a.x, abz = b.z - a.z;
    const float length_sq = abx * abx + abz * abz;
    float t = abx * (p.x - a.x) + abz * (p.z - a.z);
    if (length_sq > 0)
        t /= length_sq;
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = a.x + t * abx - p.x, dz = a.z + t * abz - p.z;
    return dx * dx + dz * dz;
}

float distance_to_polygon(std::span<const glm::vec3> polygon, const glm::vec3& p)
{
    float nearest = FLT_MAX;
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const glm::vec3& a = polygon[i];
        const glm::vec3& b = polygon[j];
        // Crossing count of a ray from p towards +x.
        if ((a.z > p.z) != (b.z > p.z) && p.x < (b.x - a.x) * (p.z - a.z) / (b.z - a.z) + a.x)
            inside = !inside;
        nearest = std::min(nearest, point_segment_distance_sq_2d(p, b, a));
    }
    return inside ? -nearest : nearest;
}

float polygon_min_extent(std::span<const glm::vec3> polygon)
{
    const std::size_t n = polygon.size();
    float narrowest = FLT_MAX;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = (i + 1) % n;
        // The polygon's depth measured from this edge: its farthest other corner.
        float depth = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i && j != next)
                depth = std::max(depth, point_segment_distance_sq_2d(polygon[j], polygon[i], polygon[next]));
        narrowest = std::min(narrowest, depth);
    }
    return std::sqrt(narrowest);
}

} // namespace nav
