#pragma once

// Why net refused something: the result its checks of outside input return (or that a reader
// holds once a message went wrong), and the kind carried by its one error type.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace net {

enum class Refusal : std::uint8_t {
    none = 0,
    // A read past the end of a message.
    cut_short = 1,
    // A size, text or path above what its field or the byte form can carry.
    over_limit = 2,
    // A value code without a byte form.
    no_form = 3,
    // A peer sent more ids than its budget allows.
    over_budget = 4,
    // Two different own texts of one id.
    collision = 5,
    // A call asked for on no item.
    no_item = 6,
};

const char* refusal_text(Refusal refusal) noexcept;

// Thrown where net cannot hand a refusal back as a result: a request of this peer's own that
// the byte form cannot carry, or a value code without a form met deep inside a decoder.
struct Error : std::runtime_error {
    Error(Refusal refusal_, const std::string& what) : std::runtime_error(what), refusal(refusal_) {}
    Refusal refusal;
};

} // namespace net
