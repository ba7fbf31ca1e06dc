/*
 * Turns the regions of a compact heightfield into closed outlines in cell coordinates, so regions
 * must have been assigned beforehand. build_contours marks which sides of a floor face another
 * region, walks those sides with a tracer that clears the marks it uses, then simplifies the raw
 * ring and removes repeated vertices before storing it. Rings wound the opposite way are holes,
 * and once tracing is over they are grouped by region and cut into that region's outline. Vertex
 * flags change meaning on the way: neighbour bits after tracing, a raw index during
 * simplification, neighbour bits again at its end.
 */
#include "nav/stages/contours.hpp"

#include <algorithm>
#include <cstdint>

#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/outline_geometry.hpp"
#include "nav/stages/regions.hpp"
#include "utils/assumptions.hpp"

namespace nav {

namespace {

using namespace outline;

// Bounds a walk that does not come back to its start. A step either emits one vertex or moves to
// one floor, so this also bounds the length of a raw contour.
constexpr int max_walk_steps = 39999;

// Tells whether the segment d0-d1 meets an edge of the contour. Both edges at vertex `skip` are
// left out, because the segment starts there; -1 matches no vertex. An empty contour gives false,
// so a hole already spliced away blocks nothing.
bool segment_hits_contour(const ContourVertex& d0, const ContourVertex& d1, std::int32_t skip,
                          const std::vector<ContourVertex>& contour)
{
    const std::int32_t n = std::int32_t(contour.size());
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t k1 = (k + 1) % n;
        if (k == skip || k1 == skip)
            continue;
        const ContourVertex& p0 = contour[std::size_t(k)];
        const ContourVertex& p1 = contour[std::size_t(k1)];
        // An edge that shares an end position with the segment would count as a hit at that point.
        // The test goes by position because splicing leaves the same position at several indices.
        if (same_position(d0, p0) || same_position(d1, p0) || same_position(d0, p1) || same_position(d1, p1))
            continue;
        if (segments_intersect(d0, d1, p0, p1))
            return true;
    }
    return false;
}

struct CornerHeight {
    int y;
    bool border_vertex;
};

// Walks region boundaries over the caller's data. It holds references, so the field and the side
// marks must outlive it, and a trace changes the marks.
class ContourTracer {
public:
    ContourTracer(const CompactHeightfield& compact_field, std::vector<std::uint8_t>& boundary_sides)
        : compact_field_(compact_field), boundary_sides_(boundary_sides)
    {
    }

    // Index of the floor linked to floor i of cell (x, z) in direction d. A connection is a
    // position within the neighbour column, so that column's first index is added. The caller must
    // have checked that the side is connected, as not_connected would be added like any other
    // position.
    std::uint32_t link(std::int32_t x, std::int32_t z, std::uint32_t i, int d) const
    {
        return compact_field_
                   .cells[std::size_t(x + dir_dx[d]) + std::size_t(z + dir_dz[d]) * std::size_t(compact_field_.width)]
                   .index +
            compact_field_.spans[i].connection(d);
    }
    // Packs area and region so that one comparison covers both: area 1 with region 5 gives 65536 +
    // 5 = 65541.
    std::uint32_t word(std::uint32_t i) const
    {
        return (std::uint32_t(compact_field_.areas[i]) << 16) | compact_field_.regions[i];
    }

    // Looks at the corner between side d and the next side in turning order, where up to four
    // floors meet. The height is the highest of those that can be reached through links; a floor
    // that cannot be reached leaves its word at 0.
    CornerHeight corner_height(std::int32_t x, std::int32_t z, std::uint32_t i, int d) const
    {
        const int turned = (d + 1) & 3;
        int highest = compact_field_.spans[i].y;
        std::uint32_t words[4] = {word(i), 0, 0, 0};
        const CompactSpan& s = compact_field_.spans[i];
        if (s.connection(d) != not_connected) {
            const std::int32_t side_x = x + dir_dx[d], side_z = z + dir_dz[d];
            const std::uint32_t side = link(x, z, i, d);
            highest = std::max<int>(highest, compact_field_.spans[side].y);
            words[1] = word(side);
            if (compact_field_.spans[side].connection(turned) != not_connected) {
                const std::uint32_t side_diagonal = link(side_x, side_z, side, turned);
                highest = std::max<int>(highest, compact_field_.spans[side_diagonal].y);
                words[2] = word(side_diagonal);
            }
        }
        // The diagonal floor may be reachable by one way round and not by the other, so both are
        // tried. If both succeed, this one's word replaces the first.
        if (s.connection(turned) != not_connected) {
            const std::int32_t turned_x = x + dir_dx[turned], turned_z = z + dir_dz[turned];
            const std::uint32_t turned_side = link(x, z, i, turned);
            highest = std::max<int>(highest, compact_field_.spans[turned_side].y);
            words[3] = word(turned_side);
            if (compact_field_.spans[turned_side].connection(d) != not_connected) {
                const std::uint32_t turned_diagonal = link(turned_x, turned_z, turned_side, d);
                highest = std::max<int>(highest, compact_field_.spans[turned_diagonal].y);
                words[2] = word(turned_diagonal);
            }
        }
        // The four spans around the corner, in turning order. The corner is a border vertex when two
        // consecutive ones belong to one border region and the other two to inner regions of one area.
        bool border = false;
        // Tries the four rotations, since the border pair may start at any of the floors. A zero
        // word rules a border vertex out in every rotation, so a corner beside a missing floor
        // does not qualify.
        for (int j = 0; j < 4 && !border; ++j) {
            const std::uint32_t first = words[j], second = words[(j + 1) & 3], third = words[(j + 2) & 3],
                                fourth = words[(j + 3) & 3];
            const bool two_same_border = (first & second & border_region_flag) != 0 && first == second;
            const bool two_inner = ((third | fourth) & border_region_flag) == 0;
            const bool inner_same_area = (third >> 16) == (fourth >> 16);
            const bool no_zeros = first != 0 && second != 0 && third != 0 && fourth != 0;
            border = two_same_border && two_inner && inner_same_area && no_zeros;
        }
        return {highest, border};
    }

    // Follows the boundary that starts at floor i and appends one vertex per boundary side. Floor
    // i must have a side marked, or the search for the first direction would run past the four
    // bits.
    void trace(std::int32_t x, std::int32_t z, std::uint32_t i, std::vector<ContourVertex>& points)
    {
        const std::uint8_t area = compact_field_.areas[i];
        int d = 0;
        while (!(boundary_sides_[i] & (1u << d)))
            ++d;
        const std::uint32_t start_span = i;
        const int start_direction = d;
        for (int step = 0; step < max_walk_steps; ++step) {
            // At a boundary side the walk emits a vertex and turns to the floor's next side. At an
            // open side it crosses over and turns one step back, which keeps the boundary on the
            // same hand: crossing in direction 0 continues with direction 3.
            if (boundary_sides_[i] & (1u << d)) {
                const CornerHeight corner = corner_height(x, z, i, d);
                ContourVertex p;
                // The vertex is the corner where side d ends in turning order. For cell (4, 7),
                // sides 0, 1, 2 and 3 give (4, 8), (5, 8), (5, 7) and (4, 7).
                p.x = x + (d == 1 || d == 2 ? 1 : 0);
                p.z = z + (d == 0 || d == 1 ? 1 : 0);
                p.y = corner.y;
                // Region 0 stands for a side without a linked floor, which later steps treat as a
                // wall.
                std::uint32_t neighbour_region = 0;
                bool area_border = false;
                if (compact_field_.spans[i].connection(d) != not_connected) {
                    const std::uint32_t a = link(x, z, i, d);
                    neighbour_region = compact_field_.regions[a];
                    area_border = compact_field_.areas[a] != area;
                }
                // The region and area bits describe the side that ends at this vertex, that is,
                // the edge coming into it. The border vertex bit describes the corner itself.
                p.flags = neighbour_region | (corner.border_vertex ? contour_border_vertex : 0u) |
                    (area_border ? contour_area_border : 0u);
                points.push_back(p);
                // Clearing the mark keeps a later scan from starting the same ring again at this
                // side.
                boundary_sides_[i] &= std::uint8_t(~(1u << d));
                d = (d + 1) & 3;
            } else {
                if (compact_field_.spans[i].connection(d) == not_connected)
                    return;
                const std::uint32_t next = link(x, z, i, d);
                x += dir_dx[d];
                z += dir_dz[d];
                i = next;
                d = (d + 3) & 3;
            }
            // The direction must match too: a walk can pass the start floor several times, for
            // instance along both sides of a strip one cell wide.
            if (i == start_span && d == start_direction)
                return;
        }
    }

private:
    const CompactHeightfield& compact_field_;
    std::vector<std::uint8_t>& boundary_sides_;
};

// Reads the edge that ends at p. Such edges may be refined and split, while a plain border between
// two regions of one area stays straight.
bool wall_or_area_edge(const ContourVertex& p)
{
    return (p.flags & contour_region_mask) == 0 || (p.flags & contour_area_border) != 0;
}

// Stores the raw index in the flags while simplification runs. Code that reads flags from `kept`
// before the last loop gets an index, not region bits.
ContourVertex with_index(const ContourVertex& p, std::size_t index) { return {p.x, p.y, p.z, std::uint32_t(index)}; }

} // namespace

bool segments_intersect(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c, const ContourVertex& d)
{
    return touch_or_cross(a, b, c, d);
}

// Tells whether the diagonal from corner j to p sets off into the inside of the outline. The first
// case requires p strictly between the two edges at the corner; the other rejects just the wedge
// that lies outside. The modulo makes the first and last vertices neighbours.
bool in_cone(std::int32_t j, const std::vector<ContourVertex>& outline, const ContourVertex& p)
{
    const std::int32_t n = std::int32_t(outline.size());
    const ContourVertex& a = outline[std::size_t((j + n - 1) % n)];
    const ContourVertex& b = outline[std::size_t(j)];
    const ContourVertex& c = outline[std::size_t((j + 1) % n)];
    if (left_or_on(a, b, c))
        return strictly_left(b, p, a) && strictly_left(p, b, c);
    return !(left_or_on(b, p, c) && left_or_on(p, b, a));
}

// Squared distance in the x-z plane from a point to a segment, ends included. For (3, 2) and the
// segment (0, 0) to (10, 0), t is 30 / 100 = 0.3, the nearest point is (3, 0) and the result is 4.
float segment_distance_sq(std::int32_t x, std::int32_t z, std::int32_t from_x, std::int32_t from_z, std::int32_t to_x,
                          std::int32_t to_z)
{
    const float run_x = float(to_x - from_x), run_z = float(to_z - from_z);
    float dx = float(x - from_x), dz = float(z - from_z);
    const float length_sq = run_x * run_x + run_z * run_z;
    float t = run_x * dx + run_z * dz;
    // For a segment of no length t is already 0, so the result is the distance to its one point.
    if (length_sq > 0.0f)
        t /= length_sq;
    t = std::clamp(t, 0.0f, 1.0f);
    dx = float(from_x) + t * run_x - float(x);
    dz = float(from_z) + t * run_z - float(z);
    return dx * dx + dz * dz;
}

// Picks from the raw ring the vertices that must stay, adds others back where the shape strays too
// far, then splits long edges. The result keeps the ring's order, since insertions go between the
// two ends of the edge concerned. An empty ring gives an empty result.
void simplify_contour(const std::vector<ContourVertex>& raw, std::vector<ContourVertex>& kept, float max_error,
                      std::int32_t max_edge_len)
{
    const std::size_t n = raw.size();
    kept.clear();
    if (n == 0)
        return;
    const bool has_regions = std::any_of(raw.begin(), raw.end(),
                                         [](const ContourVertex& p) { return (p.flags & contour_region_mask) != 0; });
    if (has_regions) {
        // A vertex must stay when the edges before and after it face different regions or differ
        // in being an area border. Between two such vertices those bits are constant, so one raw
        // vertex can later speak for the whole stretch.
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t next = (i + 1) % n;
            const bool region_change = (raw[i].flags & contour_region_mask) != (raw[next].flags & contour_region_mask);
            const bool kind_change = (raw[i].flags & contour_area_border) != (raw[next].flags & contour_area_border);
            if (region_change || kind_change)
                kept.push_back(with_index(raw[i], i));
        }
    }
    // With the same neighbour all the way round there is no forced vertex. The two extreme corners
    // by x, then z, give the refinement an edge in each direction to start from.
    if (kept.empty()) {
        std::size_t lowest = 0, highest = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (raw[i].x < raw[lowest].x || (raw[i].x == raw[lowest].x && raw[i].z < raw[lowest].z))
                lowest = i;
            if (raw[i].x > raw[highest].x || (raw[i].x == raw[highest].x && raw[i].z > raw[highest].z))
                highest = i;
        }
        kept.push_back(with_index(raw[lowest], lowest));
        kept.push_back(with_index(raw[highest], highest));
    }

    // Each kept edge gets back the raw vertex farthest from it while that strays past the error;
    // the raw vertices are walked from the edge's lower end (by x, then z), so both contours along
    // a shared edge pick the same ones.
    const float max_error_sq = max_error * max_error;
    for (std::size_t i = 0; i < kept.size();) {
        const std::size_t next = (i + 1) % kept.size();
        std::int32_t start_x = kept[i].x, start_z = kept[i].z, end_x = kept[next].x, end_z = kept[next].z;
        const std::size_t from_raw = kept[i].flags, to_raw = kept[next].flags;
        std::size_t step, walk, end;
        if (start_x < end_x || (start_x == end_x && start_z < end_z)) {
            step = 1;
            walk = (from_raw + 1) % n;
            end = to_raw;
        } else {
            // Adding n - 1 modulo n steps backwards without going below zero: with n = 10, index 3
            // becomes (3 + 9) % 10 = 2.
            step = n - 1;
            walk = (to_raw + n - 1) % n;
            end = from_raw;
            std::swap(start_x, end_x);
            std::swap(start_z, end_z);
        }
        float farthest = 0.0f;
        std::ptrdiff_t farthest_at = -1;
        if (wall_or_area_edge(raw[walk])) {
            while (walk != end) {
                const float d = segment_distance_sq(raw[walk].x, raw[walk].z, start_x, start_z, end_x, end_z);
                // The strict comparison keeps the first of several equally distant vertices, which
                // is why the direction of the walk matters.
                if (d > farthest) {
                    farthest = d;
                    farthest_at = std::ptrdiff_t(walk);
                }
                walk = (walk + step) % n;
            }
        }
        // After an insertion i stays put, so the shortened edge is tested again before the next
        // one. The limit is strict: with max_error 1, a vertex 1 cell away is dropped and one 2
        // cells away (4 > 1) comes back.
        if (farthest_at != -1 && farthest > max_error_sq)
            kept.insert(kept.begin() + std::ptrdiff_t(i + 1),
                        with_index(raw[std::size_t(farthest_at)], std::size_t(farthest_at)));
        else
            ++i;
    }

    // Edges longer than max_edge_len along walls and area borders are split at their middle raw vertex.
    if (max_edge_len > 0) {
        // Squared lengths are compared in 64 bits, as the square of a long edge may not fit in 32.
        const std::int64_t limit = std::int64_t(max_edge_len) * std::int64_t(max_edge_len);
        for (std::size_t i = 0; i < kept.size();) {
            const std::size_t next = (i + 1) % kept.size();
            const ContourVertex a = kept[i], b = kept[next];
            const std::size_t from_raw = a.flags, to_raw = b.flags;
            const std::size_t walk = (from_raw + 1) % n;
            std::ptrdiff_t split = -1;
            const std::int64_t dx = b.x - a.x, dz = b.z - a.z;
            if (wall_or_area_edge(raw[walk]) && dx * dx + dz * dz > limit) {
                // Number of raw steps from a to b round the ring: with n = 10, from 8 to 3 is 3 +
                // 10 - 8 = 5. At 1 there is no raw vertex between them to split at.
                const std::size_t between = to_raw < from_raw ? to_raw + n - from_raw : to_raw - from_raw;
                if (between > 1) {
                    // An odd count has two middles, and the one nearer the lower end is taken, so
                    // that both contours of a shared border split at the same place. For 5 steps
                    // that is 2 from a when a is the lower end, otherwise 3 from a, which is 2
                    // from b.
                    if (b.x > a.x || (b.x == a.x && b.z > a.z))
                        split = std::ptrdiff_t((from_raw + between / 2) % n);
                    else
                        split = std::ptrdiff_t((from_raw + (between + 1) / 2) % n);
                }
            }
            if (split != -1)
                kept.insert(kept.begin() + std::ptrdiff_t(i + 1),
                            with_index(raw[std::size_t(split)], std::size_t(split)));
            else
                ++i;
        }
    }

    // Replaces the raw indices by real flags. Tracing put an edge's bits on the vertex that ends
    // it, so the bits for the edge leaving k come from k + 1; the border vertex bit belongs to k
    // itself. From here on a vertex describes its outgoing edge.
    for (ContourVertex& s : kept) {
        const std::size_t k = s.flags;
        s.flags = (raw[(k + 1) % n].flags & (contour_region_mask | contour_area_border)) |
            (raw[k].flags & contour_border_vertex);
    }
}

// Removes edges with no extent in x-z, even if the heights differ. The earlier vertex of a pair
// goes, because the later one carries the flags of the real edge that follows. A lone vertex
// equals itself and is removed too, leaving the list empty.
void drop_repeated_vertices(std::vector<ContourVertex>& points)
{
    for (std::size_t i = 0; i < points.size();) {
        const std::size_t next = (i + 1) % points.size();
        if (points[i].x == points[next].x && points[i].z == points[next].z)
            points.erase(points.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

// Signed area by the shoelace sum, positive for rings traced round the outside of a region. It is
// the area and not its double: the unit square (0, 1), (1, 1), (1, 0), (0, 0) sums to 2 and gives
// (2 + 1) / 2 = 1.
std::int32_t contour_area2(const std::vector<ContourVertex>& v)
{
    const std::size_t n = v.size();
    std::int64_t sum = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        sum += std::int64_t(v[i].x) * v[j].z - std::int64_t(v[j].x) * v[i].z;
    return std::int32_t((sum + 1) / 2);
}

// Joins two rings into one by a cut from one corner to the other and back. Both corners appear
// twice, hence the two extra vertices: four and four, cut at 2 and 1, give outline 2 3 0 1 2, then
// hole 1 2 3 0 1. The hole keeps its place in the set with no vertices, and indices into the old
// outline no longer hold.
void splice_hole(Contour& outline, Contour& hole, std::int32_t outline_corner, std::int32_t hole_corner)
{
    const std::size_t outline_count = outline.vertices.size(), hole_count = hole.vertices.size();
    std::vector<ContourVertex> joined;
    joined.reserve(outline_count + hole_count + 2);
    for (std::size_t k = 0; k <= outline_count; ++k)
        joined.push_back(outline.vertices[(std::size_t(outline_corner) + k) % outline_count]);
    for (std::size_t k = 0; k <= hole_count; ++k)
        joined.push_back(hole.vertices[(std::size_t(hole_corner) + k) % hole_count]);
    outline.vertices = std::move(joined);
    hole.vertices.clear();
}

// Cuts the holes of one region into its outline one by one, each against the outline as enlarged
// by those before it. The outline must be set.
void merge_holes(ContourGroup& group)
{
    ASSUMPTION(group.outline != nullptr);
    for (ContourHole& h : group.holes) {
        const std::vector<ContourVertex>& v = h.contour->vertices;
        h.leftmost = 0;
        for (std::size_t i = 1; i < v.size(); ++i) {
            const ContourVertex& b = v[std::size_t(h.leftmost)];
            if (v[i].x < b.x || (v[i].x == b.x && v[i].z < b.z))
                h.leftmost = std::int32_t(i);
        }
        h.min_x = v.empty() ? 0 : v[std::size_t(h.leftmost)].x;
        h.min_z = v.empty() ? 0 : v[std::size_t(h.leftmost)].z;
    }
    // Going from left to right lets a hole connect to one on its left that is already part of the
    // outline.
    std::sort(group.holes.begin(), group.holes.end(), [](const ContourHole& a, const ContourHole& b) {
        return a.min_x != b.min_x ? a.min_x < b.min_x : a.min_z < b.min_z;
    });

    std::vector<DiagonalCandidate> candidates;
    Contour& outline = *group.outline;
    for (std::size_t h = 0; h < group.holes.size(); ++h) {
        Contour& hole = *group.holes[h].contour;
        const std::int32_t nh = std::int32_t(hole.vertices.size());
        if (nh == 0)
            continue;
        std::int32_t index = -1;
        std::int32_t corner_index = group.holes[h].leftmost;
        // Starts at the hole's leftmost vertex and goes round to its others as long as no free
        // diagonal is found.
        for (std::int32_t attempt = 0; attempt < nh; ++attempt) {
            const ContourVertex corner = hole.vertices[std::size_t(corner_index)];
            candidates.clear();
            for (std::int32_t j = 0; j < std::int32_t(outline.vertices.size()); ++j) {
                if (!in_cone(j, outline.vertices, corner))
                    continue;
                const std::int32_t dx = outline.vertices[std::size_t(j)].x - corner.x;
                const std::int32_t dz = outline.vertices[std::size_t(j)].z - corner.z;
                candidates.push_back({j, dx * dx + dz * dz});
            }
            // Nearest first, so the first candidate that hits nothing is the shortest usable cut
            // from this corner.
            std::sort(candidates.begin(), candidates.end(),
                      [](const DiagonalCandidate& a, const DiagonalCandidate& b) { return a.dist < b.dist; });
            for (const DiagonalCandidate& c : candidates) {
                const ContourVertex& outline_vertex = outline.vertices[std::size_t(c.index)];
                bool hit = segment_hits_contour(outline_vertex, corner, c.index, outline.vertices);
                // Holes before h that were spliced are tested as part of the outline. Hole h
                // itself is included, so the cut cannot run through its own body.
                for (std::size_t k = h; k < group.holes.size() && !hit; ++k)
                    hit = segment_hits_contour(outline_vertex, corner, -1, group.holes[k].contour->vertices);
                if (!hit) {
                    index = c.index;
                    break;
                }
            }
            if (index != -1)
                break;
            corner_index = (corner_index + 1) % nh;
        }
        // Without a free diagonal from any corner, the hole stays a separate contour.
        if (index != -1)
            splice_hole(outline, hole, index, corner_index);
    }
}

// Rebuilds contour_set from scratch, so earlier contents are lost.
void build_contours(ContourSet& contour_set, const CompactHeightfield& compact_field, float max_error,
                    std::int32_t max_edge_len)
{
    contour_set = ContourSet{};
    contour_set.bounds_min[0] = compact_field.bounds.min.x;
    contour_set.bounds_min[1] = compact_field.bounds.min.y;
    contour_set.bounds_min[2] = compact_field.bounds.min.z;
    contour_set.bounds_max[0] = compact_field.bounds.max.x;
    // The top is raised by the agent's height, which is counted in cells: 10 cells of 0.2 add 2
    // units.
    contour_set.bounds_max[1] =
        compact_field.bounds.max.y + float(compact_field.walkable_height) * compact_field.cell_height;
    contour_set.bounds_max[2] = compact_field.bounds.max.z;
    contour_set.cell_size = compact_field.cell_size;
    contour_set.cell_height = compact_field.cell_height;
    contour_set.width = std::uint32_t(compact_field.width);
    contour_set.height = std::uint32_t(compact_field.height);
    contour_set.border_size = 0;
    contour_set.max_error = max_error;
    contour_set.contours.reserve(std::max<std::size_t>(8, compact_field.max_regions));
    ASSUMPTION(compact_field.regions.size() == compact_field.spans.size());

    const std::size_t n = compact_field.spans.size();
    // Per floor, bit d set: its side towards direction d borders another region or none.
    std::vector<std::uint8_t> boundary_sides(n, 0);
    compact_field.for_each_span([&](std::int32_t x, std::int32_t z, std::uint32_t i) {
        const std::uint16_t r = compact_field.regions[i];
        // Floors without a region and those of border regions keep a mark of 0, so no ring starts
        // from them.
        if (r == 0 || (r & border_region_flag))
            return;
        std::uint8_t same_region_sides = 0;
        const CompactSpan& s = compact_field.spans[i];
        for (int d = 0; d < 4; ++d) {
            std::uint16_t neighbour_region = 0;
            if (s.connection(d) != not_connected)
                neighbour_region = compact_field.regions[compact_field.neighbour(x, z, i, d)];
            if (neighbour_region == r)
                same_region_sides |= std::uint8_t(1u << d);
        }
        // Turns the sides with the same region into the boundary sides: 0101 becomes 1010, which
        // marks directions 1 and 3. A missing link counts as region 0, which differs from r and so
        // is a boundary.
        boundary_sides[i] = same_region_sides ^ 0xf;
    });

    ContourTracer tracer(compact_field, boundary_sides);
    std::vector<ContourVertex> raw, simplified;
    compact_field.for_each_span([&](std::int32_t x, std::int32_t z, std::uint32_t i) {
        // No marks means an inner floor or one whose sides are already traced. Four marks mean a
        // floor with no neighbour of its own region, which gets no contour.
        if (boundary_sides[i] == 0 || boundary_sides[i] == 0xf) {
            boundary_sides[i] = 0;
            return;
        }
        const std::uint16_t r = compact_field.regions[i];
        if (r == 0 || (r & border_region_flag))
            return;
        raw.clear();
        tracer.trace(x, z, i, raw);
        simplify_contour(raw, simplified, max_error, max_edge_len);
        drop_repeated_vertices(simplified);
        // Fewer than three vertices enclose nothing, so such a ring is dropped.
        if (simplified.size() >= 3) {
            Contour c;
            c.vertices = simplified;
            c.raw_vertices = raw;
            c.region = r;
            c.area = compact_field.areas[i];
            contour_set.contours.push_back(std::move(c));
        }
    });

    if (contour_set.contours.empty())
        return;
    std::vector<int> winding(contour_set.contours.size());
    bool any_hole = false;
    for (std::size_t i = 0; i < contour_set.contours.size(); ++i) {
        winding[i] = contour_area2(contour_set.contours[i].vertices) < 0 ? -1 : 1;
        any_hole = any_hole || winding[i] < 0;
    }
    if (!any_hole)
        return;
    // Indexed by region number, hence the extra entry. Groups hold pointers into
    // contour_set.contours, so that vector must not grow from here on, and grouping has to wait
    // until tracing is done.
    std::vector<ContourGroup> groups(std::size_t(compact_field.max_regions) + 1);
    for (std::size_t i = 0; i < contour_set.contours.size(); ++i) {
        Contour& c = contour_set.contours[i];
        if (c.region > compact_field.max_regions)
            continue;
        ContourGroup& g = groups[c.region];
        if (winding[i] < 0)
            g.holes.push_back({&c, 0, 0, 0});
        else
            g.outline = &c;
    }
    // A group without an outline is left alone, as merge_holes requires one.
    for (ContourGroup& g : groups)
        if (!g.holes.empty() && g.outline != nullptr)
            merge_holes(g);
}

} // namespace nav
