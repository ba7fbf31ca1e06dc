// Item values: the running script itself, and items found by path.

#include <vector>

#include "com/folder.hpp"
#include "handlers/conventions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// A path whose first name is empty starts at the root, any other at the script's folder. A
// path without names is the script's folder: what walking no names from there reaches.
com::ContextItem* locate_from(com::ContextItem* script, const std::vector<std::string>& names)
{
    if (!names.empty() && names.front().empty()) {
        com::Folder* root = com::root();
        const std::vector<std::string> rest(names.begin() + 1, names.end());
        return root ? root->locate(rest) : nullptr;
    }
    com::Folder* start = script ? script->folder() : nullptr;
    return start ? start->locate(names) : nullptr;
}

} // namespace

void Interpreter::execute_SELF(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    operands.store(0, std::make_shared<ValueITEM>(operands.script()));
}

void Interpreter::execute_GET_ITEM(CallFrame& frame, const Instruction& instruction)
{
    // A path that leads nowhere gives an item value pointing at no item, never an error.
    const Operands operands{*this, frame, instruction};
    const auto path = operands.hold<ValuePATH>(1);
    operands.store(0, std::make_shared<ValueITEM>(locate_from(operands.script(), path->value)));
}

} // namespace scr
