#include "audio/mp3_source.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include <fmt/core.h>

#include "detail/log_line.hpp"

namespace audio {

Mp3Source::Mp3Source(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool looping,
                     std::string file_name)
    : SoundSource(std::move(name)), bytes_(std::move(bytes)), file_name_(std::move(file_name)), looping_(looping)
{
}

Mp3Source::~Mp3Source() noexcept(false) = default;

// A stream that failed at this format stays closed until the format changes: no block reopens it.
bool Mp3Source::ready_for(unsigned rate, unsigned channels)
{
    if (rate == rate_ && channels == channels_ && (decoder_.is_open() || copy_.playing() || failed_))
        return !failed_;
    decoder_.close();
    copy_.reset();
    rate_ = rate;
    channels_ = channels;
    failed_ = false;
    return open_decoder();
}

bool Mp3Source::open_decoder()
{
    if (!bytes_ || bytes_->empty()) {
        fail("it has no bytes");
        return false;
    }
    if (rate_ == 0 || rate_ > static_cast<unsigned>(std::numeric_limits<std::int32_t>::max()) || channels_ == 0 ||
        channels_ > 255) {
        fail(fmt::format("the mix's format ({} Hz, {} channels) is none a stream converts to", rate_, channels_));
        return false;
    }
    // A format the converter refuses throws; a source in the mix must not, so it fails instead.
    try {
        if (!decoder_.open(*bytes_, static_cast<std::int32_t>(rate_), static_cast<std::uint8_t>(channels_))) {
            fail(fmt::format("its {} bytes hold no MP3 stream", bytes_->size()));
            return false;
        }
    } catch (const std::exception& error) {
        fail(fmt::format("its stream does not convert to the mix's format ({} Hz, {} channels): {}", rate_, channels_,
                         error.what()));
        return false;
    }
    begin_pass();
    return true;
}

void Mp3Source::begin_pass()
{
    pass_frames_ = 0;
    // A copy begun by a looping pass before looping was turned off would take this pass after it.
    if (looping_)
        copy_.begin_pass(channels_);
    else
        copy_.reset();
}

// Decodes on across the loop point; a short loop kept whole goes on from its copy.
std::size_t Mp3Source::stream(float* out, std::size_t frames)
{
    std::size_t written = 0;
    while (written < frames) {
        float* at = out + written * channels_;
        const std::size_t got = decoder_.read(at, frames - written);
        if (got > 0) {
            copy_.record(at, got);
            pass_frames_ += got;
            written += got;
            continue;
        }
        // The stream's end. One that yielded nothing would be opened or rewound for every block.
        if (pass_frames_ == 0) {
            fail("its stream yields no sample");
            break;
        }
        if (!looping_)
            break;
        if (copy_.end_pass()) {
            decoder_.close();
            written += copy_.play(at, frames - written, true);
            break;
        }
        decoder_.rewind();
        begin_pass();
    }
    return written;
}

void Mp3Source::render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels)
{
    std::size_t written = 0;
    if (!ended_ && ready_for(rate, channels))
        written = copy_.playing() ? copy_.play(buffer.data(), frames, looping_) : stream(buffer.data(), frames);
    if (written < frames && !looping_)
        ended_ = true;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(written * channels),
              buffer.begin() + static_cast<std::ptrdiff_t>(std::size_t(frames) * channels), 0.0f);
}

void Mp3Source::restart()
{
    ended_ = false;
    if (copy_.playing()) {
        copy_.rewind();
    } else if (decoder_.is_open()) {
        decoder_.rewind();
        begin_pass();
    }
}

void Mp3Source::fail(const std::string& reason)
{
    decoder_.close();
    copy_.reset();
    failed_ = true;
    if (file_name_.empty())
        detail::log_line("source \"{}\" cannot play: {}; it stays silent", name(), reason);
    else
        detail::log_line("source \"{}\" cannot play \"{}\": {}; it stays silent", name(), file_name_, reason);
}

} // namespace audio
