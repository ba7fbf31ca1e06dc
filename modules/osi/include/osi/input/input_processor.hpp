#pragma once

// Processors: small items in the chain of a state that change the value of a context or
// request phases, or both.

#include <string>

#include "com/file.hpp"
#include "osi/input/input_context.hpp"

namespace osi {

class InputProcessorBase : public com::File {
public:
    explicit InputProcessorBase(std::string name) : com::File(std::move(name)) {}
};

template <typename T> class InputProcessor : public InputProcessorBase {
public:
    explicit InputProcessor(std::string name) : InputProcessorBase(std::move(name)) {}

    // True for a processor that decides the phases of its state.
    virtual bool controls_phase() const = 0;
    // Overrides call this first.
    virtual void process(InputContext<T>& context)
    {
        if (controls_phase())
            context.phase_controlled = true;
    }
    // Clears the processor's own state.
    virtual void reset() {}
};

} // namespace osi
