/*
 * Helpers that a call handler runs in a fixed order. It reads the callee's name, leases an
 * argument vector, appends the result slot and then the arguments, checks the depth and pushes the
 * frame. The result slot goes in first, so in a returning call it is element 0 and the arguments
 * follow from element 1. Each lease draws on one static list of spare vectors, and its destructor
 * refills that list even when the call throws.
 */
#include "handlers/calls/call_support.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "com/reflection/execution_failure.hpp"

namespace scr::detail {

using namespace com::Reflection;

const std::string& call_name(const CallFrame& frame, const Instruction& instruction, std::size_t i)
{
    if (i >= instruction.operands.size())
        throw_slot_out_of_range();
    const SlotRange& constants = frame.slots[static_cast<std::size_t>(Descriptor::CONSTANT)];
    const std::uint32_t index = instruction.operands[i];
    if (index >= constants.size())
        throw_slot_out_of_range();
    const auto* name = value_cast<ValueSTRING>(constants[index]);
    if (!name)
        throw TypeError(fmt::format("{} expects a string constant as function name but {} found.",
                                    opcode_name(instruction.opcode),
                                    constants[index] ? com::type_name(constants[index]->type()) : "none"));
    // The reference points into the constant itself and is valid only as long as that constant
    // lives.
    return name->value;
}

void append_result_slot(Interpreter& interpreter, bool returns, const std::vector<Type>& signature,
                        Arguments& arguments, const std::string& owner, const std::string& name)
{
    if (!returns)
        return;
    // The result type is the first entry of the signature, so front() below needs at least one
    // entry.
    if (signature.empty())
        throw TypeError(fmt::format("Function {}.{}() returns a value but has no result type.", owner, name));
    arguments.push_back(interpreter.values().make_default(signature.front()));
}

namespace {

// Main thread only, like the interpreter; the spares hold no values, only capacity.
std::vector<Arguments>& spare_arguments()
{
    static std::vector<Arguments> spares;
    return spares;
}

} // namespace

ArgumentLease::ArgumentLease(ValuePool& pool) : pool_(pool)
{
    auto& spares = spare_arguments();
    if (!spares.empty()) {
        // With no spare left, as in the first call or a deeper nested one, the lease starts with a
        // fresh empty vector.
        arguments_.swap(spares.back());
        spares.pop_back();
    }
}

ArgumentLease::~ArgumentLease()
{
    // What a native left unshared (argument copies, its result once stored) is reused.
    for (ValuePtr& argument : arguments_)
        pool_.give_back(std::move(argument));
    arguments_.clear();
    // push_back may have to grow the list, and an exception that left a destructor would end the
    // program.
    try {
        spare_arguments().push_back(std::move(arguments_));
    } catch (...) {
        // Without room for a spare the vector is simply freed.
    }
}

void check_depth(const Interpreter& interpreter)
{
    // With a limit of 100, a call made at depth 99 passes and one made at depth 100 throws.
    if (interpreter.depth() >= interpreter.max_recursion_depth)
        throw RecursionError("Maximum recursion depth exceeded.");
}

void push_callee(Interpreter& interpreter, Script& script, std::shared_ptr<const Bytecode> bytecode, ValuePtr* result,
                 Arguments& arguments)
{
    // The move below overwrites existing elements and adds none, so the frame is given the
    // argument count for its params.
    CallFrame& callee = interpreter.push_frame(script, std::move(bytecode), result, false, arguments.size());
    // The emptied vector keeps its capacity for the next call.
    std::move(arguments.begin(), arguments.end(), callee.params.begin());
}

} // namespace scr::detail
