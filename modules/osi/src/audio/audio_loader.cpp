#include "osi/audio/audio_loader.hpp"

#include <cstring>

#include "osi/audio/mp3_decoder.hpp"
#include "utils/assumptions.hpp"

namespace osi {

namespace {

std::uint32_t read_u32(const std::uint8_t* at) noexcept
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// Walks the chunks of a RIFF WAVE file before SDL sees it: a chunk that declares more bytes
// than the file holds is refused here, where it costs nothing. Bytes that are no RIFF WAVE
// are left to SDL, which refuses them in its own check.
void check_chunk_sizes(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t size = read_u32(bytes.data() + at + 4);
        const std::uint64_t left = bytes.size() - (at + 8);
        ASSUMPTION(size <= left); // a chunk declares more bytes than the file holds
        // Chunks are padded to even sizes.
        at += 8 + std::size_t(size) + std::size_t(size & 1);
    }
}

// Rates a sound card plays; outside them the converter's output would be absurd in size.
constexpr int lowest_rate = 8000;
constexpr int highest_rate = 192000;
// The whole file is converted into memory at once: beyond this, stream it instead.
constexpr std::uint64_t largest_result_bytes = std::uint64_t(1) << 28;

void check_conversion(const sdl3::SDL_AudioSpec& source, std::uint32_t source_bytes, const sdl3::SDL_AudioSpec& wanted)
{
    ASSUMPTION(source.freq >= lowest_rate && source.freq <= highest_rate); // source rate
    ASSUMPTION(wanted.freq >= lowest_rate && wanted.freq <= highest_rate); // requested rate
    // The low byte of a format is its bits per sample.
    const std::uint64_t source_frame =
        std::uint64_t((source.format & 0xFFu) / 8u) * std::uint64_t(source.channels > 0 ? source.channels : 0);
    ASSUMPTION(source_frame > 0);
    const std::uint64_t frames = source_bytes / source_frame;
    const std::uint64_t result_frames = frames * std::uint64_t(wanted.freq) / std::uint64_t(source.freq) + 1;
    const std::uint64_t wanted_frame = std::uint64_t(wanted.channels > 0 ? wanted.channels : 1) * sizeof(float);
    ASSUMPTION(result_frames * wanted_frame <= largest_result_bytes); // converted size
}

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

AudioBuffer AudioLoader::load_wav(const std::vector<std::uint8_t>& bytes, std::int32_t frequency, std::int32_t channels,
                                  AudioFormat format)
{
    check_chunk_sizes(bytes);
    sdl3::SDL_IOStream* io = sdl3::SDL_IOFromConstMem(bytes.data(), bytes.size());
    ASSUMPTION(io != nullptr);
    WavConversion conversion;
    sdl3::SDL_AudioSpec source_spec{};
    sdl3::Uint32 wav_length = 0;
    // SDL closes the memory stream, also when the bytes are no WAV.
    ASSUMPTION(sdl3::SDL_LoadWAV_IO(io, true, &source_spec, &conversion.wav_buffer, &wav_length));
    const sdl3::SDL_AudioSpec wanted{to_sdl_format(format), channels, frequency};
    check_conversion(source_spec, wav_length, wanted);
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

AudioBuffer AudioLoader::load_mp3(const std::vector<std::uint8_t>& bytes, std::int32_t frequency, std::int32_t channels,
                                  AudioFormat format)
{
    ASSUMPTION(frequency >= lowest_rate && frequency <= highest_rate && channels >= 1 && channels <= 8);
    MP3Decoder decoder;
    ASSUMPTION(decoder.open(bytes, frequency, static_cast<std::uint8_t>(channels))); // no MP3 stream
    AudioBuffer buffer;
    buffer.frequency = frequency;
    buffer.channels = channels;
    buffer.format = format;
    const std::size_t block_frames = 4096;
    const std::size_t largest_samples = largest_result_bytes / sizeof(float);
    for (;;) {
        const std::size_t at = buffer.samples.size();
        ASSUMPTION(at + block_frames * std::size_t(channels) <= largest_samples); // converted size
        buffer.samples.resize(at + block_frames * std::size_t(channels));
        const std::size_t got = decoder.read(buffer.samples.data() + at, block_frames);
        buffer.samples.resize(at + got * std::size_t(channels));
        if (got == 0)
            break;
    }
    return buffer;
}

} // namespace osi
