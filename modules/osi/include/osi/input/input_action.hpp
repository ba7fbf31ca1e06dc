#pragma once

// Actions: the named inputs that game code, the interface and scripts listen to. An action
// follows one of its bindings at a time (the active binding) and takes over its contexts.

#include <string>
#include <vector>

#include "osi/input/binding_descriptors.hpp"
#include "osi/input/detail/item_list.hpp"
#include "osi/input/detail/subscription.hpp"
#include "osi/input/input_state.hpp"
#include "osi/input/value_processors.hpp"

namespace osi {

class InputActionSet;

template <typename T>
class InputAction : public InputState<T> {
public:
    using Binding = InputBindingBase<T>;
    using BindingDescriptors = std::vector<InputBindingDescriptorBase<T>>;
    using Descriptors = typename InputState<T>::Descriptors;

    InputAction(std::string name, InputActionSet* set, const BindingDescriptors& bindings,
                const Descriptors& processors);

    void register_functions() override;
    // The bindings first, in list order, then the action itself.
    void update() override;
    InputProcessor<T>* default_processor() override;

    // Creates a binding in "bindings" from the descriptor and follows it.
    Binding* add_bindings(const InputBindingDescriptorBase<T>& descriptor);
    // Moves an existing binding to the end of "bindings" and follows it.
    void add_binding(Binding* binding);
    void on_binding_actuated(InputContext<T>& context);

    bool is_enabled() const;
    Binding* active_binding() const { return active_binding_.get(); }
    std::vector<Binding*> bindings() const { return bindings_.items(); }
    com::Folder* bindings_folder() const noexcept { return bindings_folder_; }
    InputActionSet* action_set() const { return set_ref_ ? action_set_ : nullptr; }

private:
    void follow(Binding* binding);

    bool enabled_ = true;
    InputActionSet* action_set_;
    com::ItemRef set_ref_;
    detail::ItemHandle<Binding> active_binding_;
    detail::ItemList<Binding> bindings_;
    std::vector<detail::Subscription> binding_subscriptions_;
    com::Folder* bindings_folder_ = nullptr;
    detail::ProcessorHandle<InputProcessor<T>> empty_action_default_processor_;
};

extern template class InputAction<float>;
extern template class InputAction<glm::vec2>;
extern template class InputAction<glm::vec3>;

} // namespace osi
