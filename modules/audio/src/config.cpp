/*
 * Setters for the general and the 3D sound settings. Each one writes its field and then notifies
 * observers, even when the value is unchanged. The general settings are stored exactly as given,
 * while the 3D ones are first raised to a lower bound.
 */
#include "audio/config.hpp"

#include "audio/detail/bounds.hpp"

namespace audio {

Config::~Config() noexcept(false) = default;

template <typename T>
void Config::store(T& field, T value)
{
    // The field is written before the notification, so an observer that reads the config back sees
    // the new value.
    field = value;
    notify_content_changed();
}

void Config::set_frequency(std::int32_t value) { store(frequency_, value); }
void Config::set_channels(std::int32_t value) { store(channels_, value); }
void Config::set_chunk_frames(std::uint32_t value) { store(chunk_frames_, value); }
void Config::set_format(osi::AudioFormat value) { store(format_, value); }

Source3DConfig::~Source3DConfig() noexcept(false) = default;

void Source3DConfig::store(float& field, float value)
{
    field = value;
    notify_content_changed();
}

void Source3DConfig::set_param_1(float value) { store(param_1_, detail::at_least(value, 0.0f)); }
void Source3DConfig::set_param_2(float value) { store(param_2_, detail::at_least(value, 0.0f)); }
void Source3DConfig::set_param_3(float value) { store(param_3_, detail::at_least(value, 0.0f)); }
void Source3DConfig::set_param_4(float value) { store(param_4_, detail::at_least(value, 0.0f)); }
void Source3DConfig::set_speed_of_sound(float value) { store(speed_of_sound_, detail::at_least(value, 1.0f)); }

} // namespace audio
