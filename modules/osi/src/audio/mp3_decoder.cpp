/*
 * Decodes an MP3 held in memory to interleaved float frames through mpg123, at the rate and
 * channel count the caller asks for. open() probes the stream and sets up a converter only if its
 * format differs from the request; read() then either decodes straight into the caller's buffer or
 * goes through a scratch buffer and the converter. The encoded bytes are borrowed, so they must
 * outlive the open decoder. rewind() starts over without a new probe.
 */
#include "osi/audio/mp3_decoder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <mpg123.h>

#include "utils/assumptions.hpp"

namespace osi {

namespace {

// The read callback for mpg123: a short count is fine, and zero tells it the data has ended.
// position never passes the size, so the subtraction below can't wrap.
mpg123_ssize_t read_memory(void* handle, void* out, std::size_t size)
{
    auto* reader = static_cast<MP3Decoder::Reader*>(handle);
    const std::size_t left = reader->data->size() - reader->position;
    const std::size_t count = std::min(size, left);
    // An empty list has no storage to copy from.
    if (count == 0)
        return 0;
    std::memcpy(out, reader->data->data() + reader->position, count);
    reader->position += count;
    return static_cast<mpg123_ssize_t>(count);
}

// Refuses a target outside the data and leaves position alone: in 100 bytes, SEEK_END with -128
// gives -28 and so returns -1. A target equal to the size is allowed, and the next read then
// returns zero.
off_t seek_memory(void* handle, off_t offset, int whence)
{
    auto* reader = static_cast<MP3Decoder::Reader*>(handle);
    off_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<off_t>(reader->position);
        break;
    case SEEK_END:
        base = static_cast<off_t>(reader->data->size());
        break;
    default:
        return -1;
    }
    const off_t target = base + offset;
    if (target < 0 || target > static_cast<off_t>(reader->data->size()))
        return -1;
    reader->position = static_cast<std::size_t>(target);
    return target;
}

// Float output at whatever rate and channel count the stream has.
bool accept_stream_format(mpg123_handle* handle)
{
    if (mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    // The handle has no format allowed at this point, so each rate has to be enabled again, with
    // float as its sole encoding.
    for (std::size_t i = 0; i < count; ++i)
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
    return true;
}

mpg123_handle* new_decoder()
{
    // The library is set up once per process, even if several threads create decoders.
    static std::once_flag library;
    std::call_once(library, [] { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return nullptr;
    const bool set = mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0) == MPG123_OK &&
        accept_stream_format(handle);
    if (!set) {
        mpg123_delete(handle);
        return nullptr;
    }
    return handle;
}

} // namespace

MP3Decoder::~MP3Decoder() { close(); }

bool MP3Decoder::open(const std::vector<std::uint8_t>& data, std::int32_t frequency, std::uint8_t channels)
{
    ASSUMPTION(!open_); // already open
    data_ = &data;
    frequency_ = frequency;
    channels_ = channels;
    // mpg123 is handed the address of reader_, so the decoder must stay in place while it is open.
    reader_ = Reader{&data, 0};
    mpg123_handle* handle = new_decoder();
    if (!handle)
        return false;
    long rate = 0;
    int stream_channels = 0, encoding = 0;
    // The first frame's header gives the format: bytes without one are refused here.
    const bool probed = mpg123_replace_reader_handle(handle, read_memory, seek_memory, nullptr) == MPG123_OK &&
        mpg123_open_handle(handle, &reader_) == MPG123_OK &&
        mpg123_getformat(handle, &rate, &stream_channels, &encoding) == MPG123_OK && encoding == MPG123_ENC_FLOAT_32 &&
        stream_channels >= 1 && stream_channels <= 2;
    if (!probed) {
        // open_ is still false, so close() would do nothing and the handle has to be freed here.
        mpg123_close(handle);
        mpg123_delete(handle);
        data_ = nullptr;
        return false;
    }
    source_frequency_ = static_cast<std::int32_t>(rate);
    source_channels_ = static_cast<std::uint8_t>(stream_channels);
    // Equal formats leave the converter uncreated, which is how read() picks the direct path.
    if (source_frequency_ != frequency_ || source_channels_ != channels_) {
        try {
            converter_.create(AudioFormat::F32, source_channels_, source_frequency_, AudioFormat::F32, channels_,
                              frequency_);
        } catch (...) {
            // A format the converter refuses: the decoder stays closed and owns nothing.
            mpg123_close(handle);
            mpg123_delete(handle);
            data_ = nullptr;
            throw;
        }
    }
    decoder_ = handle;
    scratch_.assign(static_cast<std::size_t>(channels_) * frame_samples, 0.0f);
    drained_ = false;
    open_ = true;
    return true;
}

// Counts in samples, not frames, and falls short only when the stream ends, fails or yields
// nothing.
std::size_t MP3Decoder::decode(float* out, std::size_t samples)
{
    std::size_t done = 0;
    while (done < samples) {
        std::size_t bytes = 0;
        const int result = mpg123_read(decoder_, reinterpret_cast<unsigned char*>(out + done),
                                       (samples - done) * sizeof(float), &bytes);
        // Counted before the result is examined, since the last read can deliver samples along
        // with its end code.
        done += bytes / sizeof(float);
        // A format change keeps the fixed float encoding; anything but more data ends the stream.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
        if (bytes == 0 && result == MPG123_OK)
            break;
    }
    return done;
}

std::size_t MP3Decoder::read(float* out, std::size_t frames)
{
    if (!open_ || !decoder_ || frames == 0)
        return 0;
    if (!converter_.is_created())
        return decode(out, frames * source_channels_) / source_channels_;
    return read_converted(out, frames);
}

// Alternates decoding and converting until frames come out. Zero means the end; a short count
// doesn't.
std::size_t MP3Decoder::read_converted(float* out, std::size_t frames)
{
    const std::size_t out_frame_bytes = static_cast<std::size_t>(channels_) * sizeof(float);
    // Whole source frames per decode, no more than the scratch holds.
    const std::size_t scratch_limit = scratch_.size() / source_channels_ * source_channels_;
    for (;;) {
        const std::size_t ready = static_cast<std::size_t>(converter_.available()) / out_frame_bytes;
        if (ready < frames && !drained_) {
            // Asks for twice the missing frames: 100 wanted, 40 ready and a stereo source give 60
            // * 2 * 2 = 240 samples, if the scratch holds that many.
            const std::size_t want = std::min((frames - ready) * source_channels_ * 2, scratch_limit);
            const std::size_t count = decode(scratch_.data(), want);
            if (count > 0)
                converter_.put(scratch_.data(), static_cast<int>(count * sizeof(float)));
            if (count < want) {
                // The stream has ended: what the converter still holds back is its tail.
                converter_.flush();
                drained_ = true;
            }
        }
        const std::int32_t got = converter_.get(out, static_cast<int>(frames * out_frame_bytes));
        // Latency may hold back a small first put; decode on until frames come or the stream ends.
        if (got > 0 || drained_)
            return static_cast<std::size_t>(got) / out_frame_bytes;
    }
}

void MP3Decoder::rewind()
{
    if (!open_ || !decoder_)
        return;
    // Output converted before the seek belongs to the old position, so the converter is emptied as
    // well; clearing drained_ lets decoding start again.
    mpg123_seek(decoder_, 0, SEEK_SET);
    if (converter_.is_created())
        converter_.clear();
    drained_ = false;
}

void MP3Decoder::close()
{
    if (!open_)
        return;
    converter_.destroy();
    mpg123_close(decoder_);
    mpg123_delete(decoder_);
    decoder_ = nullptr;
    data_ = nullptr;
    scratch_.clear();
    open_ = false;
}

} // namespace osi
