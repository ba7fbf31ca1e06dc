// A script calling a native function: an item "calculator" offers the reflected function
// add(int, int) -> int; a script loaded from JSON bytecode calls it and returns the sum.
//
// Scripts live in the item tree: "scr" holds the interpreter and the bytecode loader, a
// scr::Script item is made from its bytecode text, and its functions are called by name through
// reflection like any item's.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

namespace {

// main(result int, item calculator): CALL calculator.add(20, 22) into the result, then return.
// Each instruction: opcode, operand kinds (p parameter, c constant), operands, source position.
const char* bytecode = R"({
  "constants": [["string", "add"], ["int", 20], ["int", 22]],
  "static": [],
  "functions": [
    {"name": "__static_init__", "returns": false, "params": [], "locals": [], "code": [[["RET", "", [0, 0]]]]},
    {"name": "main", "returns": true, "params": ["int", "item"], "locals": [],
     "code": [[["CALL", "pcpcc", 1, 0, 0, 1, 2, [1, 1]], ["RET", "", [2, 1]]]]}
  ]
})";

} // namespace

int main()
{
    using namespace com::Reflection;
    auto root = std::make_unique<com::Folder>("root");
    com::set_root(root.get());
    auto* scr_folder = root->push_back<com::Folder>(std::string("scr"));
    auto* interpreter = scr_folder->push_back<scr::Interpreter>();
    scr_folder->push_back<scr::BytecodeLoader>();
    scr::reset_module_items();

    auto* calculator = root->push_back<com::Folder>(std::string("calculator"));
    int calls = 0;
    calculator->register_function(bind("add", [&calls](std::int32_t a, std::int32_t b) {
        ++calls;
        return a + b;
    }));

    auto* script = root->push_back<scr::Script>(std::string("adder"), std::string(bytecode));
    Arguments arguments{make_value(std::int32_t{0}), make_item_value(calculator)};
    invoke(script->functions(), "main", arguments);
    const bool failed = !interpreter->last_traceback().empty();
    for (const std::string& line : interpreter->last_traceback())
        std::printf("traceback: %s\n", line.c_str());
    const std::int32_t sum = value_cast<ValueINT>(arguments[0])->value;

    root->clear();
    com::set_root(nullptr);
    scr::reset_module_items();
    std::printf("script: calculator.add(20, 22) = %d, called %d time(s)\n", sum, calls);
    return failed || sum != 42 ? 1 : 0;
}
