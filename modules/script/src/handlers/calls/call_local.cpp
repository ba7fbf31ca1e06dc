// CALL_LOCAL: another bytecode function of the running script, as a new frame of the same
// loop. Arguments are neither cast nor counted: the callee's own operand checks meet them.

#include <fmt/format.h>

#include "handlers/calls/call_support.hpp"
#include "scr/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

void Interpreter::execute_CALL_LOCAL(CallFrame& frame, const Instruction& instruction)
{
    const std::string& name = detail::call_name(frame, instruction, 0);
    Script& script = *frame.item;
    const FunctionTable& table = script.functions();
    const auto found = table.find(name);
    if (found == table.end())
        throw TypeError(fmt::format("Script {} doesn't contain method called {}.", script.name(), name));
    const Function& function = found->second;

    detail::ArgumentLease lease(values());
    Arguments& arguments = *lease;
    detail::append_result_slot(*this, function, arguments, script.name(), name);
    for (std::size_t k = 2; k < instruction.operands.size(); ++k) {
        const ValuePtr& value = get_operand_value(frame, instruction, k);
        ASSUMPTION(value);
        arguments.push_back(values().pass(value));
    }

    detail::check_depth(*this);
    // A native of the script (such as "reload") has no bytecode: the lookup fails as a native error.
    std::shared_ptr<const Bytecode> bytecode = script.bytecode_functions().at(name);
    ValuePtr* result = function.returns ? get_operand_ptr(frame, instruction, 1) : nullptr;
    detail::push_callee(*this, script, std::move(bytecode), result, arguments);
}

}  // namespace scr
