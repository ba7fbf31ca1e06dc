// Copies: their dispatch entries.

#include "dispatch/dispatch_table.hpp"

namespace scr::detail {

// Fits only handlers spelled execute_ plus the opcode, as COPY_REF is. COPY_VAL_ANY breaks that
// pattern, so its entry is written out at the end.
#define VORN_SCR_WIRE_(name) table.set(Opcode::name, step<&Interpreter::execute_##name>);

void wire_copies(DispatchTable& table)
{
    // The handlers of the typed entries, BOOL to OBJECT, are generated by VORN_SCR_TYPED_COPY_; a
    // new type needs a line there as well as one here.
    VORN_SCR_WIRE_(COPY_VAL_BOOL)
    VORN_SCR_WIRE_(COPY_VAL_INT)
    VORN_SCR_WIRE_(COPY_VAL_FLOAT)
    VORN_SCR_WIRE_(COPY_VAL_VEC2I)
    VORN_SCR_WIRE_(COPY_VAL_VEC3I)
    VORN_SCR_WIRE_(COPY_VAL_VEC2)
    VORN_SCR_WIRE_(COPY_VAL_VEC3)
    VORN_SCR_WIRE_(COPY_VAL_VEC4)
    VORN_SCR_WIRE_(COPY_VAL_MAT3X3)
    VORN_SCR_WIRE_(COPY_VAL_MAT4X4)
    VORN_SCR_WIRE_(COPY_VAL_QUAT)
    VORN_SCR_WIRE_(COPY_VAL_STRING)
    VORN_SCR_WIRE_(COPY_VAL_BYTES)
    VORN_SCR_WIRE_(COPY_VAL_PATH)
    VORN_SCR_WIRE_(COPY_VAL_ITEM)
    VORN_SCR_WIRE_(COPY_VAL_ARRAY)
    VORN_SCR_WIRE_(COPY_VAL_OBJECT)
    VORN_SCR_WIRE_(COPY_REF)
    VORN_SCR_WIRE_(COPY_DEEP)
    // The COPY_VAL_ANY opcode; execute_COPY_VAL_ANY is the value method "copy".
    table.set(Opcode::COPY_VAL_ANY, step<&Interpreter::execute_COPY_VAL_ANY_OPCODE>);
}

#undef VORN_SCR_WIRE_

} // namespace scr::detail
