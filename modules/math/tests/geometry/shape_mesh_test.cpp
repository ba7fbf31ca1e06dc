/*
 * Checks the meshes that shapes generate: their counts, corner order, winding and half-edge links,
 * and when they are built. A shape builds its mesh at the first mesh() call and keeps it, while
 * mesh_if_built() only reports what is there. Changing the dimensions discards the mesh, and a
 * failed build leaves none behind. The raw output of generate_vertices() and generate_indices() is
 * tested beside the mesh, because fixed indices into it are expected to name particular corners.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "helpers.hpp"
#include "math/geometry/shape.hpp"

namespace {

using namespace geometry;
using geometry_test::near;

// Expected size of one solid's mesh. A closed triangle surface without holes has faces = 2 *
// vertices - 4, which ties the two counts together: 2 * 50 - 4 = 96 and 2 * 8 - 4 = 12.
struct SolidCase {
    const char* name;
    std::shared_ptr<Shape> shape;
    std::size_t vertices;
    std::size_t faces;
};

std::vector<SolidCase> solids()
{
    return {
        {"sphere", std::make_shared<Sphere>(2.0f), 50, 96},
        {"capsule", std::make_shared<Capsule>(1.0f, 4.0f), 50, 96},
        {"box", std::make_shared<Box>(glm::vec3(1, 2, 3)), 8, 12},
        {"cylinder", std::make_shared<Cylinder>(1.0f, 3.0f), 18, 32},
        {"cone", std::make_shared<Cone>(1.0f, 2.0f), 10, 16},
    };
}

// Closed, every half-edge twinned, outward winding, and a valid convex hull of its own points.
TEST(ShapeMesh, SolidsAreClosedConvexAndOutward)
{
    for (const SolidCase& c : solids()) {
        // Capturing has to begin before mesh(), since that call does the building; any message
        // printed meanwhile fails the case.
        testing::internal::CaptureStderr();
        Mesh* mesh = c.shape->mesh();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->vertex_count(), c.vertices) << c.name;
        EXPECT_EQ(mesh->face_count(), c.faces) << c.name;
        // Each triangle brings three half-edges. Extra ones without a face, as along an open
        // border, would raise the count.
        EXPECT_EQ(mesh->halfedge_count(), 3 * c.faces) << c.name;
        for (const std::weak_ptr<HalfEdge>& h : mesh->halfedges())
            EXPECT_TRUE(h.lock()->has_twin() && h.lock()->has_face()) << c.name;
        const std::vector<glm::vec3> points = c.shape->generate_vertices();
        const std::vector<IndexTriple> triples = c.shape->generate_indices();
        EXPECT_TRUE(is_valid_convex_hull(points, triples)) << c.name;
        for (const std::weak_ptr<Face>& f : mesh->faces()) {
            const Plane& plane = f.lock()->plane();
            EXPECT_LT(plane.signed_distance(glm::vec3(0.0f)), 0.0f) << c.name; // the centre lies behind
        }
    }
}

TEST(ShapeMesh, SphereOfRadiusTwo)
{
    Sphere sphere(2);
    const std::vector<glm::vec3> v = sphere.generate_vertices();
    EXPECT_EQ(v[0], glm::vec3(0, 0, 2));
    EXPECT_EQ(v[49], glm::vec3(0, 0, -2));
    // Seven equal steps lead from pole to pole, so the first ring is at angle pi / 7 from +z. That
    // leaves six rings of 8 corners, and with the two poles 50 in all.
    EXPECT_TRUE(near(v[1], glm::vec3(2 * std::sin(3.1415927f / 7), 0, 2 * std::cos(3.1415927f / 7))));
    const std::vector<IndexTriple> t = sphere.generate_indices();
    EXPECT_EQ(t.front(), (IndexTriple{0, 1, 2}));
    // The eighth triangle closes the fan around the top pole, going from the ring's last corner,
    // 8, back to its first, 1.
    EXPECT_EQ(t[7], (IndexTriple{0, 8, 1}));
    // The same wrap at the bottom: the last ring holds corners 41 to 48 and the pole is 49.
    EXPECT_EQ(t.back(), (IndexTriple{49, 41, 48}));
    Mesh* mesh = sphere.mesh();
    EXPECT_EQ(mesh->vertex_count(), 50u);
    EXPECT_EQ(mesh->face_count(), 96u);
    EXPECT_EQ(mesh->halfedge_count(), 288u);
    for (const glm::vec3& p : v)
        EXPECT_NEAR(glm::length(p), 2.0f, 1e-5f);
}

TEST(ShapeMesh, CapsuleRingsMoveApart)
{
    // The second argument is the full height including the caps, so the poles are at 2 and -2 and
    // the straight part runs from -1 to 1.
    Capsule capsule(1, 4);
    const std::vector<glm::vec3> v = capsule.generate_vertices();
    EXPECT_EQ(v[0], glm::vec3(0, 0, 2));
    EXPECT_EQ(v[49], glm::vec3(0, 0, -2));
    // Ring k starts at index 1 + 8 * k, counting from 0. Rings 2 and 3 lie on either side of the
    // middle and must end up beyond the straight part, each in its own cap.
    for (int j = 0; j < 8; ++j) {
        EXPECT_GT(v[1 + 16 + j].z, 1.0f);  // ring 2
        EXPECT_LT(v[1 + 24 + j].z, -1.0f); // ring 3
    }
    // Only positions differ from a sphere, so the triangles must be identical.
    EXPECT_EQ(capsule.generate_indices(), Sphere(1).generate_indices());
}

TEST(ShapeMesh, BoxCorners)
{
    const std::vector<glm::vec3> v = Box(glm::vec3(1, 2, 3)).generate_vertices();
    EXPECT_EQ(v[0], glm::vec3(-1, -2, -3));
    EXPECT_EQ(v[7], glm::vec3(1, 2, 3));
    // Index 5 is binary 101: high x, low y, high z.
    EXPECT_EQ(v[5], glm::vec3(1, -2, 3));
}

TEST(ShapeMesh, ZeroRadiusFailsEveryTime)
{
    // NaN is included because it fails every ordered comparison, so a test for a radius at or
    // below zero would let it through.
    std::vector<std::shared_ptr<Shape>> flat = {
        std::make_shared<Sphere>(0.0f), std::make_shared<Cylinder>(0.0f, 1.0f), std::make_shared<Cone>(0.0f, 1.0f),
        std::make_shared<Capsule>(0.0f, 1.0f), std::make_shared<Sphere>(std::nanf(""))};
    for (const auto& shape : flat) {
        EXPECT_THROW(shape->mesh(), assumption_failure);
        EXPECT_EQ(shape->mesh_if_built(), nullptr);
        // The second call must fail like the first, not hand out something left over from the
        // failed build.
        EXPECT_THROW(shape->mesh(), assumption_failure);
    }
}

TEST(ShapeMesh, BuiltOnceAndKept)
{
    Box box(glm::vec3(1));
    EXPECT_EQ(box.mesh_if_built(), nullptr);
    Mesh* first = box.mesh();
    EXPECT_EQ(box.mesh(), first);
    EXPECT_EQ(box.mesh_if_built(), first);
    // New half extents drop the old mesh; the next request builds one that fits.
    box.set_half_extents(glm::vec3(2, 1, 1));
    EXPECT_EQ(box.mesh_if_built(), nullptr);
    // Corner 7 has the high sign on each axis, so its position equals the new half extents.
    EXPECT_EQ(box.mesh()->vertex(7).lock()->position(), glm::vec3(2, 1, 1));
}

TEST(ShapeMesh, LineSegmentAndPoint)
{
    LineSegment segment(glm::vec3(1, 2, 3), glm::vec3(4, 5, 6));
    Mesh* mesh = segment.mesh();
    ASSERT_EQ(mesh->vertex_count(), 2u);
    ASSERT_EQ(mesh->halfedge_count(), 2u);
    EXPECT_EQ(mesh->face_count(), 0u);
    const HalfEdge* forward = mesh->halfedge(0).lock().get();
    EXPECT_EQ(forward->start()->position_ws(), glm::vec3(1, 2, 3));
    EXPECT_EQ(forward->end()->position_ws(), glm::vec3(4, 5, 6));
    // The two half-edges of a segment are each other's twin, although neither has a face.
    EXPECT_EQ(forward->twin(), mesh->halfedge(1).lock().get());
    EXPECT_EQ(forward->twin()->twin(), forward);
    EXPECT_FALSE(forward->has_face());
    EXPECT_FALSE(forward->twin()->has_face());
    // Only the twin starts at vertex 1, because the forward half-edge ends there.
    EXPECT_EQ(mesh->vertex(1).lock()->halfedge_neighbours(), std::vector<Feature*>{forward->twin()});
    EXPECT_TRUE(segment.generate_indices().empty());
    EXPECT_EQ(segment.generate_vertices(), (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));

    Point point(glm::vec3(7, 8, 9));
    ASSERT_EQ(point.mesh()->vertex_count(), 1u);
    EXPECT_EQ(point.mesh()->halfedge_count(), 0u);
    EXPECT_EQ(point.mesh()->vertex(0).lock()->position_ws(), glm::vec3(7, 8, 9));
}

TEST(ShapeMesh, HullWithoutFacesFailsInTheMesh)
{
    // Constructing the hull must succeed, as a throw here would fail the test; the missing faces
    // are noticed when the mesh is requested.
    ConvexHull hull(std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<IndexTriple>{});
    EXPECT_THROW(hull.mesh(), assumption_failure);
    EXPECT_EQ(hull.mesh_if_built(), nullptr);
}

} // namespace
