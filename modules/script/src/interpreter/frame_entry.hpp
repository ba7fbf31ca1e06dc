#pragma once
// The frame pushes and pops, inline: a call and a return run each once, and the prologue and
// spills of a call of their own cost about as much as their work. Included by the loop's call
// and return and by the interpreter's own entries.

#include <memory>
#include <utility>
#include <vector>

#include "script/flat_code.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"

namespace scr {

[[gnu::always_inline]] inline CallFrame& Interpreter::next_frame(Script& item,
                                                                 const std::shared_ptr<const Bytecode>& bytecode,
                                                                 ValuePtr* result, bool entered_from_native,
                                                                 std::size_t scalars, std::size_t params)
{
    const std::size_t locals = bytecode->locals.size();
    // A large frame is charged before its block is taken, so a refused call leaves the stack as
    // it was, and holds its bytes once it is there.
    if (locals + params > free_frame_slots) [[unlikely]]
        charge_frame(item, locals + params);
    CallFrame& frame = frames_.push(scalars, locals, params);
    if (locals + params > free_frame_slots) [[unlikely]]
        hold_frame_bytes(frame, item);
    // A recycled frame that ran the same function keeps its references: no count changes.
    if (frame.item != &item || !frame.item_ref) {
        frame.item = &item;
        frame.item_ref = item.ref();
    }
    if (frame.bytecode != bytecode)
        frame.bytecode = bytecode;
    frame.block = 0;
    frame.instruction = 0;
    frame.entered_from_native = entered_from_native;
    frame.result = result;
    frame.scalar_result = nullptr;
    return frame;
}

[[gnu::always_inline]] inline CallFrame& Interpreter::push_flat_frame(Script& item,
                                                                      const std::shared_ptr<const Bytecode>& bytecode,
                                                                      ValuePtr* result, const FlatFunction& form,
                                                                      std::size_t params)
{
    CallFrame& frame = next_frame(item, bytecode, result, false, form.scalar_types.size(), params);
    // Unboxed locals are boxed on demand by a handler.
    const std::vector<Type>& locals = frame.bytecode->locals;
    for (const std::uint32_t l : form.boxed_locals)
        frame.locals[l] = values_.make_default(locals[l]);
    frame.flat = &form;
    frame.bind_slots();
    return frame;
}

[[gnu::always_inline]] inline void Interpreter::retire_frame() noexcept
{
    CallFrame& frame = frames_.back();
    // Every slot goes back now, as it would when the handlers return: any object may hold the
    // last reference to an item, the running script itself. An unboxed slot's is empty unless a
    // handler boxed it.
    for (ValuePtr& slot : frame.locals)
        if (slot)
            values_.give_back(std::move(slot));
    for (ValuePtr& slot : frame.params)
        if (slot)
            values_.give_back(std::move(slot));
    frame.result = nullptr;
    frame.flat = nullptr;
    if (frame.charged_bytes != 0) [[unlikely]]
        release_frame_bytes(frame);
    frames_.pop();
}

[[gnu::always_inline]] inline void Interpreter::pop_flat_frame() noexcept
{
    ++spares_holding_;
    retire_frame();
}

} // namespace scr
