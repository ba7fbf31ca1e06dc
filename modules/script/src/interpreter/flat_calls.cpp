// The flat loop's CALL_LOCAL and RET: a call pushes the callee's frame with its arguments moved
// straight into its unboxed parameters where they fit, and a return hands the result to the
// caller's unboxed or boxed slot.

#include <typeinfo>
#include <utility>

#include "flat_operands.hpp"
#include "frame_entry.hpp"
#include "script/flat_code.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::boxed_slot;
using detail::is_bool;
using detail::Slots;

namespace {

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

// Inlined: the direct path of a call runs it once per argument.
[[gnu::always_inline]] inline std::int32_t argument_scalar(const FlatOperand& argument, const CallFrame& frame,
                                                           Slots slots)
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

    // The frame stack keeps each frame and block in place, so `frame` and the slots stay valid.
    CallFrame& entered = push_flat_frame(script, callee, result, *form, first + count);
    if (callee->returns && target.place == Place::scalar) {
        entered.scalar_result = &frame.scalars[target.index];
        entered.scalar_result_type = flat.scalar_types[target.index];
    }
    if (cache.direct) {
        // Every parameter and the result live unboxed: their boxed slots stay empty.
        for (std::uint32_t k = 0; k < count; ++k)
            entered.scalars[form->param_base + k + first] = argument_scalar(arguments[k], frame, slots);
        return true;
    }
    if (callee->returns && !form->result_unboxed)
        entered.params[0] = callee->params.front() == Type::INT ? values_.make<ValueINT>(0)
                                                                : values_.make_default(callee->params.front());
    for (std::uint32_t k = 0; k < count; ++k) {
        const FlatOperand& argument = arguments[k];
        const std::uint32_t slot = form->param_base + k + first;
        ValuePtr& parameter = entered.params[k + first];
        if (form->unboxed(slot) != Type::NONE) {
            entered.scalars[slot] = argument_scalar(argument, frame, slots);
        } else if (argument.place == Place::scalar) {
            // What pass() makes of a boxed int or bool: a copy of its own.
            const std::int32_t scalar = frame.scalars[argument.index];
            parameter = flat.scalar_types[argument.index] == Type::INT ? values_.make<ValueINT>(scalar)
                                                                       : values_.make<ValueBOOL>(scalar != 0);
        } else if (argument.place == Place::constant) {
            parameter = values_.pass(slots[0][argument.index]);
        } else {
            parameter = values_.pass(slots[static_cast<std::size_t>(argument.descriptor)][argument.index]);
        }
    }
    return true;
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

} // namespace scr
