#include "nav/navmesh/path_search.hpp"

#include "nav/navmesh/polygon_surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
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
        float heuristic; // distance from the centroid to the end centroid
        float estimate;  // of the latest push: cost + heuristic
        std::uint32_t stamp;
    };

    // The records of one search: the table's storage and stamp, copied out so that the search
    // loop keeps them in registers.
    class Records {
    public:
        Records(Node* slots, std::uint32_t stamp) : slots_(slots), stamp_(stamp) {}
        // The slot of ref, whether it holds a record of this search or not.
        Node& slot(PolygonRef ref) const { return slots_[ref - 1]; }
        bool holds(const Node& n) const { return n.stamp == stamp_; }
        void claim(Node& n) const { n.stamp = stamp_; }

        Node* find(PolygonRef ref) const
        {
            Node& n = slot(ref);
            return holds(n) ? &n : nullptr;
        }
        // The record of ref, added when it has none.
        Node& insert(PolygonRef ref) const
        {
            Node& n = slot(ref);
            claim(n);
            return n;
        }

    private:
        Node* slots_;
        std::uint32_t stamp_;
    };

    Records begin(std::size_t polygons)
    {
        if (capacity_ < polygons) {
            slots_.reset(static_cast<Node*>(std::calloc(polygons, sizeof(Node))));
            if (!slots_)
                throw std::bad_alloc();
            capacity_ = polygons;
        }
        if (++stamp_ == 0) {
            // The stamp wrapped: old records could look current.
            std::fill_n(reinterpret_cast<unsigned char*>(slots_.get()), capacity_ * sizeof(Node), 0);
            stamp_ = 1;
        }
        return {slots_.get(), stamp_};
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
};

// The open list: a binary min-heap by estimate whose storage outlives the search. Sifting moves
// a hole instead of swapping pairs, so each step writes one entry. The slot past the last entry
// holds an infinite estimate, so that a parent's second child can be compared without a test
// of whether it exists, and the choice compiles without a branch.
class OpenList {
public:
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }

    void push(const OpenEntry& e)
    {
        if (size_ + 1 >= capacity_)
            grow();
        OpenEntry* heap = entries_.data();
        std::size_t hole = size_++;
        heap[size_] = past_end;
        while (hole > 0) {
            const std::size_t parent = (hole - 1) / 2;
            if (!(e.estimate < heap[parent].estimate))
                break;
            heap[hole] = heap[parent];
            hole = parent;
        }
        heap[hole] = e;
    }

    // The entry of smallest estimate, taken out; the list must not be empty.
    OpenEntry pop()
    {
        OpenEntry* heap = entries_.data();
        const OpenEntry top = heap[0];
        const OpenEntry last = heap[--size_];
        heap[size_] = past_end;
        std::size_t hole = 0;
        for (;;) {
            std::size_t child = 2 * hole + 1;
            if (child >= size_)
                break;
            child += std::size_t(heap[child + 1].estimate < heap[child].estimate);
            if (!(heap[child].estimate < last.estimate))
                break;
            heap[hole] = heap[child];
            hole = child;
        }
        heap[hole] = last;
        return top;
    }

private:
    static constexpr OpenEntry past_end{std::numeric_limits<float>::infinity(), 0};

    void grow()
    {
        entries_.resize(std::max<std::size_t>(64, entries_.size() * 2));
        capacity_ = entries_.size();
    }

    std::vector<OpenEntry> entries_;
    std::size_t capacity_ = 0; // entries_.size(), kept apart for the push test
    std::size_t size_ = 0;
};

// Working memory of the polygon search, one per thread, reused by its searches.
struct SearchScratch {
    NodeTable nodes;
    OpenList open;
};

// One best-first search over the polygons towards the end polygon's centroid.
class CorridorSearch {
public:
    CorridorSearch(const NavmeshData& data, PolygonRef end, const AreaFilter& filter, NodeTable::Records nodes,
                   OpenList& open)
        : data_(data),
          polygons_(data.polygons.data()),
          count_(data.polygons.size()),
          info_(data.query_info.size() == data.polygons.size() ? data.query_info.data() : nullptr),
          end_(end),
          end_centroid_(centroid(end)),
          filter_(filter),
          nodes_(nodes),
          open_(open)
    {
    }

    // Runs the search from start; true when it reached the end.
    bool run(PolygonRef start, const glm::vec3& start_point)
    {
        open_.clear();
        NodeTable::Node& s = nodes_.insert(start);
        s.cost = 0.0f;
        s.parent = 0;
        s.heuristic = point_distance(centroid(start), end_centroid_);
        s.estimate = point_distance(start_point, end_centroid_);
        open_.push({s.estimate, start});
        while (!open_.empty()) {
            const OpenEntry top = open_.pop();
            if (top.ref == end_)
                break;
            const NodeTable::Node& current = *nodes_.find(top.ref);
            // A pair pushed before its polygon got a cheaper cost would expand to nothing new.
            if (top.estimate > current.estimate)
                continue;
            expand(top.ref, current.cost);
        }
        return nodes_.find(end_) != nullptr;
    }

    // Writes the first capacity references of the corridor from the start to the end; their number.
    std::int32_t write_corridor(PolygonRef* out, std::int32_t capacity) const
    {
        // Walk the parents once to measure the corridor, then write its first references.
        std::int32_t length = 0;
        for (PolygonRef r = end_; r != 0; r = nodes_.find(r)->parent)
            ++length;
        const std::int32_t n = std::min(length, capacity);
        std::int32_t position = length - 1;
        for (PolygonRef r = end_; r != 0; r = nodes_.find(r)->parent, --position)
            if (position < n)
                out[position] = r;
        return n;
    }

private:
    glm::vec3 centroid(PolygonRef r) const
    {
        return info_ ? info_[r - 1].centroid : polygon_centroid(polygons_[r - 1], data_.vertices);
    }

    // Pushes every neighbour that the filter lets in and that this polygon reaches cheaper.
    void expand(PolygonRef from, float from_cost)
    {
        // The neighbours as the data keeps them, or gathered alike from the polygon's edges.
        const std::uint16_t* links;
        const float* steps;
        std::size_t link_count = 0;
        std::uint16_t gathered_links[max_navmesh_polygon_vertices];
        float gathered_steps[max_navmesh_polygon_vertices];
        if (info_) {
            const NavmeshData::PolygonQueryInfo& info = info_[from - 1];
            links = info.links;
            steps = info.steps;
            link_count = info.link_count;
        } else {
            const NavmeshPolygon& poly = polygons_[from - 1];
            for (std::uint8_t k = 0; k < poly.vertex_count; ++k) {
                const PolygonRef r = poly.neighbours[k];
                if (r == 0 || r > count_)
                    continue;
                gathered_links[link_count] = std::uint16_t(r);
                gathered_steps[link_count] = point_distance(centroid(from), centroid(r));
                ++link_count;
            }
            links = gathered_links;
            steps = gathered_steps;
        }
        for (std::size_t k = 0; k < link_count; ++k) {
            const PolygonRef r = links[k];
            const NavmeshPolygon& next = polygons_[r - 1];
            if (!passes(filter_, next.flags))
                continue;
            const float area_cost = cost(filter_, next.area);
            // A cost that is not positive and finite would let the search cycle: such areas are
            // closed. NaN fails the first test.
            if (!(area_cost > 0.0f && area_cost < std::numeric_limits<float>::infinity()))
                continue;
            const float new_cost = from_cost + steps[k] * area_cost;
            NodeTable::Node& n = nodes_.slot(r);
            // One test for "known and at most as cheap": an unknown polygon counts as infinitely far.
            const bool known = nodes_.holds(n);
            const float known_cost = known ? n.cost : std::numeric_limits<float>::infinity();
            if (known_cost <= new_cost)
                continue;
            if (!known) {
                nodes_.claim(n);
                n.heuristic = point_distance(centroid(r), end_centroid_);
            }
            n.cost = new_cost;
            n.parent = from;
            n.estimate = new_cost + n.heuristic;
            open_.push({n.estimate, r});
        }
    }

    const NavmeshData& data_;
    const NavmeshPolygon* polygons_;
    std::size_t count_;
    const NavmeshData::PolygonQueryInfo* info_; // null when the data keeps none
    PolygonRef end_;
    glm::vec3 end_centroid_;
    const AreaFilter& filter_;
    NodeTable::Records nodes_;
    OpenList& open_;
};

} // namespace

bool polygon_path(const NavmeshData* data, PolygonRef start, PolygonRef end, const glm::vec3& start_point,
                  const glm::vec3& /*end_point*/, const AreaFilter& filter, PolygonRef* out, std::int32_t& count,
                  std::int32_t capacity)
{
    count = 0;
    if (!data || start == 0 || end == 0)
        return false;
    const std::size_t polygon_count = data->polygons.size();
    if (start > polygon_count || end > polygon_count)
        return false;
    if (start == end) {
        if (capacity < 1)
            return false;
        out[0] = start;
        count = 1;
        return true;
    }
    thread_local SearchScratch scratch;
    CorridorSearch search(*data, end, filter, scratch.nodes.begin(polygon_count), scratch.open);
    if (!search.run(start, start_point))
        return false;
    count = search.write_corridor(out, capacity);
    return true;
}

std::optional<std::pair<glm::vec3, glm::vec3>> portal_edge(const NavmeshData& data, std::int32_t polygon,
                                                           PolygonRef neighbour)
{
    const NavmeshPolygon& poly = data.polygons[std::size_t(polygon)];
    for (std::uint8_t k = 0; k < poly.vertex_count; ++k) {
        if (poly.neighbours[k] != neighbour)
            continue;
        return std::make_pair(data.vertex(poly.vertices[k]), data.vertex(poly.vertices[(k + 1) % poly.vertex_count]));
    }
    return std::nullopt;
}

std::optional<float> surface_height(const NavmeshData& data, std::int32_t polygon, const glm::vec3& p)
{
    if (polygon < 0)
        return std::nullopt;
    return detail_height(data, std::size_t(polygon), p);
}

bool append_point(const NavmeshData& data, std::int32_t polygon, const glm::vec3& p, float* out, std::int32_t& count,
                  std::int32_t capacity)
{
    if (count >= capacity)
        return false;
    const std::optional<float> h = surface_height(data, polygon, p);
    float* o = &out[std::size_t(count) * 3];
    o[0] = p.x;
    o[1] = h ? *h : p.y;
    o[2] = p.z;
    ++count;
    return true;
}

namespace {

void append_end(const NavmeshData& data, std::int32_t polygon, const glm::vec3& p, PathEnds ends, float* out,
                std::int32_t& count, std::int32_t capacity)
{
    if (ends == PathEnds::lift_to_surface) {
        append_point(data, polygon, p, out, count, capacity);
    } else if (count < capacity) {
        std::copy_n(&p.x, 3, &out[std::size_t(count) * 3]);
        ++count;
    }
}

} // namespace

bool straight_path(const NavmeshData* data, const glm::vec3& start_point, const glm::vec3& end_point,
                   const PolygonRef* c, std::int32_t n, float* out, std::int32_t& count, std::int32_t m, PathEnds ends)
{
    count = 0;
    if (!data || n <= 0 || m <= 0)
        return false;
    const NavmeshData& d = *data;
    auto polygon_of = [&](std::int32_t i) { return std::int32_t(c[i]) - 1; };
    if (n == 1) {
        append_end(d, polygon_of(0), start_point, ends, out, count, m);
        append_end(d, polygon_of(0), end_point, ends, out, count, m);
        return count >= 1;
    }

    glm::vec3 apex = start_point, left = start_point, right = start_point;
    std::int32_t apex_poly = polygon_of(0), left_poly = apex_poly, right_poly = apex_poly;
    std::int32_t apex_index = 0, left_index = 0, right_index = 0;
    append_end(d, apex_poly, start_point, ends, out, count, m);
    // The funnel closed over a side point: it becomes a path corner and the new apex (taken by value,
    // as the sides are overwritten); returns the apex index, after which the portal walk goes on.
    auto corner_at = [&](const glm::vec3 corner, std::int32_t corner_poly, std::int32_t corner_index) {
        append_point(d, corner_poly, corner, out, count, m);
        apex = left = right = corner;
        apex_poly = left_poly = right_poly = corner_poly;
        apex_index = left_index = right_index = corner_index;
        return corner_index;
    };

    // The end point closes the corridor as a last portal of zero width, so the funnel keeps every
    // corner the corridor needs before the end instead of at most one.
    for (std::int32_t i = 0; i < n && count < m; ++i) {
        glm::vec3 L = end_point, R = end_point;
        if (i < n - 1) {
            const auto portal = portal_edge(d, polygon_of(i), c[i + 1]);
            if (!portal)
                continue;
            L = portal->first;
            R = portal->second;
        }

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
                // The right side already closed on the end point: the funnel has reached it.
                if (right_index == n - 1)
                    break;
                i = corner_at(right, right_poly, right_index);
                continue;
            }
        }
    }
    append_end(d, polygon_of(n - 1), end_point, ends, out, count, m);
    return count >= 1;
}

} // namespace nav
