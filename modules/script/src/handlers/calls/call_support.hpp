#pragma once
// What the call instructions share: the name constant, the result placeholder, argument
// vectors reused from call to call, and the push of a script callee's frame.

#include <string>
#include <vector>

#include "com/reflection/function.hpp"
#include "script/interpreter.hpp"

namespace scr::detail {

/// The function name: the string constant that operand `i` indexes, whatever its descriptor.
/// "invalid vector subscript" past the constants, TypeError for a constant of another type.
const std::string& call_name(const CallFrame& frame, const Instruction& instruction, std::size_t i);

/// Appends the result placeholder when the function returns: a default value of its result
/// type. A returning function without result type is a TypeError.
/// `owner` and `name` only name the function in the error.
void append_result_slot(Interpreter& interpreter, bool returns, const std::vector<com::Reflection::Type>& signature,
                        com::Reflection::Arguments& arguments, const std::string& owner, const std::string& name);

/// Argument vectors, lent out for one call and given back empty, so that a warm call
/// allocates none. Natives may enter the interpreter again, so each call takes its own.
class ArgumentLease {
public:
    explicit ArgumentLease(ValuePool& pool);
    ~ArgumentLease();
    ArgumentLease(const ArgumentLease&) = delete;
    ArgumentLease& operator=(const ArgumentLease&) = delete;

    com::Reflection::Arguments& operator*() noexcept { return arguments_; }

private:
    ValuePool& pool_;
    com::Reflection::Arguments arguments_;
};

/// Refuses a call while the stack holds its greatest number of frames.
void check_depth(const Interpreter& interpreter);

/// Pushes the callee's frame with the arguments (taken over; the vector comes back empty).
void push_callee(Interpreter& interpreter, Script& script, std::shared_ptr<const Bytecode> bytecode,
                 com::Reflection::ValuePtr* result, com::Reflection::Arguments& arguments);

} // namespace scr::detail
