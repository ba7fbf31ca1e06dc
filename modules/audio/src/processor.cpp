/*
 * Renders the master mixer ahead of playback, chunk by chunk, into a queue of samples. A new
 * processor links itself into the updaters, and each round adds as many whole chunks as the queue
 * has room for, up to a limit. The audio system is looked up anew through a reference that can
 * turn out null, in which case a round does nothing.
 */
#include "audio/processor.hpp"

#include <algorithm>

#include "audio/audio_system.hpp"
#include "audio/config.hpp"
#include "audio/mixer.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "detail/log_line.hpp"
#include "osi/index.hpp"

namespace audio {

namespace {

std::uint32_t configured_chunk_frames(const AudioSystem& system)
{
    const Config* config = system.config();
    return config ? config->chunk_frames() : Config().chunk_frames();
}

// "<runner>.link" in osi's updaters / "audio"; a link left by an earlier processor is replaced.
void link_into_updaters(Processor& processor)
{
    com::Folder* updaters = osi::get_updaters();
    if (!updaters)
        return;
    auto* folder = updaters->find<com::Folder>("audio");
    if (!folder)
        folder = updaters->push_back<com::Folder>(std::string("audio"));
    const std::string name = processor.name() + ".link";
    folder->erase(name);
    folder->push_back<com::Link>(name, &processor);
}

} // namespace

// Sizes count samples, not frames: 1024 frames in stereo make a chunk of 2048. They are fixed
// here, so a later change of the configured chunk does not resize them. The queue is built from
// capacity_, which therefore has to be declared before it.
Processor::Processor(AudioSystem& system)
    : com::Runner(default_name, true),
      system_(system.ref()),
      capacity_(static_cast<std::size_t>(queue_chunks) *
                (configured_chunk_frames(system) * static_cast<std::uint32_t>(system.channels()))),
      queue_(std::make_unique<Queue>(capacity_)),
      chunk_(static_cast<std::size_t>(configured_chunk_frames(system) * static_cast<std::uint32_t>(system.channels())))
{
    link_into_updaters(*this);
}

Processor::~Processor() noexcept(false)
{
    if (AudioSystem* owner = system())
        owner->processor_destroyed(this);
}

AudioSystem* Processor::system() const noexcept { return static_cast<AudioSystem*>(system_.get()); }

// Needs a live system: next_round calls this only after its own null check.
void Processor::report_callback_failures()
{
    if (const std::uint32_t failures = system()->take_callback_failures())
        detail::log_line("the playback device refused {} block{} of samples; it played silence instead", failures,
                         failures == 1 ? "" : "s");
}

void Processor::next_round()
{
    AudioSystem* owner = system();
    if (!owner)
        return;
    report_callback_failures();
    Mixer* master = owner->master_mixer();
    if (!owner->is_playing() || !master || owner->channels() <= 0)
        return;
    const auto channels = static_cast<unsigned>(owner->channels());
    // The chunk keeps its size when the channel count changes, so the frames follow: 2048 samples
    // are 1024 stereo frames, or 341 frames of six channels with two samples left over.
    const auto frames = static_cast<unsigned>(chunk_.size() / channels);
    const std::size_t length = static_cast<std::size_t>(frames) * channels;
    if (frames == 0)
        return;
    const std::size_t free = queue_->write_available();
    if (free < length)
        return;
    // With room for 5000 samples and chunks of 2048, two chunks are rendered; the rest of the room
    // waits for a later round.
    const std::size_t chunks = std::min<std::size_t>(free / length, max_chunks_per_round);
    const auto rate = static_cast<unsigned>(std::max(0, owner->frequency()));
    const float gain = owner->gain();
    for (std::size_t c = 0; c < chunks; ++c) {
        std::fill(chunk_.begin(), chunk_.end(), 0.0f);
        master->mix(chunk_, frames, rate, channels);
        if (gain != 1.0f)
            for (std::size_t i = 0; i < length; ++i)
                chunk_[i] *= gain;
        // A chunk goes in whole or (never, after the check above) not at all.
        if (queue_->push(chunk_.data(), length) != length)
            return;
    }
}

} // namespace audio
