// The mixer and the processor are items like any other: any folder's erase reaches them. The
// system must neither render through a freed mixer nor let the device thread read a freed queue.

#include <chrono>
#include <thread>

#include "audio_world.hpp"
#include "com/link.hpp"

namespace audio::test {
namespace {

struct Erasure : AudioWorld {
    com::Folder& home() { return *root->find<com::Folder>("audio"); }

    // Rounds until the device thread has taken samples, so that it is known to be running.
    bool wait_for_the_callback()
    {
        Processor* processor = system->processor();
        processor->next_round();
        const std::size_t filled = processor->queued();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (processor->queued() < filled)
                return true;
        }
        return false;
    }
};

TEST_F(Erasure, AnErasedMasterMixerIsNoLongerRendered)
{
    Processor* processor = system->processor();
    home().erase(AudioSystem::master_mixer_name);
    EXPECT_EQ(system->master_mixer(), nullptr);
    const std::size_t before = processor->queued();
    processor->next_round();
    EXPECT_EQ(processor->queued(), before);
    EXPECT_TRUE(system->is_playing());
}

TEST_F(Erasure, AnErasedProcessorStopsTheDeviceBeforeItsQueueGoes)
{
    ASSERT_TRUE(sdl_ready);
    ASSERT_TRUE(wait_for_the_callback()) << "the device thread never took samples";
    // Keep the queue busy while the device thread drains it, then take the processor away.
    system->master_mixer()->sources()->push_back<RampSource>(std::string("ramp"), 1.0f);
    system->processor()->next_round();
    home().erase(Processor::default_name);
    EXPECT_EQ(system->processor(), nullptr);
    EXPECT_FALSE(system->device().is_open());
    EXPECT_FALSE(system->is_playing());
    // The updaters' link lost its target; a round of the run loop finds nothing to run.
    auto* link = osi::get_updaters()->find<com::Folder>("audio")->find<com::Link>("audio_processor.link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->target(), nullptr);
}

TEST_F(Erasure, AProcessorOutlivingItsSystemRendersNothing)
{
    auto* processor = root->push_back<com::Folder>(std::string("spare"))->push_back<Processor>(*system);
    home().erase(AudioSystem::default_name);
    EXPECT_EQ(processor->system(), nullptr);
    processor->next_round();
    EXPECT_EQ(processor->queued(), 0u);
}

} // namespace
} // namespace audio::test
