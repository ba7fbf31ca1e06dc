#pragma once

// The producer side of the sample queue: once per round, on the main thread, renders the
// master mixer in chunks of whole frames and queues them for the device callback, which drains
// the queue on the audio thread. The queue is the only data both threads change; no lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/align/aligned_allocator.hpp>
#include <boost/lockfree/spsc_queue.hpp>

#include "com/item_ref.hpp"
#include "com/runner.hpp"

namespace audio {

class AudioSystem;

class Processor : public com::Runner {
public:
    static constexpr const char* default_name = "audio_processor";
    static constexpr unsigned max_chunks_per_round = 3;
    static constexpr unsigned queue_chunks = 4;

    using Queue =
        boost::lockfree::spsc_queue<float, boost::lockfree::allocator<boost::alignment::aligned_allocator<float, 64>>>;

    // Sizes the chunk from the config and the system's channel count as they are now, and
    // links itself into the run loop's updaters. Its destructor tells the system, which closes
    // the device before the queue the callback reads goes.
    explicit Processor(AudioSystem& system);
    ~Processor() noexcept(false) override;

    void next_round() override;
    com::ContextItem* clone() override { return nullptr; }

    // The system that built it, or null once that is gone.
    AudioSystem* system() const noexcept;
    std::size_t chunk_samples() const noexcept { return chunk_.size(); }
    std::size_t queue_capacity() const noexcept { return capacity_; }
    // Samples waiting in the queue; main thread only.
    std::size_t queued() const { return capacity_ - queue_->write_available(); }
    // Consumer side, audio thread only.
    Queue& queue() noexcept { return *queue_; }

private:
    void report_callback_failures();

    com::ItemRef system_;
    std::size_t capacity_;
    std::unique_ptr<Queue> queue_;
    std::vector<float> chunk_;
};

} // namespace audio
