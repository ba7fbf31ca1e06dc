#pragma once
// How a data handler meets its operands. Operand 0 is the destination (the container for the
// element writes), the others are sources. A result reaches operand 0 in one of three ways:
//   in place          in_place<V>(0) gives the destination's own object, whose payload the
//                     handler overwrites; every holder of that object sees the change.
//   new value         store(0, value) replaces the slot; the former object is left untouched.
//   stored, then      store_new<V>(0) puts a fresh V in the slot at once and hands it back to
//   filled            be filled; a failure part-way leaves the partly filled value there.
// Typed reads check presence and type through the interpreter's one operand check, so bytecode
// from outside can't make a handler reinterpret memory; run-time typed handlers read raw values
// with value(i) and make the checks their own messages name. Script errors are thrown as
// members of the execution-failure family (TypeError, IndexError, NullError, MathError).

#include <cstddef>
#include <memory>

#include "com/reflection/execution_failure.hpp"
#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"
#include "script/call_frame.hpp"
#include "script/instruction.hpp"
#include "script/interpreter.hpp"

namespace scr::detail {

using com::Reflection::ValuePtr;

class Operands {
public:
    Operands(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction) noexcept
        : interpreter_(interpreter), frame_(frame), instruction_(instruction)
    {
    }

    Interpreter& interpreter() const noexcept { return interpreter_; }
    CallFrame& frame() const noexcept { return frame_; }
    const Instruction& instruction() const noexcept { return instruction_; }

    std::size_t count() const noexcept;
    Descriptor descriptor(std::size_t i) const;

    /// The slot's own pointer; empty for none.
    const ValuePtr& value(std::size_t i) const;

    /// Operand i as a V; NullError or TypeError naming the opcode otherwise.
    template <typename V>
    V& read(std::size_t i) const;

    /// As read, but keeps the object alive for handlers that replace a slot before they have
    /// finished reading (the source may be the destination's slot).
    template <typename V>
    std::shared_ptr<V> hold(std::size_t i) const;

    /// The object of an in-place result: a V in a slot that may be written (a constant is refused).
    template <typename V>
    V& in_place(std::size_t i) const;

    /// The slot, after refusing one that may not be written: for in-place writes whose type
    /// the handler checks itself.
    const ValuePtr& require_writable(std::size_t i) const;

    /// Replaces the slot; the former object stays as it is for its other holders.
    void store(std::size_t i, ValuePtr value) const;

    /// A default V stored at once and handed back to be filled.
    template <typename V>
    V& store_new(std::size_t i) const
    {
        return store_new<V>(i, MemoryCharge{});
    }
    /// As store_new, the value carrying `charge` (the bytes it will be filled with).
    template <typename V>
    V& store_new(std::size_t i, MemoryCharge charge) const
    {
        auto fresh = charge.make<V>();
        V& filled = *fresh;
        store(i, std::move(fresh));
        return filled;
    }

    /// The script item whose function the frame runs.
    com::ContextItem* script() const noexcept;

private:
    Interpreter& interpreter_;
    CallFrame& frame_;
    const Instruction& instruction_;
};

/// The sharing rule for a value moving into or out of a container: from a constant a deep
/// copy (so no script constant is ever handed out), a reference value from a variable the same
/// object, any other value a copy. None stays none.
ValuePtr delivered(Descriptor from, const ValuePtr& value);
/// As above for a value that is not none and whose type the caller has already read.
ValuePtr delivered(Descriptor from, const ValuePtr& value, com::Reflection::Type type);

/// The value, or NullError with the message when it is none.
inline const ValuePtr& require(const ValuePtr& value, const char* message)
{
    if (!value) [[unlikely]]
        throw com::Reflection::NullError(message);
    return value;
}

} // namespace scr::detail

#include "handlers/detail/conventions_impl.hpp"
