// CAST_ANY: converts the source into the type the destination holds when the instruction runs.

#include <array>

#include <fmt/format.h>

#include "handlers/conventions.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

using Cast = void (Interpreter::*)(CallFrame&, const Instruction&);

// One row of the table: a pair of types and the handler that converts between them.
struct AllowedCast {
    Type from;
    Type to;
    Cast cast;
};

// Every pair of different types that CAST_ANY carries out, each by the typed cast of that pair.
constexpr std::array allowed_casts{
    AllowedCast{Type::INT, Type::BOOL, &Interpreter::execute_CAST_INT_BOOL},
    AllowedCast{Type::FLOAT, Type::BOOL, &Interpreter::execute_CAST_FLOAT_BOOL},
    AllowedCast{Type::ITEM, Type::BOOL, &Interpreter::execute_CAST_ITEM_BOOL},
    AllowedCast{Type::BOOL, Type::INT, &Interpreter::execute_CAST_BOOL_INT},
    AllowedCast{Type::FLOAT, Type::INT, &Interpreter::execute_CAST_FLOAT_INT},
    AllowedCast{Type::INT, Type::FLOAT, &Interpreter::execute_CAST_INT_FLOAT},
    AllowedCast{Type::VEC2, Type::VEC2I, &Interpreter::execute_CAST_VEC2_VEC2I},
    AllowedCast{Type::VEC3, Type::VEC3I, &Interpreter::execute_CAST_VEC3_VEC3I},
    AllowedCast{Type::VEC2I, Type::VEC2, &Interpreter::execute_CAST_VEC2I_VEC2},
    AllowedCast{Type::VEC3I, Type::VEC3, &Interpreter::execute_CAST_VEC3I_VEC3},
    AllowedCast{Type::BOOL, Type::STRING, &Interpreter::execute_CAST_BOOL_STRING},
    AllowedCast{Type::INT, Type::STRING, &Interpreter::execute_CAST_INT_STRING},
    AllowedCast{Type::FLOAT, Type::STRING, &Interpreter::execute_CAST_FLOAT_STRING},
    AllowedCast{Type::BYTES, Type::STRING, &Interpreter::execute_CAST_BYTES_STRING},
    AllowedCast{Type::PATH, Type::STRING, &Interpreter::execute_CAST_PATH_STRING},
    AllowedCast{Type::ARRAY, Type::STRING, &Interpreter::execute_CAST_ARRAY_STRING},
    AllowedCast{Type::STRING, Type::BYTES, &Interpreter::execute_CAST_STRING_BYTES},
    AllowedCast{Type::ARRAY, Type::BYTES, &Interpreter::execute_CAST_ARRAY_BYTES},
    AllowedCast{Type::STRING, Type::PATH, &Interpreter::execute_CAST_STRING_PATH},
    AllowedCast{Type::ARRAY, Type::PATH, &Interpreter::execute_CAST_ARRAY_PATH},
    AllowedCast{Type::STRING, Type::ARRAY, &Interpreter::execute_CAST_STRING_ARRAY},
    AllowedCast{Type::BYTES, Type::ARRAY, &Interpreter::execute_CAST_BYTES_ARRAY},
    AllowedCast{Type::PATH, Type::ARRAY, &Interpreter::execute_CAST_PATH_ARRAY},
};

// Scans the table from the top; nullptr means that CAST_ANY refuses the pair.
Cast find_cast(Type from, Type to)
{
    for (const AllowedCast& allowed : allowed_casts)
        if (allowed.from == from && allowed.to == to)
            return allowed.cast;
    return nullptr;
}

} // namespace

// The destination slot must already hold a value, since its type picks the conversion. The work is
// then handed to a typed cast with the same frame and instruction, which reads operands 0 and 1
// again for itself. A float source and a bool destination, for example, end in
// execute_CAST_FLOAT_BOOL.
void Interpreter::execute_CAST_ANY(CallFrame& frame, const Instruction& instruction)
{
    const detail::Operands operands{*this, frame, instruction};
    const ValuePtr& destination = operands.value(0);
    const ValuePtr& source = operands.value(1);
    // Both types are read through these pointers, so neither may be null past this point.
    ASSUMPTION(destination);
    detail::require(source, "The source value is none");
    // Taken before any store, because destination refers to what the slot holds now.
    const Type to = destination->type();
    const Type from = source->type();
    // The table has no row for equal types, so this branch has to come before the lookup. Without
    // it, an int to int cast would be refused as impossible.
    if (from == to) {
        // Reference values end up shared between the two slots; value types get their own copy.
        operands.store(0, com::is_reference_type(from) ? ValuePtr(source) : source->copy());
        // The source slot keeps its value in both cases: either the pointer is copied or the
        // object is.
        return;
    }
    // The types differ from here on, so a missing row is a real refusal, and the destination
    // hasn't been touched when the error is thrown.
    const Cast cast = find_cast(from, to);
    if (!cast)
        throw TypeError(fmt::format("Can't cast from {} to {}.", com::type_name(from), com::type_name(to)));
    (this->*cast)(frame, instruction);
}

} // namespace scr
