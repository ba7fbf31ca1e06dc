// LT, LE, GT and GE of two floats, strings or byte strings, as the opcode names them.

#include "handlers/conventions.hpp"
#include "handlers/ordering/byte_order.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;
using detail::Relation;

namespace {

// Compares two payloads of the same class and stores the answer in the bool at operand 0. The
// payload's type picks the order_of overload, and holds turns the resulting order into a bool for
// R. The macro below makes four handlers per class, each fixing V and R at compile time.
template <typename V, Relation R>
void order_payloads(Operands operands)
{
    ValueBOOL& destination = operands.in_place<ValueBOOL>(0);
    // For strings and byte strings, order_of first charges the shorter length to the running
    // interpreter, if there is one. "ab" against "abc" charges 2, finds the shared bytes equal and
    // lets the sizes decide: less, so LT and LE hold.
    const bool result = detail::holds<R>(detail::order_of(operands.read<V>(1).value, operands.read<V>(2).value));
    destination.value = result;
}

} // namespace

// Class needs a value member that order_of accepts. The braces build the Operands that
// order_payloads takes by value.
#define VORN_TYPED_ORDERING_(Name, Class)                                                                              \
    void Interpreter::execute_LT_##Name(CallFrame& frame, const Instruction& instruction)                              \
    {                                                                                                                  \
        order_payloads<Class, Relation::less>({*this, frame, instruction});                                            \
    }                                                                                                                  \
    void Interpreter::execute_LE_##Name(CallFrame& frame, const Instruction& instruction)                              \
    {                                                                                                                  \
        order_payloads<Class, Relation::less_equal>({*this, frame, instruction});                                      \
    }                                                                                                                  \
    void Interpreter::execute_GT_##Name(CallFrame& frame, const Instruction& instruction)                              \
    {                                                                                                                  \
        order_payloads<Class, Relation::greater>({*this, frame, instruction});                                         \
    }                                                                                                                  \
    void Interpreter::execute_GE_##Name(CallFrame& frame, const Instruction& instruction)                              \
    {                                                                                                                  \
        order_payloads<Class, Relation::greater_equal>({*this, frame, instruction});                                   \
    }

// With a NaN operand all four float handlers store false, so GE can't be replaced by a negated LT.
VORN_TYPED_ORDERING_(FLOAT, ValueFLOAT)
VORN_TYPED_ORDERING_(STRING, ValueSTRING)
VORN_TYPED_ORDERING_(BYTES, ValueBYTES)

#undef VORN_TYPED_ORDERING_

} // namespace scr
