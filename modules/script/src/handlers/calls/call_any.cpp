// CALL_ANY: a method on a value typed at run time. Items answer with their reflected
// functions, as CALL; other values with the ten built-in methods.

#include <fmt/format.h>

#include "dispatch/dispatch_table.hpp"
#include "handlers/calls/call_support.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

using Method = void (Interpreter::*)(CallFrame&, const Instruction&);

struct BuiltIn {
    const char* name;
    Method method;
};

// Matched in this order, byte for byte.
constexpr BuiltIn built_ins[] = {
    {"copy", &Interpreter::execute_COPY_VAL_ANY},
    {"size", &Interpreter::execute_SIZE_ANY},
    {"keys", &Interpreter::execute_KEYS_ANY},
    {"contains", &Interpreter::execute_CONTAINS_ANY},
    {"normalized", &Interpreter::execute_NORMALIZED_ANY},
    {"magnitude", &Interpreter::execute_MAGNITUDE_ANY},
    {"conjugate", &Interpreter::execute_CONJUGATE_ANY},
    {"inversed", &Interpreter::execute_INVERSED_ANY},
    {"push", &Interpreter::execute_PUSH_ANY},
    {"pop", &Interpreter::execute_POP_ANY},
};

} // namespace

bool Interpreter::execute_CALL_ANY(CallFrame& frame, const Instruction& instruction)
{
    const ValuePtr& instance = get_operand_value(frame, instruction, 0);
    if (!instance)
        throw NullError("The instance value is none");
    const ValuePtr& method = get_operand_value(frame, instruction, 1);
    ASSUMPTION(method);
    ASSUMPTION(method->type() == Type::STRING);
    const std::string& name = static_cast<const ValueSTRING&>(*method).value;
    if (instance->type() == Type::ITEM) {
        // The name as the operand gives it: a local or static holding it counts as a constant would.
        com::ContextItem* item = static_cast<const ValueITEM&>(*instance).item();
        if (!item)
            throw NullError("Item is null.");
        return call_item_function(frame, instruction, *item, name);
    }

    for (const BuiltIn& built_in : built_ins) {
        if (name == built_in.name) {
            (this->*built_in.method)(frame, instruction);
            return false;
        }
    }
    throw TypeError(fmt::format("{} doesn't have method {}.", com::type_name(instance->type()), name));
}

namespace detail {

void wire_calls(DispatchTable& table)
{
    table.set(Opcode::CALL, step<&Interpreter::execute_CALL>);
    table.set(Opcode::CALL_LOCAL, jump<&Interpreter::execute_CALL_LOCAL>);
    table.set(Opcode::CALL_ANY, step<&Interpreter::execute_CALL_ANY>);
}

} // namespace detail

} // namespace scr
