// Audio devices and conversion streams.

#include "sdl/detail.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace sdl3 {

// SDL2 hands its callback a fixed block to fill; the device stream shows that block as
// SDL3's stream: what the callback puts is copied in and the rest of the block is silence.
struct SDL_AudioStream {
    // Set for conversion streams.
    ::SDL_AudioStream* converter = nullptr;
    int source_frame_bytes = 0;
    int destination_frame_bytes = 0;
    int source_rate = 0;
    int destination_rate = 0;
    // Frames put and taken since creation or the last clear.
    Uint64 frames_in = 0;
    Uint64 frames_out = 0;
    // After a flush of a resampling stream: where the data put so far ends in the output, and
    // where the silence that pushed it out ends; the frames between are dropped.
    Uint64 flushed_end = 0;
    Uint64 padding_end = 0;
    // Set for device streams.
    ::SDL_AudioDeviceID device = 0;
    SDL_AudioStreamCallback callback = nullptr;
    void* userdata = nullptr;
    Uint8 silence = 0;
    // Bytes put outside a callback, played first by the next one; guarded by the device lock.
    std::vector<Uint8> pending;
    // The device's block while the callback runs, and how much of it is written.
    Uint8* block = nullptr;
    int block_length = 0;
    int block_filled = 0;
};

namespace {

// The device stream whose callback runs on this thread, if any.
thread_local SDL_AudioStream* streaming = nullptr;

void SDLCALL play_device_block(void* userdata, Uint8* block, int length)
{
    auto* stream = static_cast<SDL_AudioStream*>(userdata);
    stream->block = block;
    stream->block_length = length;
    const int carried = std::min(length, static_cast<int>(stream->pending.size()));
    if (carried > 0)
        std::memcpy(block, stream->pending.data(), static_cast<std::size_t>(carried));
    stream->pending.erase(stream->pending.begin(), stream->pending.begin() + carried);
    stream->block_filled = carried;
    if (carried < length && stream->callback) {
        streaming = stream;
        stream->callback(stream->userdata, stream, length - carried, length - carried);
        streaming = nullptr;
    }
    std::memset(block + stream->block_filled, stream->silence, static_cast<std::size_t>(length - stream->block_filled));
    stream->block = nullptr;
    stream->block_length = 0;
    stream->block_filled = 0;
}

bool put_device_data(SDL_AudioStream* stream, const Uint8* bytes, int length)
{
    if (streaming == stream) {
        const int fitting = std::min(length, stream->block_length - stream->block_filled);
        if (fitting > 0)
            std::memcpy(stream->block + stream->block_filled, bytes, static_cast<std::size_t>(fitting));
        stream->block_filled += fitting;
        stream->pending.insert(stream->pending.end(), bytes + fitting, bytes + length);
        return true;
    }
    ::SDL_LockAudioDevice(stream->device);
    stream->pending.insert(stream->pending.end(), bytes, bytes + length);
    ::SDL_UnlockAudioDevice(stream->device);
    return true;
}

// Bytes that may be read before the padding of the last flush, at most `limit`.
int flushed_bytes_left(const SDL_AudioStream* stream, int limit)
{
    if (stream->padding_end <= stream->frames_out)
        return limit;
    const Uint64 frames = stream->flushed_end - stream->frames_out;
    return static_cast<int>(std::min<Uint64>(frames * static_cast<Uint64>(stream->destination_frame_bytes),
                                             static_cast<Uint64>(std::max(limit, 0))));
}

// Once the flushed data is read, the silence that pushed it out is read away.
bool skip_flush_padding(SDL_AudioStream* stream)
{
    if (stream->padding_end <= stream->frames_out || stream->frames_out < stream->flushed_end)
        return true;
    std::vector<Uint8> padding(static_cast<std::size_t>(stream->padding_end - stream->frames_out) *
                               static_cast<std::size_t>(stream->destination_frame_bytes));
    const int got = ::SDL_AudioStreamGet(stream->converter, padding.data(), static_cast<int>(padding.size()));
    if (got < 0)
        return false;
    stream->frames_out = stream->padding_end;
    return true;
}

bool native_audio_format(SDL_AudioFormat format, ::SDL_AudioFormat& native)
{
    if (format > 0xFFFFu)
        return ::SDL_SetError("Unsupported audio format 0x%x", format) == 0;
    native = static_cast<::SDL_AudioFormat>(format);
    return true;
}

bool valid_channels(int channels)
{
    if (channels >= 1 && channels <= 255)
        return true;
    ::SDL_SetError("Unsupported channel count %d", channels);
    return false;
}

} // namespace

SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID device, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void* userdata)
{
    ::SDL_AudioFormat format = 0;
    if (device != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) {
        ::SDL_SetError("Only the default playback device can be opened");
        return nullptr;
    }
    if (!spec || !native_audio_format(spec->format, format) || !valid_channels(spec->channels))
        return nullptr;
    auto stream = std::make_unique<SDL_AudioStream>();
    stream->callback = callback;
    stream->userdata = userdata;
    stream->silence = format == AUDIO_U8 ? 0x80 : 0;
    ::SDL_AudioSpec desired{};
    desired.freq = spec->freq;
    desired.format = format;
    desired.channels = static_cast<Uint8>(spec->channels);
    desired.samples = static_cast<Uint16>(SDL_AUDIO_DEVICE_BUFFER_FRAMES);
    desired.callback = play_device_block;
    desired.userdata = stream.get();
    // SDL converts to whatever the hardware takes; the caller always sees its own format.
    stream->device = ::SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (stream->device == 0)
        return nullptr;
    return stream.release();
}

SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* stream) { return stream ? stream->device : 0; }

bool SDL_PauseAudioDevice(SDL_AudioDeviceID device)
{
    if (device == 0)
        return false;
    ::SDL_PauseAudioDevice(device, 1);
    return true;
}

bool SDL_ResumeAudioDevice(SDL_AudioDeviceID device)
{
    if (device == 0)
        return false;
    ::SDL_PauseAudioDevice(device, 0);
    return true;
}

SDL_AudioStream* SDL_CreateAudioStream(const SDL_AudioSpec* source, const SDL_AudioSpec* destination)
{
    ::SDL_AudioFormat from = 0, to = 0;
    if (!source || !destination || !native_audio_format(source->format, from) ||
        !native_audio_format(destination->format, to) || !valid_channels(source->channels) ||
        !valid_channels(destination->channels))
        return nullptr;
    ::SDL_AudioStream* converter = ::SDL_NewAudioStream(from, static_cast<Uint8>(source->channels), source->freq, to,
                                                        static_cast<Uint8>(destination->channels), destination->freq);
    if (!converter)
        return nullptr;
    auto* stream = new SDL_AudioStream;
    stream->converter = converter;
    stream->source_frame_bytes = SDL_AUDIO_BITSIZE(from) / 8 * source->channels;
    stream->destination_frame_bytes = SDL_AUDIO_BITSIZE(to) / 8 * destination->channels;
    stream->source_rate = source->freq;
    stream->destination_rate = destination->freq;
    return stream;
}

bool SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buffer, int length)
{
    if (!stream || (!buffer && length > 0) || length < 0)
        return ::SDL_SetError("Invalid audio stream data") == 0;
    if (length == 0)
        return true;
    if (stream->converter) {
        if (::SDL_AudioStreamPut(stream->converter, buffer, length) != 0)
            return false;
        stream->frames_in += static_cast<Uint64>(length / stream->source_frame_bytes);
        return true;
    }
    return put_device_data(stream, static_cast<const Uint8*>(buffer), length);
}

int SDL_GetAudioStreamData(SDL_AudioStream* stream, void* buffer, int length)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream");
    if (length < 0 || (!buffer && length > 0))
        return ::SDL_SetError("Invalid audio stream buffer");
    if (!skip_flush_padding(stream))
        return -1;
    const int wanted = std::min(length, flushed_bytes_left(stream, length));
    const int got = ::SDL_AudioStreamGet(stream->converter, buffer, wanted);
    if (got > 0)
        stream->frames_out += static_cast<Uint64>(got / stream->destination_frame_bytes);
    return got;
}

int SDL_GetAudioStreamAvailable(SDL_AudioStream* stream)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream");
    if (!skip_flush_padding(stream))
        return -1;
    const int available = ::SDL_AudioStreamAvailable(stream->converter);
    return std::min(available, flushed_bytes_left(stream, available));
}

bool SDL_FlushAudioStream(SDL_AudioStream* stream)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream") == 0;
    if (stream->source_rate == stream->destination_rate || stream->frames_in == 0)
        return ::SDL_AudioStreamFlush(stream->converter) == 0;
    // SDL2 keeps the resampler's last frames back when its own staging buffer is empty at
    // the flush; one more frame of silence makes it give them out, and that frame's share of
    // the output is dropped again.
    const std::vector<Uint8> silence(static_cast<std::size_t>(stream->source_frame_bytes), 0);
    if (::SDL_AudioStreamPut(stream->converter, silence.data(), stream->source_frame_bytes) != 0 ||
        ::SDL_AudioStreamFlush(stream->converter) != 0)
        return false;
    const int held = ::SDL_AudioStreamAvailable(stream->converter);
    if (held < 0)
        return false;
    const Uint64 real_end = (stream->frames_in * static_cast<Uint64>(stream->destination_rate) +
                             static_cast<Uint64>(stream->source_rate) - 1) /
        static_cast<Uint64>(stream->source_rate);
    stream->padding_end = stream->frames_out + static_cast<Uint64>(held / stream->destination_frame_bytes);
    stream->flushed_end = std::min(real_end, stream->padding_end);
    return true;
}

bool SDL_ClearAudioStream(SDL_AudioStream* stream)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream") == 0;
    ::SDL_AudioStreamClear(stream->converter);
    stream->frames_in = stream->frames_out = stream->flushed_end = stream->padding_end = 0;
    return true;
}

void SDL_DestroyAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return;
    if (stream->converter)
        ::SDL_FreeAudioStream(stream->converter);
    if (stream->device != 0)
        ::SDL_CloseAudioDevice(stream->device); // waits for a running callback
    delete stream;
}

namespace test {

void fill_device_block(SDL_AudioStream* stream, Uint8* block, int length)
{
    if (!stream || stream->device == 0 || !block || length <= 0)
        return;
    ::SDL_LockAudioDevice(stream->device);
    play_device_block(stream, block, length);
    ::SDL_UnlockAudioDevice(stream->device);
}

std::vector<Uint8> take_pending_audio(SDL_AudioStream* stream)
{
    std::vector<Uint8> bytes;
    if (!stream || stream->device == 0)
        return bytes;
    ::SDL_LockAudioDevice(stream->device);
    bytes.swap(stream->pending);
    ::SDL_UnlockAudioDevice(stream->device);
    return bytes;
}

} // namespace test

} // namespace sdl3
