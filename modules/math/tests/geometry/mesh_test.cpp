/*
 * Checks how a mesh is built from points and index triples, looked up, positioned, printed, copied
 * and moved. Construction creates three half-edges per face, links them with next, prev and face,
 * and pairs opposite directions as twins. The mesh owns its features and each feature points back
 * to the mesh, so copies and moves must redirect those pointers; expect_owned_by verifies this
 * after such operations. World positions are cached, and a new transform or an assignment must
 * discard the cached values.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "helpers.hpp"
#include "math/geometry/mesh.hpp"
#include "mesh_fixtures.hpp"

namespace {

using namespace geometry;
using namespace geometry_test;

// Counts occurrences of the text anywhere, not whole lines, so callers include the newline. The
// search resumes one character after each hit, so overlapping matches count too.
int count_lines(const std::string& text, const std::string& line)
{
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

/// Every index equals the position in its list and every mesh pointer names `mesh`.
void expect_owned_by(const Mesh& mesh)
{
    for (std::size_t i = 0; i < mesh.vertex_count(); ++i) {
        EXPECT_EQ(mesh.vertex(i).lock()->index(), i);
        EXPECT_EQ(mesh.vertex(i).lock()->mesh(), &mesh);
    }
    for (std::size_t i = 0; i < mesh.halfedge_count(); ++i) {
        EXPECT_EQ(mesh.halfedge(i).lock()->index(), i);
        EXPECT_EQ(mesh.halfedge(i).lock()->mesh(), &mesh);
        // A link can lead to a vertex of another mesh even when the half-edge itself is owned
        // correctly, so the linked vertex is checked as well.
        EXPECT_EQ(mesh.halfedge(i).lock()->start()->mesh(), &mesh);
    }
    for (std::size_t i = 0; i < mesh.face_count(); ++i) {
        EXPECT_EQ(mesh.face(i).lock()->index(), i);
        EXPECT_EQ(mesh.face(i).lock()->mesh(), &mesh);
    }
}

TEST(MeshBuild, TetrahedronIsClosedAndTwinned)
{
    testing::internal::CaptureStderr();
    const Mesh mesh = tetrahedron();
    // Silence on stderr means that a twin was found for each half-edge.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(mesh.vertex_count(), 4u);
    ASSERT_EQ(mesh.halfedge_count(), 12u);
    ASSERT_EQ(mesh.face_count(), 4u);
    const auto faces = tetrahedron_faces();
    for (std::size_t j = 0; j < faces.size(); ++j) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Half-edge 3 * j + k starts at corner k of face j and ends at the next corner,
            // wrapping at the end: for face 1 = (0, 1, 3), k = 2 gives half-edge 5 from vertex 3
            // to 0.
            const HalfEdge* h = mesh.halfedge(3 * j + k).lock().get();
            EXPECT_EQ(h->start()->index(), faces[j][k]);
            EXPECT_EQ(h->end()->index(), faces[j][(k + 1) % 3]);
            EXPECT_EQ(h->twin()->start(), h->end());
            EXPECT_EQ(h->twin()->end(), h->start());
            EXPECT_EQ(h->twin()->twin(), h);
            EXPECT_EQ(h->face()->index(), j);
            EXPECT_EQ(h->next()->start(), h->end());
            EXPECT_EQ(h->prev()->end(), h->start());
        }
    }
    expect_owned_by(mesh);
    // Outward unit plane normals: the fourth corner lies behind every face.
    for (const std::weak_ptr<Face>& face : mesh.faces()) {
        const Plane& plane = face.lock()->plane();
        EXPECT_NEAR(glm::length(plane.normal()), 1.0f, 1e-6f);
        // The point (0.25, 0.25, 0.25) is inside the tetrahedron, as its coordinates are positive
        // and add up to 0.75, below the 1 of the slanted face. A face wound inwards would give a
        // positive distance.
        EXPECT_LT(plane.signed_distance(glm::vec3(0.25f)), 0.0f);
    }
}

TEST(MeshBuild, LoneTriangleReportsEachMissingTwin)
{
    testing::internal::CaptureStderr();
    const Mesh mesh(triangle_points(), triangle_faces());
    const std::string errors = testing::internal::GetCapturedStderr();
    // None of the edges 0-1, 1-2 and 2-0 has a reverse. A missing twin is reported but doesn't
    // stop the build, and the face, next and prev links are still complete.
    EXPECT_EQ(count_lines(errors, "Twin edge not found\n"), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        const HalfEdge* h = mesh.halfedge(i).lock().get();
        EXPECT_FALSE(h->has_twin());
        EXPECT_THROW(h->twin(), assumption_failure);
        EXPECT_EQ(h->face(), mesh.face(0).lock().get());
        // Next and prev wrap within the face: half-edge 0 is followed by 1 and preceded by 2.
        EXPECT_EQ(h->next(), mesh.halfedge((i + 1) % 3).lock().get());
        EXPECT_EQ(h->prev(), mesh.halfedge((i + 2) % 3).lock().get());
    }
}

TEST(MeshBuild, RepeatedDirectedEdgeKeepsTheLaterOne)
{
    testing::internal::CaptureStderr();
    const Mesh mesh(tetrahedron_points(), std::vector<IndexTriple>{{0, 1, 2}, {0, 1, 3}});
    // The six half-edges cover five distinct directions, because 0 to 1 occurs in both faces. The
    // report is made once per direction, hence 5 and not 6.
    EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr(), "Twin edge not found\n"), 5);
    EXPECT_FALSE(mesh.halfedge(0).lock()->has_twin());
    EXPECT_FALSE(mesh.halfedge(3).lock()->has_twin());
}

TEST(MeshBuild, RefusesTooLittleInputAndMissingPoints)
{
    const std::vector<glm::vec3> two = {glm::vec3(0), glm::vec3(1)};
    EXPECT_THROW(Mesh(two, triangle_faces()), assumption_failure);
    EXPECT_THROW(Mesh(triangle_points(), std::vector<IndexTriple>{}), assumption_failure);
    // An index past the points is refused before anything is built.
    EXPECT_THROW(Mesh(triangle_points(), std::vector<IndexTriple>{{0, 1, 3}}), assumption_failure);
    Mesh mesh = tetrahedron();
    // The failed rebuild must leave the old mesh in place. Its four faces show this, since a
    // completed rebuild would have left one.
    EXPECT_THROW(mesh.build_dcel(triangle_points(), std::vector<IndexTriple>{{0, 7, 1}}), assumption_failure);
    EXPECT_EQ(mesh.face_count(), 4u);
    // Valid indices stop at count - 1, so 4, 12 and 4 are the first ones refused.
    EXPECT_THROW(mesh.vertex(4), assumption_failure);
    EXPECT_THROW(mesh.halfedge(12), assumption_failure);
    EXPECT_THROW(mesh.face(4), assumption_failure);
    EXPECT_THROW(mesh.vertex_position_ws(4), assumption_failure);
}

TEST(MeshLookup, FeatureCodes)
{
    const Mesh mesh = tetrahedron();
    // The first argument selects the kind (1 vertex, 2 half-edge, 3 face) and the second the index
    // within that kind. An unknown kind gives a null pointer instead of throwing, so callers must
    // check for it.
    EXPECT_EQ(mesh.feature(1, 0), mesh.vertex(0).lock().get());
    EXPECT_EQ(mesh.feature(2, 5), mesh.halfedge(5).lock().get());
    EXPECT_EQ(mesh.feature(3, 2), mesh.face(2).lock().get());
    EXPECT_EQ(mesh.feature(4, 0), nullptr);
    EXPECT_EQ(mesh.feature(Feature::vertex_type, 0)->type(), Feature::vertex_type);
    EXPECT_EQ(mesh.feature(Feature::face_type, 0)->type(), 3);
}

TEST(MeshLookup, FindHalfEdgeAndFace)
{
    const Mesh triangle(triangle_points(), triangle_faces());
    auto a = triangle.vertex(0).lock(), b = triangle.vertex(1).lock(), c = triangle.vertex(2).lock();
    ASSERT_TRUE(triangle.find_halfedge(a, b).has_value());
    EXPECT_EQ(triangle.find_halfedge(a, b)->lock()->index(), 0u);
    // Lookup is directed. Vertex 1 to 0 would be the twin, which a lone triangle doesn't have; in
    // the closed mesh below the same query succeeds.
    EXPECT_FALSE(triangle.find_halfedge(b, a).has_value());
    EXPECT_FALSE(triangle.find_halfedge(a, nullptr).has_value());
    // An open mesh finds its face too, in either winding.
    ASSERT_TRUE(triangle.find_face(a, b, c).has_value());
    EXPECT_EQ(triangle.find_face(c, b, a)->lock().get(), triangle.face(0).lock().get());

    const Mesh closed = tetrahedron();
    auto v = [&](std::size_t i) { return closed.vertex(i).lock(); };
    EXPECT_TRUE(closed.find_halfedge(v(1), v(0)).has_value());
    EXPECT_EQ(closed.find_face(v(1), v(2), v(3))->lock()->index(), 3u);
    // Face 0 is stored as (0, 2, 1), so this query also runs against the winding. A repeated
    // vertex, as in the next check, names no face.
    EXPECT_EQ(closed.find_face(v(0), v(1), v(2))->lock()->index(), 0u);
    EXPECT_FALSE(closed.find_face(v(0), v(1), v(1)).has_value());
    // Vertices of another mesh belong to no face here.
    EXPECT_FALSE(closed.find_face(a, b, c).has_value());
    EXPECT_FALSE(closed.find_halfedge(a, v(1)).has_value());
}

TEST(MeshPositions, CachedUntilTheTransformChanges)
{
    Mesh mesh = tetrahedron();
    EXPECT_EQ(mesh.vertex_position_ws(1), glm::vec3(1, 0, 0));
    // The repeated read has to return the same value once the position is cached. The transform
    // set next must make the cached (1, 0, 0) invalid.
    EXPECT_EQ(mesh.vertex_position_ws(1), glm::vec3(1, 0, 0));
    mesh.set_transform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 5, 0)));
    EXPECT_EQ(mesh.vertex_position_ws(1), glm::vec3(1, 5, 0));
    EXPECT_EQ(mesh.vertex(3).lock()->position_ws(), glm::vec3(0, 5, 1));
    EXPECT_EQ(mesh.transform()[3], glm::vec4(0, 5, 0, 1));
}

TEST(MeshPositions, ManyReadersAgree)
{
    Mesh mesh = tetrahedron();
    const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), 0.7f, glm::vec3(0, 0, 1));
    // The transform is set before the threads start, so the position cache begins empty and the
    // readers may fill it at the same time.
    mesh.set_transform(m);
    std::vector<std::thread> readers;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing t. Each thread
        // writes only its own element of wrong, so the counters need no lock.
        readers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (std::size_t i = 0; i < mesh.vertex_count(); ++i)
                    if (mesh.vertex_position_ws(i) != glm::vec3(m * glm::vec4(mesh.vertex(i).lock()->position(), 1.0f)))
                        ++wrong[t];
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(MeshPrint, TriangleAndEmpty)
{
    testing::internal::CaptureStderr();
    const Mesh mesh(triangle_points(), triangle_faces());
    testing::internal::GetCapturedStderr();
    // The printed labels count from 1, so half-edge 0 from vertex 0 to 1 reads (V[2] - V[1]) * t +
    // V[1].
    EXPECT_EQ(mesh.print("V"),
              "Vertices: V = [(0.000000, 0.000000, 0.000000), (1.000000, 0.000000, 0.000000), "
              "(0.000000, 1.000000, 0.000000)]\n"
              "Edges: [(V[2] - V[1]) * t + V[1], (V[3] - V[2]) * t + V[2], (V[1] - V[3]) * t + V[3]]");
    // Building from feature lists accepts an empty mesh, while the constructor from points and
    // triples refuses one without faces.
    const Mesh empty(Mesh::VertexList{}, Mesh::HalfEdgeList{}, Mesh::FaceList{});
    EXPECT_EQ(empty.print("V"), "Vertices: V = []\nEdges: []");
}

TEST(MeshCopy, DeepCopyOwnsItsOwnFeatures)
{
    auto original = std::make_unique<Mesh>(tetrahedron());
    original->set_transform(glm::translate(glm::mat4(1.0f), glm::vec3(9, 0, 0)));
    Mesh copy(*original);
    // A copy starts with the identity transform and doesn't take over the original's shift by 9,
    // so vertex 1 is at (1, 0, 0) below and not at (10, 0, 0).
    EXPECT_EQ(copy.transform(), glm::mat4(1.0f));
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NE(copy.halfedge(i).lock().get(), original->halfedge(i).lock().get());
    // With the original destroyed, any link in the copy that still led to it would now be dead and
    // show up in the checks that follow.
    original.reset();
    expect_owned_by(copy);
    const HalfEdge* h = copy.halfedge(4).lock().get();
    EXPECT_EQ(h->twin()->twin(), h);
    EXPECT_EQ(h->face(), copy.face(1).lock().get());
    EXPECT_EQ(copy.vertex(0).lock()->halfedge_neighbours().size(), 3u);
    EXPECT_EQ(copy.vertex_position_ws(1), glm::vec3(1, 0, 0));
}

// Assignment keeps the destination's transform but not positions cached for its old vertices.
TEST(MeshCopy, AssignmentEmptiesThePositionCache)
{
    const glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 4));
    const std::vector<glm::vec3> moved = {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}, {5, 5, 6}};
    const Mesh source(moved, tetrahedron_faces());
    Mesh copied = tetrahedron();
    copied.set_transform(shift);
    // This read fills the cache, which is what gives the check after the assignment its force: a
    // stale entry would return (0, 0, 4) instead of (5, 5, 5 + 4).
    EXPECT_EQ(copied.vertex_position_ws(0), glm::vec3(0, 0, 4));
    copied = source;
    EXPECT_EQ(copied.vertex_position_ws(0), glm::vec3(5, 5, 9));
    expect_owned_by(copied);

    Mesh moved_into = tetrahedron();
    moved_into.set_transform(shift);
    EXPECT_EQ(moved_into.vertex_position_ws(0), glm::vec3(0, 0, 4));
    // The temporary makes this a move assignment, which has to keep the transform and empty the
    // cache just as the copy does.
    moved_into = Mesh(source);
    EXPECT_EQ(moved_into.vertex_position_ws(0), glm::vec3(5, 5, 9));
    expect_owned_by(moved_into);
}

// Moved features name their new mesh, so world positions survive the source's end.
TEST(MeshCopy, MoveReaimsTheFeatures)
{
    auto source = std::make_unique<Mesh>(tetrahedron());
    // The pointer is taken before the move and used after it, so a move must hand over the same
    // feature objects and not create new ones.
    const Vertex* vertex = source->vertex(2).lock().get();
    Mesh target(std::move(*source));
    source.reset();
    EXPECT_EQ(vertex->mesh(), &target);
    EXPECT_EQ(vertex->position_ws(), glm::vec3(0, 1, 0));
    expect_owned_by(target);
    target.set_transform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 1, 1)));
    EXPECT_EQ(vertex->position_ws(), glm::vec3(1, 2, 1));
}

TEST(MeshCopy, SelfAssignmentChangesNothing)
{
    Mesh mesh = tetrahedron();
    Mesh& same = mesh;
    // An assignment that cleared the destination before reading the source would lose all features
    // here, for the copy as well as the move.
    mesh = same;
    mesh = std::move(same);
    EXPECT_EQ(mesh.halfedge_count(), 12u);
    expect_owned_by(mesh);
}

} // namespace
