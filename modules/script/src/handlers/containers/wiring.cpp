// Containers, vectors, quaternions and matrices: their dispatch entries.

#include "dispatch/dispatch_table.hpp"

namespace scr::detail {

// Pasting the name ties each opcode to the handler of the same spelling: POP can only reach
// execute_POP, and a handler that isn't declared fails to compile.
#define VORN_SCR_WIRE_(name) table.set(Opcode::name, step<&Interpreter::execute_##name>);

// Serves both the container and the vector instructions, so a handler added to either source gets
// its entry here.
void wire_containers(DispatchTable& table)
{
    VORN_SCR_WIRE_(SIZE_STRING)
    VORN_SCR_WIRE_(SIZE_BYTES)
    VORN_SCR_WIRE_(SIZE_PATH)
    VORN_SCR_WIRE_(SIZE_ARRAY)
    VORN_SCR_WIRE_(SIZE_OBJECT)
    VORN_SCR_WIRE_(PUSH)
    VORN_SCR_WIRE_(POP)
    VORN_SCR_WIRE_(KEYS)
    VORN_SCR_WIRE_(CONTAINS)
    VORN_SCR_WIRE_(NORMALIZED_VEC2)
    VORN_SCR_WIRE_(NORMALIZED_VEC3)
    VORN_SCR_WIRE_(NORMALIZED_VEC4)
    VORN_SCR_WIRE_(NORMALIZED_QUAT)
    VORN_SCR_WIRE_(MAGNITUDE_VEC2)
    VORN_SCR_WIRE_(MAGNITUDE_VEC3)
    VORN_SCR_WIRE_(MAGNITUDE_VEC4)
    VORN_SCR_WIRE_(MAGNITUDE_QUAT)
    VORN_SCR_WIRE_(CONJUGATE)
    VORN_SCR_WIRE_(INVERSED_MAT3X3)
    VORN_SCR_WIRE_(INVERSED_MAT4X4)
}

#undef VORN_SCR_WIRE_

} // namespace scr::detail
