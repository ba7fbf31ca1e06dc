// The animator: only players advance, a paused run moves nothing, and a failing player is
// stopped alone. Players hold their animations and root weakly.

#include <gtest/gtest.h>

#include "anim/animator.hpp"
#include "anim_world.hpp"
#include "com/link.hpp"
#include "osi/run.hpp"

namespace {

using anim_test::AnimWorld;
using anim_test::keys;
using anim_test::Probe;

struct Animating : AnimWorld {
    anim::Animation* animation(const std::string& name, const std::string& target = "target")
    {
        anim::Animation* a = system().insert_animation(name);
        // The value equals the time from 0 to 10, so a setter call shows where its player stood.
        // The path is resolved from the root folder given to the player.
        a->insert_track<float>("w.track", {target, "probe"}, "set_weight", keys<float>({{0.0f, 0.0f}, {10.0f, 10.0f}}));
        return a;
    }
    anim::Animator& animator() { return *root->find<com::Folder>("anim")->find<anim::Animator>("animator.run"); }
    // Plays one round of the run: the step is set before the updaters so that the animator reads
    // it, and finish_round then adds it to the clock. While the timer is paused, runners that do
    // not ignore the pause are filtered out.
    void round(float dt)
    {
        timer().set_dt(dt);
        osi::run_runners(osi::get_updaters(),
                         [this](com::Runner* r) { return !timer().paused() || r->ignore_paused(); });
        timer().finish_round();
    }
};

TEST_F(Animating, OnlyPlayersAdvanceAndAPausedRunMovesNothing)
{
    Probe* target = probe();
    anim::BlendedPlayer* p = system().insert_player("p.player", animation("a"), root);
    com::Folder* players = system().players();
    // Neither a link to the player, nor a folder or a plain file, is run.
    auto* other = system().insert_player("other.player", animation("b"), root);
    // Once moved here, the player can be reached from the players folder only through the link
    // added below, so any advance of its time would have come through that link.
    com::Folder* aside = root->push_back<com::Folder>("aside");
    aside->move_back(other);
    players->push_back<com::Link>("p.link", other);
    players->push_back<com::Folder>("folder");
    players->push_back<com::File>("file");

    round(0.5f);
    EXPECT_NEAR(p->time(), 0.5f, 1e-6f);
    EXPECT_EQ(other->time(), 0.0f);
    // Both animations drive the same probe, so a second call here would mean that the moved player
    // had run as well.
    EXPECT_EQ(target->calls.size(), 1u);

    timer().set_paused(true);
    round(0.5f);
    EXPECT_NEAR(p->time(), 0.5f, 1e-6f);
    EXPECT_EQ(target->calls.size(), 1u);
}

TEST_F(Animating, AFailingPlayerStopsWithOneLineAndTheOthersGoOn)
{
    Probe* target = probe();
    // The doomed probe gets a folder of its own, so that erasing it breaks one player and leaves
    // the other's target in place.
    Probe* doomed = probe("doomed");
    anim::BlendedPlayer* broken = system().insert_player("broken.player", animation("a", "doomed"), root);
    anim::BlendedPlayer* healthy = system().insert_player("healthy.player", animation("b"), root);
    root->find<com::Folder>("doomed")->erase(doomed);

    testing::internal::CaptureStderr();
    // The second advance shows that a stopped player is not tried again: the captured text must
    // hold its line once.
    animator().advance(0.5f);
    animator().advance(0.5f);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "[anim] player 'broken.player' stopped: track 'w.track': no item at 'doomed/probe'\n");
    EXPECT_TRUE(broken->stopped());
    EXPECT_NEAR(healthy->time(), 1.0f, 1e-6f);
    // One call for each advance: the failure of the player inserted first does not keep the
    // healthy one from running in the same pass.
    EXPECT_EQ(target->calls.size(), 2u);
}

TEST_F(Animating, APlayerWhoseAnimationOrRootIsErasedStops)
{
    probe();
    com::Folder* scene = root->push_back<com::Folder>("scene");
    // The same target/probe path is built below the scene, as the rootless player resolves its
    // track from there and not from the root.
    scene->push_back<com::Folder>("target")->push_back<Probe>();
    anim::Animation* gone = animation("gone");
    anim::BlendedPlayer* orphan = system().insert_player("orphan.player", gone, root);
    anim::BlendedPlayer* rootless = system().insert_player("rootless.player", animation("kept"), scene);
    // Both erasures happen after the players were inserted, so the loss is first noticed during
    // the advance.
    system().animations()->erase(gone);
    root->erase(scene);

    testing::internal::CaptureStderr();
    animator().advance(0.1f);
    animator().advance(0.1f);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "[anim] player 'orphan.player' stopped: its animation is gone\n"
              "[anim] player 'rootless.player' stopped: its root folder is gone\n");
    EXPECT_EQ(orphan->animation(), nullptr);
    EXPECT_TRUE(rootless->stopped());

    // An animation faded to that goes away ends the fade; the player keeps its own.
    anim::Animation* own = animation("own");
    anim::Animation* next = animation("next");
    anim::BlendedPlayer* fading = system().insert_player("fading.player", own, root);
    // A fade of 5 s cannot run out within the single 0.1 s advance below, so its end can only come
    // from the erased animation.
    fading->blend_to(next, 5.0f);
    system().animations()->erase(next);
    testing::internal::CaptureStderr();
    animator().advance(0.1f);
    // The comparison covers the whole output, so it also shows that the two players stopped
    // earlier print nothing more.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[anim] player 'fading.player': the animation it fades to is gone; the fade ends\n");
    EXPECT_FALSE(fading->blending());
    EXPECT_EQ(fading->animation(), own);
    EXPECT_FALSE(fading->stopped());
}

} // namespace
