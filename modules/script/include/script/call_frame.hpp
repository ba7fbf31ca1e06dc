#pragma once
// One activation of a bytecode function on the interpreter's frame stack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "com/item_ref.hpp"
#include "com/reflection/value.hpp"
#include "script/instruction.hpp"
#include "script/memory_account.hpp"

namespace scr {

class Script;
struct FlatFunction;

/// A run of slots one index reaches: a frame's locals or parameters in its block, or its
/// program's constants or statics. It owns nothing.
class SlotRange {
public:
    using ValuePtr = com::Reflection::ValuePtr;

    SlotRange() noexcept = default;
    SlotRange(ValuePtr* data, std::size_t size) noexcept : data_(data), size_(size) {}
    explicit SlotRange(std::vector<ValuePtr>& slots) noexcept : data_(slots.data()), size_(slots.size()) {}

    ValuePtr& operator[](std::size_t i) const noexcept { return data_[i]; }
    ValuePtr* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    ValuePtr* begin() const noexcept { return data_; }
    ValuePtr* end() const noexcept { return data_ + size_; }

private:
    ValuePtr* data_ = nullptr;
    std::size_t size_ = 0;
};

struct CallFrame {
    /// The script whose function runs. Valid only while `item_ref` is alive: the loop ends the
    /// activation once the script is destroyed.
    Script* item = nullptr;
    com::ItemRef item_ref;
    std::shared_ptr<const Bytecode> bytecode;
    /// The account the frame's block is charged to while the frame lives (its script's, kept
    /// when the script dies first), and the bytes charged.
    AccountRef account;
    std::uint64_t charged_bytes = 0;
    /// The frame's slots, all in its one block on the frame stack (see frame_stack.hpp): its
    /// unboxed scalars, then its locals, then its parameters.
    SlotRange params;
    SlotRange locals;
    /// The flat form the frame runs (see flat_code.hpp), null for none, and its unboxed slots;
    /// their boxed slots hold the value only while a handler runs.
    const FlatFunction* flat = nullptr;
    std::int32_t* scalars = nullptr;
    std::uint32_t block = 0;
    std::uint32_t instruction = 0;
    bool entered_from_native = false;
    /// The caller's slot that RET fills, or null.
    com::Reflection::ValuePtr* result = nullptr;
    /// The caller's unboxed slot of that local, when it has one, and its type (INT or BOOL): RET
    /// writes a result of that type there instead.
    std::int32_t* scalar_result = nullptr;
    com::Reflection::Type scalar_result_type = com::Reflection::Type::NONE;

    /// Slots by descriptor (CONSTANT, STATIC, LOCAL, PARAM), set when the frame is entered:
    /// operand access is one index into one of them.
    SlotRange slots[4];

    const Instruction& current() const { return bytecode->code[block][instruction]; }
    Program& program() const { return *bytecode->program; }

    /// Points `slots` at the program and the frame's own slots. A running program's constants
    /// and statics keep their places: a load makes a new program.
    void bind_slots() noexcept
    {
        slots[0] = SlotRange(bytecode->program->constants);
        slots[1] = SlotRange(bytecode->program->statics);
        slots[2] = locals;
        slots[3] = params;
    }
};

} // namespace scr
