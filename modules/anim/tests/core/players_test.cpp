// Player time control, the order and argument lists of the setter calls, and cross-fades.

#include <gtest/gtest.h>

#include "anim_world.hpp"
#include "com/runner.hpp"
#include "com/reflection/execution_failure.hpp"

namespace {

using anim_test::AnimWorld;
using anim_test::keys;
using anim_test::Probe;

struct Players : AnimWorld {
    // An animation over [0, end] whose float track on the probe runs from `from` at 0 to `to` at end.
    anim::Animation* ramp(const std::string& name, float end, float from, float to)
    {
        anim::Animation* a = system().insert_animation(name);
        a->insert_track<float>("weight.track", {"target", "probe"}, "set_weight",
                               keys<float>({{0.0f, from}, {end, to}}));
        return a;
    }
    anim::BlendedPlayer* player(anim::IAnimation* a) { return system().insert_player("p.player", a, root); }
};

TEST_F(Players, TimeWrapsClampsAndReverses)
{
    Probe* target = probe();
    anim::BlendedPlayer* p = player(ramp("ramp", 2.0f, 0.0f, 2.0f));
    const struct {
        bool looping, reversed;
        float time, dt, expected;
    } cases[] = {{true, false, 1.9f, 0.2f, 0.1f},
                 {true, true, 0.1f, 0.2f, 1.9f},
                 {false, false, 1.9f, 0.2f, 2.0f},
                 {false, true, 0.1f, 0.2f, 0.0f},
                 {true, false, 0.5f, 0.25f, 0.75f}};
    for (const auto& c : cases) {
        p->set_looping(c.looping);
        p->set_reversed(c.reversed);
        p->set_time(c.time);
        target->calls.clear();
        p->update(c.dt);
        EXPECT_NEAR(p->time(), c.expected, 1e-5f) << c.time << " " << c.dt;
        ASSERT_EQ(target->calls.size(), 1u);
        // The setter receives the value at the new time, also when clamped at an end.
        EXPECT_NEAR(target->calls[0].value, c.expected, 1e-5f);
    }
    // dt times direction first, then speed.
    p->set_reversed(false);
    p->set_looping(true);
    p->set_time(0.0f);
    p->set_speed(-2.0f);
    EXPECT_TRUE(p->reversed());
    EXPECT_EQ(p->speed(), 2.0f);
    p->set_time(1.5f);
    p->update(0.25f);
    EXPECT_NEAR(p->time(), 1.0f, 1e-6f);
    // A speed near zero pauses: nothing moves, no setter is called.
    p->set_speed(1e-6f);
    EXPECT_TRUE(p->paused());
    EXPECT_EQ(p->speed(), 1.0f);
    target->calls.clear();
    p->update(0.5f);
    EXPECT_TRUE(target->calls.empty());
    EXPECT_NEAR(p->time(), 1.0f, 1e-6f);
}

TEST_F(Players, SettersRunByValueTypeThroughSharedArgumentLists)
{
    Probe* target = probe();
    anim::Animation* a = system().insert_animation("all");
    // Inserted in the reverse of the call order.
    a->insert_track<glm::quat>("q.track", {"target", "probe"}, "set_turn",
                               keys<glm::quat>({{0.0f, glm::quat(1, 0, 0, 0)}}));
    a->insert_track<glm::vec3>("v.track", {"target", "probe"}, "set_offset", keys<glm::vec3>({{0.0f, glm::vec3(3)}}));
    a->insert_track<float>("f.track", {"target", "probe"}, "set_weight", keys<float>({{0.0f, 2.0f}}));
    a->insert_track<bool>("b.track", {"target", "probe"}, "set_flag", keys<bool>({{0.0f, true}}));
    anim::BlendedPlayer* first = system().insert_player("first.player", a, root);
    anim::BlendedPlayer* second = system().insert_player("second.player", a, root);
    first->update(0.01f);
    second->update(0.01f);
    ASSERT_EQ(target->calls.size(), 8u);
    const char* order[] = {"set_flag", "set_weight", "set_offset", "set_turn"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(target->calls[i].setter, order[i % 4]) << i;
        // One value object per type, shared by every call of every player.
        EXPECT_EQ(target->calls[i].argument, target->calls[i % 4].argument) << i;
    }
    EXPECT_EQ(target->calls[1].value, 2.0f);
    EXPECT_EQ(target->calls[2].value, 3.0f);
}

TEST_F(Players, ACrossFadeMixesByWallTimeAndHandsOver)
{
    Probe* target = probe();
    anim::Animation* current = ramp("current", 4.0f, 0.0f, 0.0f);
    current->insert_track<bool>("flag.track", {"target", "probe"}, "set_flag", keys<bool>({{0.0f, true}}));
    // Driven by the current animation only: keeps its value through the fade.
    current->insert_track<glm::vec3>("offset.track", {"target", "probe"}, "set_offset",
                                     keys<glm::vec3>({{0.0f, glm::vec3(5)}}));
    anim::Animation* next = ramp("next", 1.0f, 1.0f, 1.0f);
    next->insert_track<bool>("flag.track", {"target", "probe"}, "set_flag", keys<bool>({{0.0f, false}}));
    anim::BlendedPlayer* p = player(current);

    set_passed_seconds(10.0);
    p->blend_to(next, 1.0f);
    EXPECT_TRUE(p->blending());
    EXPECT_EQ(p->blend_start(), 10.0f);
    p->blend_to(current, 5.0f); // ignored while the fade runs
    EXPECT_EQ(p->next_animation(), next);
    EXPECT_EQ(p->blend_duration(), 1.0f);

    set_passed_seconds(10.25);
    target->calls.clear();
    p->update(0.01f);
    ASSERT_EQ(target->calls.size(), 3u);
    EXPECT_EQ(target->calls[0].setter, "set_flag");
    EXPECT_EQ(target->calls[0].value, 1.0f);
    EXPECT_NEAR(target->calls[1].value, 0.75f * 0.0f + 0.25f * 1.0f, 1e-6f);
    EXPECT_EQ(target->calls[2].setter, "set_offset");
    EXPECT_EQ(target->calls[2].value, 5.0f);
    EXPECT_NEAR(p->blend_factor(), 0.25f, 1e-6f);

    set_passed_seconds(11.5);
    p->update(0.01f);
    EXPECT_FALSE(p->blending());
    EXPECT_EQ(p->animation(), next);
    EXPECT_EQ(p->next_animation(), nullptr);
    EXPECT_EQ(p->blend_factor(), 0.0f);
    EXPECT_EQ(p->blend_duration(), -1.0f);
    // lt was 1.5 s, wrapped by the next animation's end of 1 s.
    EXPECT_NEAR(p->time(), 0.5f, 1e-5f);
    target->calls.clear();
    p->update(0.01f);
    ASSERT_EQ(target->calls.size(), 2u);
    EXPECT_EQ(target->calls[0].value, 0.0f); // the next animation's flag alone
    EXPECT_EQ(target->calls[1].value, 1.0f);
}

// The fade keeps values of earlier rounds; those of an item erased since must not be called
// (under ASan a call through the erased item's setter is a use-after-free).
TEST_F(Players, AFadeOverARespawnedTargetCallsOnlyTheLiveItem)
{
    Probe* first = probe();
    anim::BlendedPlayer* p = player(ramp("current", 4.0f, 0.0f, 0.0f));
    p->blend_to(ramp("next", 1.0f, 1.0f, 1.0f), 10.0f);
    p->update(0.01f);
    ASSERT_EQ(first->calls.size(), 1u);

    auto* target = root->find<com::Folder>("target");
    target->erase(first);
    Probe* respawned = target->push_back<Probe>();
    p->update(0.01f);
    ASSERT_EQ(respawned->calls.size(), 1u);
    EXPECT_EQ(respawned->calls[0].setter, "set_weight");
    EXPECT_EQ(p->values().floats.size(), 1u);
    EXPECT_TRUE(p->blending());
}

// A player stopped by a missing target plays again once the target is back and it is reset or
// unpaused; its controls are reached by name, as scripts call them.
TEST_F(Players, AStoppedPlayerRestartsAndIsDrivenByName)
{
    anim::BlendedPlayer* p = player(ramp("current", 2.0f, 0.0f, 2.0f));
    // The animator stops a player whose track finds no target.
    auto* animator = root->locate({"anim", "animator.run"});
    ASSERT_NE(animator, nullptr);
    timer().set_dt(0.5f);
    testing::internal::CaptureStderr();
    dynamic_cast<com::Runner*>(animator)->next_round();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(p->stopped());
    Probe* target = probe();
    p->update(0.5f);
    EXPECT_TRUE(target->calls.empty());
    p->set_paused(false);
    p->update(0.5f);
    ASSERT_EQ(target->calls.size(), 1u);

    const auto call = [&](const std::string& name, com::Reflection::Arguments args = {}) {
        p->functions().at(name).call(args);
    };
    call("pause");
    p->update(0.5f);
    EXPECT_EQ(target->calls.size(), 1u);
    call("play");
    p->update(0.5f);
    EXPECT_EQ(target->calls.size(), 2u);
    call("reset");
    EXPECT_EQ(p->time(), 0.0f);
    call("set_speed", {std::make_shared<com::Reflection::ValueFLOAT>(2.0f)});
    p->update(0.25f);
    EXPECT_NEAR(p->time(), 0.5f, 1e-6f);
    EXPECT_NEAR(target->calls.back().value, 0.5f, 1e-6f);
    call("stop");
    EXPECT_TRUE(p->paused());
    EXPECT_EQ(p->time(), 0.0f);

    anim::Animation* next = ramp("next", 1.0f, 1.0f, 1.0f);
    call("fade",
         {std::make_shared<com::Reflection::ValueITEM>(next->ref()),
          std::make_shared<com::Reflection::ValueFLOAT>(1.0f)});
    EXPECT_TRUE(p->blending());
    EXPECT_EQ(p->next_animation(), next);
    EXPECT_THROW(call("fade",
                      {std::make_shared<com::Reflection::ValueITEM>(target->ref()),
                       std::make_shared<com::Reflection::ValueFLOAT>(1.0f)}),
                 com::Reflection::TypeError);
}

TEST_F(Players, AFadeOfDurationMinusOneEndsAtOnceWithTheFactorKept)
{
    Probe* target = probe();
    anim::BlendedPlayer* p = player(ramp("current", 1.0f, 0.0f, 0.0f));
    anim::Animation* next = ramp("next", 1.0f, 1.0f, 1.0f);
    p->set_blend_factor(0.5f);
    p->blend_to(next, -1.0f);
    p->update(0.01f);
    ASSERT_EQ(target->calls.size(), 1u);
    EXPECT_NEAR(target->calls[0].value, 0.5f, 1e-6f);
    EXPECT_FALSE(p->blending());
    EXPECT_EQ(p->animation(), next);
}

} // namespace
