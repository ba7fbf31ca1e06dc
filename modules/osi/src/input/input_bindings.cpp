/*
 * Turns controls into input for actions in three ways: forwarding one control, combining pairs of
 * float controls into a value, or letting a control through only while other inputs are held. The
 * bindings subscribe in their constructors and pass results on through adopt_context or write.
 * Refs kept beside the raw pointers show when a control or condition has been destroyed. In the
 * conditional binding, condition changes update conditions_met_, and control reports are checked
 * against it.
 */
#include "osi/input/input_binding.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "osi/input/input_binding_composite.hpp"
#include "osi/input/input_binding_conditional.hpp"

namespace osi {

template <typename T>
InputBinding<T>::InputBinding(std::string name, InputControl<T>* control, const Descriptors& processors)
    : InputBindingBase<T>(std::move(name), processors),
      control_(control),
      control_ref_(control->ref()),
      subscription_(control->on_actuated(), [this](InputContext<T> context) { this->adopt_context(context); })
{
}

template <typename T>
InputProcessor<T>* InputBinding<T>::default_processor()
{
    InputControl<T>* followed = control();
    return followed ? followed->default_processor() : nullptr;
}

template <typename T>
void InputBindingCompositeBase<T>::initialize()
{
    InputBindingBase<T>::initialize();
    // A repeated call must not add a second default processor to the folder.
    if (default_value_processor_.get())
        return;
    default_value_processor_.reset(
        this->processors_folder()->template push_back<ValueProcessor<T>>(std::string("default_value_processor")));
}

template <typename T>
InputBindingComposite<T>::InputBindingComposite(std::string name, const Parts& parts, const Descriptors& processors)
    : InputBindingCompositeBase<T>(std::move(name), processors), parts_(parts)
{
    subscriptions_.reserve(part_count);
    for (std::size_t i = 0; i < part_count; ++i) {
        part_refs_[i] = parts_[i]->ref();
        subscriptions_.emplace_back(parts_[i]->on_actuated(), [this](InputContext<float>) { on_part_actuated(); });
    }
}

// Parts come in pairs, negative before positive, and a part that is gone counts as 0. For a vec2,
// part values 0, 1, 1, 0 give x = 1 - 0 = 1 and y = 0 - 1 = -1. Opposite parts of equal value
// cancel to 0.
template <typename T>
T InputBindingComposite<T>::combined() const
{
    const auto part = [this](std::size_t i) { return part_refs_[i] ? parts_[i]->value() : 0.0f; };
    if constexpr (std::is_same_v<T, float>) {
        return part(1) - part(0);
    } else {
        T value(0.0f);
        for (int axis = 0; axis < T::length(); ++axis)
            value[axis] = part(2 * axis + 1) - part(2 * axis);
        return value;
    }
}

// The report itself is ignored: the whole value is rebuilt from the current values of the parts.
template <typename T>
void InputBindingComposite<T>::on_part_actuated()
{
    this->write(combined());
}

template <typename T>
InputBindingConditional<T>::InputBindingConditional(std::string name, std::vector<InputReadPhaseState*> conditions,
                                                    InputControl<T>* control, Behavior behavior,
                                                    const Descriptors& processors)
    : InputBindingBase<T>(std::move(name), processors),
      conditions_(std::move(conditions)),
      control_(control),
      control_ref_(control->ref()),
      behavior_(behavior)
{
    subscriptions_.reserve(conditions_.size() + 1);
    // The parameter was moved from above, so the loop reads conditions_. condition_refs_ is filled
    // in the same order, which lets one index serve both.
    for (InputReadPhaseState* condition : conditions_) {
        condition_refs_.push_back(condition->ref());
        subscriptions_.emplace_back(condition->on_phase_changed(),
                                    [this, condition](InputPhase) { on_condition_phase_changed(condition); });
    }
    subscriptions_.emplace_back(control->on_actuated(),
                                [this](InputContext<T> context) { on_control_actuated(context); });
}

template <typename T>
InputBindingConditionalBehavior InputBindingConditional<T>::string_to_behavior(const std::string& text)
{
    if (text == "ordered")
        return Behavior::Ordered;
    if (text == "conditions_unordered")
        return Behavior::ConditionsUnordered;
    if (text == "unordered")
        return Behavior::Unordered;
    throw std::invalid_argument("Invalid behavior string: " + text);
}

template <typename T>
InputProcessor<T>* InputBindingConditional<T>::default_processor()
{
    InputControl<T>* followed = control();
    return followed ? followed->default_processor() : nullptr;
}

template <typename T>
bool InputBindingConditional<T>::condition_in_progress(std::size_t i) const
{
    // A condition that is gone never counts as held.
    return condition_refs_[i] && conditions_[i]->in_progress();
}

template <typename T>
bool InputBindingConditional<T>::all_conditions_in_progress() const
{
    for (std::size_t i = 0; i < conditions_.size(); ++i)
        if (!condition_in_progress(i))
            return false;
    return true;
}

template <typename T>
void InputBindingConditional<T>::on_condition_phase_changed(InputReadPhaseState* condition)
{
    const bool was_met = conditions_met_;
    const auto count = static_cast<std::int32_t>(conditions_.size());
    switch (behavior_) {
    // index_ counts the leading conditions held in order. With A, B, C, pressing A then B gives 2;
    // C pressed too early is ignored and must report again, in progress, once its turn comes.
    // Releasing B at index 3 gives min(3, 1) = 1, so A still counts.
    case Behavior::Ordered:
        if (condition->in_progress()) {
            // While the conditions are unmet index_ is below count, which keeps this access in
            // range.
            if (!conditions_met_ && conditions_[static_cast<std::size_t>(index_)] == condition) {
                ++index_;
                conditions_met_ = index_ == count;
                std::cout << "index progressed to: " << index_ << std::endl;
            }
        } else {
            const auto first = std::find(conditions_.begin(), conditions_.end(), condition) - conditions_.begin();
            index_ = std::min(index_, static_cast<std::int32_t>(first));
            conditions_met_ = index_ == count;
            std::cout << "index reset to: " << index_ << std::endl;
        }
        break;
    case Behavior::ConditionsUnordered:
    case Behavior::Unordered:
        conditions_met_ = all_conditions_in_progress();
        break;
    default:
        break; // an unknown behaviour never meets its conditions
    }

    // Only a change of conditions_met_ matters from here on. Unordered takes over a control that
    // is already held by writing its current value; the other two only record that it was held.
    // Losing the conditions while the binding is in progress writes T{} in place of the control's
    // last value.
    if (!was_met && conditions_met_) {
        if (behavior_ == Behavior::Unordered) {
            if (control_in_progress())
                this->write(control_->value());
        } else if (control_in_progress()) {
            held_before_met_ = true;
        }
    } else if (was_met && !conditions_met_ && this->in_progress()) {
        this->write(T{});
    }
}

template <typename T>
void InputBindingConditional<T>::on_control_actuated(InputContext<T>& context)
{
    // Reports that come before the conditions are met are dropped, not queued.
    if (!conditions_met_)
        return;
    if (!held_before_met_ || control_in_progress()) {
        this->adopt_context(context);
        return;
    }
    held_before_met_ = false;
}

// The template bodies are in this source file, so other files can link only against the types
// instantiated here. A new value type needs an entry in VORN_INPUT_ACTION_TYPES_.
#define VORN_INSTANTIATE_(T)                                                                                           \
    template class InputBinding<T>;                                                                                    \
    template class InputBindingCompositeBase<T>;                                                                       \
    template class InputBindingComposite<T>;                                                                           \
    template class InputBindingConditional<T>;
VORN_INPUT_ACTION_TYPES_(VORN_INSTANTIATE_)
#undef VORN_INSTANTIATE_

} // namespace osi
