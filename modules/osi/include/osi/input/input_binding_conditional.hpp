#pragma once

// A binding that follows one control only while a list of other states is in progress, for
// example a held modifier key.

#include <cstdint>
#include <string>
#include <vector>

#include "osi/input/detail/subscription.hpp"
#include "osi/input/input_binding.hpp"

namespace osi {

enum class InputBindingConditionalBehavior : std::int32_t {
    Ordered = 0,             // the conditions enter progress in list order
    ConditionsUnordered = 1, // the conditions in any order, the control after them
    Unordered = 2,           // conditions and control in any order
};

template <typename T>
class InputBindingConditional : public InputBindingBase<T> {
public:
    using Descriptors = typename InputState<T>::Descriptors;
    using Behavior = InputBindingConditionalBehavior;

    InputBindingConditional(std::string name, std::vector<InputReadPhaseState*> conditions, InputControl<T>* control,
                            Behavior behavior, const Descriptors& processors);

    // "ordered", "conditions_unordered", "unordered"; anything else throws std::invalid_argument.
    static Behavior string_to_behavior(const std::string& text);

    InputProcessor<T>* default_processor() override;
    InputControl<T>* control() const { return control_ref_ ? control_ : nullptr; }
    bool conditions_met() const noexcept { return conditions_met_; }
    int index() const noexcept { return index_; }

private:
    void on_condition_phase_changed(InputReadPhaseState* condition);
    void on_control_actuated(InputContext<T>& context);
    bool condition_in_progress(std::size_t i) const;
    bool all_conditions_in_progress() const;
    bool control_in_progress() const { return control() && control_->in_progress(); }

    std::vector<InputReadPhaseState*> conditions_;
    std::vector<com::ItemRef> condition_refs_;
    InputControl<T>* control_;
    com::ItemRef control_ref_;
    Behavior behavior_;
    std::int32_t index_ = 0;
    bool conditions_met_ = false;
    bool held_before_met_ = false;
    std::vector<detail::Subscription> subscriptions_;
};

extern template class InputBindingConditional<float>;
extern template class InputBindingConditional<glm::vec2>;
extern template class InputBindingConditional<glm::vec3>;

} // namespace osi
