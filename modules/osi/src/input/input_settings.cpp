/*
 * Holds the shared thresholds and times of the input code and lets scripts read and change them as
 * one object. The script function get returns the current values, and set takes any subset of
 * them, checks it and then stores it. Native code reaches the settings through the input system,
 * either as a pointer that may be null or through detail::settings, which requires them to exist.
 */
#include "osi/input/input_settings.hpp"

#include <cmath>

#include <fmt/format.h>

#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "osi/input/input_system.hpp"
#include "utils/assumptions.hpp"

namespace osi {

namespace {

// The finite test is needed because infinity would pass the comparison; NaN fails both.
bool finite_at_least_zero(float value) { return std::isfinite(value) && value >= 0.0f; }

// The member of that name as value class V, or null when absent; a member of another class
// or with an unusable value is refused, naming it.
template <typename V>
const typename V::payload_type* checked_member(const com::Reflection::ValueOBJECT::payload_type& members,
                                               const char* name, bool (*usable)(const typename V::payload_type&),
                                               const char* requirement)
{
    // Absence is no error: the null tells the caller to leave that field alone.
    const auto found = members.find(name);
    if (found == members.end())
        return nullptr;
    const V* value = com::Reflection::value_cast<V>(found->second);
    if (!value || !usable(value->value))
        throw com::Reflection::TypeError(fmt::format("Input setting \"{}\" must be {}.", name, requirement));
    // Points into the members map, so it is valid as long as that map lives.
    return &value->value;
}

} // namespace

bool is_valid_deadzone_range(glm::vec2 range) noexcept
{
    // The lower bound must be strictly smaller: (0.2, 0.2) is refused, (0, 0.2) accepted.
    return std::isfinite(range.x) && std::isfinite(range.y) && range.x >= 0.0f && range.x < range.y;
}

void InputSettings::register_functions()
{
    using namespace com::Reflection;
    com::File::register_functions();
    register_function(bind("get", [this]() {
        ValueOBJECT::payload_type members;
        members.emplace("button_press_threshold", make_value(button_press_threshold_));
        members.emplace("deadzone_range", make_value(deadzone_range_));
        members.emplace("min_hold_time", make_value(min_hold_time_));
        members.emplace("max_press_duration", make_value(max_press_duration_));
        members.emplace("multi_press_count", make_value(static_cast<std::int32_t>(multi_press_count_)));
        return members;
    }));
    register_function(bind("set", [this](const ValueOBJECT::payload_type& members) {
        // Every present member is checked before any field changes.
        const auto seconds = [](const float& v) { return finite_at_least_zero(v); };
        // These checks throw on the first bad member, before any assignment below. A valid
        // threshold sent with multi_press_count 0 therefore leaves both settings unchanged.
        const float* threshold =
            checked_member<ValueFLOAT>(members, "button_press_threshold", +seconds, "a finite float of at least 0");
        const glm::vec2* deadzone = checked_member<ValueVEC2>(
            members, "deadzone_range", +[](const glm::vec2& v) { return is_valid_deadzone_range(v); },
            "a finite vec2 with 0 <= lower < upper");
        const float* hold =
            checked_member<ValueFLOAT>(members, "min_hold_time", +seconds, "a finite float of at least 0");
        const float* press =
            checked_member<ValueFLOAT>(members, "max_press_duration", +seconds, "a finite float of at least 0");
        const std::int32_t* count = checked_member<ValueINT>(
            members, "multi_press_count", +[](const std::int32_t& v) { return v >= 1; }, "an int of at least 1");
        // Null means the member was not given, so the stored value stays.
        if (threshold)
            button_press_threshold_ = *threshold;
        if (deadzone)
            deadzone_range_ = *deadzone;
        if (hold)
            min_hold_time_ = *hold;
        if (press)
            max_press_duration_ = *press;
        if (count)
            multi_press_count_ = *count;
    }));
}

InputSettings* get_input_settings()
{
    const InputSystem* system = get_input_system();
    return system ? system->settings() : nullptr;
}

namespace detail {

const InputSettings& settings()
{
    const InputSettings* found = get_input_settings();
    // For callers that cannot work without settings: the input system must be up and initialised
    // first.
    ASSUMPTION(found != nullptr);
    return *found;
}

} // namespace detail

} // namespace osi
