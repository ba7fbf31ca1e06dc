#pragma once

// Reads values from hostile bytes until they run out or go wrong, the way a message handler
// does; shared by the decoder's fuzz test and fuzz target. Returns how many values were read
// whole. Only the decoder's documented exception ends the loop early (it is swallowed here, as
// a handler drops the message); anything else escapes and is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/refusal.hpp"
#include "net/serialized_value.hpp"
#include "utils/assumptions.hpp"

namespace net::detail {

inline std::size_t decode_all(std::span<const std::uint8_t> bytes)
{
    wire::Reader reader(bytes);
    std::size_t values = 0;
    while (reader.ok() && !reader.at_end()) {
        try {
            const auto value = deserialize_value(reader);
            INVARIANT(value != nullptr);
            if (reader.ok())
                ++values;
        } catch (const Error& error) {
            if (error.refusal != Refusal::no_form)
                throw;
            break;
        }
    }
    return values;
}

} // namespace net::detail
