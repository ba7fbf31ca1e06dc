#pragma once

// One touch as a touch control carries it.

#include <cstdint>

#include <glm/vec2.hpp>

#include "com/reflection/value.hpp"

namespace osi {

struct TouchState {
    bool pressed = false;
    glm::vec2 position{0.0f};
    glm::vec2 delta{0.0f};
    float pressure = 0.0f;
    std::uint64_t touch_id = 0;  // the touch slot carrying it
    std::uint64_t finger_id = 0; // place among the touches that are down, oldest first

    // Exact comparison of every field.
    friend bool operator==(const TouchState&, const TouchState&) = default;
};

// The OBJECT form scripts see; the ids are cut to their low 32 bits.
com::Reflection::ValuePtr to_object(const TouchState& touch);

} // namespace osi
