// Dispatch entries of the arithmetic family: every typed form from its table, and the five
// run-time typed handlers.

#include "dispatch/dispatch_table.hpp"
#include "handlers/arithmetic/family_forms.hpp"

namespace scr::detail {

namespace {

// Gives every typed form the one function signature the table stores. A form reports failure by
// throwing, so a normal return means the loop goes on to the next instruction.
template <typename Form>
Flow run_form(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction)
{
    Form::run(interpreter, frame, instruction);
    return Flow::next;
}

// The list argument carries no data; it only lets the compiler deduce the pack, which the fold
// turns into one table entry per form.
template <typename... Forms>
void wire_forms(DispatchTable& table, FormList<Forms...>)
{
    (table.set(Forms::opcode, &run_form<Forms>), ...);
}

} // namespace

void wire_arithmetic(DispatchTable& table)
{
    wire_forms(table, forms::AddForms{});
    wire_forms(table, forms::SubForms{});
    wire_forms(table, forms::MulForms{});
    wire_forms(table, forms::DivForms{});
    wire_forms(table, forms::ModForms{});
    table.set(Opcode::ADD_ANY, step<&Interpreter::execute_ADD_ANY>);
    table.set(Opcode::SUB_ANY, step<&Interpreter::execute_SUB_ANY>);
    table.set(Opcode::MUL_ANY, step<&Interpreter::execute_MUL_ANY>);
    table.set(Opcode::DIV_ANY, step<&Interpreter::execute_DIV_ANY>);
    table.set(Opcode::MOD_ANY, step<&Interpreter::execute_MOD_ANY>);
}

} // namespace scr::detail
