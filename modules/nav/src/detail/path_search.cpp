#include "nav/detail/path_search.hpp"

#include "nav/detail/polygon_surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace nav {

namespace {

// The planar area of the string pulling.
inline float tri_area_2d(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) { return planar_area(a, b, c); }

// Search records indexed by polygon: a perfect hash of the reference. Records of an earlier search
// count as absent by their stamp, so one table serves every search of a thread without clearing.
// The storage comes zeroed from calloc, whose large blocks are zero pages until first touched, so
// a fresh thread pays for the polygons its search reaches, not for the whole navmesh.
class NodeTable {
public:
    struct Node {
        PolygonRef parent;
        float cost;
        float heuristic;  // distance from the centroid to the end centroid
        float estimate;   // of the latest push: cost + heuristic
        std::uint32_t stamp;
    };

    void begin(std::size_t polygons) {
        if (capacity_ < polygons) {
            slots_.reset(static_cast<Node*>(std::calloc(polygons, sizeof(Node))));
            if (!slots_) throw std::bad_alloc();
            capacity_ = polygons;
        }
        if (++stamp_ == 0) {
            // The stamp wrapped: old records could look current.
            std::fill_n(reinterpret_cast<unsigned char*>(slots_.get()), capacity_ * sizeof(Node), 0);
            stamp_ = 1;
        }
    }
    Node* find(PolygonRef ref) {
        Node& n = slots_.get()[ref - 1];
        return n.stamp == stamp_ ? &n : nullptr;
    }
    // The record of ref, added when it has none.
    Node& insert(PolygonRef ref) {
        Node& n = slots_.get()[ref - 1];
        n.stamp = stamp_;
        return n;
    }

private:
    struct Free {
        void operator()(Node* p) const { std::free(p); }
    };
    std::unique_ptr<Node, Free> slots_;
    std::size_t capacity_ = 0;
    std::uint32_t stamp_ = 0;
};

struct OpenEntry {
    float estimate;
    PolygonRef ref;
    bool operator>(const OpenEntry& o) const { return estimate > o.estimate; }
};

// Working memory of the polygon search, one per thread, reused by its searches.
struct SearchScratch {
    NodeTable nodes;
    std::vector<OpenEntry> open;
};

} // namespace

bool polygon_path(const NavmeshData* data, PolygonRef start, PolygonRef end, const glm::vec3& start_point,
                  const glm::vec3& /*end_point*/, const AreaFilter& filter, PolygonRef* out, std::int32_t& count,
                  std::int32_t capacity) {
    count = 0;
    if (!data || start == 0 || end == 0) return false;
    const std::size_t npolys = data->polygons.size();
    if (start > npolys || end > npolys) return false;
    if (start == end) {
        if (capacity < 1) return false;
        out[0] = start;
        count = 1;
        return true;
    }
    const glm::vec3 end_centroid = centroid_of(*data, end - 1);
    const bool cached = data->query_info.size() == npolys;

    thread_local SearchScratch scratch;
    NodeTable& nodes = scratch.nodes;
    nodes.begin(npolys);
    // A min-heap by estimate, worked with the standard heap operations.
    std::vector<OpenEntry>& open = scratch.open;
    open.clear();
    const std::greater<OpenEntry> later;
    auto push = [&](OpenEntry e) {
        open.push_back(e);
        std::push_heap(open.begin(), open.end(), later);
    };
    auto centroid = [&](PolygonRef r) {
        return cached ? data->query_info[r - 1].centroid : polygon_centroid(data->polygons[r - 1], data->vertices);
    };
    {
        NodeTable::Node& s = nodes.insert(start);
        s.cost = 0.0f;
        s.parent = 0;
        s.heuristic = point_distance(centroid(start), end_centroid);
        s.estimate = point_distance(start_point, end_centroid);
    }
    push({point_distance(start_point, end_centroid), start});

    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), later);
        const OpenEntry top = open.back();
        open.pop_back();
        if (top.ref == end) break;
        const NavmeshPolygon& poly = data->polygons[top.ref - 1];
        const NodeTable::Node& current = *nodes.find(top.ref);
        // A pair pushed before its polygon got a cheaper cost would expand to nothing new.
        if (top.estimate > current.estimate) continue;
        const float current_cost = current.cost;
        const glm::vec3 here = centroid(top.ref);
        for (std::uint8_t k = 0; k < poly.vertex_count; ++k) {
            const PolygonRef r = poly.neighbours[k];
            if (r == 0 || r > npolys) continue;
            const NavmeshPolygon& next = data->polygons[r - 1];
            if (!passes(filter, next.flags)) continue;
            const float area_cost = cost(filter, next.area);
            // A cost that is not positive and finite would let the search cycle: such areas are closed.
            if (!(area_cost > 0.0f) || !std::isfinite(area_cost)) continue;
            const float distance = cached ? data->query_info[top.ref - 1].steps[k] : point_distance(here, centroid(r));
            const float new_cost = current_cost + distance * area_cost;
            NodeTable::Node* known = nodes.find(r);
            if (known && known->cost <= new_cost) continue;
            NodeTable::Node& n = known ? *known : nodes.insert(r);
            if (!known) n.heuristic = point_distance(centroid(r), end_centroid);
            n.cost = new_cost;
            n.parent = top.ref;
            n.estimate = new_cost + n.heuristic;
            push({n.estimate, r});
        }
    }

    if (!nodes.find(end)) return false;
    // Walk the parents once to measure the corridor, then write its first `capacity` references.
    std::int32_t length = 0;
    for (PolygonRef r = end; r != 0; r = nodes.find(r)->parent) ++length;
    const std::int32_t n = std::min(length, capacity);
    std::int32_t position = length - 1;
    for (PolygonRef r = end; r != 0; r = nodes.find(r)->parent, --position)
        if (position < n) out[position] = r;
    count = n;
    return true;
}

std::optional<std::pair<glm::vec3, glm::vec3>> portal_edge(const NavmeshData& data, std::int32_t polygon,
                                                          PolygonRef neighbour) {
    const NavmeshPolygon& poly = data.polygons[std::size_t(polygon)];
    for (std::uint8_t k = 0; k < poly.vertex_count; ++k) {
        if (poly.neighbours[k] != neighbour) continue;
        return std::make_pair(data.vertex(poly.vertices[k]), data.vertex(poly.vertices[(k + 1) % poly.vertex_count]));
    }
    return std::nullopt;
}

std::optional<float> surface_height(const NavmeshData& data, std::int32_t polygon, const glm::vec3& p) {
    if (polygon < 0) return std::nullopt;
    return detail_height(data, std::size_t(polygon), p);
}

bool append_point(const NavmeshData& data, std::int32_t polygon, const glm::vec3& p, float* out, std::int32_t& count,
                  std::int32_t capacity) {
    if (count >= capacity) return false;
    const std::optional<float> h = surface_height(data, polygon, p);
    float* o = &out[std::size_t(count) * 3];
    o[0] = p.x;
    o[1] = h ? *h : p.y;
    o[2] = p.z;
    ++count;
    return true;
}

bool straight_path(const NavmeshData* data, const glm::vec3& start_point, const glm::vec3& end_point,
                   const PolygonRef* c, std::int32_t n, float* out, std::int32_t& count, std::int32_t m) {
    count = 0;
    if (!data || n <= 0 || m <= 0) return false;
    const NavmeshData& d = *data;
    auto polygon_of = [&](std::int32_t i) { return std::int32_t(c[i]) - 1; };
    if (n == 1) {
        append_point(d, polygon_of(0), start_point, out, count, m);
        append_point(d, polygon_of(0), end_point, out, count, m);
        return count >= 1;
    }

    glm::vec3 apex = start_point, left = start_point, right = start_point;
    std::int32_t apex_poly = polygon_of(0), left_poly = apex_poly, right_poly = apex_poly;
    std::int32_t apex_index = 0, left_index = 0, right_index = 0;
    append_point(d, apex_poly, start_point, out, count, m);
    // The funnel closed over a side point: it becomes a path corner and the new apex (taken by value,
    // as the sides are overwritten); returns the apex index, after which the portal walk goes on.
    auto corner_at = [&](const glm::vec3 corner, std::int32_t corner_poly, std::int32_t corner_index) {
        append_point(d, corner_poly, corner, out, count, m);
        apex = left = right = corner;
        apex_poly = left_poly = right_poly = corner_poly;
        apex_index = left_index = right_index = corner_index;
        return corner_index;
    };

    for (std::int32_t i = 0; i < n - 1 && count < m; ++i) {
        const auto portal = portal_edge(d, polygon_of(i), c[i + 1]);
        if (!portal) continue;
        const glm::vec3 L = portal->first;
        const glm::vec3 R = portal->second;

        const float a = tri_area_2d(apex, right, R);
        if (a >= 0.0f) {
            if (a == 0.0f || tri_area_2d(apex, left, R) < 0.0f) {
                right = R;
                right_poly = polygon_of(i);
                right_index = i;
            } else {
                i = corner_at(left, left_poly, left_index);
                continue;
            }
        }
        const float b = tri_area_2d(apex, left, L);
        if (b <= 0.0f) {
            if (b == 0.0f || tri_area_2d(apex, right, L) > 0.0f) {
                left = L;
                left_poly = polygon_of(i);
                left_index = i;
            } else {
                i = corner_at(right, right_poly, right_index);
                continue;
            }
        }
    }
    if (tri_area_2d(apex, left, end_point) > 0.0f)
        append_point(d, left_poly, left, out, count, m);
    else if (tri_area_2d(apex, right, end_point) < 0.0f)
        append_point(d, right_poly, right, out, count, m);
    append_point(d, polygon_of(n - 1), end_point, out, count, m);
    return count >= 1;
}

} // namespace nav
