#pragma once

// Tunable intervals and thresholds of the network layer. Each part reads its setting when it
// needs it, so a change applies from its next use. The setters refuse values the readers cannot
// work with (assumption failure, the old value stays): intervals must be positive and finite
// (zero would divide by zero or stop the sends), correction time and threshold finite and not
// negative.

#include <string>

#include "com/file.hpp"

namespace net {

struct Config : com::File {
public:
    static std::string default_name() { return "config"; }
    static float default_update_interval() { return 1.0f / 30.0f; }
    static double default_replication_full_resend_interval() { return 1.0; }
    static float default_dead_reckoning_correction_time() { return 0.4f * default_update_interval(); }
    static float default_dead_reckoning_correction_threshold() { return 0.05f; }
    static float default_lag_compensation_history() { return 1.0f; }
    static float default_prediction_input_lead() { return 4.0f * default_update_interval(); }
    static float default_prediction_tick_sync_interval() { return 1.0f; }

    Config();
    ~Config() noexcept(false) override;

    float get_update_interval() const noexcept { return update_interval; }
    double get_replication_full_resend_interval() const noexcept { return replication_full_resend_interval; }
    float get_dead_reckoning_correction_time() const noexcept { return dead_reckoning_correction_time; }
    float get_dead_reckoning_correction_threshold() const noexcept { return dead_reckoning_correction_threshold; }
    float get_lag_compensation_history() const noexcept { return lag_compensation_history; }
    float get_prediction_input_lead() const noexcept { return prediction_input_lead; }
    float get_prediction_tick_sync_interval() const noexcept { return prediction_tick_sync_interval; }

    void set_update_interval(float seconds);
    void set_replication_full_resend_interval(double seconds);
    void set_dead_reckoning_correction_time(float seconds);
    void set_dead_reckoning_correction_threshold(float threshold);

    com::ContextItem* clone() override { return nullptr; }
    void register_functions() override;

private:
    // Behind the setters, so that nothing bypasses their checks.
    float update_interval = default_update_interval();
    double replication_full_resend_interval = default_replication_full_resend_interval();
    float dead_reckoning_correction_time = default_dead_reckoning_correction_time();
    float dead_reckoning_correction_threshold = default_dead_reckoning_correction_threshold();
    float lag_compensation_history = default_lag_compensation_history();
    float prediction_input_lead = default_prediction_input_lead();
    float prediction_tick_sync_interval = default_prediction_tick_sync_interval();
};

} // namespace net
