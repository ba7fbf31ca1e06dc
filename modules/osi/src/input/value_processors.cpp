/*
 * Changes input values on their way to an action and decides when the action starts, performs or
 * cancels. process runs in two situations, told apart by is_update: new input or a periodic
 * update. Clamp, deadzone, invert, normalize and scale alter the value on input only. Delta and
 * repeat store the input, hand back the state's old value and act on the next update, while
 * ValueProcessor reacts to changes in both. Each process calls the base class first, and
 * idle_update_is_noop tells whether an update would change nothing.
 */
#include "osi/input/value_processors.hpp"

#include <algorithm>

#include <glm/geometric.hpp>

#include "osi/input/detail/value_traits.hpp"
#include "osi/input/input_settings.hpp"
#include "osi/input/input_state.hpp"
#include "utils/assumptions.hpp"

namespace osi {

namespace {

// The phase steps shared by the processors that perform while a value is not at rest.
template <typename T>
void drive_while_active(InputContext<T>& context, InputPhase phase, const T& tested)
{
    // The caller passes the phase as it was on entry, so start doesn't affect the later tests.
    // Waiting and active starts and performs, Started and active just performs, Started at rest
    // cancels, and Waiting at rest does nothing.
    const bool active = !detail::is_zero(tested);
    if (phase == InputPhase::Waiting && active)
        context.start(InputPhase::None);
    if (active)
        context.perform(InputPhase::Started);
    if (phase == InputPhase::Started && !active)
        context.cancel(InputPhase::Waiting);
}

// An update that puts `next` into a state at rest outside Started changes nothing.
template <typename T>
bool rest_stays_at_rest(const InputReadState<T>& state, const T& next)
{
    // All three parts are needed: a stored value other than zero still has to be replaced, and a
    // Started phase still has to be cancelled.
    return detail::is_zero(next) && !detail::differs(state.value(), next) && state.phase() != InputPhase::Started;
}

} // namespace

// A float is clamped as a signed number, a vector by its length with the direction kept: (3, 4)
// under a range of 0 to 1 becomes (0.6, 0.8).
template <typename T>
void ClampProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    if (context.is_update)
        return;
    if constexpr (std::is_same_v<T, float>) {
        context.value = std::min(std::max(context.value, range_.x), range_.y);
    } else {
        // A zero vector has no direction to normalize, so it stays zero even when the lower bound
        // is above zero.
        if (detail::is_zero(context.value))
            return;
        const float length = std::min(std::max(glm::length(context.value), range_.x), range_.y);
        context.value = glm::normalize(context.value) * length;
    }
}

template <typename T>
DeadzoneProcessor<T>::DeadzoneProcessor(std::string name, glm::vec2 range)
    : InputProcessor<T>(std::move(name)), range_(range)
{
    // A range of (0, 0) is allowed as the mark for "use the settings"; range() swaps in the
    // configured one at each call.
    ASSUMPTION(range == glm::vec2(0.0f) || is_valid_deadzone_range(range));
}

template <typename T>
glm::vec2 DeadzoneProcessor<T>::range() const
{
    return range_ == glm::vec2(0.0f) ? detail::settings().deadzone_range() : range_;
}

template <typename T>
void DeadzoneProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    // Zero is left out because normalize would divide by its length.
    if (context.is_update || detail::is_zero(context.value))
        return;
    const glm::vec2 bounds = range();
    const float lower = bounds.x;
    const float upper = bounds.y;
    const float length = glm::length(context.value);
    // Lengths between the bounds are stretched to run from 0 to upper, so the output doesn't jump
    // at either edge. With bounds 0.2 and 0.8, length 0.5 gives 0.3 / 0.6 * 0.8 = 0.4, and length
    // 1 gives 0.8.
    if (lower > length)
        context.value = T(0.0f);
    else if (length > upper)
        context.value = glm::normalize(context.value) * upper;
    else
        context.value = glm::normalize(context.value) * ((length - lower) / (upper - lower)) * upper;
}

// Unknown text falls back to DeltaOnInput without an error.
template <typename T>
DeltaProcessorBehaviour DeltaProcessor<T>::string_to_mode(const std::string& text)
{
    if (text == "accumulated_on_input")
        return DeltaProcessorBehaviour::AccumulatedOnInput;
    if (text == "value_on_input")
        return DeltaProcessorBehaviour::ValueOnInput;
    return DeltaProcessorBehaviour::DeltaOnInput;
}

template <typename T>
void DeltaProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    if (!context.is_update) {
        const T input = context.value;
        // For inputs 10, 13 and 12 within one update, DeltaOnInput collects 35, AccumulatedOnInput
        // keeps 12, and ValueOnInput, with no earlier value, gets 3 - 1 = 2.
        switch (mode_) {
        case DeltaProcessorBehaviour::DeltaOnInput:
            accumulated_ += input;
            break;
        case DeltaProcessorBehaviour::AccumulatedOnInput:
            accumulated_ = input;
            break;
        case DeltaProcessorBehaviour::ValueOnInput:
            // The first value only sets the baseline; otherwise it would count as one large jump.
            if (has_last_)
                accumulated_ += input - last_;
            has_last_ = true;
            last_ = input;
            break;
        }
        // Input only collects; the visible value stays as it was until the update.
        context.value = context.state->value();
        return;
    }
    context.value = accumulated_;
    drive_while_active(context, context.state->phase(), context.value);
    // Each update starts from zero, so one without new input reports no movement and cancels a
    // Started action. last_ is kept, as ValueOnInput measures across updates.
    accumulated_ = T{};
}

template <typename T>
bool DeltaProcessor<T>::idle_update_is_noop(const InputReadState<T>& state) const
{
    return rest_stays_at_rest(state, accumulated_);
}

// Clears the baseline too, so the first value after a reset yields no delta.
template <typename T>
void DeltaProcessor<T>::reset()
{
    accumulated_ = T{};
    last_ = T{};
    has_last_ = false;
}

template <typename T>
void InvertProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    if (!context.is_update)
        context.value = -context.value;
}

template <typename T>
void NormalizeProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    // Zero has no direction and passes through. Any other length becomes 1, so short vectors grow:
    // (0.1, 0) turns into (1, 0).
    if (!context.is_update && !detail::is_zero(context.value))
        context.value = glm::normalize(context.value);
}

// Performs on each update while the last input isn't zero, so a held control keeps acting without
// new events.
template <typename T>
void RepeatProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    if (!context.is_update) {
        last_ = context.value;
        context.value = context.state->value();
        return;
    }
    // The phase is tested on the unscaled input, so a dt of zero doesn't cancel a held control.
    // With scaling on, an input of 2 and a dt of 0.5 give 1.
    drive_while_active(context, context.state->phase(), last_);
    context.value = scale_by_dt_ ? last_ * context.dt : last_;
}

template <typename T>
bool RepeatProcessor<T>::idle_update_is_noop(const InputReadState<T>& state) const
{
    return rest_stays_at_rest(state, last_);
}

template <typename T>
void ScaleProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    if (!context.is_update)
        context.value = context.value * factor_;
}

// In Waiting, an input of 1 starts and performs. In Started with 1 stored, another 1 does nothing,
// 0.5 performs and 0 cancels.
template <typename T>
void ValueProcessor<T>::process(InputContext<T>& context)
{
    InputProcessor<T>::process(context);
    const InputPhase phase = context.state->phase();
    const bool zero = detail::is_zero(context.value);
    if (phase == InputPhase::Waiting && !zero) {
        context.start(InputPhase::None);
        context.perform(InputPhase::Started);
    } else if (phase == InputPhase::Started && zero) {
        context.cancel(InputPhase::Waiting);
    } else if (phase == InputPhase::Started && detail::differs(context.value, context.state->value())) {
        context.perform(InputPhase::Started);
    }
}

template <typename T>
bool ValueProcessor<T>::idle_update_is_noop(const InputReadState<T>& state) const
{
    const T value = state.value();
    switch (state.phase()) {
    case InputPhase::Waiting:
        // A stored value other than zero would make process start the action, so that update can't
        // be skipped.
        return detail::is_zero(value);
    case InputPhase::Started:
        return !detail::is_zero(value) && !detail::differs(value, value);
    default:
        // process has no branch for the other phases, so it makes no phase change there.
        return true;
    }
}

// The templates are defined in this source file, so each value type has to be listed for other
// source files to link to it.
#define VORN_INSTANTIATE_(T)                                                                                           \
    template class ClampProcessor<T>;                                                                                  \
    template class DeltaProcessor<T>;                                                                                  \
    template class InvertProcessor<T>;                                                                                 \
    template class PassThroughProcessor<T>;                                                                            \
    template class RepeatProcessor<T>;                                                                                 \
    template class ScaleProcessor<T>;
VORN_INSTANTIATE_(float)
VORN_INSTANTIATE_(glm::vec2)
VORN_INSTANTIATE_(glm::vec3)
#undef VORN_INSTANTIATE_
template class DeadzoneProcessor<glm::vec2>;
template class DeadzoneProcessor<glm::vec3>;
template class NormalizeProcessor<glm::vec2>;
template class NormalizeProcessor<glm::vec3>;
template class ValueProcessor<float>;
template class ValueProcessor<glm::vec2>;
template class ValueProcessor<glm::vec3>;
// ValueProcessor only compares values and does no arithmetic, so it also serves int and
// TouchState.
template class ValueProcessor<int>;
template class ValueProcessor<TouchState>;

} // namespace osi
