#include <gtest/gtest.h>

#include <limits>

#include "com/frame.hpp"
#include "dyn_world.hpp"
#include "phx/dyn/contact_manifold.hpp"

namespace phx::test {
namespace {

using ManifoldRefresh = DynWorld;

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
        coll::Collider* a = add_box_probe(glm::vec3(0.5f));
        coll::Collider* b = add_box_probe(glm::vec3(0.5f));
        b->frame()->set_origin(glm::vec3(0, 0.99f, 0));
        coll::Contact contact;
        contact.collider_a = a;
        contact.collider_b = b;
        contact.normal = glm::vec3(0, 1, 0);
        contact.local_point_a = glm::vec3(0, 0.5f, 0);
        contact.local_point_b = glm::vec3(0, -0.5f, 0);
        contact.point_a = glm::vec3(0, 0.5f, 0);
        contact.point_b = glm::vec3(0, 0.49f, 0);
        contact.depth = -0.01f;
        dyn::ContactManifold manifold(world, {0, 1});
        manifold.update({contact});
        // The first refresh only marks the fresh point as seen.
        ASSERT_FALSE(manifold.refresh());
        b->frame()->set_origin(glm::vec3(0, 0.99f, 0) + c.move);
        EXPECT_EQ(manifold.refresh(), !c.kept);
        EXPECT_EQ(manifold.contact_count(), c.kept ? 1 : 0);
    }
}

} // namespace
} // namespace phx::test
