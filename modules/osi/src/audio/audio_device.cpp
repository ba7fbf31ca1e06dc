/*
 * Plays sound on the default playback device through one SDL stream, fed by the callback given to
 * open() or by put_stream_data(). SDL opens the device paused, so nothing sounds until resume().
 * The stream pointer marks the device as open, and a second close() does nothing.
 */
#include "osi/audio/audio_device.hpp"

#include "utils/assumptions.hpp"

namespace osi {

AudioDevice::~AudioDevice() { close(); }

void AudioDevice::open(const AudioSpec& desired, Callback callback, void* userdata)
{
    ASSUMPTION(stream_ == nullptr); // already open
    const sdl3::SDL_AudioSpec spec{to_sdl_format(desired.format), desired.channels, desired.frequency};
    sdl3::SDL_AudioStream* stream =
        sdl3::SDL_OpenAudioDeviceStream(sdl3::SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, callback, userdata);
    ASSUMPTION(stream != nullptr);
    stream_ = stream;
    frequency_ = desired.frequency;
    channels_ = desired.channels;
}

void AudioDevice::close()
{
    if (!stream_)
        return;
    // The stream was opened together with its device, so destroying it closes the device too.
    sdl3::SDL_DestroyAudioStream(stream_);
    stream_ = nullptr;
    frequency_ = 0;
    channels_ = 0;
}

void AudioDevice::pause()
{
    ASSUMPTION(stream_ != nullptr); // not open
    sdl3::SDL_PauseAudioDevice(sdl3::SDL_GetAudioStreamDevice(stream_));
}

void AudioDevice::resume()
{
    ASSUMPTION(stream_ != nullptr); // not open
    sdl3::SDL_ResumeAudioDevice(sdl3::SDL_GetAudioStreamDevice(stream_));
}

void AudioDevice::put_stream_data(const void* bytes, int length)
{
    ASSUMPTION(stream_ != nullptr); // not open
    ASSUMPTION(sdl3::SDL_PutAudioStreamData(stream_, bytes, length));
}

} // namespace osi
