#include "osi/audio/audio_loader.hpp"

#include "utils/assumptions.hpp"

namespace osi {

namespace {

// The conversion stream and SDL's WAV buffer, released on every way out.
struct WavConversion {
    sdl3::Uint8* wav_buffer = nullptr;
    sdl3::SDL_AudioStream* stream = nullptr;

    ~WavConversion()
    {
        if (stream)
            sdl3::SDL_DestroyAudioStream(stream);
        sdl3::SDL_free(wav_buffer);
    }
};

} // namespace

AudioBuffer AudioLoader::load_wav(const std::vector<std::uint8_t>& bytes, std::int32_t frequency,
                                  std::int32_t channels, AudioFormat format)
{
    sdl3::SDL_IOStream* io = sdl3::SDL_IOFromConstMem(bytes.data(), bytes.size());
    ASSUMPTION(io != nullptr);
    WavConversion conversion;
    sdl3::SDL_AudioSpec source_spec{};
    sdl3::Uint32 wav_length = 0;
    // SDL closes the memory stream, also when the bytes are no WAV.
    ASSUMPTION(sdl3::SDL_LoadWAV_IO(io, true, &source_spec, &conversion.wav_buffer, &wav_length));
    const sdl3::SDL_AudioSpec wanted{to_sdl_format(format), channels, frequency};
    conversion.stream = sdl3::SDL_CreateAudioStream(&source_spec, &wanted);
    ASSUMPTION(conversion.stream != nullptr);
    ASSUMPTION(sdl3::SDL_PutAudioStreamData(conversion.stream, conversion.wav_buffer, static_cast<int>(wav_length)));
    const bool flushed = sdl3::SDL_FlushAudioStream(conversion.stream);
    const int available = flushed ? sdl3::SDL_GetAudioStreamAvailable(conversion.stream) : -1;
    ASSUMPTION(available > 0); // no audio data available after conversion

    AudioBuffer buffer;
    buffer.frequency = frequency;
    buffer.channels = channels;
    buffer.format = format;
    buffer.samples.resize(static_cast<std::size_t>(available) / sizeof(float));
    const int bytes_wanted = static_cast<int>(buffer.samples.size() * sizeof(float));
    const int got = sdl3::SDL_GetAudioStreamData(conversion.stream, buffer.samples.data(), bytes_wanted);
    buffer.samples.resize(got > 0 ? static_cast<std::size_t>(got) / sizeof(float) : 0);
    return buffer;
}

} // namespace osi
