// Equality of values whose types are known only at run time, and the deep comparison behind
// it. Values of different types meet at the type with the larger code when both convert to it
// implicitly (int with float, vec2i with vec2, vec3i with vec3, string with path); every other
// pair is unequal without an error. There is no shortcut for identity: an array holding a NaN
// is unequal to itself.

#include <algorithm>

#include "handlers/conventions.hpp"
#include "handlers/equality/equality_guard.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

template <typename V>
bool same(const ValuePtr& a, const ValuePtr& b)
{
    return static_cast<const V&>(*a).value == static_cast<const V&>(*b).value;
}

} // namespace

bool Interpreter::equal_values(const ValuePtr& a, const ValuePtr& b)
{
    detail::EqualityGuard guard;
    return equal_values(a, b, guard);
}

// Inlined into the switch below: the one call per container pair costs no frame of its own.
[[gnu::always_inline]] inline bool Interpreter::equal_containers(const ValuePtr& a, const ValuePtr& b,
                                                                 detail::EqualityGuard& guard)
{
    // Only a container held by more than one pointer can be met again in one comparison, and
    // never the outermost pair (that would be a cycle, which the guard refuses).
    const bool shared = guard.depth() > 0 && (a.use_count() > 1 || b.use_count() > 1);
    if (shared && guard.known_equal(*a, *b))
        return true;
    const bool equal = a->type() == Type::ARRAY
        ? equal_arrays(static_cast<const ValueARRAY&>(*a), static_cast<const ValueARRAY&>(*b), guard, shared)
        : equal_objects(static_cast<const ValueOBJECT&>(*a), static_cast<const ValueOBJECT&>(*b), guard, shared);
    if (equal && shared)
        guard.remember_equal(*a, *b);
    return equal;
}

bool Interpreter::equal_values(const ValuePtr& a, const ValuePtr& b, detail::EqualityGuard& guard)
{
    if (!a || !b)
        return !a && !b;
    const Type type_a = a->type();
    const Type type_b = b->type();
    if (type_a != type_b) {
        const Type common = std::max(type_a, type_b);
        if (!can_implicitly_cast(a, common) || !can_implicitly_cast(b, common))
            return false;
        // Only scalars, vectors and paths convert, so the converted pair holds no containers.
        return equal_values(implicit_cast(a, common), implicit_cast(b, common), guard);
    }
    switch (type_a) {
    case Type::NONE:
        UNREACHABLE();
    case Type::BOOL:
        return same<ValueBOOL>(a, b);
    case Type::INT:
        return same<ValueINT>(a, b);
    case Type::FLOAT:
        return same<ValueFLOAT>(a, b);
    case Type::VEC2I:
        return same<ValueVEC2I>(a, b);
    case Type::VEC3I:
        return same<ValueVEC3I>(a, b);
    case Type::VEC2:
        return same<ValueVEC2>(a, b);
    case Type::VEC3:
        return same<ValueVEC3>(a, b);
    case Type::VEC4:
        return same<ValueVEC4>(a, b);
    case Type::MAT3X3:
        return same<ValueMAT3X3>(a, b);
    case Type::MAT4X4:
        return same<ValueMAT4X4>(a, b);
    case Type::QUAT:
        return same<ValueQUAT>(a, b);
    case Type::STRING:
        return same<ValueSTRING>(a, b);
    case Type::BYTES:
        return same<ValueBYTES>(a, b);
    case Type::PATH:
        return same<ValuePATH>(a, b);
    case Type::ITEM:
        return same<ValueITEM>(a, b);
    case Type::ARRAY:
    case Type::OBJECT:
        return equal_containers(a, b, guard);
    default:
        // uint, vec4i, the unsigned vectors and mat2x2 have no script equality.
        UNREACHABLE();
    }
}

bool Interpreter::equal_arrays(const ValueARRAY& a, const ValueARRAY& b, detail::EqualityGuard& guard, bool shared)
{
    if (a.value.size() != b.value.size())
        return false;
    charge(a.value.size());
    const auto scope = guard.enter(a, b, shared);
    for (std::size_t i = 0; i < a.value.size(); ++i)
        if (!equal_values(a.value[i], b.value[i], guard))
            return false;
    return true;
}

bool Interpreter::equal_objects(const ValueOBJECT& a, const ValueOBJECT& b, detail::EqualityGuard& guard, bool shared)
{
    if (a.value.size() != b.value.size())
        return false;
    charge(a.value.size());
    const auto scope = guard.enter(a, b, shared);
    for (const auto& [name, member] : a.value) {
        const auto found = b.value.find(name);
        if (found == b.value.end() || !equal_values(member, found->second, guard))
            return false;
    }
    return true;
}

void Interpreter::execute_EQ_ANY(CallFrame& frame, const Instruction& instruction)
{
    Operands operands{*this, frame, instruction};
    const ValuePtr& destination = operands.value(0);
    ASSUMPTION(destination);
    ASSUMPTION(destination->type() == Type::BOOL);
    const ValuePtr& first = detail::require(operands.value(1), "The first operand value is none");
    const ValuePtr& second = detail::require(operands.value(2), "The second operand value is none");
    operands.require_writable(0);
    const bool equal = equal_values(first, second);
    static_cast<ValueBOOL&>(*destination).value = equal;
}

void Interpreter::execute_NE_ANY(CallFrame& frame, const Instruction& instruction)
{
    // The destination's type is checked after the operands here, so a wrong destination
    // with a none operand reports the operand.
    Operands operands{*this, frame, instruction};
    const ValuePtr& destination = operands.value(0);
    ASSUMPTION(destination);
    const ValuePtr& first = detail::require(operands.value(1), "The first operand value is none");
    const ValuePtr& second = detail::require(operands.value(2), "The second operand value is none");
    ASSUMPTION(destination->type() == Type::BOOL);
    operands.require_writable(0);
    const bool equal = equal_values(first, second);
    static_cast<ValueBOOL&>(*destination).value = !equal;
}

} // namespace scr
