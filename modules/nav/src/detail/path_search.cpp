#include "nav/detail/path_search.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

namespace nav {

namespace {

inline float tri_area_2d(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

inline float distance(const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Open-addressing map from polygon reference (never 0) to its search record.
class NodeTable {
public:
    struct Node {
        PolygonRef ref = 0;
        PolygonRef parent = 0;
        float cost = 0.0f;
    };

    NodeTable() : slots_(64) {}

    Node* find(PolygonRef ref) {
        for (std::size_t i = hash(ref);; i = (i + 1) & (slots_.size() - 1)) {
            Node& n = slots_[i];
            if (n.ref == ref) return &n;
            if (n.ref == 0) return nullptr;
        }
    }
    Node& insert(PolygonRef ref) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = hash(ref);; i = (i + 1) & (slots_.size() - 1)) {
            Node& n = slots_[i];
            if (n.ref == ref) return n;
            if (n.ref == 0) {
                n.ref = ref;
                ++size_;
                return n;
            }
        }
    }

private:
    std::size_t hash(PolygonRef ref) const { return (std::size_t(ref) * 0x9e3779b1u) & (slots_.size() - 1); }
    void grow() {
        std::vector<Node> old(slots_.size() * 2);
        old.swap(slots_);
        size_ = 0;
        for (const Node& n : old)
            if (n.ref != 0) {
                Node& m = insert(n.ref);
                m.parent = n.parent;
                m.cost = n.cost;
            }
    }

    std::vector<Node> slots_;
    std::size_t size_ = 0;
};

struct OpenEntry {
    float estimate;
    PolygonRef ref;
    bool operator>(const OpenEntry& o) const { return estimate > o.estimate; }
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

    NodeTable nodes;
    std::vector<OpenEntry> heap_storage;
    heap_storage.reserve(256);
    std::priority_queue<OpenEntry, std::vector<OpenEntry>, std::greater<OpenEntry>> open(std::greater<OpenEntry>{},
                                                                                         std::move(heap_storage));
    {
        NodeTable::Node& s = nodes.insert(start);
        s.cost = 0.0f;
        s.parent = 0;
    }
    open.push({distance(start_point, end_centroid), start});

    while (!open.empty()) {
        const OpenEntry top = open.top();
        open.pop();
        if (top.ref == end) break;
        const NavmeshPolygon& poly = data->polygons[top.ref - 1];
        const glm::vec3 centroid = centroid_of(*data, top.ref - 1);
        const float current_cost = nodes.find(top.ref)->cost;
        // A pair pushed before its polygon got a cheaper cost would expand to nothing new.
        if (top.ref != start && top.estimate > current_cost + distance(centroid, end_centroid)) continue;
        for (std::uint8_t k = 0; k < poly.vertex_count; ++k) {
            const PolygonRef r = poly.neighbours[k];
            if (r == 0 || r > npolys) continue;
            const NavmeshPolygon& next = data->polygons[r - 1];
            if (!passes(filter, next.flags)) continue;
            const glm::vec3 next_centroid = centroid_of(*data, r - 1);
            const float area_cost = cost(filter, next.area);
            // A cost that is not positive and finite would let the search cycle: such areas are closed.
            if (!(area_cost > 0.0f) || !std::isfinite(area_cost)) continue;
            const float step = distance(centroid, next_centroid) * area_cost;
            const float new_cost = current_cost + step;
            NodeTable::Node* known = nodes.find(r);
            if (known && known->cost <= new_cost) continue;
            NodeTable::Node& n = known ? *known : nodes.insert(r);
            n.cost = new_cost;
            n.parent = top.ref;
            open.push({new_cost + distance(next_centroid, end_centroid), r});
        }
    }

    if (!nodes.find(end)) return false;
    std::vector<PolygonRef> path;
    for (PolygonRef r = end; r != 0; r = nodes.find(r)->parent) path.push_back(r);
    std::reverse(path.begin(), path.end());
    const std::int32_t n = std::min<std::int32_t>(std::int32_t(path.size()), capacity);
    std::copy_n(path.begin(), n, out);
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
    if (polygon < 0 || std::size_t(polygon) * 4 + 3 >= data.detail_meshes.size()) return std::nullopt;
    const std::uint32_t* m = &data.detail_meshes[std::size_t(polygon) * 4];
    const std::uint32_t base_vertex = m[0];
    for (std::uint32_t t = 0; t < m[3]; ++t) {
        const std::uint8_t* tri = &data.detail_triangles[(std::size_t(m[2]) + t) * 4];
        auto corner = [&](int k) {
            const float* v = &data.detail_vertices[(std::size_t(base_vertex) + tri[k]) * 3];
            return glm::vec3(v[0], v[1], v[2]);
        };
        const glm::vec3 a = corner(0), b = corner(1), c = corner(2);
        const float e0 = tri_area_2d(a, b, p);
        const float e1 = tri_area_2d(b, c, p);
        const float e2 = tri_area_2d(c, a, p);
        const bool over = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
        if (!over) continue;
        const float w = e0 + e1 + e2;
        if (std::fabs(w) < 0.000001f) continue;
        return a.y * (e1 / w) + b.y * (e2 / w) + c.y * (e0 / w);
    }
    return std::nullopt;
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
                append_point(d, left_poly, left, out, count, m);
                apex = left;
                apex_poly = left_poly;
                apex_index = left_index;
                left = right = apex;
                left_poly = right_poly = apex_poly;
                left_index = right_index = apex_index;
                i = apex_index;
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
                append_point(d, right_poly, right, out, count, m);
                apex = right;
                apex_poly = right_poly;
                apex_index = right_index;
                left = right = apex;
                left_poly = right_poly = apex_poly;
                left_index = right_index = apex_index;
                i = apex_index;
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
