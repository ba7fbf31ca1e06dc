/*
 * Turns input phases into names and a touch state into an object value with named members, both in
 * a form scripts can read.
 */
#include "osi/input/input_phase.hpp"

#include "osi/input/touch_state.hpp"

namespace osi {

const char* to_string(InputPhase phase) noexcept
{
    switch (phase) {
    case InputPhase::Waiting:
        return "waiting";
    case InputPhase::Started:
        return "started";
    case InputPhase::Performed:
        return "performed";
    case InputPhase::Canceled:
        return "canceled";
    case InputPhase::Disabled:
        return "disabled";
    case InputPhase::None:
        return "none";
    }
    // Reached by a value that none of the cases names.
    return "unknown";
}

com::Reflection::ValuePtr to_object(const TouchState& touch)
{
    using namespace com::Reflection;
    ValueOBJECT::payload_type members;
    members.emplace("pressed", make_value(touch.pressed));
    members.emplace("position", make_value(touch.position));
    members.emplace("delta", make_value(touch.delta));
    members.emplace("pressure", make_value(touch.pressure));
    // Ids go out as unsigned 32-bit values; a wider id keeps just its low 32 bits.
    members.emplace("touch_id", make_value(static_cast<std::uint32_t>(touch.touch_id)));
    members.emplace("finger_id", make_value(static_cast<std::uint32_t>(touch.finger_id)));
    return std::make_shared<ValueOBJECT>(std::move(members));
}

} // namespace osi
