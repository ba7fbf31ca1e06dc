// The convex-hull check. Testing every point against every face costs points x faces; a closed,
// consistently wound surface of genus 0 that bends outwards at every edge is convex, which costs
// a sort of its edges. Anything that is not such a surface, and any point no face uses, still
// meets every face plane.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "math/geometry/queries.hpp"

namespace geometry {

namespace {

const double height_limit = static_cast<double>(1e-5f);

struct FacePlane {
    glm::vec3 normal;
    float offset;

    double height(const glm::vec3& p) const
    {
        return double(normal.x) * p.x + double(normal.y) * p.y + double(normal.z) * p.z + double(offset);
    }
};

FacePlane face_plane(std::span<const glm::vec3> points, const IndexTriple& face)
{
    const glm::vec3 normal = triangle_normal(points[face[0]], points[face[1]], points[face[2]]);
    return FacePlane{normal, -glm::dot(normal, points[face[0]])};
}

bool is_corner(const IndexTriple& face, std::size_t k) { return k == face[0] || k == face[1] || k == face[2]; }

// False when a point other than its corners lies more than the limit in front of the face.
bool face_holds(std::span<const glm::vec3> points, const IndexTriple& face, const FacePlane& plane,
                std::span<const std::size_t> candidates)
{
    for (std::size_t k : candidates)
        if (!is_corner(face, k) && plane.height(points[k]) > height_limit)
            return false;
    return true;
}

struct DirectedEdge {
    std::size_t from;
    std::size_t to;
    std::size_t face;
    bool operator<(const DirectedEdge& o) const { return from < o.from || (from == o.from && to < o.to); }
};

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

enum class Surface { convex, bent_inwards, unknown };

// Every directed edge once and its reverse once, one connected piece with V - E + F = 2, every
// face normal finite, and across every edge the far corner of the neighbour on or behind the
// face: then no corner lies in front of any face. The centre of the corners behind every face
// and one ray from it meeting one face only rule out a surface that wraps twice around it.
Surface classify_surface(std::span<const glm::vec3> points, std::span<const IndexTriple> faces,
                         std::span<const FacePlane> planes)
{
    if (faces.size() < 4)
        return Surface::unknown;
    std::vector<DirectedEdge> edges;
    edges.reserve(faces.size() * 3);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (planes[f].normal == glm::vec3(0.0f))
            return Surface::unknown;
        for (int c = 0; c < 3; ++c)
            edges.push_back({faces[f][c], faces[f][(c + 1) % 3], f});
    }
    std::sort(edges.begin(), edges.end());
    for (std::size_t e = 0; e + 1 < edges.size(); ++e)
        if (!(edges[e] < edges[e + 1]))
            return Surface::unknown;
    std::vector<std::size_t> corners;
    corners.reserve(edges.size());
    for (const DirectedEdge& e : edges)
        corners.push_back(e.from);
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    if (corners.size() + faces.size() != edges.size() / 2 + 2)
        return Surface::unknown;
    std::vector<std::size_t> parent(faces.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    Surface result = Surface::convex;
    for (const DirectedEdge& e : edges) {
        const DirectedEdge reverse{e.to, e.from, 0};
        auto twin = std::lower_bound(edges.begin(), edges.end(), reverse);
        if (twin == edges.end() || twin->from != e.to || twin->to != e.from)
            return Surface::unknown;
        parent[find_root(parent, e.face)] = find_root(parent, twin->face);
        const IndexTriple& neighbour = faces[twin->face];
        for (std::size_t k : neighbour)
            if (!is_corner(faces[e.face], k) && planes[e.face].height(points[k]) > height_limit)
                result = Surface::bent_inwards;
    }
    for (std::size_t f = 0; f < faces.size(); ++f)
        if (find_root(parent, f) != find_root(parent, 0))
            return Surface::unknown;
    if (result == Surface::bent_inwards)
        return result;
    glm::dvec3 sum(0.0);
    for (std::size_t k : corners)
        sum += glm::dvec3(points[k]);
    const glm::vec3 centre(sum / double(corners.size()));
    for (const FacePlane& plane : planes)
        if (!(plane.height(centre) < 0.0))
            return Surface::unknown;
    const IndexTriple& first = faces[0];
    const glm::vec3 through = (points[first[0]] + points[first[1]] + points[first[2]]) / 3.0f;
    const glm::vec3 far = centre + (through - centre) * 2.0f;
    std::size_t crossed = 0;
    for (const IndexTriple& face : faces)
        if (intersect_segment_triangle(centre, far, points[face[0]], points[face[1]], points[face[2]], 0.0f))
            ++crossed;
    return crossed == 1 ? Surface::convex : Surface::unknown;
}

} // namespace

bool is_valid_convex_hull(std::span<const glm::vec3> points, std::span<const IndexTriple> faces)
{
    for (const IndexTriple& face : faces)
        if (face[0] >= points.size() || face[1] >= points.size() || face[2] >= points.size())
            return false;
    std::vector<FacePlane> planes;
    planes.reserve(faces.size());
    for (const IndexTriple& face : faces)
        planes.push_back(face_plane(points, face));
    std::vector<std::size_t> all(points.size());
    std::iota(all.begin(), all.end(), std::size_t(0));
    switch (classify_surface(points, faces, planes)) {
    case Surface::bent_inwards:
        return false;
    case Surface::unknown:
        for (std::size_t f = 0; f < faces.size(); ++f)
            if (!face_holds(points, faces[f], planes[f], all))
                return false;
        return true;
    case Surface::convex:
        break;
    }
    // Only the points no face uses remain; those in the ball around the corners' centre that
    // touches the nearest face plane are behind every face.
    std::vector<bool> used(points.size(), false);
    glm::dvec3 sum(0.0);
    std::size_t used_count = 0;
    for (const IndexTriple& face : faces)
        for (std::size_t k : face)
            if (!used[k]) {
                used[k] = true;
                sum += glm::dvec3(points[k]);
                ++used_count;
            }
    const glm::vec3 centre(sum / double(used_count));
    double inner = std::numeric_limits<double>::max();
    for (const FacePlane& plane : planes)
        inner = std::min(inner, -plane.height(centre));
    std::vector<std::size_t> loose;
    for (std::size_t k = 0; k < points.size(); ++k)
        if (!used[k] && !(glm::length(glm::dvec3(points[k]) - glm::dvec3(centre)) <= inner))
            loose.push_back(k);
    for (std::size_t f = 0; f < faces.size() && !loose.empty(); ++f)
        if (!face_holds(points, faces[f], planes[f], loose))
            return false;
    return true;
}

} // namespace geometry
