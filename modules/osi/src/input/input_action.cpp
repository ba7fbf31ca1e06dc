/*
 * Lets one input action take its value from several bindings, and groups actions in a set that
 * updates them and whose enabled flag they also obey. An action subscribes to its bindings; a
 * report arrives in on_binding_actuated, which settles on one active binding and adopts its
 * context as the action's own. default_processor follows that same active binding. Actions are
 * built from descriptors or, by type name, through functions the set registers for reflection.
 */
#include "osi/input/input_action.hpp"

#include "com/reflection/bind.hpp"
#include "com/reflection/constructor.hpp"
#include "osi/input/input_action_set.hpp"
#include "utils/assumptions.hpp"

namespace osi {

template <typename T>
InputAction<T>::InputAction(std::string name, InputActionSet* set, const BindingDescriptors& bindings,
                            const Descriptors& processors)
    : InputState<T>(std::move(name), processors), action_set_(set), set_ref_(set ? set->ref() : com::ItemRef{})
{
    // The folder must exist before the loop, since each descriptor's factory builds its binding
    // into it.
    bindings_folder_ = this->template push_back<com::Folder>(std::string("bindings"));
    for (const auto& descriptor : bindings)
        add_bindings(descriptor);
    // One binding is made active at once, so default_processor has something to follow before any
    // input arrives.
    if (!bindings.empty())
        active_binding_.reset(bindings_.find_if([](Binding*) { return true; }));
}

template <typename T>
void InputAction<T>::follow(Binding* binding)
{
    bindings_.add(binding);
    binding_subscriptions_.emplace_back(binding->on_actuated(),
                                        [this](InputContext<T> context) { on_binding_actuated(context); });
}

template <typename T>
typename InputAction<T>::Binding* InputAction<T>::add_bindings(const InputBindingDescriptorBase<T>& descriptor)
{
    Binding* binding = descriptor.factory(bindings_folder_);
    follow(binding);
    return binding;
}

template <typename T>
void InputAction<T>::add_binding(Binding* binding)
{
    bindings_folder_->move_back(binding);
    follow(binding);
}

// The active binding keeps the action while it is in progress, and an idle binding cannot displace
// an idle active one. Say A is held and B is pressed: B's report is dropped. When A is released,
// the action adopts the release and B, still in progress, becomes active, so B's later reports
// pass.
template <typename T>
void InputAction<T>::on_binding_actuated(InputContext<T>& context)
{
    auto* binding = dynamic_cast<Binding*>(context.state);
    ASSUMPTION(binding != nullptr);
    // A binding that left "bindings" is no longer followed.
    if (!bindings_.contains(binding))
        return;
    Binding* active = active_binding_.get();
    if (binding != active && active && (active->in_progress() || !binding->in_progress()))
        return;
    active_binding_.reset(binding);

    // Adopting a context can end in this action being destroyed. alive sits on the stack, so it
    // can still be tested when the members are gone.
    const com::ItemRef alive = this->ref();
    this->adopt_context(context);
    if (!alive)
        return;
    active = active_binding_.get();
    if (active && active->in_progress())
        return;
    if (Binding* busy = bindings_.find_if([](Binding* b) { return b->in_progress(); }))
        active_binding_.reset(busy);
}

template <typename T>
void InputAction<T>::update()
{
    // An update may destroy this action, so the guard is tested before each binding and again
    // before the base update.
    const com::ItemRef alive = this->ref();
    bindings_.for_each([&alive](Binding* binding) {
        if (alive)
            binding->update();
    });
    if (alive)
        InputState<T>::update();
}

// With an active binding its answer is returned as it is, even null, which InputBinding gives when
// its control is gone. Otherwise a ValueProcessor is created on first use and kept for later
// calls.
template <typename T>
InputProcessor<T>* InputAction<T>::default_processor()
{
    if (Binding* active = active_binding_.get())
        return active->default_processor();
    if (InputProcessor<T>* existing = empty_action_default_processor_.get())
        return existing;
    empty_action_default_processor_.reset(this->processors_folder()->template push_back<ValueProcessor<T>>(
        std::string("empty_action_default_processor")));
    return empty_action_default_processor_.get();
}

template <typename T>
bool InputAction<T>::is_enabled() const
{
    const InputActionSet* set = action_set();
    return enabled_ && (!set || set->enabled());
}

template <typename T>
void InputAction<T>::register_functions()
{
    using namespace com::Reflection;
    InputState<T>::register_functions();
    this->register_function(bind("enabled", [this]() { return is_enabled(); }));
    this->register_function(bind("active_binding", [this]() -> com::ContextItem* { return active_binding(); }));
    this->register_function(bind("bindings", [this]() {
        std::vector<ValuePtr> items;
        for (Binding* binding : bindings())
            items.push_back(make_item_value(binding));
        return items;
    }));
}

template class InputAction<float>;
template class InputAction<glm::vec2>;
template class InputAction<glm::vec3>;

void InputActionSet::update()
{
    const com::ItemRef alive = ref();
    actions_.for_each([&alive](InputReadPhaseState* action) {
        if (alive)
            action->update();
    });
}

com::ContextItem* InputActionSet::add_reflected_action(const std::string& type, const std::string& name,
                                                       const com::Reflection::ValuePtr& bindings,
                                                       const com::Reflection::ValuePtr& processors)
{
    using namespace com::Reflection;
    // The order must match the parameters that register_action declares: name, set, bindings,
    // processors.
    const Arguments arguments{make_value(name), make_item_value(this), bindings, processors};
    std::unique_ptr<com::ContextItem> item = com::construct_item(type, arguments);
    auto* action = dynamic_cast<InputReadPhaseState*>(item.get());
    ASSUMPTION(action != nullptr);
    // Ownership passes to this folder here; action remains a plain pointer for the update list and
    // the caller.
    insert_owned(std::move(item), placement_back());
    actions_.add(action);
    return action;
}

void InputActionSet::register_functions()
{
    using namespace com::Reflection;
    com::Folder::register_functions();
    // The inner lambda copies this and type, so it does not depend on adder; type points to a
    // string literal, which lasts for the whole program.
    const auto adder = [this](const char* function, const char* type) {
        register_function(bind(function,
                               [this, type](const std::string& name, const std::vector<ValuePtr>& bindings,
                                            const std::vector<ValuePtr>& processors) -> com::ContextItem* {
                                   return add_reflected_action(type, name, std::make_shared<ValueARRAY>(bindings),
                                                               std::make_shared<ValueARRAY>(processors));
                               }));
    };
    adder("add_action_float", "osi::InputAction<float>");
    adder("add_action_vec2", "osi::InputAction<vec2>");
    adder("add_action_vec3", "osi::InputAction<vec3>");
    register_function(bind("enabled", [this]() { return enabled_; }));
    register_function(bind("set_enabled", [this](bool enabled) { enabled_ = enabled; }));
}

} // namespace osi
