/*
 * Checks the life of the audio system: what booting builds below the audio folder, how the Index
 * finds the two systems, and how playback state, gain, listeners and settings behave afterwards.
 * Tests on the shared fixture work with a booted system. The ones on ConfigFirstTest start without
 * it, because a Config has to be in place before the AudioSystem is made, and because a failing
 * boot needs a world that has not booted yet.
 */
#include <cmath>
#include <limits>

#include "audio/config.hpp"
#include "audio/listener.hpp"
#include "audio/propagation/sound_propagation_system.hpp"
#include "audio_world.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"

namespace audio::test {
namespace {

struct SystemTest : AudioWorld {};

TEST_F(SystemTest, BootBuildsTheTreeInOrderAndLinksTheProcessor)
{
    auto* folder = root->find<com::Folder>("audio");
    ASSERT_NE(folder, nullptr);
    // Compares the full list in order, so an added, missing or moved item fails the test.
    EXPECT_EQ(names(*folder),
              (std::vector<std::string>{"system.lib", "config", "source_3d.config", "master_mixer", "audio_processor",
                                        "listeners", "sound_propagation_system.lib", "propagation.config", "sectors",
                                        "portals"}));
    auto* updaters_audio = osi::get_updaters()->find<com::Folder>("audio");
    ASSERT_NE(updaters_audio, nullptr);
    auto* link = updaters_audio->find<com::Link>("audio_processor.link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->target(), system->processor());
    EXPECT_TRUE(system->processor()->ignore_paused());
    EXPECT_TRUE(system->is_playing());
    EXPECT_TRUE(system->device().is_open());
    EXPECT_EQ(system->frequency(), 44100);
    EXPECT_EQ(system->channels(), 2);
    EXPECT_EQ(Index::instance().sound_propagation_system, sound_propagation_system());
}

TEST_F(SystemTest, SecondBootInOneProcessUsesItsOwnItems)
{
    audio::shutdown(root);
    // The failing check sits in the Index constructor, so the earlier instance did not outlive the
    // shutdown: this call tries to build a new one and finds no audio system.
    expect_assumption([] { Index::instance(); }, "audio::Index::{ctor}::<lambda_1>::operator ()");
    audio::boot(root);
    auto* folder = root->find<com::Folder>("audio");
    // Goes through audio_system(), since the fixture's system member was filled before this second
    // boot.
    EXPECT_EQ(audio_system(), folder->find<AudioSystem>("system.lib"));
    EXPECT_EQ(sound_propagation_system(), folder->find<SoundPropagationSystem>("sound_propagation_system.lib"));
    // The updaters hold one link, to the new processor.
    auto* link = osi::get_updaters()->find<com::Folder>("audio")->find<com::Link>("audio_processor.link");
    EXPECT_EQ(link->target(), audio_system()->processor());
}

TEST_F(SystemTest, IndexNeedsBothSystems)
{
    auto* folder = root->find<com::Folder>("audio");
    audio::shutdown(root);
    auto* bare = root->push_back<com::Folder>(std::string("audio"));
    // With an AudioSystem but no propagation system, the first check of the constructor passes and
    // the second one fails.
    bare->push_back<AudioSystem>();
    expect_assumption([] { Index::instance(); }, "audio::Index::{ctor}::<lambda_2>::operator ()");
    (void)folder;
}

TEST_F(SystemTest, GainIsClamped)
{
    // NaN is neither below 0 nor above 1, so a plain clamp would let it through; it has to end as
    // 0.
    const struct {
        float in, stored;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        system->set_gain(c.in);
        EXPECT_EQ(system->gain(), c.stored) << c.in;
    }
}

TEST_F(SystemTest, PauseAndResumeFollowThePlayingFlag)
{
    system->resume();
    // Resuming twice, like pausing twice below, must leave the flag as the first call set it.
    system->resume();
    EXPECT_TRUE(system->is_playing());
    system->pause();
    EXPECT_FALSE(system->is_playing());
    system->pause();
    system->resume();
    EXPECT_TRUE(system->is_playing());
    system->device().close();
    system->pause(); // a closed device: nothing to do
    // The flag still says playing, because there was no open device to pause.
    EXPECT_TRUE(system->is_playing());
}

TEST_F(SystemTest, ListenersFollowTheirFrameLink)
{
    Listener* listener = system->create_listener("ears");
    EXPECT_TRUE(system->listener_set().contains(listener));
    EXPECT_EQ(listener->frame(), nullptr);
    auto* frames = root->push_back<com::Folder>(std::string("frames"));
    auto* frame = frames->push_back<com::Frame>();
    auto* link = listener->find<com::Link>("frame.link");
    ASSERT_NE(link, nullptr);
    link->set_target(frame);
    EXPECT_EQ(listener->frame(), frame);
    // A folder is a valid link target but not a Frame, so the listener reports no frame instead of
    // a wrongly typed one.
    link->set_target(frames);
    EXPECT_EQ(listener->frame(), nullptr);
    link->set_target(frame);
    // The listener goes by the link's name: it loses the frame together with the link and takes up
    // a new link of the same name. The link pointer must not be used past this point.
    listener->erase("frame.link");
    EXPECT_EQ(listener->frame(), nullptr);
    listener->push_back<com::Link>(std::string("frame.link"), frame);
    EXPECT_EQ(listener->frame(), frame);
    system->erase_listener(listener);
    root->erase("frames");
}

TEST_F(SystemTest, ErasingListeners)
{
    Listener* active = system->create_listener("active");
    Listener* other = system->create_listener("other");
    system->set_active_listener(active);
    // Erasing another listener leaves the active one alone, while erasing the active one resets
    // the pointer, which would otherwise dangle.
    system->erase_listener(other);
    EXPECT_EQ(system->active_listener(), active);
    EXPECT_FALSE(system->listener_set().contains(other));
    system->erase_listener(active);
    EXPECT_EQ(system->active_listener(), nullptr);
    EXPECT_TRUE(system->listener_set().empty());

    auto* stray = root->push_back<Listener>(std::string("stray"));
    const std::string site = "audio::AudioSystem::erase_listener::<lambda_1>::operator ()";
    // Null and a listener outside the system's own set break the same precondition. The stray is
    // still under root afterwards, so the refusal comes before anything is removed.
    expect_assumption([&] { system->erase_listener(nullptr); }, site);
    expect_assumption([&] { system->erase_listener(stray); }, site);
    EXPECT_EQ(root->find("stray"), stray);
}

struct ChangeCounter : com::File {
    ChangeCounter() : com::File("counter") {}
    void on_content_changed(com::File*) override { ++changes; }
    int changes = 0;
};

TEST_F(SystemTest, ConfigSettersKeepTheirBounds)
{
    auto* folder = root->find<com::Folder>("audio");
    auto* config = folder->find<Config>("config");
    auto* source_3d = folder->find<Source3DConfig>("source_3d.config");
    ChangeCounter counter;
    config->register_on_content_changed(&counter);
    source_3d->register_on_content_changed(&counter);
    // Config stores what it is given, even 0 and -3, whereas Source3DConfig corrects its values in
    // the table below.
    config->set_frequency(0);
    config->set_channels(-3);
    config->set_chunk_frames(7);
    EXPECT_EQ(config->frequency(), 0);
    EXPECT_EQ(config->channels(), -3);
    EXPECT_EQ(config->chunk_frames(), 7u);
    // Pointers to members are enough here, as every row belongs to Source3DConfig. A speed of 0 is
    // raised to 1, negative parameters become 0, and so does NaN.
    const struct {
        void (Source3DConfig::*set)(float);
        float (Source3DConfig::*get)() const;
        float in, stored;
    } cases[] = {
        {&Source3DConfig::set_speed_of_sound, &Source3DConfig::speed_of_sound, 0.0f, 1.0f},
        {&Source3DConfig::set_speed_of_sound, &Source3DConfig::speed_of_sound, 340.0f, 340.0f},
        {&Source3DConfig::set_param_1, &Source3DConfig::param_1, -1.0f, 0.0f},
        {&Source3DConfig::set_param_2, &Source3DConfig::param_2, -3.0f, 0.0f},
        {&Source3DConfig::set_param_3, &Source3DConfig::param_3, 2.5f, 2.5f},
        {&Source3DConfig::set_param_4, &Source3DConfig::param_4, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        (source_3d->*c.set)(c.in);
        EXPECT_EQ((source_3d->*c.get)(), c.stored) << c.in;
    }
    // One notice for each setter call, 3 on config and 6 from the table, including the calls whose
    // input was corrected.
    EXPECT_EQ(counter.changes, 3 + 6);
    // The counter is a local object and both files outlive it, so it must be unregistered before
    // it goes out of scope.
    config->unregister_on_content_changed(&counter);
    source_3d->unregister_on_content_changed(&counter);
}

struct ConfigFirstTest : OsiWorld {};

TEST_F(ConfigFirstTest, AConfigFoundInPlaceReachesTheDevice)
{
    auto* folder = root->push_back<com::Folder>(std::string("audio"));
    auto* config = folder->push_back<Config>();
    config->set_frequency(22050);
    config->set_channels(1);
    // The config must come first: the system adopts the one already in the folder and opens the
    // device with its values.
    auto* system = folder->push_back<AudioSystem>();
    EXPECT_EQ(system->config(), config);
    EXPECT_EQ(system->device().frequency(), 22050);
    EXPECT_EQ(system->device().channels(), 1);
    EXPECT_EQ(system->frequency(), 22050);
    EXPECT_EQ(system->channels(), 1);
    EXPECT_EQ(names(*folder)[0], "config");
}

TEST_F(ConfigFirstTest, WithoutADeviceTheBootStopsWithSdlsReason)
{
    // Shutting down SDL's audio subsystem makes opening a device fail during the boot.
    sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
    try {
        audio::boot(root);
        ADD_FAILURE() << "the boot went through without a device";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        const std::string prefix = "Error: No audio playback device could be opened: ";
        EXPECT_TRUE(text.starts_with(prefix)) << text;
        // SDL's wording is left open; the text only has to go on after the prefix, which shows
        // that a reason was appended.
        EXPECT_GT(text.size(), prefix.size()) << text;
    }
}

} // namespace
} // namespace audio::test
