/*
 * Runs values through a state's processors and turns the outcome into a stored value, phases and
 * events. A write, a timed update, a reset or a context adopted from elsewhere becomes an
 * InputContext; processors may change its value and request phases, and apply then stores the
 * result and fires the events. If no processor has taken control of the phase, the default
 * processor decides it on a copy. Subscribers can erase the state while events fire, so apply
 * checks a reference before it goes on.
 */
#include "osi/input/input_state.hpp"

#include "com/reflection/bind.hpp"
#include "osi/input/detail/fire.hpp"
#include "osi/input/detail/value_traits.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace osi {

namespace {

float round_dt() noexcept
{
    const Timer* timer = get_timer();
    return timer ? timer->dt() : 0.0f;
}

// The payload scripts receive with "started", "performed" and "canceled".
template <typename T>
com::Reflection::Arguments phase_payload(const InputContext<T>& context)
{
    using namespace com::Reflection;
    ValueOBJECT::payload_type members;
    members.emplace("value", detail::to_value(context.value));
    members.emplace("start_time", make_value(static_cast<float>(context.start_time)));
    members.emplace("duration", make_value(static_cast<float>(context.duration())));
    return {std::make_shared<ValueOBJECT>(std::move(members))};
}

} // namespace

template <typename T>
void InputContext<T>::attach(InputReadState<T>* state_, bool is_update_)
{
    // start_time is taken over from the state, or is 0 without one. A context that is no update
    // carries no elapsed time, so dt becomes 0.
    state = state_;
    start_time = state_ ? state_->start_time() : 0.0;
    is_update = is_update_;
    if (!is_update_)
        dt = 0.0f;
}

template <typename T>
InputState<T>::InputState(std::string name, const T& initial, const Descriptors& processors)
    : InputReadState<T>(std::move(name), initial)
{
    // The folder must exist before the loop, because add_processor hands it to the factories.
    processors_folder_ = this->template push_back<com::Folder>(std::string("processors"));
    for (const auto& descriptor : processors)
        add_processor(descriptor);
    const std::vector<com::Reflection::Type> payload_types{com::Reflection::Type::OBJECT};
    started_ = this->template push_back<PhaseEvent>(std::string("started"), &phase_payload<T>, payload_types);
    performed_ = this->template push_back<PhaseEvent>(std::string("performed"), &phase_payload<T>, payload_types);
    canceled_ = this->template push_back<PhaseEvent>(std::string("canceled"), &phase_payload<T>, payload_types);
    on_actuated_ = this->template push_back<ActuatedEvent>(std::string("on_actuated"));
}

template <typename T>
void InputState<T>::register_functions()
{
    using com::Reflection::bind;
    com::Folder::register_functions();
    this->register_function(bind("value", [this]() { return detail::to_value(this->value()); }));
    this->register_function(bind("in_progress", [this]() { return this->in_progress(); }));
    this->register_function(bind("phase", [this]() { return std::string(to_string(this->phase())); }));
    this->register_function(bind("started", [this]() -> com::ContextItem* { return started_; }));
    this->register_function(bind("performed", [this]() -> com::ContextItem* { return performed_; }));
    this->register_function(bind("canceled", [this]() -> com::ContextItem* { return canceled_; }));
}

template <typename T>
InputProcessor<T>* InputState<T>::add_processor(const InputProcessorDescriptor<T>& descriptor)
{
    InputProcessor<T>* processor = descriptor.factory(processors_folder_);
    processors_.add(processor);
    return processor;
}

template <typename T>
void InputState<T>::add_processor(InputProcessor<T>* processor)
{
    processors_.add(processor);
}

template <typename T>
void InputState<T>::run_processors(Context& context)
{
    processors_.for_each([&context](InputProcessor<T>* processor) { processor->process(context); });
}

template <typename T>
void InputState<T>::write(const T& value)
{
    this->raw_value_ = value;
    Context context(this, value);
    run_processors(context);
    process_context(context);
}

template <typename T>
bool InputState<T>::idle_update_is_noop()
{
    // The update carries value(); a value that reads differently from the one held (or a NaN)
    // is an actuation.
    if (detail::differs(this->value(), this->value_))
        return false;
    bool phase_controlled = false;
    bool noop = true;
    // After one processor says no, the rest are not asked that question, but whether any controls
    // the phase is still collected.
    processors_.for_each([&](InputProcessor<T>* processor) {
        if (noop && !processor->idle_update_is_noop(*this))
            noop = false;
        phase_controlled = phase_controlled || processor->controls_phase();
    });
    if (!noop)
        return false;
    // The default processor is asked only when the update would run it.
    if (phase_controlled)
        return true;
    const InputProcessor<T>* fallback = default_processor();
    return !fallback || fallback->idle_update_is_noop(*this);
}

template <typename T>
void InputState<T>::update()
{
    // Comes before the early return so that phases of an older round are dropped even when the
    // update does nothing.
    this->sync_round();
    if (idle_update_is_noop())
        return;
    // Feeds the current value through again with the round's dt, which lets processors act on time
    // passing without a new write.
    Context context(this, this->value(), round_dt());
    run_processors(context);
    process_context(context);
}

template <typename T>
void InputState<T>::reset()
{
    InputReadPhaseState::reset();
    processors_.for_each([](InputProcessor<T>* processor) { processor->reset(); });
    // The empty value goes straight to process_context, past this state's processors, which have
    // just been reset. An input in progress asks for a cancel along with it.
    Context context(this, T{});
    if (this->in_progress())
        context.cancel(InputPhase::Waiting);
    process_context(context);
}

template <typename T>
void InputState<T>::adopt_context(Context& context)
{
    // Rebinds the context to this state, with this state's start time and a dt of 0. The
    // processors then change the caller's context in place.
    context.attach(this, false);
    run_processors(context);
    process_context(context);
}

template <typename T>
typename InputState<T>::PhaseEvent* InputState<T>::phase_event(InputPhase phase) const
{
    switch (phase) {
    case InputPhase::Started:
        return started_;
    case InputPhase::Performed:
        return performed_;
    case InputPhase::Canceled:
        return canceled_;
    default:
        return nullptr;
    }
}

template <typename T>
void InputState<T>::process_context(Context& incoming)
{
    // The default processor works on a copy: its phases apply here but travel no further.
    // Without it the incoming context is applied as it is, and no copy is needed.
    InputProcessor<T>* fallback = incoming.phase_controlled ? nullptr : default_processor();
    if (!fallback) {
        apply(incoming, incoming.phases);
        return;
    }
    Context working = incoming;
    fallback->process(working);
    // Value and start time come from incoming and the phases from the copy, so what the default
    // processor does to the copy's value is dropped.
    apply(incoming, working.phases);
}

template <typename T>
void InputState<T>::apply(const Context& incoming, const PhaseList& requested)
{
    // Compared before the overwrite; value and start time are then in place when the first
    // subscriber runs.
    const bool changed = detail::differs(this->value_, incoming.value);
    this->value_ = incoming.value;
    this->set_start_time(incoming.start_time);
    if (requested.empty() && incoming.phases.empty() && !changed)
        return;

    // Any subscriber may erase this state; stop touching it from then on.
    const com::ItemRef alive = this->ref();
    for (const PhaseEntry& entry : requested) {
        // Fires on_phase_changed when the phase differs, so the reference is checked right after.
        this->set_phase(entry.phase);
        if (!alive)
            return;
        // A silent entry changes the phase without its started, performed or canceled event.
        if (entry.silent)
            continue;
        if (PhaseEvent* event = phase_event(entry.phase)) {
            detail::fire(event, incoming);
            if (!alive)
                return;
        }
    }
    // Looks at incoming.phases, not requested: a phase added by the default processor alone, with
    // the value unchanged, fires its phase event but not on_actuated. Controls with a parent are
    // written from this event.
    if (!incoming.phases.empty() || changed)
        detail::fire(on_actuated_, incoming);
}

#define VORN_INSTANTIATE_(T)                                                                                           \
    template struct InputContext<T>;                                                                                   \
    template class InputReadState<T>;                                                                                  \
    template class InputState<T>;
// The templates are defined in this source, so a value type missing from the list would fail to
// link.
VORN_INPUT_VALUE_TYPES_(VORN_INSTANTIATE_)
#undef VORN_INSTANTIATE_

} // namespace osi
