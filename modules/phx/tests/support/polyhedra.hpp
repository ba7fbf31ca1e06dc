/*
 * Makes convex test bodies as plain lists of points and triangles, and works out distance and
 * overlap by trying all candidates, which is slow but simple enough to judge a detector by. A body
 * is drawn in its own space, and `placed` then gives its points in the world. Faces are indices
 * and stay valid under that move, so the reference functions take the placed points beside the
 * polyhedron and read only the faces from the latter. Passing points from another body, or in
 * another order, would pair them with the wrong faces.
 */
#pragma once
// Random convex polyhedra with known faces (affine images of a few solids) and the reference
// answers the property tests compare against: a brute-force distance over feature pairs and
// the smallest overlap over the separating axes.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "math/geometry/queries.hpp"
#include "support/scene.hpp"

namespace phx_test {

struct Polyhedron {
    std::vector<glm::vec3> points;
    std::vector<geometry::IndexTriple> faces;
};

/// Turns every triangle to face away from the centroid.
inline Polyhedron oriented(std::vector<glm::vec3> points, std::vector<geometry::IndexTriple> faces)
{
    glm::vec3 c(0.0f);
    for (const glm::vec3& p : points)
        c += p / static_cast<float>(points.size());
    for (geometry::IndexTriple& f : faces) {
        glm::vec3 n = glm::cross(points[f[1]] - points[f[0]], points[f[2]] - points[f[0]]);
        // The centroid is inside a convex solid, so an outward normal has a positive product with
        // the vector from it to the face. A negative one means the winding is reversed, and
        // exchanging two indices turns it round: (0, 1, 2) becomes (0, 2, 1).
        if (glm::dot(n, points[f[0]] - c) < 0.0f)
            std::swap(f[1], f[2]);
    }
    return Polyhedron{std::move(points), std::move(faces)};
}

inline std::vector<Polyhedron> base_solids()
{
    // In order: tetrahedron, cube, octahedron and triangular prism, each with its centroid at the
    // origin. The order matters, since box_polyhedron takes the cube by its index 1, and a change
    // in number must be matched in random_polyhedron. Triangles may be listed with either winding
    // because `oriented` corrects them.
    std::vector<Polyhedron> solids;
    solids.push_back(
        oriented({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}, {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}));
    solids.push_back(
        oriented({{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
                 {{0, 1, 2},
                  {0, 2, 3},
                  {4, 5, 6},
                  {4, 6, 7},
                  {0, 1, 5},
                  {0, 5, 4},
                  {2, 3, 7},
                  {2, 7, 6},
                  {1, 2, 6},
                  {1, 6, 5},
                  {0, 4, 7},
                  {0, 7, 3}}));
    solids.push_back(
        oriented({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                 {{0, 2, 4}, {0, 2, 5}, {0, 3, 4}, {0, 3, 5}, {1, 2, 4}, {1, 2, 5}, {1, 3, 4}, {1, 3, 5}}));
    solids.push_back(oriented(
        {{1, 0, -1}, {-0.5f, 0.866f, -1}, {-0.5f, -0.866f, -1}, {1, 0, 1}, {-0.5f, 0.866f, 1}, {-0.5f, -0.866f, 1}},
        {{0, 1, 2}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}}));
    return solids;
}

/// A random affine image (scale 0.3 to 1.2 per axis, then a shear) of a base solid, centred.
inline Polyhedron random_polyhedron(Random& random)
{
    static const std::vector<Polyhedron> solids = base_solids();
    // The cast cuts off the fraction, so 3.999 keeps the index within 0 to 3; a draw of 4 would
    // read past the end.
    const Polyhedron& base = solids[static_cast<std::size_t>(random.uniform(0, 3.999f))];
    glm::mat3 m(1.0f);
    // glm indexes the column first, so this adds a share of y to x, and the next line a share of z
    // to y.
    m[1][0] = random.uniform(-0.4f, 0.4f);
    m[2][1] = random.uniform(-0.4f, 0.4f);
    const glm::vec3 scale = random.vec(0.3f, 1.2f);
    glm::mat3 s(1.0f);
    for (int i = 0; i < 3; ++i)
        s[i][i] = scale[i];
    // Applied from the right: scale, shear, then rotation. The scales are positive and the other
    // two keep volume, so the solid is neither flattened nor mirrored. There is no translation, so
    // the centroid stays at the origin.
    m = glm::mat3_cast(random.rotation()) * m * s;
    Polyhedron p;
    for (const glm::vec3& q : base.points)
        p.points.push_back(m * q);
    p.faces = base.faces;
    return oriented(p.points, p.faces);
}

inline std::vector<glm::vec3> placed(const Polyhedron& p, const glm::vec3& t, const glm::quat& q)
{
    std::vector<glm::vec3> out;
    // The order of the points is kept, since p.faces will index the result.
    for (const glm::vec3& v : p.points)
        out.push_back(q * v + t);
    return out;
}

/// The distance of two separated convex polyhedra: the least over vertex-face and edge-edge pairs.
inline float brute_distance(const std::vector<glm::vec3>& pa, const Polyhedron& a, const std::vector<glm::vec3>& pb,
                            const Polyhedron& b)
{
    // Two separated convex bodies have a closest pair with a vertex on one side or an edge on
    // both, so these two families are enough. A body nested inside the other would still give a
    // positive distance, so this value cannot tell overlap from separation.
    float best = std::numeric_limits<float>::max();
    auto vertex_face = [&](const std::vector<glm::vec3>& vs, const std::vector<glm::vec3>& fp, const Polyhedron& f) {
        for (const glm::vec3& v : vs)
            for (const geometry::IndexTriple& t : f.faces)
                best =
                    std::min(best, geometry::closest_points_point_triangle(v, fp[t[0]], fp[t[1]], fp[t[2]]).distance);
    };
    vertex_face(pa, pb, b);
    vertex_face(pb, pa, a);
    // An edge shared by two triangles is visited twice, which costs time but cannot change a
    // minimum. The index (i + 1) % 3 closes the triangle, pairing corner 2 with corner 0.
    for (const geometry::IndexTriple& ta : a.faces)
        for (int i = 0; i < 3; ++i)
            for (const geometry::IndexTriple& tb : b.faces)
                for (int j = 0; j < 3; ++j)
                    best = std::min(best,
                                    geometry::closest_points_segment_segment(pa[ta[i]], pa[ta[(i + 1) % 3]], pb[tb[j]],
                                                                             pb[tb[(j + 1) % 3]], 1e-6f)
                                        .distance);
    return best;
}

/// The smallest overlap of the projections over the face normals and edge cross products:
/// the penetration depth when positive, a lower bound on minus the gap when negative.
inline float axis_overlap(const std::vector<glm::vec3>& pa, const Polyhedron& a, const std::vector<glm::vec3>& pb,
                          const Polyhedron& b)
{
    // For convex polyhedra the candidates are the face normals of both bodies and the cross
    // products of an edge of one with an edge of the other, so a finite list settles the question.
    std::vector<glm::vec3> axes;
    std::vector<glm::vec3> edges_a, edges_b;
    auto collect = [&](const std::vector<glm::vec3>& p, const Polyhedron& s, std::vector<glm::vec3>& edges) {
        for (const geometry::IndexTriple& t : s.faces) {
            axes.push_back(glm::cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]));
            for (int i = 0; i < 3; ++i)
                edges.push_back(p[t[(i + 1) % 3]] - p[t[i]]);
        }
    };
    collect(pa, a, edges_a);
    collect(pb, b, edges_b);
    for (const glm::vec3& ea : edges_a)
        for (const glm::vec3& eb : edges_b)
            axes.push_back(glm::cross(ea, eb));
    float best = std::numeric_limits<float>::max();
    for (glm::vec3 axis : axes) {
        float l = glm::length(axis);
        // Parallel edges give a cross product of about zero, which has no usable direction and
        // would ruin the division below.
        if (l < 1e-6f)
            continue;
        // With a unit axis the projections are true lengths, so overlaps on different axes can be
        // compared.
        axis /= l;
        float lo_a = 1e30f, hi_a = -1e30f, lo_b = 1e30f, hi_b = -1e30f;
        for (const glm::vec3& p : pa) {
            lo_a = std::min(lo_a, glm::dot(axis, p));
            hi_a = std::max(hi_a, glm::dot(axis, p));
        }
        for (const glm::vec3& p : pb) {
            lo_b = std::min(lo_b, glm::dot(axis, p));
            hi_b = std::max(hi_b, glm::dot(axis, p));
        }
        // The bodies can be parted either way along the axis. With a on [0, 2] and b on [1.5, 4],
        // one way takes 2 - 1.5 = 0.5 and the other 4 - 0 = 4, so 0.5 counts. If b began at 3, the
        // value would be 2 - 3 = -1, a gap.
        best = std::min(best, std::min(hi_a - lo_b, hi_b - lo_a));
    }
    return best;
}

/// Corners and triangles of a box of half extents h.
inline Polyhedron box_polyhedron(const glm::vec3& h)
{
    // The cube's corners are at -1 and 1, so multiplying by h puts them at the half extents. The
    // faces are not oriented again, so the components of h must be positive: a single negative one
    // would mirror the box and turn its faces inward.
    Polyhedron cube = base_solids()[1];
    for (glm::vec3& p : cube.points)
        p *= h;
    return cube;
}

} // namespace phx_test
