#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "com/frame.hpp"
#include "dyn_world.hpp"
#include "phx/dyn/contact_manifold.hpp"

namespace phx::test {
namespace {

struct ManifoldRefresh : DynWorld {
    // The contact of two probe boxes, b resting 1 cm into a from above.
    coll::Contact touching_probes()
    {
        coll::Contact contact;
        contact.collider_a = add_box_probe(glm::vec3(0.5f));
        contact.collider_b = add_box_probe(glm::vec3(0.5f));
        contact.collider_b->frame()->set_origin(glm::vec3(0, 0.99f, 0));
        contact.normal = glm::vec3(0, 1, 0);
        contact.local_point_a = glm::vec3(0, 0.5f, 0);
        contact.local_point_b = glm::vec3(0, -0.5f, 0);
        contact.point_a = glm::vec3(0, 0.5f, 0);
        contact.point_b = glm::vec3(0, 0.49f, 0);
        contact.depth = -0.01f;
        return contact;
    }
};

// One kept contact between two probe boxes, re-measured after b's frame moved: the point breaks
// when it separates, when it drifts sideways past the threshold, or when it cannot be measured.
TEST_F(ManifoldRefresh, KeptPointsBreakOnSeparationDriftAndNonFiniteFrames)
{
    struct Case {
        const char* what;
        glm::vec3 move; // of b's frame
        bool kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"still", {0, 0, 0}, true},
        {"pressed deeper", {0, -0.03f, 0}, true},
        {"lifted within the threshold", {0, 0.04f, 0}, true},
        {"lifted past the threshold", {0, 0.07f, 0}, false},
        {"slid a little", {0.03f, 0, 0}, true},
        {"slid past the threshold", {0.06f, 0, 0}, false},
        {"slid and pressed", {0, -0.01f, 0.08f}, false},
        {"not finite", {nan, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const coll::Contact contact = touching_probes();
        coll::Collider* b = contact.collider_b;
        dyn::ContactManifold manifold(world, {0, 1});
        manifold.update({contact});
        // The first refresh only marks the fresh point as seen.
        ASSERT_FALSE(manifold.refresh());
        b->frame()->set_origin(glm::vec3(0, 0.99f, 0) + c.move);
        EXPECT_EQ(manifold.refresh(), !c.kept);
        EXPECT_EQ(manifold.contact_count(), c.kept ? 1 : 0);
    }
}

// A detection's contact with any field not finite is never merged: the kept point stays as it
// was, and a manifold offered only such contacts stays empty.
TEST_F(ManifoldRefresh, ContactsNotFiniteAreNeverMerged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        void (*spoil)(coll::Contact&, float);
    };
    const Case cases[] = {
        {"point a", [](coll::Contact& c, float x) { c.point_a.x = x; }},
        {"point b", [](coll::Contact& c, float x) { c.point_b.y = x; }},
        {"local point a", [](coll::Contact& c, float x) { c.local_point_a.z = x; }},
        {"local point b", [](coll::Contact& c, float x) { c.local_point_b.x = x; }},
        {"normal", [](coll::Contact& c, float x) { c.normal.y = x; }},
        {"depth", [](coll::Contact& c, float x) { c.depth = x; }},
    };
    const coll::Contact good = touching_probes();
    for (const Case& c : cases) {
        for (float value : {nan, inf, -inf}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(value));
            // Close to the kept point, so that it would replace it, and far from it, so that it
            // would be added.
            coll::Contact near = good;
            near.point_a.x += 0.01f;
            c.spoil(near, value);
            coll::Contact far = good;
            far.point_a.x += 0.4f;
            far.point_b.x += 0.4f;
            c.spoil(far, value);

            dyn::ContactManifold manifold(world, {0, 1});
            manifold.update({good});
            manifold.update({near, far});
            ASSERT_EQ(manifold.contact_count(), 1);
            EXPECT_EQ(manifold.contact(0).point_a, good.point_a);
            EXPECT_TRUE(dyn::is_finite(manifold.contact(0)));

            dyn::ContactManifold spoilt(world, {0, 1});
            spoilt.update({near, far});
            EXPECT_EQ(spoilt.contact_count(), 0);
        }
    }
}

} // namespace
} // namespace phx::test
