// Bitwise instructions. Ints are combined in place; byte strings get a new value, so the
// destination may be an input; the run-time typed forms pick the int or byte-string form.

#include <fmt/format.h>

#include "handlers/bitwise/bit_operations.hpp"
#include "handlers/bitwise/byte_strings.hpp"
#include "dispatch/dispatch_table.hpp"
#include "script/interpreter.hpp"
#include "utils/assumptions.hpp"
#include "values/held_values.hpp"

namespace scr {

using namespace com::Reflection;
using detail::BitOp;

namespace detail {

namespace {

// The operation is a template argument, so each opcode gets its own handler and the choice of
// operation costs no lookup in the instruction.
template <BitOp Op>
Flow run_bits_int(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction)
{
    auto& destination = interpreter.destination<ValueINT>(frame, instruction, 0);
    const std::int32_t a = interpreter.operand<ValueINT>(frame, instruction, 1).value;
    // NOT has a single input, so operand 2 is not read for it.
    const std::int32_t b = Op == BitOp::NOT ? 0 : interpreter.operand<ValueINT>(frame, instruction, 2).value;
    destination.value = apply_bits(Op, a, b);
    return Flow::next;
}

// Computes the whole result from references into the operands, and stores it in operand 0 only as
// the last step.
template <BitOp Op>
Flow run_bits_bytes(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction)
{
    const Bytes& a = interpreter.operand<ValueBYTES>(frame, instruction, 1).value;
    // For NOT and the shifts b keeps pointing at a, so that *b is valid in the calls below; those
    // operations ignore its contents.
    const Bytes* b = &a;
    std::int32_t count = 0;
    if constexpr (is_shift(Op))
        count = interpreter.operand<ValueINT>(frame, instruction, 2).value;
    else if constexpr (Op != BitOp::NOT)
        b = &interpreter.operand<ValueBYTES>(frame, instruction, 2).value;
    // The longest result the operation can give is charged before it is made, then set to what
    // it gave.
    const std::uint64_t longest = longest_result(Op, a, *b, count);
    MemoryCharge charge = interpreter.reserve_memory(longest);
    // Both calls are compiled for every Op, but only the matching one runs. Sending a shift to
    // apply_bits would end in its UNREACHABLE branch.
    Bytes result = is_shift(Op) ? apply_shift(Op, a, count) : apply_bits(Op, a, *b);
    // The size is read before the move below, which gives the buffer away.
    const std::uint64_t size = result.size();
    ValuePtr value = charge.make<ValueBYTES>(std::move(result));
    // Brings the charge down from the bound to the real length. Shifting the single byte 0x01 left
    // by 1 reserves 1 + 0 + 1 = 2 bytes but gives 1, so the charge goes from 2 to 1.
    interpreter.resize_memory(value, longest, size);
    // Stored last because operand 0 may be the slot that a or b refers into.
    interpreter.set_value(frame, instruction, 0, std::move(value));
    return Flow::next;
}

} // namespace

// The INT and BYTES entries are free functions that return their Flow themselves, while the bool
// and run-time typed entries are Interpreter members that step adapts to the table's signature.
void wire_logic(DispatchTable& table)
{
    table.set(Opcode::AND, step<&Interpreter::execute_AND>);
    table.set(Opcode::OR, step<&Interpreter::execute_OR>);
    table.set(Opcode::NOT, step<&Interpreter::execute_NOT>);
    table.set(Opcode::BIT_AND_INT, &run_bits_int<BitOp::AND>);
    table.set(Opcode::BIT_OR_INT, &run_bits_int<BitOp::OR>);
    table.set(Opcode::BIT_XOR_INT, &run_bits_int<BitOp::XOR>);
    table.set(Opcode::BIT_NOT_INT, &run_bits_int<BitOp::NOT>);
    table.set(Opcode::BIT_SHIFT_LEFT_INT, &run_bits_int<BitOp::SHIFT_LEFT>);
    table.set(Opcode::BIT_SHIFT_RIGHT_INT, &run_bits_int<BitOp::SHIFT_RIGHT>);
    table.set(Opcode::BIT_AND_BYTES, &run_bits_bytes<BitOp::AND>);
    table.set(Opcode::BIT_OR_BYTES, &run_bits_bytes<BitOp::OR>);
    table.set(Opcode::BIT_XOR_BYTES, &run_bits_bytes<BitOp::XOR>);
    table.set(Opcode::BIT_NOT_BYTES, &run_bits_bytes<BitOp::NOT>);
    table.set(Opcode::BIT_SHIFT_LEFT_BYTES, &run_bits_bytes<BitOp::SHIFT_LEFT>);
    table.set(Opcode::BIT_SHIFT_RIGHT_BYTES, &run_bits_bytes<BitOp::SHIFT_RIGHT>);
    table.set(Opcode::BIT_AND_ANY, step<&Interpreter::execute_BIT_AND_ANY>);
    table.set(Opcode::BIT_OR_ANY, step<&Interpreter::execute_BIT_OR_ANY>);
    table.set(Opcode::BIT_XOR_ANY, step<&Interpreter::execute_BIT_XOR_ANY>);
    table.set(Opcode::BIT_NOT_ANY, step<&Interpreter::execute_BIT_NOT_ANY>);
    table.set(Opcode::BIT_SHIFT_LEFT_ANY, step<&Interpreter::execute_BIT_SHIFT_LEFT_ANY>);
    table.set(Opcode::BIT_SHIFT_RIGHT_ANY, step<&Interpreter::execute_BIT_SHIFT_RIGHT_ANY>);
}

} // namespace detail

namespace {

// Floats take part as ints; every other type would have to be a byte string.
Type bitwise_type(Type type) { return type == Type::INT || type == Type::FLOAT ? Type::INT : Type::BYTES; }

// The message names both types for the symmetric operations, but only the left one for NOT and the
// shifts.
std::string refusal(BitOp op, Type a, Type b)
{
    const std::string left = com::type_name(a);
    switch (op) {
    case BitOp::AND:
        return fmt::format("Can't do bitwise and with {} and {}.", left, com::type_name(b));
    case BitOp::OR:
        return fmt::format("Can't do bitwise or with {} and {}.", left, com::type_name(b));
    case BitOp::XOR:
        return fmt::format("Can't do bitwise xor with {} and {}.", left, com::type_name(b));
    case BitOp::NOT:
        return fmt::format("Can't do bitwise not with {}.", left);
    case BitOp::SHIFT_LEFT:
        return fmt::format("Can't bit shift left with {}.", left);
    case BitOp::SHIFT_RIGHT:
        return fmt::format("Can't bit shift right with {}.", left);
    }
    return {};
}

// Checks every input before operand 0 is touched; then a default of the chosen type is
// stored and filled.
void run_bits_any(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction, BitOp op,
                  const ValuePtr& a, const ValuePtr& b)
{
    // The left operand alone chooses the form. An INT on the left with BYTES on the right gives
    // INT here, and the pair is then refused because bitwise_type of the right side is BYTES.
    const Type type = bitwise_type(a->type());
    bool fits = interpreter.can_implicitly_cast(a, type);
    // Only the symmetric operations look at b here. For NOT it is null and must not be
    // dereferenced, and for a shift it is the count, whose type the shift handlers have already
    // checked.
    if (op == BitOp::AND || op == BitOp::OR || op == BitOp::XOR)
        fits = fits && bitwise_type(b->type()) == type && interpreter.can_implicitly_cast(b, type);
    // The null b of NOT is passed on as NONE, a type its message does not print.
    if (!fits)
        throw TypeError(refusal(op, a->type(), b ? b->type() : Type::NONE));

    ValuePtr result = detail::make_held_default(type);
    // The result is filled through this reference after it has been stored, so the slot has to
    // keep this same object rather than a copy.
    Value& target = *result;
    interpreter.set_value(frame, instruction, 0, result);
    const ValuePtr left = interpreter.implicit_cast(a, type);
    // A FLOAT beside an INT is cast first, so 6 and 3.0 under AND become 6 & 3 = 2.
    if (type == Type::INT) {
        const std::int32_t right =
            op == BitOp::NOT ? 0 : value_cast<ValueINT>(interpreter.implicit_cast(b, Type::INT))->value;
        static_cast<ValueINT&>(target).value = detail::apply_bits(op, value_cast<ValueINT>(left)->value, right);
        return;
    }
    const detail::Bytes& bytes = value_cast<ValueBYTES>(left)->value;
    auto& out = static_cast<ValueBYTES&>(target).value;
    // The cast relies on the count being an INT already; no conversion is made for it here.
    const std::int32_t count = detail::is_shift(op) ? value_cast<ValueINT>(b)->value : 0;
    // For the shifts and NOT the left value stands in, so that other below refers to a live value
    // although these operations ignore it. Both left and right must stay named locals, since bytes
    // and other are references into them.
    const ValuePtr right = detail::is_shift(op) || op == BitOp::NOT ? left : interpreter.implicit_cast(b, type);
    const detail::Bytes& other = value_cast<ValueBYTES>(right)->value;
    const std::uint64_t longest = detail::longest_result(op, bytes, other, count);
    // The stored default is accounted as 0 bytes, so the charge is raised to the bound before the
    // helper allocates, and set to the real length afterwards. Four bytes with a nonzero top byte,
    // shifted right by 8, go from 0 to 4 and then to 3.
    interpreter.resize_memory(result, 0, longest);
    out = detail::is_shift(op) ? detail::apply_shift(op, bytes, count) : detail::apply_bits(op, bytes, other);
    interpreter.resize_memory(result, longest, out.size());
}

void run_binary_any(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction, BitOp op)
{
    // Both inputs are taken as local ValuePtrs, not references to the slots, because run_bits_any
    // replaces operand 0 before it reads them, and operand 0 may name the same slot as an input.
    const ValuePtr a = interpreter.get_operand_value(frame, instruction, 1);
    const ValuePtr b = interpreter.get_operand_value(frame, instruction, 2);
    // These checks have to come before run_bits_any, which asks both values for their type at
    // once.
    if (!a)
        throw NullError("The first operand value is none");
    if (!b)
        throw NullError("The second operand value is none");
    run_bits_any(interpreter, frame, instruction, op, a, b);
}

// The shifted value, which must be present.
ValuePtr shifted_operand(const Interpreter& interpreter, const CallFrame& frame, const Instruction& instruction)
{
    ValuePtr a = interpreter.get_operand_value(frame, instruction, 1);
    if (!a)
        throw NullError("The first operand value is none");
    return a;
}

} // namespace

void Interpreter::execute_AND(CallFrame& frame, const Instruction& instruction)
{
    auto& destination = this->destination<ValueBOOL>(frame, instruction, 0);
    // Operand 2 is read only when operand 1 does not decide.
    destination.value =
        operand<ValueBOOL>(frame, instruction, 1).value && operand<ValueBOOL>(frame, instruction, 2).value;
}

void Interpreter::execute_OR(CallFrame& frame, const Instruction& instruction)
{
    auto& destination = this->destination<ValueBOOL>(frame, instruction, 0);
    // Operand 2 is read only when operand 1 is false.
    destination.value =
        operand<ValueBOOL>(frame, instruction, 1).value || operand<ValueBOOL>(frame, instruction, 2).value;
}

void Interpreter::execute_NOT(CallFrame& frame, const Instruction& instruction)
{
    auto& destination = this->destination<ValueBOOL>(frame, instruction, 0);
    destination.value = !operand<ValueBOOL>(frame, instruction, 1).value;
}

void Interpreter::execute_BIT_AND_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_binary_any(*this, frame, instruction, BitOp::AND);
}

void Interpreter::execute_BIT_OR_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_binary_any(*this, frame, instruction, BitOp::OR);
}

void Interpreter::execute_BIT_XOR_ANY(CallFrame& frame, const Instruction& instruction)
{
    run_binary_any(*this, frame, instruction, BitOp::XOR);
}

void Interpreter::execute_BIT_NOT_ANY(CallFrame& frame, const Instruction& instruction)
{
    // Kept as a local for the same reason as in run_binary_any: operand 0 is replaced before the
    // input is read.
    const ValuePtr a = get_operand_value(frame, instruction, 1);
    if (!a)
        throw NullError("The operand value is none");
    // The null second value is allowed for NOT alone; run_bits_any skips every use of b for this
    // operation.
    run_bits_any(*this, frame, instruction, BitOp::NOT, a, nullptr);
}

// The count must be an int; bytecode that gives anything else fails the check, in the
// handler of its own name.
void Interpreter::execute_BIT_SHIFT_LEFT_ANY(CallFrame& frame, const Instruction& instruction)
{
    // The shifted value is tested before the count, so if it is none the script gets a NullError
    // whatever the count is.
    const ValuePtr a = shifted_operand(*this, frame, instruction);
    const ValuePtr count = get_operand_value(frame, instruction, 2);
    // run_bits_any reads the count as a ValueINT without a test of its own, so both checks must
    // stay ahead of that call.
    ASSUMPTION(count);
    ASSUMPTION(count->type() == Type::INT);
    run_bits_any(*this, frame, instruction, BitOp::SHIFT_LEFT, a, count);
}

// The count means different things by type. For an INT it is taken modulo 32, so -8 shifted by 33
// moves one bit and gives -4; for a byte string the full count applies, and a negative one throws
// MathError.
void Interpreter::execute_BIT_SHIFT_RIGHT_ANY(CallFrame& frame, const Instruction& instruction)
{
    const ValuePtr a = shifted_operand(*this, frame, instruction);
    const ValuePtr count = get_operand_value(frame, instruction, 2);
    ASSUMPTION(count);
    ASSUMPTION(count->type() == Type::INT);
    run_bits_any(*this, frame, instruction, BitOp::SHIFT_RIGHT, a, count);
}

} // namespace scr
