/*
 * Stores the tuning values of sound propagation, bounding each before it is written and announced
 * as a content change.
 */
#include "audio/propagation/propagation_config.hpp"

#include <algorithm>

#include "audio/detail/bounds.hpp"

namespace audio {

PropagationConfig::~PropagationConfig() noexcept(false) = default;

// The notice goes out after the write, so whoever reads the field back in response finds the new
// value. It is sent even if the value stays the same.
template <typename T>
void PropagationConfig::store(T& field, T value)
{
    field = value;
    notify_content_changed();
}

// With zero, search_paths would cut its candidates down to none.
void PropagationConfig::set_max_paths(std::uint32_t value) { store(max_paths_, std::max<std::uint32_t>(value, 1)); }
void PropagationConfig::set_path_weight_falloff(float value)
{
    store(path_weight_falloff_, detail::at_least(value, 0.0f));
}
void PropagationConfig::set_air_absorption(float value) { store(air_absorption_, detail::at_least(value, 0.0f)); }
void PropagationConfig::set_distance_reference(float value)
{
    // Path lengths are divided by this value, so it must stay above zero.
    store(distance_reference_, detail::at_least(value, 0.01f));
}
void PropagationConfig::set_distance_cutoff_scale(float value)
{
    store(distance_cutoff_scale_, detail::within(value, 0.0f, 1.0f));
}
void PropagationConfig::set_min_filter_cutoff(float value)
{
    store(min_filter_cutoff_, detail::at_least(value, 20.0f));
}
void PropagationConfig::set_unoccluded_cutoff(float value)
{
    store(unoccluded_cutoff_, detail::at_least(value, 20.0f));
}
void PropagationConfig::set_distance_wet(float value) { store(distance_wet_, detail::at_least(value, 0.0f)); }

} // namespace audio
