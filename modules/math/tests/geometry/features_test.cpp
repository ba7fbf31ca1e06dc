/*
 * Checks what mesh vertices, half-edges and faces report about distances, neighbours, planes and
 * text, with expected values worked out by hand from the small fixture meshes. Apart from the test
 * of dead links, features are reached through a mesh, which owns them, so the raw pointers taken
 * from lock() are valid only while that mesh lives. World-space results depend on the transform
 * last given to set_transform. Missing twins, dead links and null arguments are expected to throw
 * assumption_failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "helpers.hpp"
#include "math/geometry/mesh.hpp"
#include "mesh_fixtures.hpp"

namespace {

using namespace geometry;
using namespace geometry_test;

const glm::mat4 identity(1.0f);

Mesh lone_triangle()
{
    // Building an open mesh reports its missing twins on stderr, so that output is captured and
    // dropped. The capture has to be closed before another one starts, because gtest allows one at
    // a time.
    testing::internal::CaptureStderr();
    Mesh mesh(triangle_points(), triangle_faces());
    testing::internal::GetCapturedStderr();
    return mesh;
}

TEST(FeatureDistance, VerticesOfTwoMeshesUseTheirOwnTransforms)
{
    Mesh a = tetrahedron(), b = tetrahedron();
    b.set_transform(glm::translate(identity, glm::vec3(0, 0, 3)));
    const Vertex* u = a.vertex(1).lock().get();
    const Vertex* v = b.vertex(2).lock().get();
    // The world points are (1, 0, 0) and (0, 1, 3), so the difference is (-1, 1, 3) and the
    // distance sqrt(1 + 1 + 9). Ignoring b's transform would give sqrt(2).
    ClosestPoints forward = u->distance_to_ws(v);
    ClosestPoints backward = v->distance_to_ws(u);
    EXPECT_FLOAT_EQ(forward.distance, std::sqrt(11.0f));
    EXPECT_EQ(forward.distance, backward.distance);
    EXPECT_EQ(forward.first, glm::vec3(1, 0, 0));
    EXPECT_EQ(forward.second, glm::vec3(0, 1, 3));
    EXPECT_EQ(backward.first, forward.second);
    EXPECT_EQ(backward.second, forward.first);
}

// Each pair of kinds measures with its query and puts the first point on the called feature.
TEST(FeatureDistance, EveryPairOfKinds)
{
    Mesh a = tetrahedron(), b = tetrahedron();
    b.set_transform(glm::translate(identity, glm::vec3(0.2f, 0.2f, 2)));
    // Half-edge indices are 3 * face + corner: 4 is corner 1 of face (0, 1, 3), running from
    // vertex 1 to 3, and 1 is corner 1 of face (0, 2, 1), running from vertex 2 to 1.
    const Feature* features_a[] = {a.feature(1, 3), a.feature(2, 4), a.feature(3, 3)};
    const Feature* features_b[] = {b.feature(1, 0), b.feature(2, 1), b.feature(3, 0)};
    for (const Feature* f : features_a) {
        for (const Feature* g : features_b) {
            ClosestPoints there = f->distance_to_ws(g);
            ClosestPoints back = g->distance_to_ws(f);
            EXPECT_NEAR(there.distance, back.distance, 1e-6f) << f->type() << g->type();
            EXPECT_TRUE(near(there.first, back.second)) << f->type() << g->type();
            EXPECT_NEAR(there.distance, glm::distance(there.first, there.second), 1e-6f);
        }
    }
    // Apex (0, 0, 1) of a against the face (0, 2, 1) of b, in z = 2 with its corner at (0.2, 0.2).
    ClosestPoints apex = features_a[0]->distance_to_ws(features_b[2]);
    // The nearest point is the face's corner, so the squared distance is 0.04 + 0.04 + 1 = 1.08.
    EXPECT_NEAR(apex.distance, std::sqrt(1.08f), 1e-6f);
    EXPECT_TRUE(near(apex.second, glm::vec3(0.2f, 0.2f, 2)));
    // The endpoints follow the direction of the two half-edges, because the distances are compared
    // exactly and another order could round differently.
    const ClosestPoints segment = closest_points_segment_segment(
        a.vertex_position_ws(1), a.vertex_position_ws(3), b.vertex_position_ws(2), b.vertex_position_ws(1), 1e-5f);
    EXPECT_EQ(features_a[1]->distance_to_ws(features_b[1]).distance, segment.distance);
    EXPECT_THROW(features_a[0]->distance_to_ws(nullptr), assumption_failure);
    EXPECT_THROW(features_a[1]->distance_to_ws(nullptr), assumption_failure);
    EXPECT_THROW(features_a[2]->distance_to_ws(nullptr), assumption_failure);
}

TEST(FeatureDistance, FaceCrossedByHalfEdge)
{
    Mesh plate = lone_triangle();
    Mesh stick = tetrahedron();
    stick.set_transform(glm::translate(identity, glm::vec3(0.2f, 0.2f, -0.5f)));
    const Feature* face = plate.feature(3, 0);
    const Feature* edge = stick.feature(2, 6); // from (0, 0, 0) to (0, 0, 1) before the shift
    // After the shift the edge runs from z = -0.5 to z = 0.5 at (0.2, 0.2), which is inside the
    // triangle since 0.2 + 0.2 < 1. A crossing yields distance 0 and one shared point.
    ClosestPoints r = face->distance_to_ws(edge);
    EXPECT_EQ(r.distance, 0.0f);
    EXPECT_TRUE(near(r.first, glm::vec3(0.2f, 0.2f, 0)));
    EXPECT_EQ(r.first, r.second);
}

TEST(FeatureNeighbours, ClosedTetrahedron)
{
    const Mesh mesh = tetrahedron();
    for (const std::weak_ptr<Vertex>& weak : mesh.vertices()) {
        const Vertex* v = weak.lock().get();
        const std::vector<Face*> faces = v->incident_faces();
        // Three faces meet at each corner, yet the list has six entries: each face appears twice.
        // A caller that needs distinct faces must remove the duplicates.
        ASSERT_EQ(faces.size(), 6u);
        for (const Face* f : faces)
            EXPECT_EQ(std::count(faces.begin(), faces.end(), f), 2);
        EXPECT_EQ(v->halfedge_neighbours().size(), 3u);
        EXPECT_TRUE(v->vertex_neighbours().empty());
        EXPECT_TRUE(v->face_neighbours().empty());
    }
    const HalfEdge* h = mesh.halfedge(0).lock().get();
    EXPECT_EQ(h->vertex_neighbours(), (std::vector<Feature*>{h->start(), h->end()}));
    EXPECT_EQ(h->face_neighbours(), (std::vector<Feature*>{h->face(), h->twin()->face()}));
    EXPECT_TRUE(h->halfedge_neighbours().empty());
    const Face* f = mesh.face(1).lock().get();
    EXPECT_EQ(f->halfedge_neighbours().size(), 3u);
    // Face 1 is (0, 1, 3), and its vertices and positions come back in that winding order.
    EXPECT_EQ(
        f->vertices(),
        (std::vector<Vertex*>{mesh.vertex(0).lock().get(), mesh.vertex(1).lock().get(), mesh.vertex(3).lock().get()}));
    EXPECT_EQ(f->vertex_positions(), (std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
}

TEST(FeatureNeighbours, OpenEdgeHasNoFaceBeyond)
{
    const Mesh mesh = lone_triangle();
    const HalfEdge* h = mesh.halfedge(0).lock().get();
    // The face on the far side is reached through the twin, so an edge without one throws instead
    // of returning a shorter list.
    EXPECT_THROW(h->face_neighbours(), assumption_failure);
    EXPECT_THROW(h->twin(), assumption_failure);
    EXPECT_THROW(mesh.vertex(0).lock()->incident_faces(), assumption_failure);
}

TEST(FeatureLinks, DeadLinksFailInsteadOfReadingFreedMemory)
{
    auto from = std::make_shared<Vertex>(glm::vec3(0));
    auto to = std::make_shared<Vertex>(glm::vec3(1));
    HalfEdge edge(from, to);
    EXPECT_EQ(edge.start(), from.get());
    // This drops the last owner of the start vertex. The half-edge must hold its ends weakly; an
    // owning link would keep the vertex alive and start() would not throw.
    from.reset();
    EXPECT_THROW(edge.start(), assumption_failure);
    EXPECT_THROW(edge.direction(), assumption_failure);
    EXPECT_THROW(edge.vertex_neighbours(), assumption_failure);
    // This fails for a different reason: the half-edge was built from two vertices and never given
    // a face.
    EXPECT_THROW(edge.face(), assumption_failure);
    EXPECT_THROW(edge.distance_to_ws(to.get()), assumption_failure);
    EXPECT_EQ(edge.end(), to.get());
}

TEST(FacePlane, WorldPlaneFollowsTheTransform)
{
    Mesh mesh = lone_triangle();
    const Face* face = mesh.face(0).lock().get();
    const glm::vec3 t(1, 2, 3);
    mesh.set_transform(glm::translate(identity, t));
    const Plane moved = face->plane_ws();
    EXPECT_EQ(moved.normal(), face->plane().normal());
    // Plane points satisfy dot(normal, p) = d, so a shift by t adds dot(normal, t): here 0 + 3 =
    // 3, while the normal stays as it was.
    EXPECT_FLOAT_EQ(moved.d(), face->plane().d() + glm::dot(face->plane().normal(), t));
    mesh.set_transform(glm::rotate(identity, glm::radians(90.0f), glm::vec3(1, 0, 0)));
    // A quarter turn about x takes +z to -y, and vertex 2 from (0, 1, 0) to (0, 0, 1), which lies
    // in the turned plane.
    EXPECT_TRUE(near(face->plane_ws().normal(), glm::vec3(0, -1, 0)));
    EXPECT_NEAR(face->plane_ws().signed_distance(mesh.vertex_position_ws(2)), 0.0f, 1e-6f);
    // The normal is not scaled to unit length: d is 2 * 3 = 6, where a normalised one would give
    // 3.
    EXPECT_EQ(Plane::from_normal_point(glm::vec3(0, 0, 2), glm::vec3(0, 0, 3)).d(), 6.0f);
}

TEST(FeatureText, WorldPositionsWithSixDigits)
{
    Mesh mesh = lone_triangle();
    EXPECT_EQ(mesh.face(0).lock()->to_string(),
              "Face(plane: Plane(normal: (0.000000, 0.000000, 1.000000), d: 0.000000), vertices: [(0.000000, 0.000000, "
              "0.000000), (1.000000, 0.000000, 0.000000), (0.000000, 1.000000, 0.000000)])");
    mesh.set_transform(glm::translate(identity, glm::vec3(0, 0, 0.5f)));
    EXPECT_EQ(mesh.vertex(1).lock()->to_string(), "Vertex(position: (1.000000, 0.000000, 0.500000))");
    EXPECT_EQ(mesh.halfedge(0).lock()->to_string(),
              "HalfEdge(vertices: [(0.000000, 0.000000, 0.500000), (1.000000, 0.000000, 0.500000)])");
    // A translation cancels out of end minus start, so the direction is unchanged by the 0.5
    // shift.
    EXPECT_EQ(mesh.halfedge(0).lock()->direction_ws(), glm::vec3(1, 0, 0));
}

} // namespace
