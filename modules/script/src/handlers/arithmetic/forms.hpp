#pragma once
// The typed arithmetic forms of each family: which operand types compute, what they yield,
// and how. The typed opcodes run one form each; the run-time typed instructions look the
// promoted pair of types up in the same list, so both compute alike by construction.

#include <span>

#include "com/reflection/value.hpp"
#include "script/opcode.hpp"

namespace scr::detail {

using com::Reflection::Type;
using com::Reflection::Value;

enum class Family { ADD, SUB, MUL, DIV, MOD };

struct ArithmeticForm {
    Opcode opcode;
    Type result;
    Type left;
    Type right;
    /// Writes left op right into result; the three hold values of the form's types, and a
    /// divisor has passed its zero test.
    void (*compute)(const Value& left, const Value& right, Value& result);
};

std::span<const ArithmeticForm> arithmetic_forms(Family family);

/// The form of the family for the pair of types, or nullptr.
const ArithmeticForm* find_arithmetic_form(Family family, Type left, Type right);

} // namespace scr::detail
