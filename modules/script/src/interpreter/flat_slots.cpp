// The flat loop's unboxed slots around a handler: spilled to their boxed slots before it runs
// and filled back after, or boxed for good when the handler may leave another type there.

#include "flat_operands.hpp"
#include "script/flat_code.hpp"
#include "script/interpreter.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::bits_of;
using detail::boxed_slot;
using detail::float_of;
using detail::is_bool;

namespace {

// Unboxed slots are written to their boxed slots before a handler runs and read back after,
// so the handler of an instruction that names one sees and leaves its value.
void spill(CallFrame& frame, const FlatFunction& flat, ValuePool& values)
{
    for (const std::uint32_t s : flat.scalar_slots) {
        ValuePtr& slot = boxed_slot(frame, flat, s);
        if (flat.scalar_types[s] == Type::INT) {
            if (!Interpreter::is_exactly<ValueINT>(slot))
                slot = values.make<ValueINT>(0);
            static_cast<ValueINT&>(*slot).value = frame.scalars[s];
        } else if (flat.scalar_types[s] == Type::FLOAT) {
            if (!Interpreter::is_exactly<ValueFLOAT>(slot))
                slot = values.make<ValueFLOAT>(0.0f);
            static_cast<ValueFLOAT&>(*slot).value = float_of(frame.scalars[s]);
        } else {
            if (!is_bool(slot))
                slot = values.make<ValueBOOL>(false);
            static_cast<ValueBOOL&>(*slot).value = frame.scalars[s] != 0;
        }
    }
}

void fill(CallFrame& frame, const FlatFunction& flat)
{
    for (const std::uint32_t s : flat.scalar_slots) {
        const ValuePtr& slot = boxed_slot(frame, flat, s);
        if (flat.scalar_types[s] == Type::INT) {
            INVARIANT(Interpreter::is_exactly<ValueINT>(slot));
            frame.scalars[s] = static_cast<const ValueINT&>(*slot).value;
        } else if (flat.scalar_types[s] == Type::FLOAT) {
            INVARIANT(Interpreter::is_exactly<ValueFLOAT>(slot));
            frame.scalars[s] = bits_of(static_cast<const ValueFLOAT&>(*slot).value);
        } else {
            INVARIANT(is_bool(slot));
            frame.scalars[s] = static_cast<const ValueBOOL&>(*slot).value ? 1 : 0;
        }
    }
}

// A call the loop left to its handler whose result goes to an unboxed int or bool local: a
// script callee the handler pushes writes it there as the loop's own calls do.
bool calls_into_scalar(const FlatInstruction& record, const FlatFunction& flat)
{
    if ((record.code != FlatCode::call_local && record.code != FlatCode::call_native) ||
        record.operands[1].place != Place::scalar)
        return false;
    const Type type = flat.scalar_types[record.operands[1].index];
    return type == Type::INT || type == Type::BOOL;
}

// Whether the boxed slot holds a value of the unboxed slot's type, as fill() needs.
bool holds(const ValuePtr& slot, Type type)
{
    return type == Type::INT ? Interpreter::is_exactly<ValueINT>(slot) : is_bool(slot);
}

// Records whose handler may leave a value of another type in an unboxed destination: the frame
// is boxed for good before that handler runs.
bool boxes_for_good(const FlatInstruction& record)
{
    switch (record.code) {
    case FlatCode::call_local:
    case FlatCode::call_native:
        return record.operands[1].place == Place::scalar;
    case FlatCode::get_element_array:
    case FlatCode::get_element_object:
        return record.operands[0].place == Place::scalar;
    default:
        return false;
    }
}

} // namespace

void Interpreter::box_for_good(CallFrame& frame)
{
    if (!frame.flat)
        return;
    spill(frame, *frame.flat, values_);
    frame.flat = nullptr;
}

bool Interpreter::run_flat_handler(CallFrame*& current, const FlatInstruction& record)
{
    const Instruction& instruction = *record.source;
    // Only an instruction the loop runs itself can name an unboxed slot (one of those whose
    // operand was not what the form expects), and RET reads the result without naming it.
    // Their handlers see and leave the slots boxed.
    if (record.code == FlatCode::handler && instruction.opcode != Opcode::RET)
        return run_handler(current, instruction);
    CallFrame& frame = *current;
    if (calls_into_scalar(record, *frame.flat))
        return run_call_handler(current, record);
    // A call into an unboxed float, or an element read the loop left, whose destination is
    // unboxed: the handler (or the frame it pushes) writes the boxed slot, so the frame goes on
    // with every slot boxed.
    if (boxes_for_good(record)) {
        box_for_good(frame);
        return run_handler(current, instruction);
    }
    const FlatFunction& flat = *frame.flat;
    spill(frame, flat, values_);
    const bool ended = run_handler(current, instruction);
    // The frame is gone only when the handler returned from it; a call leaves it below.
    if (!ended && instruction.opcode != Opcode::RET)
        fill(frame, flat);
    return ended;
}

bool Interpreter::run_call_handler(CallFrame*& current, const FlatInstruction& record)
{
    CallFrame& frame = *current;
    const FlatFunction& flat = *frame.flat;
    const std::uint32_t target = record.operands[1].index;
    const ValuePtr& boxed = boxed_slot(frame, flat, target);
    spill(frame, flat, values_);
    const std::size_t frames_before = frames_.size();
    if (run_handler(current, *record.source))
        return true;
    if (frames_.size() == frames_before + 1 && current->result == &boxed) {
        // The callee's RET writes a result of the local's type into it, and boxes this frame
        // for good before it writes any other into the boxed slot.
        current->scalar_result = &frame.scalars[target];
        current->scalar_result_type = flat.scalar_types[target];
        return false;
    }
    // A native the handler called left its result in the boxed slot; the other slots are as the
    // spill left them, so one of another type leaves the frame to the handlers as it is.
    if (holds(boxed, flat.scalar_types[target]))
        fill(frame, flat);
    else
        frame.flat = nullptr;
    return false;
}

} // namespace scr
