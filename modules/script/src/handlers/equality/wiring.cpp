// Equality and ordering (ints excepted): their dispatch entries. The array and object forms
// share the run-time typed handlers, which accept operands of any types.

#include "dispatch/dispatch_table.hpp"

namespace scr::detail {

// The name is pasted into both the opcode and the handler, so the two must be spelled alike; a
// mismatch fails to compile. The macro also expects a variable called table in scope.
#define VORN_SCR_WIRE_(name) table.set(Opcode::name, step<&Interpreter::execute_##name>);
// For example, VEC2 wires EQ_VEC2 and NE_VEC2, each to the handler of its own name.
#define VORN_SCR_WIRE_PAIR_(type) VORN_SCR_WIRE_(EQ_##type) VORN_SCR_WIRE_(NE_##type)
#define VORN_SCR_WIRE_ORDER_(type)                                                                                     \
    VORN_SCR_WIRE_(LT_##type) VORN_SCR_WIRE_(LE_##type) VORN_SCR_WIRE_(GT_##type) VORN_SCR_WIRE_(GE_##type)

void wire_comparisons(DispatchTable& table)
{
    VORN_SCR_WIRE_PAIR_(BOOL)
    VORN_SCR_WIRE_PAIR_(INT)
    VORN_SCR_WIRE_PAIR_(FLOAT)
    VORN_SCR_WIRE_PAIR_(VEC2I)
    VORN_SCR_WIRE_PAIR_(VEC3I)
    VORN_SCR_WIRE_PAIR_(VEC2)
    VORN_SCR_WIRE_PAIR_(VEC3)
    VORN_SCR_WIRE_PAIR_(VEC4)
    VORN_SCR_WIRE_PAIR_(MAT3X3)
    VORN_SCR_WIRE_PAIR_(MAT4X4)
    VORN_SCR_WIRE_PAIR_(QUAT)
    VORN_SCR_WIRE_PAIR_(STRING)
    VORN_SCR_WIRE_PAIR_(BYTES)
    VORN_SCR_WIRE_PAIR_(PATH)
    VORN_SCR_WIRE_PAIR_(ITEM)
    VORN_SCR_WIRE_PAIR_(ANY)
    table.set(Opcode::EQ_ARRAY, step<&Interpreter::execute_EQ_ANY>);
    // Written out by hand because the opcode and the handler differ in name here, which the macros
    // can't express.
    table.set(Opcode::EQ_OBJECT, step<&Interpreter::execute_EQ_ANY>);
    table.set(Opcode::NE_ARRAY, step<&Interpreter::execute_NE_ANY>);
    table.set(Opcode::NE_OBJECT, step<&Interpreter::execute_NE_ANY>);
    // An ordering type needs all four handlers, LT, LE, GT and GE, for this line to compile.
    VORN_SCR_WIRE_ORDER_(FLOAT)
    VORN_SCR_WIRE_ORDER_(STRING)
    VORN_SCR_WIRE_ORDER_(BYTES)
    VORN_SCR_WIRE_ORDER_(ANY)
}

#undef VORN_SCR_WIRE_ORDER_
#undef VORN_SCR_WIRE_PAIR_
#undef VORN_SCR_WIRE_

} // namespace scr::detail
