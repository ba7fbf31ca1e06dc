/*
 * Keeps the network tunables in one file item. Each setter passes its value through an assumption
 * check before storing it, and register_functions puts these setters, and getters for the stored
 * fields, into reflection. Reflected calls go through the same setters, so they meet the same
 * checks as direct ones.
 */
#include "net/config.hpp"

#include <cmath>

#include "com/reflection/bind.hpp"
#include "utils/assumptions.hpp"

namespace net {

using namespace com::Reflection;

Config::Config() : com::File(default_name()) {}

Config::~Config() noexcept(false) = default;

void Config::set_update_interval(float seconds)
{
    // The comparison is false for NaN and isfinite turns away infinity, so the field only takes a
    // usable period.
    ASSUMPTION(seconds > 0.0f && std::isfinite(seconds));
    update_interval = seconds;
}

void Config::set_replication_full_resend_interval(double seconds)
{
    ASSUMPTION(seconds > 0.0 && std::isfinite(seconds));
    replication_full_resend_interval = seconds;
}

void Config::set_dead_reckoning_correction_time(float seconds)
{
    // Zero is accepted here, unlike for the two intervals above.
    ASSUMPTION(seconds >= 0.0f && std::isfinite(seconds));
    dead_reckoning_correction_time = seconds;
}

void Config::set_dead_reckoning_correction_threshold(float threshold)
{
    ASSUMPTION(threshold >= 0.0f && std::isfinite(threshold));
    dead_reckoning_correction_threshold = threshold;
}

void Config::register_functions()
{
    com::File::register_functions();
    register_function(bind("set_update_interval", [this](float value) { set_update_interval(value); }));
    // Reflection carries this value as a float while the field is a double, so a double set
    // directly, such as 0.1, reads back rounded through the getter.
    register_function(bind("set_replication_full_resend_interval",
                           [this](float value) { set_replication_full_resend_interval(static_cast<double>(value)); }));
    register_function(
        bind("set_dead_reckoning_correction_time", [this](float value) { set_dead_reckoning_correction_time(value); }));
    register_function(bind("set_dead_reckoning_correction_threshold",
                           [this](float value) { set_dead_reckoning_correction_threshold(value); }));
    register_function(bind("get_update_interval", [this]() { return update_interval; }));
    register_function(bind("get_replication_full_resend_interval",
                           [this]() { return static_cast<float>(replication_full_resend_interval); }));
    register_function(bind("get_dead_reckoning_correction_time", [this]() { return dead_reckoning_correction_time; }));
    register_function(
        bind("get_dead_reckoning_correction_threshold", [this]() { return dead_reckoning_correction_threshold; }));
}

} // namespace net
