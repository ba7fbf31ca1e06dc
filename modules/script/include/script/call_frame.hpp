#pragma once
// One activation of a bytecode function on the interpreter's frame stack.

#include <cstdint>
#include <memory>
#include <vector>

#include "com/item_ref.hpp"
#include "com/reflection/value.hpp"
#include "script/instruction.hpp"

namespace scr {

class Script;
struct FlatFunction;

struct CallFrame {
    /// The script whose function runs. Valid only while `item_ref` is alive: the loop ends the
    /// activation once the script is destroyed.
    Script* item = nullptr;
    com::ItemRef item_ref;
    std::shared_ptr<const Bytecode> bytecode;
    std::vector<com::Reflection::ValuePtr> params;
    std::vector<com::Reflection::ValuePtr> locals;
    /// The flat form the frame runs (see flat_code.hpp), null for none, and its unboxed slots;
    /// their boxed slots hold the value only while a handler runs.
    const FlatFunction* flat = nullptr;
    std::vector<std::int32_t> scalars;
    std::uint32_t block = 0;
    std::uint32_t instruction = 0;
    bool entered_from_native = false;
    /// The caller's slot that RET fills, or null.
    com::Reflection::ValuePtr* result = nullptr;
    /// The caller's unboxed slot of that local, when it has one, and its type (INT or BOOL): RET
    /// writes a result of that type there instead.
    std::int32_t* scalar_result = nullptr;
    com::Reflection::Type scalar_result_type = com::Reflection::Type::NONE;

    /// Slot vectors by descriptor (CONSTANT, STATIC, LOCAL, PARAM), set when the frame is
    /// entered: operand access is one index into one of them.
    std::vector<com::Reflection::ValuePtr>* slots[4] = {nullptr, nullptr, nullptr, nullptr};

    const Instruction& current() const { return bytecode->code[block][instruction]; }
    Program& program() const { return *bytecode->program; }

    /// Points `slots` at the program and the frame's own vectors.
    void bind_slots() noexcept
    {
        slots[0] = &bytecode->program->constants;
        slots[1] = &bytecode->program->statics;
        slots[2] = &locals;
        slots[3] = &params;
    }
};

} // namespace scr
