#pragma once

// Input states that carry a value: the read side (value and raw value) and the full state with
// its processor chain, its phase events and its write, update, reset and apply cycle.

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "com/event.hpp"
#include "com/folder.hpp"
#include "osi/input/detail/item_list.hpp"
#include "osi/input/input_context.hpp"
#include "osi/input/input_processor.hpp"
#include "osi/input/input_processor_descriptor.hpp"
#include "osi/input/input_read_phase_state.hpp"
#include "osi/input/touch_state.hpp"

namespace osi {

template <typename T>
class InputReadState : public InputReadPhaseState {
public:
    InputReadState(std::string name, const T& initial)
        : InputReadPhaseState(std::move(name)), value_(initial), raw_value_(initial)
    {
    }

    virtual T value() const { return value_; }
    virtual T raw_value() const { return raw_value_; }

protected:
    T value_;
    T raw_value_;
};

template <typename T>
class InputState : public InputReadState<T> {
public:
    using Context = InputContext<T>;
    using PhaseEvent = com::Event<const Context&>;
    using ActuatedEvent = com::Event<Context>;
    using Descriptors = std::vector<InputProcessorDescriptor<T>>;

    InputState(std::string name, const T& initial, const Descriptors& processors);
    InputState(std::string name, const Descriptors& processors) : InputState(std::move(name), T{}, processors) {}

    void register_functions() override;
    void reset() override;
    void update() override;
    // The processor that decides the phases when no listed processor does; null when none.
    virtual InputProcessor<T>* default_processor() = 0;
    // New input: raw value, then the processors, then the context is applied.
    virtual void write(const T& value);
    // The only place where the value and the phase change.
    virtual void process_context(Context& incoming);

    // Takes over a context another state announced.
    void adopt_context(Context& context);
    InputProcessor<T>* add_processor(const InputProcessorDescriptor<T>& descriptor);
    void add_processor(InputProcessor<T>* processor);
    void run_processors(Context& context);
    std::vector<InputProcessor<T>*> processors() const { return processors_.items(); }
    com::Folder* processors_folder() const noexcept { return processors_folder_; }

    PhaseEvent* started() const noexcept { return started_; }
    PhaseEvent* performed() const noexcept { return performed_; }
    PhaseEvent* canceled() const noexcept { return canceled_; }
    ActuatedEvent* on_actuated() const noexcept { return on_actuated_; }

private:
    PhaseEvent* phase_event(InputPhase phase) const;
    // Whether an update without new input would change nothing: then it is skipped.
    bool idle_update_is_noop();
    // Applies the requested phases and the incoming value; the events carry the incoming context.
    void apply(const Context& incoming, const PhaseList& requested);

    detail::ItemList<InputProcessor<T>> processors_;
    com::Folder* processors_folder_ = nullptr;
    PhaseEvent* started_ = nullptr;
    PhaseEvent* performed_ = nullptr;
    PhaseEvent* canceled_ = nullptr;
    ActuatedEvent* on_actuated_ = nullptr;
};

#define VORN_INPUT_VALUE_TYPES_(X) X(float) X(glm::vec2) X(glm::vec3) X(int) X(TouchState)
#define VORN_INPUT_ACTION_TYPES_(X) X(float) X(glm::vec2) X(glm::vec3)

#define VORN_EXTERN_(T)                                                                                                \
    extern template struct InputContext<T>;                                                                            \
    extern template class InputReadState<T>;                                                                           \
    extern template class InputState<T>;
VORN_INPUT_VALUE_TYPES_(VORN_EXTERN_)
#undef VORN_EXTERN_

} // namespace osi
