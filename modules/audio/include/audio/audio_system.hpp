#pragma once

// The playback side of the audio module: opens the default device in float format, owns the
// master mixer and the processor that feeds the device, and keeps the listeners.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "osi/audio/audio_device.hpp"

namespace com {
class Folder;
}

namespace audio {

class Config;
class Source3DConfig;
class Mixer;
class Processor;
class Listener;

class AudioSystem : public com::Library {
public:
    static constexpr const char* default_name = "system.lib";
    static constexpr const char* master_mixer_name = "master_mixer";
    static constexpr const char* listeners_name = "listeners";

    AudioSystem();
    ~AudioSystem() noexcept(false) override;

    // Creates the missing configs, the master mixer, the processor and "listeners", then opens
    // the device and resumes it. No device: start-up stops with SDL's reason.
    void initialize() override;
    // Pauses and closes the device (no callback runs after this) and erases the listeners.
    void release() override;
    void on_erase(com::ContextItem* item) override;
    void on_folder_inserted(com::Folder* folder, com::Folder* item) override;
    void on_folder_erase(com::Folder* folder, com::Folder* item) override;
    // Config changes take effect at the next start.
    void on_content_changed(com::File*) override {}
    com::ContextItem* clone() override { return nullptr; }

    Config* config() const;
    Source3DConfig* source_3d_config() const;

    void resume();
    void pause();
    bool is_playing() const noexcept { return playing_; }
    // Within [0, 1].
    void set_gain(float value);
    float gain() const noexcept { return gain_; }
    std::int32_t frequency() const noexcept { return frequency_; }
    std::int32_t channels() const noexcept { return channels_; }
    // Null once the item is gone (it may be erased through any folder's reflected erase).
    Mixer* master_mixer() const noexcept;
    Processor* processor() const noexcept { return processor_; }
    osi::AudioDevice& device() noexcept { return device_; }

    Listener* create_listener(const std::string& name);
    // The listener must lie below "listeners".
    void erase_listener(Listener* listener);
    void set_active_listener(Listener* listener) noexcept { active_listener_ = listener; }
    Listener* active_listener() const noexcept { return active_listener_; }
    const std::unordered_set<Listener*>& listener_set() const noexcept { return listener_set_; }
    com::Folder* listeners() const noexcept { return listeners_; }

    // The device's callback; the user data is the system. Runs on the audio thread.
    static void stream_callback(void* userdata, sdl3::SDL_AudioStream* stream, int additional, int total);
    // Told by the processor as it is destroyed: the device closes first (no callback can run
    // any more), then the pointer the callback reads is cleared. Playback stays stopped.
    void processor_destroyed(Processor* processor);
    // Failures inside the callback since the last call; main thread.
    std::uint32_t take_callback_failures() noexcept { return callback_failures_.exchange(0); }

private:
    void open_device();
    void forget_config();
    void drain_into_device(int requested_bytes);

    com::ItemRef master_mixer_;
    Processor* processor_ = nullptr;
    Listener* active_listener_ = nullptr;
    com::Folder* listeners_ = nullptr;
    std::unordered_set<Listener*> listener_set_;
    osi::AudioDevice device_;
    std::int32_t frequency_ = 44100;
    std::int32_t channels_ = 2;
    float gain_ = 1.0f;
    bool playing_ = false;
    // Written on the audio thread, read on the main thread.
    std::atomic<std::uint32_t> callback_failures_{0};
    Config* watched_config_ = nullptr;
};

} // namespace audio
