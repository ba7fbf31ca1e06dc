/*
 * Wraps the input system for the two key toggles. Each toggle gets an action set of its own, so
 * erasing the set that contains an action removes that toggle and nothing of the other. Callers
 * keep a reference to the action, poll it once a round and hand it back for erasure.
 */
#include "log/toggle_action.hpp"

#include "osi/input/button_processors.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_system.hpp"
#include "utils/assumptions.hpp"

namespace scr::detail {

osi::InputProcessorDescriptor<float> release_processor()
{
    return osi::InputProcessorDescriptor<float>::create<osi::ButtonProcessor>(std::string("on_release"),
                                                                              osi::ButtonBehavior::ReleaseOnly);
}

osi::InputAction<float>* create_toggle_action(const std::string& set_name,
                                              const osi::InputBindingDescriptorBase<float>& binding)
{
    osi::InputSystem* input = osi::get_input_system();
    ASSUMPTION(input != nullptr);
    osi::InputActionSet* set = input->create_action_set(set_name);
    return set->add_action_float("toggle", {binding}, {});
}

void erase_toggle_action(com::ItemRef& action)
{
    osi::InputSystem* input = osi::get_input_system();
    // The set is reached as the folder the action lies in, so callers need to keep only the
    // action.
    if (com::ContextItem* item = action.get(); item && input)
        if (auto* set = dynamic_cast<osi::InputActionSet*>(item->folder()))
            input->erase_action_set(set);
    action.reset();
}

bool performed_in_round(const com::ItemRef& action)
{
    const auto* state = dynamic_cast<const osi::InputAction<float>*>(action.get());
    // A reference that yields no float action counts as not performed, so polling is valid before
    // creation and after erasure.
    return state && state->performed_in_round();
}

} // namespace scr::detail
