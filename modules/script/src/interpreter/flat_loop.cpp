// The loop over a function's flat form. It runs the int arithmetic, bit operations, ordering and
// equality, AND and OR, int and bool copies, the casts between them and the negations, element
// reads and writes of int and bool values, branches, jumps, CALL_LOCAL, CALL of natives and RET
// itself; any other
// instruction, and any of these whose boxed operand is not what the form expects (or whose
// divisor is zero), runs through its handler, which raises the error it always did. The
// position in the frame is written back only where something can read it: before a handler, a
// call, a step count or a return.

#include <bit>
#include <functional>
#include <type_traits>
#include <utility>

#include "handlers/arithmetic/components.hpp"
#include "handlers/bitwise/bit_operations.hpp"
#include "handlers/ordering/byte_order.hpp"
#include "script/float_to_int.hpp"
#include "script/flat_code.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

using Slots = ValuePtr* const*;

template <typename Relation>
struct Ordered {
    static bool apply(std::int32_t a, std::int32_t b) { return Relation{}(a, b); }
};

template <detail::BitOp Op>
struct Bits {
    static std::int32_t apply(std::int32_t a, std::int32_t b) { return detail::apply_bits(Op, a, b); }
};

// A zero divisor goes to the handler, which raises the error.
template <typename Op>
struct ByNonZero {
    static bool accepts(std::int32_t, std::int32_t b) { return b != 0; }
    static std::int32_t apply(std::int32_t a, std::int32_t b) { return Op::apply(a, b); }
};

template <Place P>
[[gnu::always_inline]] inline bool read_int(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
                                            std::int32_t& read)
{
    if constexpr (P == Place::scalar) {
        read = scalars[operand.index];
    } else if constexpr (P == Place::constant) {
        read = static_cast<const ValueINT*>(operand.constant)->value;
    } else {
        const ValuePtr& value = slots[static_cast<std::size_t>(operand.descriptor)][operand.index];
        if (!Interpreter::is_exactly<ValueINT>(value)) [[unlikely]]
            return false;
        read = static_cast<const ValueINT&>(*value).value;
    }
    return true;
}

/// Stands for the forms that read an operand wherever it is, testing its place at run time.
constexpr Place anywhere = static_cast<Place>(place_count);

// The places by the names the form tables use.
constexpr Place place_scalar = Place::scalar;
constexpr Place place_constant = Place::constant;
constexpr Place place_boxed = Place::boxed;
constexpr Place place_anywhere = anywhere;

template <Place P, typename Source>
[[gnu::always_inline]] inline bool read_scalar(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
                                               std::int32_t& read)
{
    if constexpr (P == anywhere) {
        switch (operand.place) {
        case Place::scalar:
            return read_scalar<Place::scalar, Source>(operand, scalars, slots, read);
        case Place::constant:
            return read_scalar<Place::constant, Source>(operand, scalars, slots, read);
        case Place::boxed:
            break;
        }
        return read_scalar<Place::boxed, Source>(operand, scalars, slots, read);
    } else if constexpr (std::is_same_v<Source, ValueINT>) {
        return read_int<P>(operand, scalars, slots, read);
    } else if constexpr (P == Place::scalar) {
        read = scalars[operand.index];
    } else if constexpr (P == Place::constant) {
        read = static_cast<const ValueBOOL*>(operand.constant)->value ? 1 : 0;
    } else {
        const ValuePtr& value = slots[static_cast<std::size_t>(operand.descriptor)][operand.index];
        if (!Interpreter::is_exactly<ValueBOOL>(value)) [[unlikely]]
            return false;
        read = static_cast<const ValueBOOL&>(*value).value ? 1 : 0;
    }
    return true;
}

// The class an operation reads: ints unless it names another.
template <typename Op>
struct source_of {
    using type = ValueINT;
};
template <typename Op>
requires requires { typename Op::source; }
struct source_of<Op> {
    using type = typename Op::source;
};

// AND and OR of unboxed bools (0 or 1). The handler reads the right operand only when the left
// does not decide; the loop reads both and leaves the instruction to the handler when either is
// not a bool, so the handler decides whatever the unread operand holds.
template <typename Relation>
struct Logical {
    using source = ValueBOOL;
    static bool apply(std::int32_t a, std::int32_t b) { return Relation{}(a != 0, b != 0); }
};

/// The boxed destination of a form when it holds exactly a `Result`, else null.
template <typename Result>
[[gnu::always_inline]] inline Result* boxed_destination(const FlatInstruction& record, Slots slots)
{
    const FlatOperand& target = record.operands[0];
    const ValuePtr& value = slots[static_cast<std::size_t>(target.descriptor)][target.index];
    return Interpreter::is_exactly<Result>(value) ? static_cast<Result*>(value.get()) : nullptr;
}

/// One int form; false, having written nothing, when a boxed operand is not of its type.
template <typename Op, typename Result, bool BoxedDestination, Place A, Place B>
[[gnu::always_inline]] inline bool int_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    std::int32_t a = 0;
    std::int32_t b = 0;
    using Source = typename source_of<Op>::type;
    if (!read_scalar<A, Source>(record.operands[1], scalars, slots, a) ||
        !read_scalar<B, Source>(record.operands[2], scalars, slots, b)) [[unlikely]]
        return false;
    if constexpr (requires { Op::accepts(a, b); })
        if (!Op::accepts(a, b)) [[unlikely]]
            return false;
    // Both sources are read before the write: the destination may be one of them.
    const auto result = Op::apply(a, b);
    if constexpr (BoxedDestination)
        destination->value = result;
    else
        scalars[record.operands[0].index] = static_cast<std::int32_t>(result);
    return true;
}

// Unboxed bools are 0 or 1, so the bool operations work on those.
struct Same {
    static std::int32_t apply(std::int32_t a) { return a; }
};
struct NonZero {
    static std::int32_t apply(std::int32_t a) { return a != 0 ? 1 : 0; }
};
struct Negated {
    static std::int32_t apply(std::int32_t a) { return a != 0 ? 0 : 1; }
};
struct Complement {
    static std::int32_t apply(std::int32_t a) { return ~a; }
};

/// One unary form; false, having written nothing, when a boxed operand is not of its class.
template <typename Op, typename Result, typename Source, bool BoxedDestination, Place A>
[[gnu::always_inline]] inline bool unary_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    std::int32_t a = 0;
    if (!read_scalar<A, Source>(record.operands[1], scalars, slots, a)) [[unlikely]]
        return false;
    const std::int32_t result = Op::apply(a);
    if constexpr (BoxedDestination) {
        if constexpr (std::is_same_v<Result, ValueBOOL>)
            destination->value = result != 0;
        else
            destination->value = result;
    } else {
        scalars[record.operands[0].index] = result;
    }
    return true;
}

// An unboxed float lives in its scalar slot as its bits.
[[gnu::always_inline]] inline float float_of(std::int32_t bits) { return std::bit_cast<float>(bits); }
[[gnu::always_inline]] inline std::int32_t bits_of(float number) { return std::bit_cast<std::int32_t>(number); }

// A float operand at any place; false when a boxed one is not a float.
[[gnu::always_inline]] inline bool read_float(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
                                              float& read)
{
    switch (operand.place) {
    case Place::scalar:
        read = float_of(scalars[operand.index]);
        return true;
    case Place::constant:
        read = static_cast<const ValueFLOAT*>(operand.constant)->value;
        return true;
    case Place::boxed:
        break;
    }
    const ValuePtr& value = slots[static_cast<std::size_t>(operand.descriptor)][operand.index];
    if (!Interpreter::is_exactly<ValueFLOAT>(value)) [[unlikely]]
        return false;
    read = static_cast<const ValueFLOAT&>(*value).value;
    return true;
}

// The payload of a scalar source of class V, wherever it is: floats as themselves, ints and
// bools as the int the loop keeps them in.
template <typename V>
[[gnu::always_inline]] inline bool
read_source(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
            std::conditional_t<std::is_same_v<V, ValueFLOAT>, float, std::int32_t>& read)
{
    if constexpr (std::is_same_v<V, ValueFLOAT>)
        return read_float(operand, scalars, slots, read);
    else
        return read_scalar<anywhere, V>(operand, scalars, slots, read);
}

// Writes a result of class V into an unboxed slot or the boxed destination's object.
template <typename V, typename R>
[[gnu::always_inline]] inline void write_result(const FlatInstruction& record, std::int32_t* scalars, V* destination,
                                                R result)
{
    if (destination) {
        if constexpr (std::is_same_v<V, ValueBOOL>)
            destination->value = result != 0;
        else
            destination->value = result;
    } else if constexpr (std::is_same_v<V, ValueFLOAT>) {
        scalars[record.operands[0].index] = bits_of(result);
    } else {
        scalars[record.operands[0].index] = static_cast<std::int32_t>(result);
    }
}

// The float operations, as the typed handlers compute them.
template <typename Op>
struct FloatArithmetic {
    using result = ValueFLOAT;
    static float apply(float a, float b) { return Op::apply(a, b); }
};
struct FloatDivision {
    using result = ValueFLOAT;
    // A divisor the handler counts as zero goes to it, which raises the error.
    static bool accepts(float, float b) { return !detail::is_zero_divisor(b); }
    static float apply(float a, float b) { return detail::Div::apply(a, b); }
};
template <detail::Relation R>
struct FloatOrder {
    using result = ValueBOOL;
    static bool apply(float a, float b) { return detail::holds<R>(detail::order_of(a, b)); }
};
template <bool Equal>
struct FloatEquality {
    using result = ValueBOOL;
    static bool apply(float a, float b) { return (a == b) == Equal; }
};

/// One float form; false, having written nothing, when a boxed operand is not what it expects.
/// The float forms stay out of line: inlined into the loop they cost its compile (clang with the
/// sanitizers) minutes, and a call costs them little.
template <typename Op, bool BoxedDestination>
[[gnu::noinline]] bool float_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    using Result = typename Op::result;
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    float a = 0.0f;
    float b = 0.0f;
    if (!read_float(record.operands[1], scalars, slots, a) || !read_float(record.operands[2], scalars, slots, b))
        [[unlikely]]
        return false;
    if constexpr (requires { Op::accepts(a, b); })
        if (!Op::accepts(a, b)) [[unlikely]]
            return false;
    write_result<Result>(record, scalars, destination, Op::apply(a, b));
    return true;
}

// The casts and the copy that read or give a float, as the typed handlers convert.
struct FloatCopy {
    static float apply(float a) { return a; }
};
struct FloatToInt {
    static std::int32_t apply(float a) { return truncate_to_int(a); }
};
struct IntToFloat {
    static float apply(std::int32_t a) { return static_cast<float>(a); }
};
struct FloatToBool {
    static bool apply(float a) { return a != 0.0f; }
};

/// One unary form of a float source or result; false, having written nothing, when a boxed
/// operand is not of its class.
template <typename Op, typename Result, typename Source, bool BoxedDestination>
[[gnu::noinline]] bool float_unary_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    std::conditional_t<std::is_same_v<Source, ValueFLOAT>, float, std::int32_t> a{};
    if (!read_source<Source>(record.operands[1], scalars, slots, a)) [[unlikely]]
        return false;
    write_result<Result>(record, scalars, destination, Op::apply(a));
    return true;
}

// Writes the record's position into the frame, for whatever reads it next.
inline void hold_position(CallFrame& frame, const FlatInstruction& record)
{
    frame.block = record.block;
    frame.instruction = record.index;
}

bool is_bool(const ValuePtr& value) { return Interpreter::is_exactly<ValueBOOL>(value); }

// The boxed slot behind a scalar slot: a local's, or past them a parameter's.
ValuePtr& boxed_slot(CallFrame& frame, const FlatFunction& flat, std::uint32_t slot)
{
    return slot < flat.param_base ? frame.locals[slot] : frame.params[slot - flat.param_base];
}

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

// Whether the argument holds a value of the type: what an unboxed parameter needs.
bool argument_is(const FlatOperand& argument, Type type, const FlatFunction& caller, Slots slots)
{
    if (argument.place == Place::scalar)
        return caller.scalar_types[argument.index] == type;
    const Value* value = argument.place == Place::constant
        ? argument.constant
        : slots[static_cast<std::size_t>(argument.descriptor)][argument.index].get();
    if (!value)
        return false;
    return type == Type::INT ? typeid(*value) == typeid(ValueINT) : typeid(*value) == typeid(ValueBOOL);
}

std::int32_t argument_scalar(const FlatOperand& argument, const CallFrame& frame, Slots slots)
{
    if (argument.place == Place::scalar)
        return frame.scalars[argument.index];
    const Value* value = argument.place == Place::constant
        ? argument.constant
        : slots[static_cast<std::size_t>(argument.descriptor)][argument.index].get();
    if (typeid(*value) == typeid(ValueINT))
        return static_cast<const ValueINT&>(*value).value;
    return static_cast<const ValueBOOL&>(*value).value ? 1 : 0;
}

// The object of an operand that is exactly of class C, or null.
template <typename C>
C* object_of(const FlatOperand& operand, Slots slots)
{
    const Value* value = operand.place == Place::constant
        ? operand.constant
        : slots[static_cast<std::size_t>(operand.descriptor)][operand.index].get();
    if (!value || typeid(*value) != typeid(C))
        return nullptr;
    return const_cast<C*>(static_cast<const C*>(value));
}

// An int operand at any place; false when a boxed one is not an int.
bool read_any_int(const FlatOperand& operand, const std::int32_t* scalars, Slots slots, std::int32_t& read)
{
    switch (operand.place) {
    case Place::scalar:
        return read_int<Place::scalar>(operand, scalars, slots, read);
    case Place::constant:
        return read_int<Place::constant>(operand, scalars, slots, read);
    case Place::boxed:
        break;
    }
    return read_int<Place::boxed>(operand, scalars, slots, read);
}

// The payload of an int or bool element as a scalar of `type`; false for any other element.
bool scalar_element(const ValuePtr& element, Type type, std::int32_t& read)
{
    if (type == Type::INT) {
        if (!Interpreter::is_exactly<ValueINT>(element))
            return false;
        read = static_cast<const ValueINT&>(*element).value;
        return true;
    }
    if (!is_bool(element))
        return false;
    read = static_cast<const ValueBOOL&>(*element).value ? 1 : 0;
    return true;
}

// An element read into a boxed destination: the payload goes into the destination's object
// when that is unshared and of the element's class, which no one can tell from the fresh copy
// the handler stores. False leaves the read to the handler.
bool read_into_box(const ValuePtr& element, ValuePtr& destination)
{
    if (!element || !destination || destination.use_count() != 1)
        return false;
    if (Interpreter::is_exactly<ValueINT>(element) && Interpreter::is_exactly<ValueINT>(destination)) {
        static_cast<ValueINT&>(*destination).value = static_cast<const ValueINT&>(*element).value;
        return true;
    }
    if (is_bool(element) && is_bool(destination)) {
        static_cast<ValueBOOL&>(*destination).value = static_cast<const ValueBOOL&>(*element).value;
        return true;
    }
    return false;
}

// The element read of a record: into an unboxed local when the element is of its type, else
// into a boxed one as read_into_box does. False leaves the read to the handler.
bool read_element(const FlatInstruction& record, const FlatFunction& flat, const ValuePtr& element,
                  std::int32_t* scalars, Slots slots)
{
    const FlatOperand& target = record.operands[0];
    if (target.place == Place::scalar)
        return scalar_element(element, flat.scalar_types[target.index], scalars[target.index]);
    return read_into_box(element, slots[static_cast<std::size_t>(target.descriptor)][target.index]);
}

// An element write of an unboxed int or bool: into the element's object when that is unshared
// and of the value's class, else as a new value from the pool, the replaced one given back.
void write_scalar(ValuePool& values, ValuePtr& place, Type type, std::int32_t scalar)
{
    if (type == Type::INT) {
        if (place.use_count() == 1 && Interpreter::is_exactly<ValueINT>(place))
            static_cast<ValueINT&>(*place).value = scalar;
        else
            values.give_back(std::exchange(place, values.make<ValueINT>(scalar)));
        return;
    }
    if (place.use_count() == 1 && is_bool(place))
        static_cast<ValueBOOL&>(*place).value = scalar != 0;
    else
        values.give_back(std::exchange(place, values.make<ValueBOOL>(scalar != 0)));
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

// The callee's called form when a CALL_LOCAL record's arguments fit its unboxed parameters by
// their places and types alone, which never change for the record: each an unboxed local or a
// constant of the parameter's type, the result unboxed. Null when any needs a check per call.
const FlatFunction* direct_form(const FlatInstruction& record, const FlatFunction& caller, const Bytecode& callee)
{
    const FlatFunction* form = callee.flat_called.get();
    const std::uint32_t count = record.operands[2].index;
    const std::uint32_t first = callee.returns ? 1 : 0;
    if (!form || (callee.returns && (callee.params.empty() || !form->result_unboxed)) ||
        count + first < callee.required_params)
        return nullptr;
    const FlatOperand* const arguments = caller.arguments.data() + record.operands[0].index;
    for (std::uint32_t k = 0; k < count; ++k) {
        const Type unboxed = form->unboxed(std::size_t{form->param_base} + k + first);
        const FlatOperand& argument = arguments[k];
        if (unboxed == Type::NONE || argument.place == Place::boxed)
            return nullptr;
        if (argument.place == Place::scalar ? caller.scalar_types[argument.index] != unboxed
                                            : !argument.constant ||
                    typeid(*argument.constant) != (unboxed == Type::INT ? typeid(ValueINT) : typeid(ValueBOOL)))
            return nullptr;
    }
    return form;
}

} // namespace

bool Interpreter::call_flat(CallFrame& frame, const FlatInstruction& record, Slots slots)
{
    Script& script = *frame.item;
    CallCache& cache = record.call;
    if (cache.script != &script || cache.generation != script.functions_generation()) {
        const Script::FunctionMap& functions = std::as_const(script).bytecode_functions();
        const auto found = functions.find(static_cast<const ValueSTRING*>(record.operands[0].constant)->value);
        if (found == functions.end() || !found->second || !found->second->flat)
            return false;
        cache = {&script, script.functions_generation(), &found->second,
                 direct_form(record, *frame.flat, *found->second)};
    }
    const std::shared_ptr<const Bytecode>& callee = *cache.callee;
    if ((callee->returns && callee->params.empty()) || depth() >= max_recursion_depth)
        return false;
    const FlatFunction& flat = *frame.flat;
    const FlatOperand* const arguments = flat.arguments.data() + record.operands[0].index;
    const std::uint32_t count = record.operands[2].index;
    const std::uint32_t first = callee->returns ? 1 : 0;
    // The called form when every unboxed parameter gets a value of its type; else the form for
    // any entry, with every argument boxed, as the handler would pass it.
    const FlatFunction* form = cache.direct ? cache.direct : callee->flat_called.get();
    if (!cache.direct && count + first < callee->required_params)
        form = callee->flat.get();
    for (std::uint32_t k = 0; !cache.direct && k < count; ++k) {
        const FlatOperand& argument = arguments[k];
        if ((argument.place == Place::constant && !argument.constant) ||
            (argument.place == Place::boxed && !slots[static_cast<std::size_t>(argument.descriptor)][argument.index]))
            return false;
        const Type unboxed = form->unboxed(std::size_t{form->param_base} + k + first);
        if (unboxed != Type::NONE && !argument_is(argument, unboxed, flat, slots))
            form = callee->flat.get();
    }
    const FlatOperand& target = record.operands[1];
    ValuePtr* result = nullptr;
    if (callee->returns)
        result = target.place == Place::scalar ? &boxed_slot(frame, flat, target.index)
                                               : &slots[static_cast<std::size_t>(target.descriptor)][target.index];

    // The frame stack keeps each frame in place, so `frame` and the slots stay valid.
    CallFrame& entered = push_flat_frame(script, callee, result, *form);
    if (callee->returns && target.place == Place::scalar) {
        entered.scalar_result = &frame.scalars[target.index];
        entered.scalar_result_type = flat.scalar_types[target.index];
    }
    if (cache.direct) {
        // Every parameter and the result live unboxed: their boxed slots stay empty.
        entered.params.resize(first + count);
        for (std::uint32_t k = 0; k < count; ++k)
            entered.scalars[form->param_base + k + first] = argument_scalar(arguments[k], frame, slots);
        return true;
    }
    if (callee->returns) {
        if (form->result_unboxed)
            entered.params.emplace_back();
        else
            entered.params.push_back(callee->params.front() == Type::INT
                                         ? values_.make<ValueINT>(0)
                                         : values_.make_default(callee->params.front()));
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        const FlatOperand& argument = arguments[k];
        const std::uint32_t slot = form->param_base + k + first;
        if (form->unboxed(slot) != Type::NONE) {
            entered.params.emplace_back();
            entered.scalars[slot] = argument_scalar(argument, frame, slots);
        } else if (argument.place == Place::scalar) {
            // What pass() makes of a boxed int or bool: a copy of its own.
            const std::int32_t scalar = frame.scalars[argument.index];
            entered.params.push_back(flat.scalar_types[argument.index] == Type::INT
                                         ? values_.make<ValueINT>(scalar)
                                         : values_.make<ValueBOOL>(scalar != 0));
        } else if (argument.place == Place::constant) {
            entered.params.push_back(values_.pass(slots[0][argument.index]));
        } else {
            entered.params.push_back(
                values_.pass(slots[static_cast<std::size_t>(argument.descriptor)][argument.index]));
        }
    }
    return true;
}

void Interpreter::box_for_good(CallFrame& frame)
{
    if (!frame.flat)
        return;
    spill(frame, *frame.flat, values_);
    frame.flat = nullptr;
}

bool Interpreter::return_to_scalar(CallFrame& frame, const ValuePtr& result)
{
    if (frame.scalar_result_type == Type::INT ? is_exactly<ValueINT>(result) : is_bool(result)) {
        *frame.scalar_result = frame.scalar_result_type == Type::INT
            ? static_cast<const ValueINT&>(*result).value
            : (static_cast<const ValueBOOL&>(*result).value ? 1 : 0);
        return true;
    }
    // Boxed before the result is written, so the spill leaves it in place.
    box_for_good(frames_.caller_of_back());
    return false;
}

void Interpreter::return_flat(CallFrame& frame)
{
    const FlatFunction& flat = *frame.flat;
    if (!frame.result)
        return;
    ValuePtr& slot = *frame.result;
    if (!flat.result_unboxed) {
        INVARIANT(!frame.params.empty());
        if (!frame.scalar_result || !return_to_scalar(frame, frame.params[0]))
            values_.give_back(std::exchange(slot, frame.params[0]));
        return;
    }
    const std::int32_t value = frame.scalars[flat.param_base];
    if (frame.scalar_result) {
        if (flat.scalar_types[flat.param_base] == frame.scalar_result_type) {
            *frame.scalar_result = value;
            return;
        }
        box_for_good(frames_.caller_of_back());
    }
    // The result was never boxed, so no one else saw it: an unshared slot of its type may take
    // the value in place, since no one can tell that from a new object.
    if (flat.scalar_types[flat.param_base] == Type::INT) {
        if (slot.use_count() == 1 && is_exactly<ValueINT>(slot))
            static_cast<ValueINT&>(*slot).value = value;
        else
            values_.give_back(std::exchange(slot, values_.make<ValueINT>(value)));
    } else {
        if (slot.use_count() == 1 && is_bool(slot))
            static_cast<ValueBOOL&>(*slot).value = value != 0;
        else
            values_.give_back(std::exchange(slot, values_.make<ValueBOOL>(value != 0)));
    }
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
    // A call the loop could not make itself, or an element read it left, whose destination is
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
    scalars = frame->scalars.data();
    slots[0] = frame->slots[0]->data();
    slots[1] = frame->slots[1]->data();
    slots[2] = frame->locals.data();
    slots[3] = frame->params.data();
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
        !read_element(*record, *frame->flat, array->value[static_cast<std::size_t>(index)], scalars, slots))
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
    if (found == object->value.end() || !read_element(*record, *frame->flat, found->second, scalars, slots))
        goto handler;
    ++record;
    VORN_SCR_NEXT_();
}

set_element_array : {
    const FlatOperand& value = record->operands[2];
    ValueARRAY* array = object_of<ValueARRAY>(record->operands[0], slots);
    std::int32_t index = 0;
    if (value.place != Place::scalar || record->operands[0].place == Place::constant || !array ||
        !read_any_int(record->operands[1], scalars, slots, index) || index < 0 ||
        static_cast<std::size_t>(index) >= array->value.size())
        goto handler;
    write_scalar(values_, array->value[static_cast<std::size_t>(index)], frame->flat->scalar_types[value.index],
                 scalars[value.index]);
    ++record;
    VORN_SCR_NEXT_();
}

set_element_object : {
    // A new member is charged by the handler; an existing one is only overwritten.
    const FlatOperand& value = record->operands[2];
    ValueOBJECT* object = object_of<ValueOBJECT>(record->operands[0], slots);
    const ValueSTRING* key = object_of<ValueSTRING>(record->operands[1], slots);
    if (value.place != Place::scalar || record->operands[0].place == Place::constant || !object || !key)
        goto handler;
    const auto found = object->value.find(key->value);
    if (found == object->value.end())
        goto handler;
    write_scalar(values_, found->second, frame->flat->scalar_types[value.index], scalars[value.index]);
    ++record;
    VORN_SCR_NEXT_();
}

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
