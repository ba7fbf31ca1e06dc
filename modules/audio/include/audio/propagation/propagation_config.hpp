#pragma once

// The settings of path search, evaluation and blending; each setter keeps its value in range.

#include <cstdint>
#include <string>

#include "com/file.hpp"

namespace audio {

class PropagationConfig : public com::File {
public:
    static constexpr const char* default_name = "propagation.config";

    PropagationConfig() : com::File(default_name) {}
    ~PropagationConfig() noexcept(false) override;
    com::ContextItem* clone() override { return nullptr; }

    std::uint32_t max_paths() const noexcept { return max_paths_; }
    float path_weight_falloff() const noexcept { return path_weight_falloff_; }
    float air_absorption() const noexcept { return air_absorption_; }
    float distance_reference() const noexcept { return distance_reference_; }
    float distance_cutoff_scale() const noexcept { return distance_cutoff_scale_; }
    float min_filter_cutoff() const noexcept { return min_filter_cutoff_; }
    float unoccluded_cutoff() const noexcept { return unoccluded_cutoff_; }
    float distance_wet() const noexcept { return distance_wet_; }

    void set_max_paths(std::uint32_t value);     // at least 1
    void set_path_weight_falloff(float value);   // at least 0
    void set_air_absorption(float value);        // at least 0, per metre
    void set_distance_reference(float value);    // at least 0.01 m
    void set_distance_cutoff_scale(float value); // within [0, 1]
    void set_min_filter_cutoff(float value);     // at least 20 Hz
    void set_unoccluded_cutoff(float value);     // at least 20 Hz
    void set_distance_wet(float value);          // at least 0

private:
    template <typename T>
    void store(T& field, T value);

    std::uint32_t max_paths_ = 3;
    float path_weight_falloff_ = 0.2f;
    float air_absorption_ = 0.03f;
    float distance_reference_ = 30.0f;
    float distance_cutoff_scale_ = 0.18f;
    float min_filter_cutoff_ = 350.0f;
    float unoccluded_cutoff_ = 20000.0f;
    float distance_wet_ = 0.02f;
};

} // namespace audio
