/*
 * Turns the polygon and detail meshes of the build stages into the data that queries read, and
 * finds the polygon nearest to a point. build_navmesh_data() converts grid coordinates to world
 * units, then builds a bounds tree over the polygon surfaces and a cache of centroids, links and
 * boxes; both need the polygons, vertices and detail arrays filled first. A query quantises its
 * box, walks the tree for candidates and measures them exactly in NearestSearch. Polygon
 * references are the index plus one, so zero means no polygon.
 */
#include "nav/navmesh/navmesh_data.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/common.hpp>

#include "nav/stages/detail_mesh.hpp"
#include "nav/stages/poly_mesh.hpp"
#include "nav/navmesh/polygon_surface.hpp"
#include "utils/assumptions.hpp"

namespace nav {

namespace {

// A polygon's quantised box and index while the tree is being built.
struct TreeItem {
    std::uint16_t min[3];
    std::uint16_t max[3];
    std::int32_t index;
    // Integer midpoint, rounded down: a box from 3 to 6 has its centre at 4.
    std::int32_t centre(int axis) const { return (std::int32_t(min[axis]) + std::int32_t(max[axis])) / 2; }
};

// Appends the subtree for items [begin, end) to nodes in depth-first order, each parent directly
// before its first child. The range must hold at least one item, and its items are reordered.
void subdivide(std::vector<TreeItem>& items, std::size_t begin, std::size_t end, std::vector<BoundsTreeNode>& nodes)
{
    const std::size_t n = end - begin;
    if (n == 1) {
        BoundsTreeNode leaf;
        std::copy_n(items[begin].min, 3, leaf.min);
        std::copy_n(items[begin].max, 3, leaf.max);
        // The complement is negative even for index 0 (~0 is -1), which tells leaves from inner
        // nodes. Polygon 5 is stored as -6, and ~(-6) gives 5 back.
        leaf.number = ~items[begin].index;
        nodes.push_back(leaf);
        return;
    }
    BoundsTreeNode node;
    std::copy_n(items[begin].min, 3, node.min);
    std::copy_n(items[begin].max, 3, node.max);
    // The range of the centres, not of the boxes, picks the split, so one large box does not
    // decide it.
    std::int32_t cmin[3], cmax[3];
    for (int a = 0; a < 3; ++a)
        cmin[a] = cmax[a] = items[begin].centre(a);
    for (std::size_t i = begin + 1; i < end; ++i) {
        for (int a = 0; a < 3; ++a) {
            node.min[a] = std::min(node.min[a], items[i].min[a]);
            node.max[a] = std::max(node.max[a], items[i].max[a]);
            cmin[a] = std::min(cmin[a], items[i].centre(a));
            cmax[a] = std::max(cmax[a], items[i].centre(a));
        }
    }
    // Kept as an index because the recursion appends to nodes and may reallocate it, which would
    // leave a reference dangling.
    const std::size_t position = nodes.size();
    nodes.push_back(node);

    // Splits the axis along which the centres spread most; on a tie the lower axis wins.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (cmax[a] - cmin[a] > cmax[axis] - cmin[axis])
            axis = a;
    const std::int32_t split = (cmin[axis] + cmax[axis]) / 2;

    std::size_t left = 0;
    for (std::size_t i = begin; i < end; ++i)
        if (items[i].centre(axis) <= split)
            ++left;
    // When all centres coincide they all fall on the left. Halving the range keeps both sides
    // non-empty, without which the recursion would not end.
    if (left == 0 || left == n)
        left = n / 2;

    // Partitions in place, without keeping the order, by swapping items at or below the split to
    // the front. It stops after left items, so with coinciding centres the first half is taken as
    // it stands.
    std::size_t placed = 0;
    for (std::size_t i = begin; i < end && placed < left; ++i)
        if (items[i].centre(axis) <= split)
            std::swap(items[begin + placed++], items[i]);
    for (std::size_t i = begin + placed; i < end && placed < left; ++i)
        if (items[i].centre(axis) > split)
            std::swap(items[begin + placed++], items[i]);

    subdivide(items, begin, begin + left, nodes);
    subdivide(items, begin + left, end, nodes);
    // The escape count is the size of the subtree including this node. A parent of two leaves gets
    // 3, so a walk that misses it at position 0 continues at 3.
    nodes[position].number = std::int32_t(nodes.size() - position);
}

// Calls f with every leaf's polygon index whose box overlaps the integer box (bounds inclusive),
// skipping the subtrees of non-overlapping nodes by their escape counts.
template <class F>
void for_each_in_box(const NavmeshData& data, const std::int32_t* qmin, const std::int32_t* qmax, F&& f)
{
    // The box in locals: f may write memory the compiler cannot tell apart from qmin and qmax.
    // The vertical axis is tested last, as navmeshes spread mostly across x and z.
    const std::int32_t x0 = qmin[0], y0 = qmin[1], z0 = qmin[2], x1 = qmax[0], y1 = qmax[1], z1 = qmax[2];
    const BoundsTreeNode* nodes = data.tree.data();
    const std::size_t n = data.tree.size();
    // The depth-first layout allows a walk without a stack: a hit steps to the next node, which is
    // the first child of an inner node, and a miss jumps past the subtree.
    for (std::size_t i = 0; i < n;) {
        const BoundsTreeNode& node = nodes[i];
        const bool overlap = x0 <= node.max[0] && x1 >= node.min[0] && z0 <= node.max[2] && z1 >= node.min[2] &&
            y0 <= node.max[1] && y1 >= node.min[1];
        if (overlap) {
            if (node.number < 0)
                f(~node.number);
            ++i;
        } else {
            // A leaf's number is negative and is no distance, so a missed leaf advances by one.
            i += node.number > 0 ? std::size_t(node.number) : 1;
        }
    }
}

} // namespace

// The mean of the corners, not weighted by area, so closely spaced corners pull it towards them.
glm::vec3 polygon_centroid(const NavmeshPolygon& polygon, const std::vector<float>& vertices)
{
    glm::vec3 c{0.0f};
    for (std::uint8_t i = 0; i < polygon.vertex_count; ++i) {
        const float* v = &vertices[std::size_t(polygon.vertices[i]) * 3];
        c.x += v[0];
        c.y += v[1];
        c.z += v[2];
    }
    // A polygon without corners divides by 1 and yields the origin.
    const float s = 1.0f / float(std::max<std::uint8_t>(polygon.vertex_count, 1));
    return c * s;
}

// Covers the corners alone, not the detail surface. The polygon needs at least one corner, because
// the first one seeds both ends.
void polygon_bounds(const NavmeshPolygon& polygon, const std::vector<float>& vertices, glm::vec3& min, glm::vec3& max)
{
    const float* v0 = &vertices[std::size_t(polygon.vertices[0]) * 3];
    min = max = glm::vec3(v0[0], v0[1], v0[2]);
    for (std::uint8_t i = 1; i < polygon.vertex_count; ++i) {
        const float* v = &vertices[std::size_t(polygon.vertices[i]) * 3];
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], v[a]);
            max[a] = std::max(max[a], v[a]);
        }
    }
}

void quantise_box(const NavmeshData& data, const glm::vec3& lo, const glm::vec3& hi, std::int32_t* qmin,
                  std::int32_t* qmax)
{
    for (int a = 0; a < 3; ++a) {
        const float extent = data.bounds_max[a] - data.bounds_min[a];
        // A flat axis has no scale. Its factor of zero turns every range into 0 to 1, so that axis
        // never rules out an overlap.
        const float q = extent > 0.0f ? 32767.0f / extent : 0.0f;
        // The lower end is limited from below and the upper end from above, not both ways. A box
        // well beyond the bounds keeps a lower end over 32767, or a negative upper end, and so
        // misses every node.
        const float mn = std::max(0.0f, (lo[a] - data.bounds_min[a]) * q - 1.0f);
        const float mx = std::min(32767.0f, (hi[a] - data.bounds_min[a]) * q + 1.0f);
        // Far outside the bounds the products can exceed the integer range; clamp before truncating.
        qmin[a] = std::int32_t(std::clamp(mn, -1.0e9f, 1.0e9f));
        qmax[a] = std::int32_t(std::clamp(mx, -1.0e9f, 1.0e9f));
    }
}

// Rebuilds the tree from scratch; a mesh without polygons gets an empty one, which queries treat
// as "test every polygon".
void build_bounds_tree(NavmeshData& data)
{
    data.tree.clear();
    const std::size_t n = data.polygons.size();
    if (n == 0)
        return;
    std::vector<TreeItem> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The detail surface may rise above or sink below the corners: the box holds both.
        glm::vec3 lo, hi;
        polygon_surface_bounds(data, i, lo, hi);
        std::int32_t qmin[3], qmax[3];
        quantise_box(data, lo, hi, qmin, qmax);
        for (int a = 0; a < 3; ++a) {
            // quantise_box() can return a lower end above 32767 or an upper end below zero, which
            // would wrap in 16 bits.
            items[i].min[a] = std::uint16_t(std::clamp(qmin[a], 0, 32767));
            items[i].max[a] = std::uint16_t(std::clamp(qmax[a], 0, 32767));
        }
        items[i].index = std::int32_t(i);
    }
    // A binary tree over n leaves has 2n - 1 nodes, so the vector does not grow during the
    // recursion.
    data.tree.reserve(n * 2);
    subdivide(items, 0, n, data.tree);
}

NavmeshData build_navmesh_data(const PolyMesh& mesh, const DetailMesh& detail)
{
    // The corner arrays of NavmeshPolygon have a fixed size, and the copy loops below rely on this
    // limit.
    ASSUMPTION(mesh.max_vertices_per_polygon >= 3 && mesh.max_vertices_per_polygon <= max_navmesh_polygon_vertices);
    NavmeshData data;
    const std::int32_t corner_slots = mesh.max_vertices_per_polygon;
    data.vertices_per_polygon = corner_slots;
    data.bounds_min = glm::vec3(mesh.bounds_min[0], mesh.bounds_min[1], mesh.bounds_min[2]);
    data.bounds_max = glm::vec3(mesh.bounds_max[0], mesh.bounds_max[1], mesh.bounds_max[2]);
    data.cell_size = mesh.cell_size;
    data.cell_height = mesh.cell_height;

    data.vertices.resize(std::size_t(mesh.vertex_count) * 3);
    // Grid coordinates count cells from the lower bound, with cell_size across x and z and
    // cell_height up y. At a lower bound of 10 and a cell size of 0.5, coordinate 4 lies at 12.
    for (std::int32_t i = 0; i < mesh.vertex_count; ++i) {
        const std::uint16_t* v = &mesh.vertices[std::size_t(i) * 3];
        data.vertices[std::size_t(i) * 3 + 0] = mesh.bounds_min[0] + float(v[0]) * mesh.cell_size;
        data.vertices[std::size_t(i) * 3 + 1] = mesh.bounds_min[1] + float(v[1]) * mesh.cell_height;
        data.vertices[std::size_t(i) * 3 + 2] = mesh.bounds_min[2] + float(v[2]) * mesh.cell_size;
    }

    data.polygons.resize(std::size_t(mesh.polygon_count));
    for (std::int32_t j = 0; j < mesh.polygon_count; ++j) {
        // A polygon record holds its corner slots, then the edge neighbours in the same order.
        const std::uint16_t* record = mesh.polygon(j);
        NavmeshPolygon& poly = data.polygons[std::size_t(j)];
        std::int32_t count = corner_slots;
        // The first null slot ends the polygon. If none is null, all slots are corners.
        for (std::int32_t k = 0; k < corner_slots; ++k)
            if (record[k] == PolyMesh::null_index) {
                count = k;
                break;
            }
        poly.vertex_count = std::uint8_t(count);
        // Unused slots are copied as well and hold the null index, so readers must stop at
        // vertex_count.
        for (std::int32_t k = 0; k < corner_slots; ++k) {
            poly.vertices[k] = record[k];
            const std::uint16_t across = record[corner_slots + k];
            // Neighbours are stored as references: polygon 4 across an edge becomes 5. A null
            // entry or one with the top bit set leads to no polygon in this mesh and becomes 0.
            poly.neighbours[k] =
                (across == PolyMesh::null_index || (across & 0x8000)) ? std::uint16_t(0) : std::uint16_t(across + 1);
        }
        // Flags may be missing and then count as 0, whereas areas must have an entry for each
        // polygon.
        poly.flags = std::size_t(j) < mesh.flags.size() ? mesh.flags[std::size_t(j)] : std::uint16_t(0);
        poly.area = mesh.areas[std::size_t(j)];
    }

    data.detail_meshes = detail.meshes;
    data.detail_vertices = detail.vertices;
    data.detail_triangles = detail.triangles;
    // Runs after the detail arrays are copied, since the boxes enclose the detail surface and not
    // just the corners.
    build_bounds_tree(data);
    build_query_info(data);
    return data;
}

// Precomputes per polygon what searches would otherwise derive again: centroid, surface box, links
// to neighbours with their step lengths, outline edges, and a flat box for each detail triangle.
// Must be run again after the polygons or the detail mesh change.
void build_query_info(NavmeshData& data)
{
    const std::size_t n = data.polygons.size();
    data.query_info.assign(n, {});
    for (std::size_t j = 0; j < n; ++j) {
        NavmeshData::PolygonQueryInfo& q = data.query_info[j];
        q.centroid = polygon_centroid(data.polygons[j], data.vertices);
        polygon_surface_bounds(data, j, q.bounds_min, q.bounds_max);
    }
    // A separate pass, because a step length needs the neighbour's centroid and the neighbour may
    // come later in the array.
    for (std::size_t j = 0; j < n; ++j) {
        const NavmeshPolygon& p = data.polygons[j];
        NavmeshData::PolygonQueryInfo& q = data.query_info[j];
        for (std::uint8_t k = 0; k < p.vertex_count; ++k) {
            const PolygonRef r = p.neighbours[k];
            // Skips edges without a neighbour and references beyond the polygons. The links are
            // therefore packed, and a link's position is not its edge number.
            if (r == 0 || r > n)
                continue;
            q.links[q.link_count] = std::uint16_t(r);
            q.steps[q.link_count] = point_distance(q.centroid, data.query_info[r - 1].centroid);
            ++q.link_count;
        }
    }
    // Each polygon owns a block of fixed size, so the edges of polygon j start at j times the
    // maximum corner count, however many it uses.
    data.outline_edges.assign(n * std::size_t(max_navmesh_polygon_vertices), {});
    for (std::size_t j = 0; j < n; ++j)
        polygon_outline(data, j, &data.outline_edges[j * std::size_t(max_navmesh_polygon_vertices)]);
    const std::size_t triangles = data.detail_triangles.size() / 4;
    data.detail_triangle_boxes.assign(triangles, {});
    // A detail record has four numbers, of which this reads the first vertex (0), the first
    // triangle (2) and the triangle count (3). Polygons without a complete record are skipped.
    for (std::size_t j = 0; j < n && j * 4 + 3 < data.detail_meshes.size(); ++j) {
        const std::uint32_t* m = &data.detail_meshes[j * 4];
        for (std::uint32_t t = 0; t < m[3] && std::size_t(m[2]) + t < triangles; ++t) {
            const std::size_t triangle = std::size_t(m[2]) + t;
            NavmeshData::FlatBox& box = data.detail_triangle_boxes[triangle];
            // Starts inverted, so the first corner sets all four sides.
            box = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
            for (int k = 0; k < 3; ++k) {
                // Triangle corners are numbered from the polygon's own first detail vertex. A
                // triangle takes four entries, the first three being its corners.
                const float* v =
                    &data.detail_vertices[(std::size_t(m[0]) + data.detail_triangles[triangle * 4 + std::size_t(k)]) *
                                          3];
                box.min_x = std::min(box.min_x, v[0]);
                box.max_x = std::max(box.max_x, v[0]);
                box.min_z = std::min(box.min_z, v[2]);
                box.max_z = std::max(box.max_z, v[2]);
            }
        }
    }
}

// Returns candidates, not exact hits: the quantised boxes are slightly too large, and without a
// tree all polygons are returned.
std::vector<std::int32_t> polygons_in_box(const NavmeshData& data, const std::int32_t* qmin, const std::int32_t* qmax)
{
    std::vector<std::int32_t> out;
    if (data.tree.empty()) {
        out.resize(data.polygons.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = std::int32_t(i);
        return out;
    }
    for_each_in_box(data, qmin, qmax, [&](std::int32_t index) { out.push_back(index); });
    return out;
}

namespace {

// One nearest-polygon query. First the polygons the centre stands over, which are cheap to
// measure and usually win; then the others in tree order, most of which their distance in the
// x-z plane rules out (the surface lies over the outline, and inside the surface box).
class NearestSearch {
public:
    // Keeps references to the data and the filter, so both must outlive the search. The cached
    // boxes are used only if there is one for each polygon; otherwise they are computed per visit.
    NearestSearch(const NavmeshData& data, const glm::vec3& centre, const glm::vec3& half_extents,
                  const AreaFilter& filter)
        : data_(data),
          centre_(centre),
          lo_(centre - half_extents),
          hi_(centre + half_extents),
          filter_(filter),
          cached_(data.query_info.size() == data.polygons.size())
    {
    }

    // Measures a polygon the centre may stand over; sets the others aside.
    void visit(std::int32_t index)
    {
        const std::size_t i = std::size_t(index);
        const float box_gap = candidate_gap(i);
        if (box_gap < 0.0f)
            return;
        // Beside the surface box the gap is a cheap lower bound on the distance. The costlier
        // outline test waits until finish(), when the best distance may already rule the polygon
        // out.
        if (box_gap > 0.0f) {
            set_aside({index, box_gap, false});
            return;
        }
        const float gap = outline_gap_squared(data_, i, centre_);
        // Standing over the outline does not guarantee a surface point; if there is none, the
        // polygon is set aside with a gap of 0 and measured at its rim.
        if (gap == 0.0f)
            if (const std::optional<SurfacePoint> surface = point_over_polygon(data_, i, centre_)) {
                keep(i, *surface);
                return;
            }
        set_aside({index, gap, true});
    }

    // Measures the polygons set aside that may still come nearer; the answer.
    NearestPolygon finish()
    {
        // The array filled up before the vector did, so this order keeps the tree order, which
        // decides ties.
        std::for_each(beside_.begin(), beside_.begin() + std::ptrdiff_t(beside_count_),
                      [&](const Beside& b) { measure(b); });
        for (const Beside& b : more_beside_)
            measure(b);
        return best_;
    }

    const glm::vec3& box_min() const { return lo_; }
    const glm::vec3& box_max() const { return hi_; }

private:
    // A polygon waiting to be measured. gap_squared is a lower bound on its squared distance,
    // taken from the outline if outline_measured is set and from the surface box otherwise.
    struct Beside {
        std::int32_t index;
        float gap_squared;
        bool outline_measured;
    };

    // Squared distance in the x-z plane from the centre to the polygon's surface box, or -1 for
    // a polygon that fails the filter or whose box misses the search box.
    float candidate_gap(std::size_t i) const
    {
        if (!passes(filter_, data_.polygons[i].flags))
            return -1.0f;
        glm::vec3 pmin, pmax;
        if (cached_) {
            pmin = data_.query_info[i].bounds_min;
            pmax = data_.query_info[i].bounds_max;
        } else {
            polygon_surface_bounds(data_, i, pmin, pmax);
        }
        if (pmin.x > hi_.x || pmax.x < lo_.x || pmin.y > hi_.y || pmax.y < lo_.y || pmin.z > hi_.z || pmax.z < lo_.z)
            return -1.0f;
        // At most one of the two differences is positive. For a centre at 5 and a box from 7 to 9
        // they are 2 and -4, giving 2; inside the box the zero wins.
        const float dx = std::max({pmin.x - centre_.x, centre_.x - pmax.x, 0.0f});
        const float dz = std::max({pmin.z - centre_.z, centre_.z - pmax.z, 0.0f});
        return dx * dx + dz * dz;
    }

    bool inside_box(const glm::vec3& p) const
    {
        return p.x >= lo_.x && p.x <= hi_.x && p.y >= lo_.y && p.y <= hi_.y && p.z >= lo_.z && p.z <= hi_.z;
    }

    // A later polygon replaces the best only when strictly nearer. Its nearest point may lie
    // outside the box while another part of its surface reaches in (a slope, a wide floor under a
    // point high above it): the polygon is still in the box and the point is still its nearest.
    void keep(std::size_t i, const SurfacePoint& surface)
    {
        // Written as a negated comparison so that a NaN distance is turned away too.
        if (!(surface.distance_squared < best_distance_))
            return;
        // The point test is cheap and comes first; the surface is examined only if the point lies
        // outside the box.
        if (inside_box(surface.point) || surface_meets_box(data_, i, lo_, hi_)) {
            best_distance_ = surface.distance_squared;
            best_.ref = PolygonRef(i) + 1;
            best_.point = surface.point;
        }
    }

    void set_aside(const Beside& b)
    {
        if (beside_count_ < beside_.size())
            beside_[beside_count_++] = b;
        else
            more_beside_.push_back(b);
    }

    void measure(const Beside& b)
    {
        const std::size_t i = std::size_t(b.index);
        // The gap ignores height, so the true distance is at least as large, and a gap that does
        // not beat the best cannot lead to a nearer point.
        if (!(b.gap_squared < best_distance_))
            return;
        // Tightens a bound that came from the box. With a best of 4, a box gap of 3 passes, but an
        // outline gap of 5 ends it here without the rim search.
        if (!b.outline_measured && !(outline_gap_squared(data_, i, centre_) < best_distance_))
            return;
        keep(i, point_on_rim(data_, i, centre_));
    }

    const NavmeshData& data_;
    glm::vec3 centre_, lo_, hi_;
    const AreaFilter& filter_;
    bool cached_;
    NearestPolygon best_;
    // Infinity lets the first polygon with a finite distance be accepted.
    float best_distance_ = std::numeric_limits<float>::infinity();
    // A query box meets a few polygons; more than this spill to the heap.
    std::array<Beside, 32> beside_; // the first beside_count_ are set
    std::size_t beside_count_ = 0;
    std::vector<Beside> more_beside_;
};

} // namespace

// Returns a default NearestPolygon when there is no data. An empty tree falls back to visiting
// each polygon.
NearestPolygon NavmeshQuery::nearest_polygon_point(const glm::vec3& centre, const glm::vec3& half_extents,
                                                   const AreaFilter& filter) const
{
    if (!data_ || data_->polygons.empty())
        return {};
    const NavmeshData& data = *data_;
    NearestSearch search(data, centre, half_extents, filter);
    if (data.tree.empty()) {
        for (std::size_t i = 0; i < data.polygons.size(); ++i)
            search.visit(std::int32_t(i));
    } else {
        std::int32_t qmin[3], qmax[3];
        // The quantised box only narrows the candidates; visit() repeats the box test in world
        // units.
        quantise_box(data, search.box_min(), search.box_max(), qmin, qmax);
        for_each_in_box(data, qmin, qmax, [&](std::int32_t index) { search.visit(index); });
    }
    return search.finish();
}

PolygonRef NavmeshQuery::nearest_polygon(const glm::vec3& centre, const glm::vec3& half_extents,
                                         const AreaFilter& filter) const
{
    return nearest_polygon_point(centre, half_extents, filter).ref;
}

} // namespace nav
