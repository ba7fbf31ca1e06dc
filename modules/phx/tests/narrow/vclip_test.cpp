/*
 * Checks the planes that bound the Voronoi regions of mesh features, then a detector that looks
 * for the closest features of two colliders. The plane tests fix the sign convention: a positive
 * distance lies on the side of the feature named first. The detector tests go through its
 * collision, distance and ray queries and look at contacts, at features kept for a pair and at
 * hits. The later tests set the detector's own fields to start from a chosen state, so they depend
 * on how it stores the two features and on its `swapped` flag.
 */
#include <gtest/gtest.h>

#include "contact_checks.hpp"
#include "math/geometry/mesh.hpp"
#include "math/geometry/shape.hpp"
#include "phx/coll/narrow/vclip.hpp"
#include "phx/coll/narrow/voronoi.hpp"
#include "support/polyhedra.hpp"
#include "support/scene.hpp"

namespace {

using namespace phx::coll;
using phx_test::about;
using phx_test::identity;
using phx_test::near;

TEST(VoronoiPlane, VertexAndEdgeFaceOppositeWays)
{
    geometry::LineSegment segment(glm::vec3(0), glm::vec3(1, 0, 0));
    geometry::Mesh* mesh = segment.mesh();
    // The shared_ptr from lock() is gone at the end of the statement, so these raw pointers are
    // good only while the segment and its mesh live.
    geometry::HalfEdge* e = mesh->halfedge(0).lock().get();
    geometry::Vertex* v = mesh->vertex(1).lock().get();
    // The normal points into the region of the first argument. For the end at (1, 0, 0) the plane
    // is x = 1, with normal (1, 0, 0) and d = 1; with the arguments exchanged both change sign.
    std::optional<VoronoiPlane> beyond = voronoi_plane(v, e);
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(near(beyond->plane.normal(), glm::vec3(1, 0, 0)));
    EXPECT_FLOAT_EQ(beyond->plane.d(), 1.0f);
    std::optional<VoronoiPlane> towards = voronoi_plane(e, v);
    ASSERT_TRUE(towards);
    EXPECT_TRUE(near(towards->plane.normal(), glm::vec3(-1, 0, 0)));
    EXPECT_FLOAT_EQ(towards->plane.d(), -1.0f);
    // Two half-edges of one edge, or two vertices, have no plane between them, and the result is
    // empty.
    EXPECT_FALSE(voronoi_plane(e, e->twin()));
    EXPECT_FALSE(voronoi_plane(v, mesh->vertex(0).lock().get()));

    // On the plane counts as inside; just short of it the edge is the violated neighbour.
    EXPECT_TRUE(voronoi_test(v, glm::vec3(1, 5, 0)).inside);
    VoronoiTest short_of = voronoi_test(v, glm::vec3(0.9f, 0, 0));
    EXPECT_FALSE(short_of.inside);
    EXPECT_EQ(short_of.neighbour, e->twin()); // the half-edge leaving the vertex
}

TEST(VoronoiPlane, FaceEdgePlanesUseTheEdgeOnTheFacesSide)
{
    geometry::Box box(glm::vec3(0.5f));
    geometry::Mesh* mesh = box.mesh();
    for (const std::weak_ptr<geometry::Face>& weak : mesh->faces()) {
        geometry::Face* f = weak.lock().get();
        for (geometry::HalfEdge* h : f->halfedges()) {
            // The face's own region holds its centre; the plane from the far side is the same
            // plane turned round.
            glm::vec3 centre(0.0f);
            // Dividing by 3 gives the centroid because the faces of this mesh are triangles.
            for (const glm::vec3& p : f->vertex_positions_ws())
                centre += p / 3.0f;
            std::optional<VoronoiPlane> own = voronoi_plane(f, h);
            ASSERT_TRUE(own);
            EXPECT_GT(own->plane.signed_distance(centre), 0.0f);
            std::optional<VoronoiPlane> from_twin = voronoi_plane(h->twin(), f);
            ASSERT_TRUE(from_twin);
            // The query starts from the twin, which runs along the adjacent face, yet must report
            // h, the half-edge that borders f.
            EXPECT_EQ(from_twin->edge, h);
            EXPECT_TRUE(near(from_twin->plane.normal(), -own->plane.normal()));
            EXPECT_NEAR(from_twin->plane.d(), -own->plane.d(), 1e-6f);
        }
        // Beyond a corner of the triangle, the most violated of its edge planes is the worst.
        const glm::vec3 far = f->vertex_positions_ws()[0] * 3.0f;
        std::optional<ViolatedPlane> worst = most_violated_plane(f, far);
        ASSERT_TRUE(worst);
        // Worst means the smallest signed distance, so no edge plane of the face may give a
        // smaller one.
        for (geometry::HalfEdge* h : f->halfedges())
            EXPECT_LE(worst->plane.plane.signed_distance(far), voronoi_plane(f, h)->plane.signed_distance(far));
        // The origin projects onto the diagonal shared by the two triangles of a side, so its
        // distance to that edge's plane is about 0, which is not a violation.
        EXPECT_FALSE(most_violated_plane(f, glm::vec3(0)));
    }
}

TEST(VClip, SeparatedPairsAreNoCollisionButKeepTheirFeatures)
{
    phx_test::Scene scene;
    auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, glm::vec3(0.5f));
    auto* b = scene.add<BoxCollider>(glm::vec3(1.5f, 0.1f, 0.2f), about({0, 0, 1}, 10), glm::vec3(0.5f));
    VClip vclip;
    CollisionInfo info(a, b);
    EXPECT_FALSE(vclip.collision_query(a, b, info));
    EXPECT_TRUE(info.contacts.empty());
    // A miss adds no contact but still stores the pair's features, which gives a later query of
    // the same pair somewhere to start.
    ASSERT_TRUE(vclip.cached(a, b));
    geometry::ClosestPoints cp;
    ASSERT_TRUE(vclip.distance_query(a, b, cp));
    EXPECT_GT(cp.distance, 0.3f);
    // Touching from there on: one contact, its normal from a to b.
    phx_test::Scene::place(b, glm::vec3(1.0f, 0.1f, 0.2f), identity);
    // Both boxes reach 0.5 from their centres, so at x = 1 the facing sides coincide: the depth is
    // 0 and touching counts as a collision. The features kept from before belong to b's old pose,
    // so the query also has to cope with a stale start.
    ASSERT_TRUE(vclip.collision_query(a, b, info));
    ASSERT_EQ(info.contacts.size(), 1u);
    EXPECT_TRUE(near(info.contacts[0].normal, glm::vec3(1, 0, 0)));
    EXPECT_NEAR(info.contacts[0].depth, 0.0f, 1e-5f);
    EXPECT_TRUE(phx_test::keeps_conventions(info));
}

TEST(VClip, OverlapTakesAFaceNormalFromAToB)
{
    struct Case {
        glm::vec3 position;
        glm::quat rotation;
    };
    // Two half extents add up to 1, so centres 0.96 to 0.98 apart along one axis leave a shallow
    // overlap. In the last case an unturned box at height 1.05 would clear a by 0.05, and it is
    // the turn that brings its corner down.
    const Case cases[] = {
        {{0.97f, 0.05f, 0.1f}, about({0, 0, 1}, 5)},
        {{0.05f, -0.98f, 0.02f}, about({1, 1, 0}, 4)},
        {{0.02f, 0.03f, 0.96f}, about({1, 0, 1}, 6)},
        {{0.2f, 0.3f, 1.05f}, about({1, 2, 0}, 40)}, // a corner of b dips into a's top
    };
    for (const Case& c : cases) {
        phx_test::Scene scene;
        auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, glm::vec3(0.5f));
        auto* b = scene.add<BoxCollider>(c.position, c.rotation, glm::vec3(0.5f));
        // Both orders are asked, each with a fresh detector, so the second cannot start from the
        // features the first one found.
        for (auto [first, second] : {std::pair<Collider*, Collider*>{a, b}, {b, a}}) {
            VClip vclip;
            CollisionInfo info(first, second);
            ASSERT_TRUE(vclip.collision_query(first, second, info)) << c.position.x;
            ASSERT_EQ(info.contacts.size(), 1u);
            EXPECT_TRUE(phx_test::keeps_conventions(info));
            EXPECT_LE(info.contacts[0].depth, 0.0f);
            // A face normal: outward of one of a's faces or inward of one of b's.
            const glm::vec3 n = info.contacts[0].normal;
            bool matches = false;
            // The sign turns the normals of the second collider inward, so a match with either
            // collider points from the first to the second. The plane normals are normalised here,
            // so the check does not rely on their length.
            for (auto [collider, sign] : {std::pair<Collider*, float>{first, 1.0f}, {second, -1.0f}})
                for (const std::weak_ptr<geometry::Face>& f : collider->mesh()->faces())
                    matches = matches || near(sign * n, glm::normalize(f.lock()->plane_ws().normal()), 1e-5f);
            EXPECT_TRUE(matches);
            EXPECT_NE(info.features.first, nullptr);
        }
    }
}

TEST(VClip, RayEntersAndLeavesAHull)
{
    phx_test::Scene scene;
    phx_test::Polyhedron cube = phx_test::box_polyhedron(glm::vec3(1));
    auto* hull = scene.add<ConvexHullCollider>(glm::vec3(0), identity, cube.points, cube.faces);
    VClip vclip;
    struct Case {
        glm::vec3 from, to;
        std::size_t hits;
        float t0;
    };
    // The hull spans -1 to 1 on each axis. The first ray enters after 3 of its 8 units, so t =
    // 3/8, and the second after 4 of 10, so t = 0.4. The third starts inside and has one hit,
    // leaving at y = 1 after 1 of 4 units. The last passes by at y = 3.
    const Case cases[] = {
        {{-4, 0.2f, 0.1f}, {4, 0.2f, 0.1f}, 2, 3.0f / 8.0f},
        {{0.3f, -5, 0.2f}, {0.3f, 5, 0.2f}, 2, 0.4f},
        {{0, 0, 0}, {0, 4, 0}, 1, 0.25f},
        {{-4, 3, 0}, {4, 3, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        geometry::Ray ray = geometry::Ray::from_points(c.from, c.to);
        RayCastResult result;
        EXPECT_EQ(vclip.raycast(ray, hull, result), c.hits > 0) << c.from.x;
        ASSERT_EQ(result.hits().size(), c.hits) << c.from.x << " " << c.from.y;
        for (const RayCastHit& hit : result.hits()) {
            EXPECT_TRUE(near(hit.point, ray.point_at(hit.t), 1e-4f));
            // This holds for the exit as well: there the reported normal is the outward one turned
            // round to face the ray.
            EXPECT_LT(glm::dot(hit.normal, ray.direction()), 0.0f);
        }
        if (c.hits > 0) {
            EXPECT_NEAR(result.hits().begin()->t, c.t0, 1e-4f);
        }
    }
}

} // namespace

namespace {

TEST(VClip, WalkStartsAtTheFirstVerticesAndGivesUpOnTwoFaces)
{
    phx_test::Scene scene;
    auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, glm::vec3(0.5f));
    auto* b = scene.add<BoxCollider>(glm::vec3(0.9f, 0, 0), identity, glm::vec3(0.5f));
    VClip vclip;
    vclip.reset();
    vclip.collider_a = a;
    vclip.collider_b = b;
    // With no features set yet, the first step only picks a starting pair, vertex 0 of each mesh,
    // and counts that as a move.
    EXPECT_EQ(vclip.step(), VClip::moved);
    EXPECT_EQ(vclip.feature_a, a->mesh()->vertex(0).lock().get());
    EXPECT_EQ(vclip.feature_b, b->mesh()->vertex(0).lock().get());

    // A face against a face is unresolved: no collision, and nothing to keep for the pair.
    CollisionInfo info(a, b);
    // Filled beforehand so that the emptying can be seen; an optional that was empty from the
    // start would prove nothing.
    std::optional<FeaturePair> to_cache = FeaturePair{nullptr, nullptr};
    vclip.reset();
    // The boxes do overlap, by 1 - 0.9 = 0.1, so false here does not mean they are apart. The last
    // state is what tells giving up from a real miss.
    EXPECT_FALSE(vclip.collision_query_cached(
        a, b, info, to_cache, FeaturePair{a->mesh()->face(0).lock().get(), b->mesh()->face(0).lock().get()}));
    EXPECT_EQ(vclip.last_state(), VClip::unresolved);
    EXPECT_FALSE(to_cache.has_value());
}

} // namespace

namespace {

// Current and other are roles laid over feature_a and feature_b: without `swapped` the current one
// is feature_a. A getter for one kind of feature returns null when its role holds another kind,
// which lets calling code test the kind and fetch the feature in one go.
TEST(VClip, SwappedExchangesTheCurrentAndOtherFeatures)
{
    phx_test::Scene scene;
    auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, glm::vec3(0.5f));
    geometry::Mesh* mesh = a->mesh();
    geometry::Feature* vertex = mesh->vertex(0).lock().get();
    geometry::Feature* face = mesh->face(0).lock().get();
    VClip vclip;
    vclip.feature_a = vertex;
    vclip.feature_b = face;
    EXPECT_FALSE(vclip.swapped);
    EXPECT_EQ(vclip.current_vertex(), vertex);
    EXPECT_EQ(vclip.current_face(), nullptr);
    EXPECT_EQ(vclip.other_face(), face);
    EXPECT_EQ(vclip.other_halfedge(), nullptr);
    // Only the flag changes; both pointers stay where they are and the getters answer for the
    // opposite slots.
    vclip.swapped = true;
    EXPECT_EQ(vclip.current_face(), face);
    EXPECT_EQ(vclip.current_vertex(), nullptr);
    EXPECT_EQ(vclip.other_vertex(), vertex);
    // Setting follows the roles: with `swapped` the current feature is feature_b.
    vclip.set_current(vertex);
    EXPECT_EQ(vclip.feature_b, vertex);
    vclip.set_other(face);
    EXPECT_EQ(vclip.feature_a, face);
    vclip.swapped = false;
    vclip.set_current(nullptr);
    EXPECT_EQ(vclip.feature_a, nullptr);
    vclip.set_other(face);
    EXPECT_EQ(vclip.feature_b, face);
    vclip.swapped = true;
    // Clearing must drop the flag too, or the next features set would land in the opposite slots.
    vclip.clear();
    EXPECT_EQ(vclip.feature_a, nullptr);
    EXPECT_EQ(vclip.feature_b, nullptr);
    EXPECT_FALSE(vclip.swapped);
}

} // namespace
