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

namespace {

// The robot with `channels` more translation channels on the hips, all of one sampler of `keys` keys.
tinygltf::Model shared_sampler(int channels, int keys)
{
    tinygltf::Model m = tools::make_robot();
    tools::GltfWriter writer(m);
    std::vector<float> times(static_cast<std::size_t>(keys));
    std::vector<glm::vec3> values(static_cast<std::size_t>(keys));
    for (int k = 0; k < keys; ++k) {
        times[std::size_t(k)] = float(k) * 0.01f;
        values[std::size_t(k)] = glm::vec3(0.0f, 0.5f + 0.001f * float(k % 100), 0.0f);
    }
    tinygltf::Animation& wave = m.animations[0];
    tools::channel(wave, 1, "translation", writer.floats(times), writer.vec3s(values));
    for (int c = 1; c < channels; ++c) {
        tinygltf::AnimationChannel copy = wave.channels.back();
        wave.channels.push_back(copy);
    }
    writer.finish();
    return m;
}

TEST(SharedSamplers, ManyChannelsOfOneNodeGetUniqueNamesAndOneSamplerRead)
{
    testing::internal::CaptureStderr();
    const utils::GltfImport r = import(shared_sampler(5000, 10), "crowded");
    testing::internal::GetCapturedStderr();
    // The robot's own hips track, then 5,000 more of the same base name.
    EXPECT_EQ(r.animation->size(), 5002u);
    EXPECT_NE(r.animation->find("Hips_translation.track"), nullptr);
    EXPECT_NE(r.animation->find("Hips_translation5000.track"), nullptr);
    EXPECT_EQ(r.animation->find("Hips_translation5001.track"), nullptr);
    auto* last = r.animation->find<anim::AnimationTrack<glm::vec3>>("Hips_translation5000.track");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->keyframes().size(), 10u);
}

TEST(SharedSamplers, KeysReadPastTheBudgetRefuseTheImport)
{
    // 100 channels of one 100,000-key sampler ask for 10 M keys from 1.6 MB of buffers.
    const Refusal r = refusal(tools::glb_bytes(shared_sampler(100, 100000)), "m.glb", "heavy");
    EXPECT_NE(r.text.find("the primitives and animations read more than"), std::string::npos) << r.text;
    EXPECT_TRUE(r.tree_unchanged);
}

} // namespace
