#pragma once

// The defaults that processors fall back on where their own parameter is 0.

#include <string>

#include <glm/vec2.hpp>

#include "com/file.hpp"

namespace osi {

class InputSettings : public com::File {
public:
    explicit InputSettings(std::string name = "settings") : com::File(std::move(name)) {}

    float button_press_threshold() const noexcept { return button_press_threshold_; }
    glm::vec2 deadzone_range() const noexcept { return deadzone_range_; }
    float min_hold_time() const noexcept { return min_hold_time_; }
    float max_press_duration() const noexcept { return max_press_duration_; }
    int multi_press_count() const noexcept { return multi_press_count_; }

    void register_functions() override;

private:
    float button_press_threshold_ = 0.5f;
    glm::vec2 deadzone_range_{0.15f, 0.95f};
    float min_hold_time_ = 0.4f;
    float max_press_duration_ = 0.2f;
    int multi_press_count_ = 2;
};

// Whether a dead-zone range can be used: finite with 0 <= lower < upper.
bool is_valid_deadzone_range(glm::vec2 range) noexcept;

// The settings the processors read; null until some are registered.
InputSettings* get_input_settings();

namespace detail {
// Stands in for the input system's settings in tests.
void set_input_settings_for_testing(InputSettings* settings);
// The settings, which must exist.
const InputSettings& settings();
} // namespace detail

} // namespace osi
