#include "audio/mp3_source.hpp"

#include <algorithm>

namespace audio {

Mp3Source::Mp3Source(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool looping)
    : SoundSource(std::move(name)), bytes_(std::move(bytes)), looping_(looping)
{
}

Mp3Source::~Mp3Source() noexcept(false) = default;

bool Mp3Source::ready_for(unsigned rate, unsigned channels)
{
    if (decoder_.is_open() && rate == rate_ && channels == channels_)
        return true;
    decoder_.close();
    rate_ = rate;
    channels_ = channels;
    if (!bytes_ || rate == 0 || channels == 0 || channels > 255)
        return false;
    // A format the converter refuses throws; a source in the mix must not, so it ends instead.
    try {
        return decoder_.open(*bytes_, static_cast<std::int32_t>(rate), static_cast<std::uint8_t>(channels));
    } catch (const std::exception&) {
        return false;
    }
}

void Mp3Source::render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels)
{
    std::size_t written = 0;
    if (!ended_ && ready_for(rate, channels)) {
        // A loop restarts at most once per block: a stream that yields nothing must not spin.
        bool restarted = false;
        while (written < frames) {
            const std::size_t got = decoder_.read(buffer.data() + written * channels, frames - written);
            written += got;
            if (got > 0)
                restarted = false;
            if (written < frames && got == 0) {
                if (!looping_ || restarted)
                    break;
                decoder_.rewind();
                restarted = true;
            }
        }
    }
    if (written < frames && !looping_)
        ended_ = true;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(written * channels),
              buffer.begin() + static_cast<std::ptrdiff_t>(std::size_t(frames) * channels), 0.0f);
}

void Mp3Source::restart()
{
    decoder_.rewind();
    ended_ = false;
}

} // namespace audio
