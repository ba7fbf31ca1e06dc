#pragma once

// Processors: small items in the chain of a state that change the value of a context or
// request phases, or both.

#include <algorithm>
#include <string>
#include <vector>

#include "com/file.hpp"
#include "osi/input/input_context.hpp"

namespace osi {

namespace detail {
template <typename P>
class ProcessorHandle;
}

class InputProcessorBase : public com::File {
public:
    explicit InputProcessorBase(std::string name) : com::File(std::move(name)) {}
    // Handles that refer to this processor read null from now on.
    ~InputProcessorBase() override
    {
        for (InputProcessorBase** slot : watchers_)
            *slot = nullptr;
    }

private:
    template <typename P>
    friend class detail::ProcessorHandle;
    std::vector<InputProcessorBase**> watchers_;
};

namespace detail {

// Refers to a processor without owning it, as cheaply as a pointer: the processor clears the
// handle when it dies, and one that left its folder does not count.
template <typename P>
class ProcessorHandle {
public:
    ProcessorHandle() = default;
    ProcessorHandle(const ProcessorHandle&) = delete;
    ProcessorHandle& operator=(const ProcessorHandle&) = delete;
    ~ProcessorHandle() { reset(); }

    void reset(P* processor = nullptr)
    {
        if (item_)
            std::erase(item_->watchers_, &item_);
        item_ = processor;
        home_ = processor ? processor->folder() : nullptr;
        if (item_)
            item_->watchers_.push_back(&item_);
    }
    P* get() const { return item_ && item_->folder() == home_ ? static_cast<P*>(item_) : nullptr; }

private:
    InputProcessorBase* item_ = nullptr;
    const com::Folder* home_ = nullptr;
};

} // namespace detail

template <typename T>
class InputProcessor : public InputProcessorBase {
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
    // True only when a round update of `state` that brings no new input would pass through
    // untouched: same value, no phase, no inner state moved. Unsure processors answer false,
    // and an override of process() must answer for itself.
    virtual bool idle_update_is_noop(const InputReadState<T>& state) const
    {
        (void)state;
        return false;
    }
};

} // namespace osi
