// The loop over a function's flat form. It runs the scalar forms (flat_forms.hpp), element
// reads and writes of int and bool values (flat_elements.hpp), branches, jumps, CALL_LOCAL and
// RET (flat_calls.cpp) and CALL of natives itself; any other instruction, and any of these whose
// boxed operand is not what the form expects (or whose divisor is zero), runs through its
// handler with the unboxed slots spilled around it (flat_slots.cpp), which raises the error it
// always did. The position in the frame is written back only where something can read it:
// before a handler, a call, a step count or a return.

#include <functional>
#include <type_traits>
#include <utility>

#include "flat_elements.hpp"
#include "flat_forms.hpp"
#include "flat_operands.hpp"
#include "frame_entry.hpp"
#include "script/flat_code.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"

namespace scr {

using namespace com::Reflection;
using namespace detail;

namespace {

// Writes the record's position into the frame, for whatever reads it next.
inline void hold_position(CallFrame& frame, const FlatInstruction& record)
{
    frame.block = record.block;
    frame.instruction = record.index;
}

} // namespace

Interpreter::Leave Interpreter::run_flat(CallFrame*& current, const FlatInstruction*& pending)
{
    // Every int form in code order, as X(kind, Op, Result, boxed destination, left, right).
#define VORN_SCR_PAIRS_(X, kind, Op, Result, in_box)                                                                   \
    X(kind, Op, Result, in_box, scalar, scalar)                                                                        \
    X(kind, Op, Result, in_box, scalar, constant)                                                                      \
    X(kind, Op, Result, in_box, scalar, boxed)                                                                         \
    X(kind, Op, Result, in_box, constant, scalar)                                                                      \
    X(kind, Op, Result, in_box, constant, constant)                                                                    \
    X(kind, Op, Result, in_box, constant, boxed)                                                                       \
    X(kind, Op, Result, in_box, boxed, scalar)                                                                         \
    X(kind, Op, Result, in_box, boxed, constant)                                                                       \
    X(kind, Op, Result, in_box, boxed, boxed)
#define VORN_SCR_DESTINATIONS_(X, kind, Op, Result)                                                                    \
    VORN_SCR_PAIRS_(X, kind, Op, Result, false)                                                                        \
    VORN_SCR_PAIRS_(X, kind, Op, Result, true)
#define VORN_SCR_EACH_FORM_(X)                                                                                         \
    VORN_SCR_DESTINATIONS_(X, add, detail::Add, ValueINT)                                                              \
    VORN_SCR_DESTINATIONS_(X, sub, detail::Sub, ValueINT)                                                              \
    VORN_SCR_DESTINATIONS_(X, mul, detail::Mul, ValueINT)                                                              \
    VORN_SCR_DESTINATIONS_(X, lt, Ordered<std::less<>>, ValueBOOL)                                                     \
    VORN_SCR_DESTINATIONS_(X, le, Ordered<std::less_equal<>>, ValueBOOL)                                               \
    VORN_SCR_DESTINATIONS_(X, gt, Ordered<std::greater<>>, ValueBOOL)                                                  \
    VORN_SCR_DESTINATIONS_(X, ge, Ordered<std::greater_equal<>>, ValueBOOL)
    // The kinds past the placed ones, one form per destination, as X(kind, Op, Result, in_box,
    // anywhere, anywhere).
#define VORN_SCR_UNPLACED_(X, kind, Op, Result)                                                                        \
    X(kind, Op, Result, false, anywhere, anywhere)                                                                     \
    X(kind, Op, Result, true, anywhere, anywhere)
#define VORN_SCR_EACH_UNPLACED_(X)                                                                                     \
    VORN_SCR_UNPLACED_(X, div, ByNonZero<detail::Div>, ValueINT)                                                       \
    VORN_SCR_UNPLACED_(X, mod, ByNonZero<detail::Mod>, ValueINT)                                                       \
    VORN_SCR_UNPLACED_(X, bit_and, Bits<detail::BitOp::AND>, ValueINT)                                                 \
    VORN_SCR_UNPLACED_(X, bit_or, Bits<detail::BitOp::OR>, ValueINT)                                                   \
    VORN_SCR_UNPLACED_(X, bit_xor, Bits<detail::BitOp::XOR>, ValueINT)                                                 \
    VORN_SCR_UNPLACED_(X, shift_left, Bits<detail::BitOp::SHIFT_LEFT>, ValueINT)                                       \
    VORN_SCR_UNPLACED_(X, shift_right, Bits<detail::BitOp::SHIFT_RIGHT>, ValueINT)                                     \
    VORN_SCR_UNPLACED_(X, eq, Ordered<std::equal_to<>>, ValueBOOL)                                                     \
    VORN_SCR_UNPLACED_(X, ne, Ordered<std::not_equal_to<>>, ValueBOOL)                                                 \
    VORN_SCR_UNPLACED_(X, and_bool, Logical<std::logical_and<>>, ValueBOOL)                                            \
    VORN_SCR_UNPLACED_(X, or_bool, Logical<std::logical_or<>>, ValueBOOL)

    // Every unary form in code order, as U(kind, Op, Result, Source, boxed destination); each
    // reads its source wherever it is.
#define VORN_SCR_UNARY_DESTINATIONS_(U, kind, Op, Result, Source)                                                      \
    U(kind, Op, Result, Source, false)                                                                                 \
    U(kind, Op, Result, Source, true)
#define VORN_SCR_EACH_UNARY_(U)                                                                                        \
    VORN_SCR_UNARY_DESTINATIONS_(U, copy_int, Same, ValueINT, ValueINT)                                                \
    VORN_SCR_UNARY_DESTINATIONS_(U, copy_bool, Same, ValueBOOL, ValueBOOL)                                             \
    VORN_SCR_UNARY_DESTINATIONS_(U, int_to_bool, NonZero, ValueBOOL, ValueINT)                                         \
    VORN_SCR_UNARY_DESTINATIONS_(U, bool_to_int, Same, ValueINT, ValueBOOL)                                            \
    VORN_SCR_UNARY_DESTINATIONS_(U, not_bool, Negated, ValueBOOL, ValueBOOL)                                           \
    VORN_SCR_UNARY_DESTINATIONS_(U, bit_not, Complement, ValueINT, ValueINT)
    // The unary forms of a float source or result, in code order, as F(kind, Op, Result, Source,
    // boxed destination), and the float forms as G(kind, Op, boxed destination).
#define VORN_SCR_FLOAT_UNARY_DESTINATIONS_(F, kind, Op, Result, Source)                                                \
    F(kind, Op, Result, Source, false)                                                                                 \
    F(kind, Op, Result, Source, true)
#define VORN_SCR_EACH_FLOAT_UNARY_(F)                                                                                  \
    VORN_SCR_FLOAT_UNARY_DESTINATIONS_(F, copy_float, FloatCopy, ValueFLOAT, ValueFLOAT)                               \
    VORN_SCR_FLOAT_UNARY_DESTINATIONS_(F, float_to_int, FloatToInt, ValueINT, ValueFLOAT)                              \
    VORN_SCR_FLOAT_UNARY_DESTINATIONS_(F, int_to_float, IntToFloat, ValueFLOAT, ValueINT)                              \
    VORN_SCR_FLOAT_UNARY_DESTINATIONS_(F, float_to_bool, FloatToBool, ValueBOOL, ValueFLOAT)
#define VORN_SCR_FLOAT_DESTINATIONS_(G, kind, Op)                                                                      \
    G(kind, Op, false)                                                                                                 \
    G(kind, Op, true)
#define VORN_SCR_EACH_FLOAT_(G)                                                                                        \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_add, FloatArithmetic<detail::Add>)                                           \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_sub, FloatArithmetic<detail::Sub>)                                           \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_mul, FloatArithmetic<detail::Mul>)                                           \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_div, FloatDivision)                                                          \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_lt, FloatOrder<detail::Relation::less>)                                      \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_le, FloatOrder<detail::Relation::less_equal>)                                \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_gt, FloatOrder<detail::Relation::greater>)                                   \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_ge, FloatOrder<detail::Relation::greater_equal>)                             \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_eq, FloatEquality<true>)                                                     \
    VORN_SCR_FLOAT_DESTINATIONS_(G, float_ne, FloatEquality<false>)

    // One label per code, in code order: each instruction ends in a jump of its own.
#define VORN_SCR_LABEL_(kind, Op, Result, in_box, a, b) &&form_##kind##_##in_box##_##a##_##b,
#define VORN_SCR_UNARY_LABEL_(kind, Op, Result, Source, in_box) &&unary_##kind##_##in_box,
#define VORN_SCR_FLOAT_LABEL_(kind, Op, in_box) &&form_##kind##_##in_box,
    static const void* const targets[] = {&&handler,
                                          &&nop,
                                          &&jump,
                                          &&branch_scalar,
                                          &&branch_boxed,
                                          &&call_local,
                                          &&call_native,
                                          &&ret,
                                          &&get_element_array,
                                          &&get_element_object,
                                          &&set_element_array,
                                          &&set_element_object,
                                          VORN_SCR_EACH_FORM_(VORN_SCR_LABEL_) VORN_SCR_EACH_UNPLACED_(VORN_SCR_LABEL_)
                                              VORN_SCR_EACH_UNARY_(VORN_SCR_UNARY_LABEL_)
                                                  VORN_SCR_EACH_FLOAT_UNARY_(VORN_SCR_UNARY_LABEL_)
                                                      VORN_SCR_EACH_FLOAT_(VORN_SCR_FLOAT_LABEL_)};
    static_assert(std::size(targets) == std::size_t{float_forms} + 2 * float_kind_count);
#undef VORN_SCR_FLOAT_LABEL_
#undef VORN_SCR_UNARY_LABEL_
#undef VORN_SCR_LABEL_
    // Every instruction costs one unit of the budget, kept in a local while the loop runs and
    // written back wherever anything else may read or spend it. A run of records up to the next
    // jump, branch or return is paid when the loop enters it; where the run is left early (a
    // call, a handler) the records not reached are given back. When less than a run is left,
    // its records go one by one through the handler path, which charges each, so the budget
    // ends at the very instruction it did before.
#define VORN_SCR_NEXT_() goto* targets[static_cast<std::uint16_t>(record->code)]
#define VORN_SCR_PAY_RUN_()                                                                                            \
    if (left < record->run_length) [[unlikely]]                                                                        \
        goto unpaid;                                                                                                   \
    left -= record->run_length

    CallFrame* frame = nullptr;
    const FlatInstruction* code = nullptr;
    const FlatInstruction* record = nullptr;
    std::int32_t* scalars = nullptr;
    ValuePtr* slots[4] = {};
    bool condition = false;
    std::uint64_t left = 0;

enter:
    left = budget_left_;
    frame = current;
    code = frame->flat->code.data();
    record = code + frame->flat->block_starts[frame->block] + frame->instruction;
    scalars = frame->scalars;
    slots[0] = frame->slots[0].data();
    slots[1] = frame->slots[1].data();
    slots[2] = frame->slots[2].data();
    slots[3] = frame->slots[3].data();
    VORN_SCR_PAY_RUN_();
    VORN_SCR_NEXT_();

#define VORN_SCR_FORM_(kind, Op, Result, in_box, a, b)                                                                 \
    form_##kind##_##in_box##_##a##_##b                                                                                 \
        : if (!int_form<Op, Result, in_box, place_##a, place_##b>(*record, scalars, slots)) [[unlikely]] goto handler; \
    ++record;                                                                                                          \
    VORN_SCR_NEXT_();
    VORN_SCR_EACH_FORM_(VORN_SCR_FORM_)
    VORN_SCR_EACH_UNPLACED_(VORN_SCR_FORM_)
#undef VORN_SCR_FORM_
#define VORN_SCR_UNARY_(kind, Op, Result, Source, in_box)                                                              \
    unary_##kind##_##in_box : if (!unary_form<Op, Result, Source, in_box, anywhere>(*record, scalars, slots))          \
                                  [[unlikely]] goto handler;                                                           \
    ++record;                                                                                                          \
    VORN_SCR_NEXT_();
    VORN_SCR_EACH_UNARY_(VORN_SCR_UNARY_)
#undef VORN_SCR_UNARY_
#define VORN_SCR_FLOAT_UNARY_(kind, Op, Result, Source, in_box)                                                        \
    unary_##kind##_##in_box : if (!float_unary_form<Op, Result, Source, in_box>(*record, scalars, slots))              \
                                  [[unlikely]] goto handler;                                                           \
    ++record;                                                                                                          \
    VORN_SCR_NEXT_();
    VORN_SCR_EACH_FLOAT_UNARY_(VORN_SCR_FLOAT_UNARY_)
#undef VORN_SCR_FLOAT_UNARY_
#define VORN_SCR_FLOAT_(kind, Op, in_box)                                                                              \
    form_##kind##_##in_box : if (!float_form<Op, in_box>(*record, scalars, slots)) [[unlikely]] goto handler;          \
    ++record;                                                                                                          \
    VORN_SCR_NEXT_();
    VORN_SCR_EACH_FLOAT_(VORN_SCR_FLOAT_)
#undef VORN_SCR_FLOAT_
#undef VORN_SCR_EACH_FLOAT_
#undef VORN_SCR_FLOAT_DESTINATIONS_
#undef VORN_SCR_EACH_FLOAT_UNARY_
#undef VORN_SCR_FLOAT_UNARY_DESTINATIONS_
#undef VORN_SCR_EACH_UNARY_
#undef VORN_SCR_UNARY_DESTINATIONS_
#undef VORN_SCR_EACH_UNPLACED_
#undef VORN_SCR_UNPLACED_
#undef VORN_SCR_EACH_FORM_
#undef VORN_SCR_DESTINATIONS_
#undef VORN_SCR_PAIRS_

nop:
    ++record;
    VORN_SCR_NEXT_();

branch_scalar:
    condition = scalars[record->operands[0].index] != 0;
    goto branch;

branch_boxed : {
    const FlatOperand& test = record->operands[0];
    const ValuePtr& value = slots[static_cast<std::size_t>(test.descriptor)][test.index];
    if (!is_bool(value)) [[unlikely]]
        goto handler;
    condition = static_cast<const ValueBOOL&>(*value).value;
}
branch:
    record = code + record->operands[condition ? 2 : 1].index;
    frame->block = record->block;
    frame->instruction = 0;
    VORN_SCR_PAY_RUN_();
    VORN_SCR_NEXT_();

jump:
    record = code + record->operands[0].index;
    frame->block = record->block;
    frame->instruction = 0;
    check_alive(*frame);
    VORN_SCR_PAY_RUN_();
    VORN_SCR_NEXT_();

    // Element access leaves every error (a none or mistyped operand, an index out of range, a
    // missing member) and every value it does not copy itself to the handler.
get_element_array : {
    const ValueARRAY* array = object_of<ValueARRAY>(record->operands[1], slots);
    std::int32_t index = 0;
    if (!array || !read_any_int(record->operands[2], scalars, slots, index) || index < 0 ||
        static_cast<std::size_t>(index) >= array->value.size() ||
        !read_element(values_, *record, *frame->flat, array->value[static_cast<std::size_t>(index)], scalars, slots))
        goto handler;
    ++record;
    VORN_SCR_NEXT_();
}

get_element_object : {
    const ValueOBJECT* object = object_of<ValueOBJECT>(record->operands[1], slots);
    const ValueSTRING* key = object_of<ValueSTRING>(record->operands[2], slots);
    if (!object || !key)
        goto handler;
    const auto found = object->value.find(key->value);
    if (found == object->value.end() || !read_element(values_, *record, *frame->flat, found->second, scalars, slots))
        goto handler;
    ++record;
    VORN_SCR_NEXT_();
}

set_element_array : {
    ValueARRAY* array = object_of<ValueARRAY>(record->operands[0], slots);
    std::int32_t index = 0;
    Type type = Type::NONE;
    std::int32_t payload = 0;
    if (!written_scalar(record->operands[2], *frame->flat, scalars, slots, type, payload) ||
        record->operands[0].place == Place::constant || !array ||
        !read_any_int(record->operands[1], scalars, slots, index) || index < 0 ||
        static_cast<std::size_t>(index) >= array->value.size())
        goto handler;
    if (write_scalar(values_, array->value[static_cast<std::size_t>(index)], type, payload)) [[unlikely]]
        goto replaced;
    ++record;
    VORN_SCR_NEXT_();
}

set_element_object : {
    // A new member is charged by the handler; an existing one is only overwritten.
    ValueOBJECT* object = object_of<ValueOBJECT>(record->operands[0], slots);
    const ValueSTRING* key = object_of<ValueSTRING>(record->operands[1], slots);
    Type type = Type::NONE;
    std::int32_t payload = 0;
    if (!written_scalar(record->operands[2], *frame->flat, scalars, slots, type, payload) ||
        record->operands[0].place == Place::constant || !object || !key)
        goto handler;
    const auto found = object->value.find(key->value);
    if (found == object->value.end())
        goto handler;
    if (write_scalar(values_, found->second, type, payload)) [[unlikely]]
        goto replaced;
    ++record;
    VORN_SCR_NEXT_();
}

replaced:
    // The replaced element may have held the script's last holder: the loop ends there, as a
    // handler's write would, at the next instruction with this one paid.
    if (!frame->item_ref) [[unlikely]] {
        budget_left_ = left + (record->run_length - 1);
        hold_position(*frame, record[1]);
        throw_destroyed();
    }
    ++record;
    VORN_SCR_NEXT_();

call_local:
    hold_position(*frame, *record);
    // The records after the call are paid again when the loop comes back to them.
    budget_left_ = left + (record->run_length - 1);
    if (!call_flat(*frame, *record, slots))
        goto handler;
    // The callee runs the caller's script, alive since nothing but this call ran.
    current = &frames_.back();
    if (!runs_flat(*current))
        return Leave::moved;
    goto enter;

call_native:
    // The outermost loop makes the call itself; one that a native entered leaves it to run(), as
    // handlers are, so nested entries cost the native stack no more than before.
    hold_position(*frame, *record);
    budget_left_ = left + record->run_length;
    pending = record;
    if (in_native_call_)
        return Leave::native;
    if (!call_native_in_loop(current, *record))
        return Leave::handler;
    if (!current->flat) [[unlikely]]
        return Leave::moved;
    // Paid for the records past the call again, as on entering the loop.
    frame = current;
    ++record;
    left = budget_left_;
    VORN_SCR_PAY_RUN_();
    VORN_SCR_NEXT_();

ret:
    hold_position(*frame, *record);
    budget_left_ = left + (record->run_length - 1);
    return_flat(*frame);
    {
        const bool ends = frames_.size() == 1 || frame->entered_from_native;
        pop_flat_frame();
        if (ends)
            return Leave::ended;
    }
    current = &frames_.back();
    ++current->instruction;
    check_alive(*current);
    if (!runs_flat(*current))
        return Leave::moved;
    goto enter;

handler:
    // The handler path charges the instruction itself.
    hold_position(*frame, *record);
    budget_left_ = left + record->run_length;
    pending = record;
    return Leave::handler;

unpaid:
    hold_position(*frame, *record);
    budget_left_ = left;
    pending = record;
    return Leave::handler;
#undef VORN_SCR_PAY_RUN_
#undef VORN_SCR_NEXT_
}

} // namespace scr
