// CALL_LOCAL: another bytecode function of the running script, as a new frame of the same
// loop. Arguments are neither cast nor counted: the callee's own operand checks meet them.

#include <fmt/format.h>

#include "handlers/calls/call_support.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

void Interpreter::execute_CALL_LOCAL(CallFrame& frame, const Instruction& instruction)
{
    const std::string& name = detail::call_name(frame, instruction, 0);
    Script& script = *frame.item;
    // A bytecode function carries the signature its reflected function was registered with, so
    // the common case needs one lookup.
    const auto own = script.bytecode_functions().find(name);
    const Bytecode* bytecode = own == script.bytecode_functions().end() ? nullptr : own->second.get();
    const Function* function = nullptr;
    if (!bytecode) {
        const FunctionTable& table = script.functions();
        const auto found = table.find(name);
        if (found == table.end())
            throw TypeError(fmt::format("Script {} doesn't contain method called {}.", script.name(), name));
        function = &found->second;
    }
    const bool returns = bytecode ? bytecode->returns : function->returns;

    detail::ArgumentLease lease(values());
    Arguments& arguments = *lease;
    detail::append_result_slot(*this, returns, bytecode ? bytecode->params : function->signature, arguments,
                               script.name(), name);
    for (std::size_t k = 2; k < instruction.operands.size(); ++k) {
        const ValuePtr& value = get_operand_value(frame, instruction, k);
        ASSUMPTION(value);
        arguments.push_back(values().pass(value));
    }

    detail::check_depth(*this);
    // A native of the script (such as "reload") has no bytecode: the lookup fails as a native error.
    std::shared_ptr<const Bytecode> callee = bytecode ? own->second : script.bytecode_functions().at(name);
    ValuePtr* result = returns ? get_operand_ptr(frame, instruction, 1) : nullptr;
    detail::push_callee(*this, script, std::move(callee), result, arguments);
}

} // namespace scr
