// A skeleton below a long chain of nodes imports whole: every link gets its folder and frame,
// and the animation's tracks reach the joints through the whole chain.

#include <gtest/gtest.h>

#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "anim/animation_track.hpp"
#include "com/frame.hpp"
#include "import_testing.hpp"

namespace {

using namespace import_testing;

TEST(DeepChain, TenThousandLinksImportWithTracksThroughThemAll)
{
    constexpr int links = 10000;
    testing::internal::CaptureStderr();
    const utils::GltfImport r = import(tools::make_chained_robot(links), "chained");
    testing::internal::GetCapturedStderr();

    std::vector<std::string> above(links, "Link");
    std::vector<std::string> spine_path = above;
    spine_path.insert(spine_path.end(), {"Armature", "Hips", "Spine", "frame"});
    auto* spine = dynamic_cast<com::Frame*>(r.instance->locate(spine_path));
    ASSERT_NE(spine, nullptr);
    auto* track = r.animation->find<anim::IAnimationTrack>("Spine_rotation.track");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->path(), spine_path);

    auto* player = dynamic_cast<anim::BlendedPlayer*>(at({"anim", "players", "chained.player"}));
    ASSERT_NE(player, nullptr);
    player->update(1.0f);
    // At 1 s the spine has turned by 90 degrees about z.
    EXPECT_NEAR(glm::angle(spine->rotation()), glm::radians(90.0f), 1e-4f);
}

} // namespace
