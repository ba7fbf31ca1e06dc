/*
 * Wraps one SDL audio stream that converts samples between two formats, channel counts and rates.
 * create() must come first; put() then queues source bytes, available() and get() deal in
 * converted bytes, and flush() releases the tail. The stream pointer doubles as the created flag,
 * so after destroy() the object can be created again.
 */
#include "osi/audio/audio_converter.hpp"

#include "utils/assumptions.hpp"

namespace osi {

AudioConverter::~AudioConverter() { destroy(); }

void AudioConverter::create(AudioFormat source_format, std::uint8_t source_channels, std::int32_t source_frequency,
                            AudioFormat destination_format, std::uint8_t destination_channels,
                            std::int32_t destination_frequency)
{
    ASSUMPTION(stream_ == nullptr); // already created
    const sdl3::SDL_AudioSpec source{to_sdl_format(source_format), source_channels, source_frequency};
    const sdl3::SDL_AudioSpec destination{to_sdl_format(destination_format), destination_channels,
                                          destination_frequency};
    sdl3::SDL_AudioStream* stream = sdl3::SDL_CreateAudioStream(&source, &destination);
    ASSUMPTION(stream != nullptr);
    stream_ = stream;
}

void AudioConverter::destroy()
{
    if (!stream_)
        return;
    sdl3::SDL_DestroyAudioStream(stream_);
    stream_ = nullptr;
}

void AudioConverter::put(const void* bytes, int length)
{
    ASSUMPTION(stream_ != nullptr); // not created
    ASSUMPTION(sdl3::SDL_PutAudioStreamData(stream_, bytes, length));
}

std::int32_t AudioConverter::get(void* bytes, int length)
{
    ASSUMPTION(stream_ != nullptr); // not created
    // May return fewer bytes than asked, and zero when nothing is ready; only a negative result is
    // a failure.
    const int got = sdl3::SDL_GetAudioStreamData(stream_, bytes, length);
    ASSUMPTION(got >= 0);
    return got;
}

std::int32_t AudioConverter::available()
{
    ASSUMPTION(stream_ != nullptr); // not created
    const int ready = sdl3::SDL_GetAudioStreamAvailable(stream_);
    ASSUMPTION(ready >= 0);
    return ready;
}

// Input the resampler holds back becomes readable without waiting for more.
void AudioConverter::flush()
{
    ASSUMPTION(stream_ != nullptr); // not created
    ASSUMPTION(sdl3::SDL_FlushAudioStream(stream_));
}

void AudioConverter::clear()
{
    ASSUMPTION(stream_ != nullptr); // not created
    // Drops queued input and unread output alike.
    sdl3::SDL_ClearAudioStream(stream_);
}

} // namespace osi
