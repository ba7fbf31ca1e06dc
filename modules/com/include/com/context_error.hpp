#pragma once

// Misuse of the context tree that is not an assertion check (e.g. subscribing an event to a
// function the subscriber does not have).

#include <stdexcept>
#include <string>

namespace com {

class context_error : public std::logic_error {
public:
    explicit context_error(const std::string& message) : std::logic_error(message) {}
    context_error(const context_error&) = default;
    context_error& operator=(const context_error&) = default;
    ~context_error() override;
};

} // namespace com
