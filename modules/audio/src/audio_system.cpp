/*
 * Builds the playback side of the module and feeds the output device. Initialization finds or
 * creates the settings, adds the master mixer, processor and listener folder, then opens the
 * device, whose stream callback pulls samples from the processor's queue on the audio thread. That
 * callback reads the processor pointer without a lock, so the device has to be closed before the
 * pointer is cleared or the processor goes. If no device opens and playback is optional, the rest
 * of the setup still completes.
 */
#include "audio/audio_system.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/core.h>

#include "audio/config.hpp"
#include "audio/index.hpp"
#include "audio/detail/bounds.hpp"
#include "audio/listener.hpp"
#include "audio/mixer.hpp"
#include "audio/processor.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "detail/log_line.hpp"
#include "utils/assumptions.hpp"

namespace audio {

AudioSystem::AudioSystem() : com::Library(default_name) {}

AudioSystem::~AudioSystem() noexcept(false) = default;

Config* AudioSystem::config() const { return folder() ? folder()->find<Config>(Config::default_name) : nullptr; }

Source3DConfig* AudioSystem::source_3d_config() const
{
    return folder() ? folder()->find<Source3DConfig>(Source3DConfig::default_name) : nullptr;
}

void AudioSystem::initialize()
{
    com::Library::initialize();
    com::Folder* home = folder();
    Config* settings = config();
    // An existing config is kept with its values; a default one is added only when the folder has
    // none.
    if (!settings)
        settings = home->push_back<Config>();
    settings->register_on_content_changed(this);
    // A config placed before the system goes first when the folder is emptied.
    settings->register_on_erase(this);
    watched_config_ = settings;
    if (!source_3d_config())
        home->push_back<Source3DConfig>();
    master_mixer_ = home->push_back<Mixer>(std::string(master_mixer_name))->ref();
    // The processor is in place before the device opens, because the callback takes its queue
    // through this pointer.
    processor_ = home->push_back<Processor>(*this);
    listeners_ = home->push_back<com::Folder>(std::string(listeners_name));
    listeners_->register_on_folder_inserted(this);
    listeners_->register_on_folder_erase(this);
    open_device();
    // An open device's own rate and channel count win over the configured ones, which serve only
    // when there is no device.
    frequency_ = device_.is_open() ? device_.frequency() : settings->frequency();
    channels_ = device_.is_open() ? device_.channels() : settings->channels();
    resume();
}

Mixer* AudioSystem::master_mixer() const noexcept { return static_cast<Mixer*>(master_mixer_.get()); }

// A processor other than the current one is ignored. During an ordinary shutdown release() has
// already closed the device, so the message appears only when the processor goes while playback is
// still possible.
void AudioSystem::processor_destroyed(Processor* processor)
{
    if (processor != processor_)
        return;
    const bool was_open = device_.is_open();
    pause();
    // Closing waits for a callback in progress and ends them all; only then may the pointer go.
    device_.close();
    processor_ = nullptr;
    if (was_open)
        detail::log_line("the audio processor was erased; playback stopped");
}

// A failure to open is fatal or a warning depending on playback_required(). Only
// assumption_failure is handled here; other exceptions pass through to the caller of initialize().
void AudioSystem::open_device()
{
    const Config* settings = config();
    osi::AudioSpec desired;
    desired.frequency = settings->frequency();
    desired.format = settings->format();
    desired.channels = settings->channels();
    try {
        device_.open(desired, stream_callback, this);
    } catch (const assumption_failure&) {
        const std::string reason = fmt::format("No audio playback device could be opened: {}", sdl3::SDL_GetError());
        if (playback_required())
            throw std::runtime_error("Error: " + reason);
        // Without a device the mixer tree is rendered at the configured format into a queue that
        // nothing drains, so everything else runs as it would with sound.
        fmt::print(stderr, "Warning: {}; running without sound.\n", reason);
    }
}

void AudioSystem::release()
{
    // Unregistering comes before the listener folder is erased below, so that erasure sends no
    // events back here; the set and the active pointer are therefore cleared by hand.
    if (listeners_) {
        listeners_->unregister_on_folder_inserted(this);
        listeners_->unregister_on_folder_erase(this);
    }
    listener_set_.clear();
    active_listener_ = nullptr;
    forget_config();
    pause();
    // From here on no callback runs, so the processor may go.
    device_.close();
    if (listeners_ && folder())
        folder()->erase(listeners_);
    listeners_ = nullptr;
    com::Library::release();
}

// Runs from release() or from the config's own erasure, whichever comes first. Clearing the
// pointer turns the second call into a no-op and keeps release() from touching a config that is
// gone.
void AudioSystem::forget_config()
{
    if (!watched_config_)
        return;
    watched_config_->unregister_on_content_changed(this);
    watched_config_->unregister_on_erase(this);
    watched_config_ = nullptr;
}

void AudioSystem::on_erase(com::ContextItem* item)
{
    if (item == watched_config_)
        forget_config();
}

void AudioSystem::on_folder_inserted(com::Folder*, com::Folder* item)
{
    if (auto* listener = dynamic_cast<Listener*>(item))
        listener_set_.insert(listener);
}

void AudioSystem::on_folder_erase(com::Folder*, com::Folder* item)
{
    // The active pointer is dropped together with the set entry, so it does not outlast the
    // listener's place in the folder.
    if (auto* listener = dynamic_cast<Listener*>(item)) {
        if (active_listener_ == listener)
            active_listener_ = nullptr;
        listener_set_.erase(listener);
    }
}

// The playing_ flag lets repeated calls reach the device once, and without an open device the call
// does nothing.
void AudioSystem::resume()
{
    if (device_.is_open() && !playing_) {
        device_.resume();
        playing_ = true;
    }
}

void AudioSystem::pause()
{
    if (device_.is_open() && playing_) {
        device_.pause();
        playing_ = false;
    }
}

void AudioSystem::set_gain(float value) { gain_ = detail::within(value, 0.0f, 1.0f); }

Listener* AudioSystem::create_listener(const std::string& name)
{
    ASSUMPTION(listeners_ != nullptr);
    auto* listener = listeners_->push_back<Listener>(name);
    // The frame link starts without a target, so a new listener has no frame until one is
    // assigned.
    listener->push_back<com::Link>(Listener::frame_link, nullptr);
    return listener;
}

void AudioSystem::erase_listener(Listener* listener)
{
    ASSUMPTION(listener != nullptr && listeners_ != nullptr && listener->is_under(listeners_));
    listener->folder()->erase(listener);
}

void AudioSystem::stream_callback(void* userdata, sdl3::SDL_AudioStream*, int additional, int)
{
    auto* system = static_cast<AudioSystem*>(userdata);
    if (!system || additional <= 0)
        return;
    // Nothing may leave the audio thread: a failure is counted and the processor reports it.
    try {
        system->drain_into_device(additional);
    } catch (...) {
        // Relaxed order is enough for a bare count that publishes no other data.
        system->callback_failures_.fetch_add(1, std::memory_order_relaxed);
    }
}

// Sends the request in blocks of up to 1024 samples. For 10000 bytes, 2500 floats are due; with
// 1500 queued, the first block is full, the second takes the remaining 476 and 548 zeros, and the
// last 452 samples are silence. Without a processor, all of it is silence.
void AudioSystem::drain_into_device(int requested_bytes)
{
    // Whole float samples only: a partial sample would be read past the block.
    std::size_t remaining = static_cast<std::size_t>(requested_bytes) / sizeof(float);
    std::array<float, 1024> block;
    Processor::Queue* queue = processor_ ? &processor_->queue() : nullptr;
    bool underrun = queue == nullptr;
    while (remaining > 0) {
        const std::size_t count = std::min(remaining, block.size());
        std::size_t popped = 0;
        if (!underrun) {
            popped = queue->pop(block.data(), count);
            // Once the queue ran dry the rest is silence, never repeated data.
            underrun = popped < count;
        }
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(popped),
                  block.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
        device_.put_stream_data(block.data(), static_cast<int>(count * sizeof(float)));
        remaining -= count;
    }
}

} // namespace audio
