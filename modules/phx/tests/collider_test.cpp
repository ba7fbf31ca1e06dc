/*
 * Tests single colliders placed in a world: how their tight and enlarged boxes follow the frame,
 * which point they return as support, how they find their body and layer, which sizes they refuse
 * and what a clone carries over. Most tests add a collider beside a frame in its own folder, move
 * that frame and read the collider again. The expected numbers come from simple shapes around
 * known centres and can be checked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "com/link.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "phx_world.hpp"

namespace phx::test {
namespace {

using coll::BoxCollider;
using coll::Collider;
using coll::SphereCollider;

// Counts the collider's content-change announcements.
struct Listener : com::File {
    // The collider is given this object's address, so a test must unregister it before the
    // listener goes out of scope.
    Listener() : com::File("listener") {}
    void on_content_changed(com::File*) override { ++count; }
    int count = 0;
};

using Colliders = PhxWorld;

TEST_F(Colliders, BoxesFollowTheFrameWithAnEnlargedBox)
{
    auto* box = add<BoxCollider>("box", glm::vec3(0), glm::vec3(1, 2, 3));
    // A new collider is dirty until its first refresh, yet its tight box can already be read.
    EXPECT_TRUE(box->is_dirty());
    EXPECT_EQ(box->aabb(), AABB(glm::vec3(-1, -2, -3), glm::vec3(1, 2, 3)));
    box->refresh();
    EXPECT_FALSE(box->is_dirty());
    // 20 % of the half size beyond the tight box on every side.
    EXPECT_EQ(box->margin(), glm::vec3(1, 2, 3) * 1.2f - glm::vec3(1, 2, 3));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(box->fat_aabb().max[axis], 1.2f * box->aabb().max[axis], 1e-6f);
        EXPECT_NEAR(box->fat_aabb().min[axis], 1.2f * box->aabb().min[axis], 1e-6f);
    }

    Listener listener;
    box->register_on_content_changed(&listener);
    // Inside the enlarged box: nothing is announced, only the tight box follows.
    frame_of(box)->set_origin(glm::vec3(0.1f, 0, 0));
    EXPECT_EQ(listener.count, 0);
    EXPECT_FALSE(box->is_dirty());
    EXPECT_NEAR(box->aabb().min.x, -0.9f, 1e-6f);
    // Beyond it: dirty, announced once, the enlarged box re-centred.
    frame_of(box)->set_origin(glm::vec3(5, 0, 0));
    EXPECT_EQ(listener.count, 1);
    EXPECT_TRUE(box->is_dirty());
    EXPECT_NEAR(box->fat_aabb().center().x, 5.0f, 1e-5f);
    box->unregister_on_content_changed(&listener);
}

TEST_F(Colliders, SupportQueriesAndTies)
{
    auto* box = add<BoxCollider>("box", glm::vec3(0), glm::vec3(1));
    glm::vec3 point(0);
    // Four corners tie along +x: the last of them wins.
    EXPECT_EQ(box->support_vertex(glm::vec3(1, 0, 0), point), 7);
    EXPECT_EQ(point, glm::vec3(1, 1, 1));
    EXPECT_EQ(box->support_vertex(glm::vec3(-1, -1, -1), point), 0);

    // A mesh-based collider keeps the first of equal vertices.
    std::vector<glm::vec3> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<geometry::IndexTriple> faces{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    auto* hull = add<coll::ConvexHullCollider>("hull", glm::vec3(10, 0, 0), points, faces);
    EXPECT_EQ(hull->support_vertex(glm::vec3(0, 0, -1), point), 0); // 0, 1 and 2 tie
    // Points come back in world space: the hull's vertex 0 lies at its frame's origin, x = 10.
    EXPECT_EQ(point, glm::vec3(10, 0, 0));
    // Vertices 1 and 2 both score 1 in this direction, and the first is kept.
    EXPECT_EQ(hull->extreme_hull_point(glm::vec3(1, 1, 0)), 1u);
    EXPECT_EQ(hull->get_vertex(3), glm::vec3(10, 0, 1));
    EXPECT_THROW(hull->get_vertex(4), assumption_failure);

    // The support point is rotated and moved by the frame, not scaled.
    frame_of(box)->set_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
    frame_of(box)->set_origin(glm::vec3(0, 0, 5));
    auto* sphere = add<SphereCollider>("sphere", glm::vec3(0, 3, 0), 2.0f);
    const coll::SupportPoint s = sphere->support_point(glm::vec3(0, 1, 0));
    // A sphere has no vertices, so the index is -1. The point is the centre plus the radius, 3 + 2
    // = 5.
    EXPECT_EQ(s.index, -1);
    EXPECT_NEAR(s.point.y, 5.0f, 1e-6f);
    // A quarter turn about z leaves the cube's extents as they were, so x is 1 and z is 5 + 1 = 6.
    const coll::SupportPoint b = box->support_point(glm::vec3(1, 0.5f, 0.25f));
    EXPECT_NEAR(b.point.x, 1.0f, 1e-5f);
    EXPECT_NEAR(b.point.z, 6.0f, 1e-5f);
}

TEST_F(Colliders, LayersBodyFolderRaycastAndFrameErasure)
{
    auto* sphere = add<SphereCollider>("sphere", glm::vec3(0), 1.0f);
    sphere->set_collision_layer(31);
    // Layers run from 0 to 31, and a refused value leaves the old one in place.
    EXPECT_THROW(sphere->set_collision_layer(32), assumption_failure);
    EXPECT_EQ(sphere->layer(), 31u);

    // Without a link the collider's own folder is its body; a link named "root_body.link" beside
    // it redirects to the link's target.
    EXPECT_EQ(sphere->body_folder(), sphere->folder());
    EXPECT_EQ(sphere->world(), world);
    auto* body = world->push_back<com::Folder>(std::string("root_body"));
    sphere->folder()->push_back<com::Link>(std::string("root_body.link"), body);
    EXPECT_EQ(sphere->body_folder(), body);

    coll::RayCastResult result;
    ASSERT_TRUE(sphere->raycast(geometry::Ray::from_points(glm::vec3(-3, 0, 0), glm::vec3(3, 0, 0)), result));
    // The segment passes through the whole unit sphere, so it hits at x = -1 and at x = 1.
    EXPECT_EQ(result.hits().size(), 2u);
    EXPECT_NEAR(result.closest(sphere).point.x, -1.0f, 1e-5f);

    // Once its frame is erased, the collider must report null instead of holding on to the old
    // pointer.
    sphere->folder()->erase(com::Frame::default_name);
    EXPECT_EQ(sphere->frame(), nullptr);
}

TEST_F(Colliders, BadSizesAndMissingFramesAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Make = std::function<void()>;
    // Each construction is wrapped in a function so that the loop below can run it and name the
    // failing entry. The braces around nan matter: with parentheses the statement would declare a
    // variable called nan.
    const std::vector<Make> refused = {
        [] { SphereCollider(0.0f); },
        [&] { SphereCollider{nan}; },
        [] { BoxCollider(glm::vec3(1, -1, 1)); },
        [&] { BoxCollider(glm::vec3(1, inf, 1)); },
        [] { coll::CylinderCollider(1.0f, 0.0f); },
        [] { coll::ConeCollider(-1.0f, 1.0f); },
        [] { coll::CapsuleCollider(1.0f, 1.5f); }, // shorter than its diameter
        [&] {
            coll::ConvexHullCollider({{0, 0, 0}, {1, 0, 0}, {0, nan, 0}, {0, 0, 1}},
                                     std::vector<geometry::IndexTriple>{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
        },
        [] {
            // The last face refers to vertex 9, but only 0 to 3 exist.
            coll::ConvexHullCollider({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                     std::vector<geometry::IndexTriple>{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 9}});
        },
        [] { // wound inwards: not a valid hull
            coll::ConvexHullCollider({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                     std::vector<geometry::IndexTriple>{{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}});
        },
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_THROW(refused[i](), assumption_failure) << i;
    // A height of exactly twice the radius is the smallest allowed.
    EXPECT_NO_THROW(coll::CapsuleCollider(1.0f, 2.0f));

    // Without a frame beside it a collider cannot stand in the world: its initialisation fails,
    // and the frameless collider that the folder keeps is left out of every broad structure.
    auto* bare = world->push_back<com::Folder>(std::string("bare"));
    // Caught by hand rather than with EXPECT_THROW, because the message is needed to see which
    // check failed.
    try {
        bare->push_back<SphereCollider>(1.0f);
        FAIL() << "inserted without a frame";
    } catch (const assumption_failure& e) {
        EXPECT_EQ(check_site(e.what()), "phx::coll::Collider::initialize::<lambda_1>::operator ()");
    }
    auto* frameless = bare->find<Collider>(Collider::default_name);
    ASSERT_NE(frameless, nullptr);
    EXPECT_EQ(frameless->frame(), nullptr);
    EXPECT_FALSE(frameless->is_placed());
}

TEST_F(Colliders, ClonesAndTheLineSegment)
{
    auto* capsule = add<coll::CapsuleCollider>("capsule", glm::vec3(0), 0.5f, 3.0f);
    // The caller owns the clone, so it goes straight into a unique_ptr.
    std::unique_ptr<com::ContextItem> copy(capsule->clone());
    auto* same = dynamic_cast<coll::CapsuleCollider*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->shape()->radius(), 0.5f);
    EXPECT_EQ(same->shape()->height(), 3.0f);
    EXPECT_EQ(same->kind(), coll::CAPSULE);

    coll::LineSegmentCollider segment(glm::vec3(1, 2, 3), glm::vec3(4, 5, 6));
    EXPECT_EQ(segment.kind(), coll::LINE_SEGMENT);
    EXPECT_EQ(segment.aabb(), AABB(glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)));
    // Moved before cloning, so the checks below can tell that the clone has a frame of its own at
    // the origin, while the shape keeps its unmoved end points.
    segment.frame()->set_origin(glm::vec3(10, 0, 0));
    std::unique_ptr<com::ContextItem> segment_copy(segment.clone());
    auto* cloned = dynamic_cast<coll::LineSegmentCollider*>(segment_copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->shape()->start(), glm::vec3(1, 2, 3));
    EXPECT_NE(cloned->frame(), segment.frame());
    EXPECT_EQ(cloned->frame()->origin(), glm::vec3(0));
}

} // namespace
} // namespace phx::test
