// CALL: a reflected function of an item by name. A bytecode function of a script runs as a new
// frame of the same loop; anything else is called through its callable.

#include <fmt/format.h>

#include "com/context_item.hpp"
#include "handlers/calls/call_support.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

// The arguments from operand 3 on, each cast to its parameter type where the language allows.
void append_parameters(Interpreter& interpreter, const CallFrame& frame, const Instruction& instruction,
                       const Function& function, const std::string& item_name, const std::string& name,
                       Arguments& arguments)
{
    const std::size_t first = function.returns ? 1 : 0;
    for (std::size_t k = 3; k < instruction.operands.size(); ++k) {
        const std::size_t parameter = k - 3 + first;
        if (parameter >= function.signature.size())
            break; // the count test below names both lengths
        const Type expected = function.signature[parameter];
        ValuePtr value = interpreter.get_operand_value(frame, instruction, k);
        if (!value)
            throw NullError(fmt::format("When trying to call {}.{}(). Param {} is none.", item_name, name, k - 3));
        if (Interpreter::can_implicitly_cast(value, expected)) {
            if (value->type() != expected) {
                // A converted value is new already: no other holder to copy it from.
                arguments.push_back(Interpreter::implicit_cast(value, expected));
                continue;
            }
        } else if (expected != Type::ANY) {
            throw TypeError(fmt::format("When trying to call {}.{}(). Param {} expected to be {} but {} found.",
                                        item_name, name, k - 3, com::type_name(expected),
                                        com::type_name(value->type())));
        }
        arguments.push_back(interpreter.values().pass(value));
    }
    // Both counts include the result slot; more arguments than parameters fail here as well.
    const std::size_t given = (instruction.operands.size() > 3 ? instruction.operands.size() - 3 : 0) + first;
    if (given != function.signature.size())
        throw TypeError(fmt::format("Function {}.{}() requires {} arguments but {} givven.", item_name, name,
                                    function.signature.size(), given));
}

} // namespace

bool Interpreter::execute_CALL(CallFrame& frame, const Instruction& instruction)
{
    com::ContextItem* item = operand<ValueITEM>(frame, instruction, 0).item();
    if (!item)
        throw NullError("Item is null.");
    return call_item_function(frame, instruction, *item, detail::call_name(frame, instruction, 1));
}

bool Interpreter::call_item_function(CallFrame& frame, const Instruction& instruction, com::ContextItem& item,
                                     const std::string& name)
{
    // The first use of a script's table loads it, running its "__static_init__" as a nested entry.
    const FunctionTable& table = item.functions();
    const auto found = table.find(name);
    if (found == table.end())
        throw TypeError(fmt::format("Item {} doesn't contain method called {}.", item.name(), name));
    const Function& function = found->second;

    detail::ArgumentLease lease(values());
    Arguments& arguments = *lease;
    detail::append_result_slot(*this, function.returns, function.signature, arguments, item.name(), name);
    append_parameters(*this, frame, instruction, function, item.name(), name, arguments);

    if (auto* script = dynamic_cast<Script*>(&item)) {
        const auto callee = script->bytecode_functions().find(name);
        if (callee != script->bytecode_functions().end()) {
            detail::check_depth(*this);
            ValuePtr* result = function.returns ? get_operand_ptr(frame, instruction, 2) : nullptr;
            detail::push_callee(*this, *script, callee->second, result, arguments);
            return true;
        }
    }

    if (!function.call)
        throw TypeError(fmt::format("Function {}.{}() can't be called.", item.name(), name));
    // The native's own work is the script's too: each item it makes is charged once it returns.
    const std::uint64_t made_before = com::ContextItem::made_on_this_thread();
    const std::uint64_t charged_before = items_charged_;
    function.call(arguments);
    charge_items_made(made_before, charged_before);
    if (function.returns) {
        INVARIANT(!arguments.empty());
        INVARIANT(arguments.front());
        set_value(frame, instruction, 2, arguments.front());
    }
    return false;
}

} // namespace scr
