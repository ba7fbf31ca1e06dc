// Track sampling, the interpolators and the setter lookup.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "anim/animation_track.hpp"
#include "anim_world.hpp"
#include "com/frame.hpp"
#include "utils/assumptions.hpp"

namespace {

using anim::AnimationTrack;
using anim_test::AnimWorld;
using anim_test::keys;

TEST(AnimationTrack, SamplingHoldsTheEndsAndMixesBetweenKeys)
{
    // With one key there is nothing to mix: times before it take the front value, and times at or
    // after it take the back value.
    const AnimationTrack<glm::vec3> one("one", {}, "set_origin", keys<glm::vec3>({{0.5f, glm::vec3(3, 2, 1)}}));
    for (const float t : {-10.0f, 0.5f, 7.0f})
        EXPECT_EQ(one.get_value(t), glm::vec3(3, 2, 1)) << t;

    const AnimationTrack<glm::vec3> two("two", {}, "set_origin",
                                        keys<glm::vec3>({{0.0f, glm::vec3(0)}, {1.0f, glm::vec3(2, 4, 6)}}));
    // At 0.25 the factor is 0.25, so (2, 4, 6) is scaled to (0.5, 1, 1.5). Times outside [0, 1]
    // hold the nearer end.
    const struct {
        float t;
        glm::vec3 expected;
    } cases[] = {
        {-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}}, {0.25f, {0.5f, 1.0f, 1.5f}}, {1.0f, {2, 4, 6}}, {5.0f, {2, 4, 6}}};
    for (const auto& c : cases) {
        const glm::vec3 v = two.get_value(c.t);
        EXPECT_NEAR(glm::distance(v, c.expected), 0.0f, 1e-6f) << c.t;
    }

    // A bool does not mix: it keeps the earlier key's value up to 0.999 and changes exactly at the
    // next key's time.
    const AnimationTrack<bool> step("step", {}, "set_flag", keys<bool>({{0.0f, true}, {1.0f, false}}));
    for (const float t : {-1.0f, 0.0f, 0.5f, 0.999f})
        EXPECT_TRUE(step.get_value(t)) << t;
    for (const float t : {1.0f, 3.0f})
        EXPECT_FALSE(step.get_value(t)) << t;

    // A track without keys can be built; the assumption fails only when it is sampled.
    const AnimationTrack<glm::vec3> empty("empty", {}, "set_origin", {});
    EXPECT_THROW((void)empty.get_value(0.0f), assumption_failure);
}

TEST(AnimationTrack, QuaternionsTakeTheShorterArc)
{
    const glm::quat q = glm::angleAxis(0.8f, glm::normalize(glm::vec3(1, 2, 3)));
    // The keys q and -q are one rotation, so the track must stand still. Without the sign flip in
    // linear_mix their mix would leave q. The absolute dot product below accepts either sign of
    // the result.
    const AnimationTrack<glm::quat> flipped("flip", {}, "set_rotation", keys<glm::quat>({{0.0f, q}, {1.0f, -q}}));
    const AnimationTrack<glm::quat> same("same", {}, "set_rotation", keys<glm::quat>({{0.0f, q}, {1.0f, q}}));
    for (const float t : {0.0f, 0.3f, 0.5f, 0.9f}) {
        EXPECT_NEAR(std::abs(glm::dot(flipped.get_value(t), q)), 1.0f, 1e-5f) << t;
        EXPECT_NEAR(glm::dot(same.get_value(t), q), 1.0f, 1e-5f) << t;
    }
    // A quarter turn halfway is an eighth turn, of unit length.
    const glm::quat turn = glm::angleAxis(1.5707964f, glm::vec3(0, 0, 1));
    const AnimationTrack<glm::quat> quarter("quarter", {}, "set_rotation",
                                            keys<glm::quat>({{0.0f, glm::quat(1, 0, 0, 0)}, {1.0f, turn}}));
    // The dot product of the keys is cos(45°), about 0.707, so the arc branch is used. Both
    // weights are sin(22.5°) / sin(45°), about 0.541, which gives w = 0.541 + 0.541 * 0.707, about
    // 0.924, the cosine of half of 45°.
    const glm::quat half = quarter.get_value(0.5f);
    EXPECT_NEAR(glm::angle(half), 0.7853982f, 1e-5f);
    EXPECT_NEAR(glm::length(half), 1.0f, 1e-6f);
    // Rotations closer than the float epsilon mix component by component, unnormalised.
    const glm::quat a(1.0f, 0.0f, 0.0f, 0.0f), b(1.0f, 1e-5f, 0.0f, 0.0f);
    // The dot product is exactly 1 here, so the linear branch runs and x is just half of 1e-5.
    const glm::quat mixed = anim::linear_mix(a, b, 0.5f);
    EXPECT_EQ(mixed.w, 1.0f);
    EXPECT_EQ(mixed.x, 0.5e-5f);
}

TEST(AnimationTrack, ClonesCopyKeysWithTheirOwnInterpolators)
{
    AnimationTrack<glm::vec3> track("t", {"a", "frame"}, "set_origin",
                                    keys<glm::vec3>({{0.0f, glm::vec3(0)}, {2.0f, glm::vec3(4)}}));
    // clone returns a raw pointer that the caller has to own, hence the unique_ptr.
    std::unique_ptr<com::ContextItem> copy(track.clone());
    auto* cloned = dynamic_cast<AnimationTrack<glm::vec3>*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->name(), "t");
    EXPECT_EQ(cloned->path(), track.path());
    EXPECT_EQ(cloned->function_name(), "set_origin");
    ASSERT_EQ(cloned->keyframes().size(), 2u);
    // Each keyframe holds its interpolator through a pointer, so different addresses show that the
    // copy does not share the original's.
    EXPECT_NE(cloned->keyframes()[0].interpolator.get(), track.keyframes()[0].interpolator.get());
    // Time 1 is halfway between the keys at 0 and 2, so 0 and 4 mix to 2.
    EXPECT_EQ(cloned->get_value(1.0f), glm::vec3(2));
}

TEST_F(AnimWorld, ApplyLooksTheSetterUpEachTimeAndTheLastTrackWins)
{
    com::Folder* body = root->push_back<com::Folder>("body");
    auto* frame = body->push_back<com::Frame>();
    anim::AnimatedValues out;
    AnimationTrack<glm::vec3> first("first", {"body", "frame"}, "set_origin", keys<glm::vec3>({{0.0f, glm::vec3(1)}}));
    AnimationTrack<glm::vec3> second("second", {"body", "frame"}, "set_origin",
                                     keys<glm::vec3>({{0.0f, glm::vec3(2)}}));
    first.apply(out, 0.0f, root);
    second.apply(out, 0.0f, root);
    // Both tracks resolve to the same setter of the same item and thus to one key, so the second
    // apply overwrites the first value.
    ASSERT_EQ(out.vec3s.size(), 1u);
    EXPECT_EQ(out.vec3s.begin()->key.setter, &frame->functions().at("set_origin"));
    EXPECT_EQ(out.vec3s.begin()->value, glm::vec3(2));

    // A new frame under the same name is found at the next apply.
    body->erase(frame);
    auto* replacement = body->push_back<com::Frame>();
    // The entry stored before is keyed by the erased frame's setter. It has to be dropped, or
    // begin() could return it instead of the new one.
    out.clear();
    first.apply(out, 0.0f, root);
    EXPECT_EQ(out.vec3s.begin()->key.setter, &replacement->functions().at("set_origin"));

    // The two ways a lookup can fail: the path leads to no item, or the item found there has no
    // function of that name.
    const struct {
        std::vector<std::string> path;
        const char* setter;
        const char* message;
    } misses[] = {{{"body", "nothing"}, "set_origin", "track 'miss': no item at 'body/nothing'"},
                  {{"body", "frame"}, "set_nothing", "track 'miss': the item at 'body/frame' has no 'set_nothing'"}};
    for (const auto& m : misses) {
        AnimationTrack<glm::vec3> miss("miss", m.path, m.setter, keys<glm::vec3>({{0.0f, glm::vec3(1)}}));
        try {
            miss.apply(out, 0.0f, root);
            // ADD_FAILURE records the miss and lets the loop go on to the next case, where FAIL
            // would leave the test.
            ADD_FAILURE() << m.message;
        } catch (const std::out_of_range& e) {
            // The lookup's TrackTargetError arrives here as a std::out_of_range, so callers can
            // catch it by that standard type and still read the full message.
            EXPECT_EQ(std::string(e.what()), m.message);
        }
    }
}

} // namespace
