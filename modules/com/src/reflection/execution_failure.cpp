/*
 * Gives each kind of execution failure the text that error_type reports, with "ERROR" for the base
 * class.
 */
#include "com/reflection/execution_failure.hpp"

namespace com::Reflection {

ExecutionFailure::~ExecutionFailure() = default;
std::string ExecutionFailure::error_type() const { return "ERROR"; }

// Defines the two members a failure class declares without bodies. A new class declared that way
// needs its own line below, or uses of it will not link.
#define VORN_EXECUTION_FAILURE_KIND_(Class, text)                                                                      \
    Class::~Class() = default;                                                                                         \
    std::string Class::error_type() const { return text; }

VORN_EXECUTION_FAILURE_KIND_(TypeError, "TYPE ERROR")
VORN_EXECUTION_FAILURE_KIND_(IndexError, "INDEX ERROR")
VORN_EXECUTION_FAILURE_KIND_(InvalidInstructionError, "INVALID INSTRUCTION ERROR")
VORN_EXECUTION_FAILURE_KIND_(MathError, "MATH ERROR")
VORN_EXECUTION_FAILURE_KIND_(NativeError, "NATIVE ERROR")
VORN_EXECUTION_FAILURE_KIND_(NullError, "NULL ERROR")
VORN_EXECUTION_FAILURE_KIND_(RecursionError, "RECURSION ERROR")

#undef VORN_EXECUTION_FAILURE_KIND_

} // namespace com::Reflection
