#pragma once
// Run-time failures of reflected calls, constructions by type name and scripts: problems with
// values, names or instructions supplied at run time (the program's own faults are assertions).

#include <stdexcept>
#include <string>
#include <vector>

namespace com::Reflection {

class ExecutionFailure : public std::runtime_error {
public:
    explicit ExecutionFailure(const std::string& message) : std::runtime_error(message) {}
    ExecutionFailure(const ExecutionFailure&) = default;
    ExecutionFailure& operator=(const ExecutionFailure&) = default;
    ~ExecutionFailure() override;

    /// Upper-case kind text shown before the message in a traceback.
    virtual std::string error_type() const;

    void add_traceback_line(const std::string& line) { traceback.push_back(line); }

    /// Lines added while the failure passes through script call frames, in order.
    std::vector<std::string> traceback;
};

#define VORN_EXECUTION_FAILURE_(Class)                                                                                 \
    class Class : public ExecutionFailure {                                                                            \
    public:                                                                                                            \
        explicit Class(const std::string& message) : ExecutionFailure(message) {}                                      \
        Class(const Class&) = default;                                                                                 \
        Class& operator=(const Class&) = default;                                                                      \
        ~Class() override;                                                                                             \
        std::string error_type() const override;                                                                       \
    }

VORN_EXECUTION_FAILURE_(TypeError);
VORN_EXECUTION_FAILURE_(IndexError);
VORN_EXECUTION_FAILURE_(InvalidInstructionError);
VORN_EXECUTION_FAILURE_(MathError);
VORN_EXECUTION_FAILURE_(NativeError);
VORN_EXECUTION_FAILURE_(NullError);
VORN_EXECUTION_FAILURE_(RecursionError);

#undef VORN_EXECUTION_FAILURE_

} // namespace com::Reflection
