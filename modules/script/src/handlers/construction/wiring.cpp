// Construction and item access: their dispatch entries.

#include "dispatch/dispatch_table.hpp"

namespace scr::detail {

// One name yields both the opcode and its handler: SELF expands to table.set(Opcode::SELF,
// step<&Interpreter::execute_SELF>); with the semicolon included, so the entries below carry none
// of their own.
#define VORN_SCR_WIRE_(name) table.set(Opcode::name, step<&Interpreter::execute_##name>);

void wire_construction(DispatchTable& table)
{
    VORN_SCR_WIRE_(NEW_VEC2I)
    VORN_SCR_WIRE_(NEW_VEC3I)
    VORN_SCR_WIRE_(NEW_VEC2)
    VORN_SCR_WIRE_(NEW_VEC3)
    VORN_SCR_WIRE_(NEW_VEC4)
    VORN_SCR_WIRE_(NEW_MAT3X3)
    VORN_SCR_WIRE_(NEW_MAT4X4)
    VORN_SCR_WIRE_(NEW_QUAT)
    VORN_SCR_WIRE_(NEW_ARRAY)
    VORN_SCR_WIRE_(NEW_ARRAY_RANGE)
    VORN_SCR_WIRE_(NEW_OBJECT)
    VORN_SCR_WIRE_(SELF)
    VORN_SCR_WIRE_(GET_ITEM)
}

#undef VORN_SCR_WIRE_

} // namespace scr::detail
