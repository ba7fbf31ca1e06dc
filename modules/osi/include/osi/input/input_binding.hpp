#pragma once

// Bindings stand between controls and an action: each follows controls and announces a value
// and phases of its own. This file holds the base and the simple binding, which takes over
// every context of one control.

#include <string>
#include <vector>

#include "osi/input/detail/subscription.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/input_state.hpp"

namespace osi {

template <typename T>
class InputBindingBase : public InputState<T> {
public:
    using Descriptors = typename InputState<T>::Descriptors;
    InputBindingBase(std::string name, const Descriptors& processors) : InputState<T>(std::move(name), processors) {}
};

template <typename T>
class InputBinding : public InputBindingBase<T> {
public:
    using Descriptors = typename InputState<T>::Descriptors;
    InputBinding(std::string name, InputControl<T>* control, const Descriptors& processors);

    // The control's default processor; none once the control is gone.
    InputProcessor<T>* default_processor() override;
    InputControl<T>* control() const { return control_ref_ ? control_ : nullptr; }

private:
    InputControl<T>* control_;
    com::ItemRef control_ref_;
    detail::Subscription subscription_;
};

extern template class InputBinding<float>;
extern template class InputBinding<glm::vec2>;
extern template class InputBinding<glm::vec3>;

} // namespace osi
