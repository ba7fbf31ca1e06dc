// Arithmetic on operands typed at run time: the pair of types is promoted, both operands are
// converted implicitly, and the typed form of the promoted pair computes into a new value.

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "handlers/arithmetic/forms.hpp"
#include "handlers/arithmetic/components.hpp"
#include "handlers/arithmetic/value_types.hpp"
#include "script/interpreter.hpp"
#include "values/held_values.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Family;

namespace {

// What sets one run-time typed operation apart from the others; run_any_arithmetic is shared and
// takes the differences from here. The accepted span views one of the constant arrays below, whose
// static storage outlives it.
struct AnyFamily {
    Family family;
    const char* verb; // "Can't {verb} {} and {}."
    std::span<const Type> accepted;
    // Set where swapping a scalar with a vector, matrix or quaternion leaves the result unchanged,
    // so the form lists need only the scalar on the right.
    bool exchanges_scalar_left;
};

// STRING stands in this list alone, so strings can be added but not subtracted, multiplied or
// divided. QUAT is absent here and from sub_types.
constexpr std::array add_types{Type::INT,  Type::FLOAT, Type::VEC2I,  Type::VEC3I,  Type::VEC2,
                               Type::VEC3, Type::VEC4,  Type::MAT3X3, Type::MAT4X4, Type::STRING};
constexpr std::array sub_types{Type::INT,  Type::FLOAT, Type::VEC2I,  Type::VEC3I, Type::VEC2,
                               Type::VEC3, Type::VEC4,  Type::MAT3X3, Type::MAT4X4};
constexpr std::array mul_div_types{Type::INT,  Type::FLOAT, Type::VEC2I,  Type::VEC3I,  Type::VEC2,
                                   Type::VEC3, Type::VEC4,  Type::MAT3X3, Type::MAT4X4, Type::QUAT};
// No float type appears, in line with Mod, which has no float overload. Interpreter::mod_types,
// called below, is a promotion function and not this array.
constexpr std::array mod_types{Type::INT, Type::VEC2I, Type::VEC3I};

constexpr AnyFamily add_family{Family::ADD, "add", add_types, true};
constexpr AnyFamily sub_family{Family::SUB, "subtract", sub_types, false};
constexpr AnyFamily mul_family{Family::MUL, "multiply", mul_div_types, true};
constexpr AnyFamily div_family{Family::DIV, "divide", mul_div_types, false};
constexpr AnyFamily mod_family{Family::MOD, "mod", mod_types, false};

bool accepts(const AnyFamily& family, Type type)
{
    return std::find(family.accepted.begin(), family.accepted.end(), type) != family.accepted.end();
}

[[noreturn]] void refuse(const AnyFamily& family, Type left, Type right)
{
    throw TypeError(fmt::format("Can't {} {} and {}.", family.verb, com::type_name(left), com::type_name(right)));
}

// The cast is unchecked, so T must be the type the value reports; the switch in is_zero_divisor
// pairs them.
template <Type T>
bool zero_in(const Value& divisor)
{
    return detail::has_zero_component(static_cast<const detail::value_of_t<T>&>(divisor).value);
}

// Matrices are not tested: dividing by one with zero elements gives infinite elements.
bool is_zero_divisor(const Value& divisor)
{
    switch (divisor.type()) {
    case Type::INT:
        return zero_in<Type::INT>(divisor);
    case Type::FLOAT:
        return zero_in<Type::FLOAT>(divisor);
    case Type::VEC2I:
        return zero_in<Type::VEC2I>(divisor);
    case Type::VEC3I:
        return zero_in<Type::VEC3I>(divisor);
    case Type::VEC2:
        return zero_in<Type::VEC2>(divisor);
    case Type::VEC3:
        return zero_in<Type::VEC3>(divisor);
    case Type::VEC4:
        return zero_in<Type::VEC4>(divisor);
    case Type::QUAT:
        return zero_in<Type::QUAT>(divisor);
    default:
        return false;
    }
}

bool is_scalar(Type t) { return Interpreter::is_one_of(Interpreter::scalar_types, t); }

// Stores operand 1 op operand 2 in operand 0. A missing operand or an unaccepted type throws
// before the destination is touched.
void run_any_arithmetic(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction,
                        const AnyFamily& family)
{
    // Held, not borrowed: the destination may be one of these slots and is replaced below.
    ValuePtr left = interpreter.get_operand_value(frame, instruction, 1);
    ValuePtr right = interpreter.get_operand_value(frame, instruction, 2);
    if (!left)
        throw NullError("The first operand value is none");
    if (!right)
        throw NullError("The second operand value is none");

    Interpreter::Promotion types = family.family == Family::MOD
        ? Interpreter::mod_types(left->type(), right->type())
        : Interpreter::arithmetic_types(left->type(), right->type());
    // The result type and both promoted operand types must be listed. Nothing is converted yet, so
    // the message names the types the operands arrived with.
    if (!accepts(family, types.result) || !accepts(family, types.left) || !accepts(family, types.right))
        refuse(family, left->type(), right->type());

    // Types and values are swapped together, so each value still meets its own target type. With
    // FLOAT 2 times VEC3 (1, 2, 3), the lookup finds MUL_VEC3_FLOAT and yields (2, 4, 6). Two
    // scalars need no swap, as INT by INT and FLOAT by FLOAT have forms.
    if (family.exchanges_scalar_left && is_scalar(types.left) && !is_scalar(types.right)) {
        std::swap(types.left, types.right);
        std::swap(left, right);
    }

    // From here on the destination holds the new value, also when a later step fails.
    ValuePtr result = types.result == Type::STRING ? interpreter.reserve_memory(0).make<ValueSTRING>()
                                                   : interpreter.values().make_default(types.result);
    // Refers to the object and not to the pointer, so it stays valid when the pointer moves into
    // the slot.
    Value& target = *result;
    // The old object is kept in former until the end, while left and right still hold the inputs:
    // x = x + y reads the old x although the slot has already changed.
    ValuePtr former = std::exchange(*interpreter.get_operand_ptr(frame, instruction, 0), std::move(result));

    if (!Interpreter::can_implicitly_cast(left, types.left) || !Interpreter::can_implicitly_cast(right, types.right))
        refuse(family, left->type(), right->type());
    left = Interpreter::implicit_cast(left, types.left);
    right = Interpreter::implicit_cast(right, types.right);

    // Tested after conversion, so the rule of the promoted type applies: a float divisor of 1e-10
    // counts as zero, and VEC2I (4, 0) fails through its second component. The forms rely on this
    // test having been made.
    if ((family.family == Family::DIV || family.family == Family::MOD) && is_zero_divisor(*right))
        throw MathError("Zero division.");

    // Accepted types do not ensure a form: MAT3X3 is accepted for division, but DivForms has no
    // row for MAT3X3 by MAT3X3.
    const detail::ArithmeticForm* form = detail::find_arithmetic_form(family.family, types.left, types.right);
    if (!form)
        refuse(family, left->type(), right->type());
    if (types.result == Type::STRING)
        // Concatenation: the new text is charged before it is made.
        interpreter.resize_memory(*interpreter.get_operand_ptr(frame, instruction, 0), 0,
                                  detail::payload_bytes(*left) + detail::payload_bytes(*right));
    form->compute(*left, *right, target);
    // x = x + y: once the inputs are let go, the slot's former object may have no holder left.
    left.reset();
    right.reset();
    interpreter.values().give_back(std::move(former));
}

} // namespace

void Interpreter::execute_ADD_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_any_arithmetic(*this, frame, instruction, add_family);
}

void Interpreter::execute_SUB_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_any_arithmetic(*this, frame, instruction, sub_family);
}

void Interpreter::execute_MUL_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_any_arithmetic(*this, frame, instruction, mul_family);
}

// Order matters in a division, so a scalar on the left stays there and is served by forms such as
// DIV_FLOAT_VEC3.
void Interpreter::execute_DIV_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_any_arithmetic(*this, frame, instruction, div_family);
}

void Interpreter::execute_MOD_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_any_arithmetic(*this, frame, instruction, mod_family);
}

} // namespace scr
