// Type promotion of the run-time typed arithmetic: from the two operands' own type codes to
// the result type and the types each operand is converted to.

#include <algorithm>

#include "script/interpreter.hpp"

namespace scr {

using com::Reflection::Type;

namespace {

bool is_scalar(Type t) { return Interpreter::is_one_of(Interpreter::scalar_types, t); }
bool is_int_vector(Type t) { return Interpreter::is_one_of(Interpreter::int_vector_types, t); }
// Every input except VEC2I comes out as VEC3, so callers test is_int_vector first.
Type float_vector_of(Type int_vector) { return int_vector == Type::VEC2I ? Type::VEC2 : Type::VEC3; }
bool is_pair(Type l, Type r, Type a, Type b) { return (l == a && r == b) || (l == b && r == a); }

} // namespace

// The triple holds the result type, then the types the left and right operands are converted to.
// The tests run from particular pairs to general classes, so a special pair must stay above the
// fallbacks that would also match it.
Interpreter::Promotion Interpreter::arithmetic_types(Type l, Type r) noexcept
{
    if (l == r)
        return {l, l, l};
    if (is_pair(l, r, Type::VEC2I, Type::VEC2))
        return {Type::VEC2, Type::VEC2, Type::VEC2};
    if (is_pair(l, r, Type::VEC3I, Type::VEC3))
        return {Type::VEC3, Type::VEC3, Type::VEC3};
    // Transforms keep the operator on the left; a vector on the left falls to the larger code.
    if (l == Type::QUAT && r == Type::VEC3)
        return {Type::VEC3, Type::QUAT, Type::VEC3};
    if (l == Type::MAT3X3 && r == Type::VEC3)
        return {Type::VEC3, Type::MAT3X3, Type::VEC3};
    if (l == Type::MAT4X4 && r == Type::VEC4)
        return {Type::VEC4, Type::MAT4X4, Type::VEC4};
    if (is_scalar(l) && is_scalar(r))
        return {Type::FLOAT, Type::FLOAT, Type::FLOAT};
    // Two different non-scalars meet at the higher code, so the outcome depends on the order of
    // the Type enumerators. Whether a value can be cast there is not tested here.
    if (!is_scalar(l) && !is_scalar(r)) {
        const Type larger = std::max(l, r);
        return {larger, larger, larger};
    }
    if (is_scalar(l)) {
        // An int vector stays integral only beside INT: INT with VEC2I gives {VEC2I, INT, VEC2I},
        // while FLOAT with VEC2I gives {VEC2, FLOAT, VEC2}.
        if (is_int_vector(r))
            return l == Type::INT ? Promotion{r, Type::INT, r}
                                  : Promotion{float_vector_of(r), Type::FLOAT, float_vector_of(r)};
        return {r, Type::FLOAT, r};
    }
    if (is_int_vector(l))
        return r == Type::INT ? Promotion{l, l, Type::INT}
                              : Promotion{float_vector_of(l), float_vector_of(l), Type::FLOAT};
    return {l, l, Type::FLOAT};
}

Interpreter::Promotion Interpreter::mod_types(Type l, Type r) noexcept
{
    // Float types are reduced before any pairing, so FLOAT with VEC2 becomes INT with VEC2I and
    // yields {VEC2I, INT, VEC2I}.
    const auto integral = [](Type t) {
        switch (t) {
        case Type::FLOAT:
            return Type::INT;
        case Type::VEC2:
            return Type::VEC2I;
        case Type::VEC3:
            return Type::VEC3I;
        default:
            return t;
        }
    };
    l = integral(l);
    r = integral(r);
    if (l == r)
        return {l, l, l};
    if (l == Type::INT && is_int_vector(r))
        return {r, Type::INT, r};
    if (is_int_vector(l) && r == Type::INT)
        return {l, l, Type::INT};
    // No common integral form exists, as for VEC2I with VEC3I, and the caller gets a
    // value-initialized Promotion.
    return {};
}

} // namespace scr
