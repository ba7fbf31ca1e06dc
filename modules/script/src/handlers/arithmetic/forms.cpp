/*
 * Gives access to the form lists by family and finds the form for a pair of operand types.
 */
#include "handlers/arithmetic/family_forms.hpp"

namespace scr::detail {

void throw_zero_division() { throw com::Reflection::MathError("Zero division."); }

// fmt prints a float as the shortest text that reads back to it: 0, -0, 1e-10, 1e-09.
void throw_zero_division(float divisor) { throw com::Reflection::MathError(fmt::format("Zero division. {}", divisor)); }

std::span<const ArithmeticForm> arithmetic_forms(Family family)
{
    switch (family) {
    case Family::ADD:
        return forms::AddForms::records;
    case Family::SUB:
        return forms::SubForms::records;
    case Family::MUL:
        return forms::MulForms::records;
    case Family::DIV:
        return forms::DivForms::records;
    case Family::MOD:
        return forms::ModForms::records;
    }
    // Reached only by a value outside the enumerators; the empty span makes the lookup return
    // nullptr.
    return {};
}

// The pair is ordered: VEC2 by FLOAT does not match FLOAT by VEC2.
const ArithmeticForm* find_arithmetic_form(Family family, Type left, Type right)
{
    for (const ArithmeticForm& form : arithmetic_forms(family))
        if (form.left == left && form.right == right)
            return &form;
    return nullptr;
}

} // namespace scr::detail
