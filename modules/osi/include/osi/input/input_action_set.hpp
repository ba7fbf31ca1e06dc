/*
 * Groups actions on float, vec2 and vec3 values in one folder, so that they can be built, listed
 * and updated as a unit. Adding an action creates it in the folder, hands it this set, and then
 * enters it in a separate list that actions() reads. That list knows its entries just as phase
 * states, so actions of different value types share one order.
 */
#pragma once

// A folder of actions that are updated together, in the order they were added.

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "com/folder.hpp"
#include "osi/input/detail/item_list.hpp"
#include "osi/input/input_action.hpp"

namespace osi {

// The folder holds the actions as items, while actions_ keeps the order for working through them;
// add_action fills both, so an action pushed into the folder directly would be missing from
// actions().
class InputActionSet : public com::Folder {
public:
    explicit InputActionSet(std::string name) : com::Folder(std::move(name)) {}

    // Every listed action, whatever the enabled flags say.
    void update();

    // T is meant to be float, glm::vec2 or glm::vec3, the types InputAction has extern
    // instantiations for.
    template <typename T>
    InputAction<T>* add_action(const std::string& name, const std::vector<InputBindingDescriptorBase<T>>& bindings,
                               const std::vector<InputProcessorDescriptor<T>>& processors)
    {
        auto* action = push_back<InputAction<T>>(name, this, bindings, processors);
        actions_.add(action);
        return action;
    }
    InputAction<float>* add_action_float(const std::string& name,
                                         const std::vector<InputBindingDescriptorBase<float>>& bindings,
                                         const std::vector<InputProcessorDescriptor<float>>& processors)
    {
        return add_action<float>(name, bindings, processors);
    }
    InputAction<glm::vec2>* add_action_vec2(const std::string& name,
                                            const std::vector<InputBindingDescriptorBase<glm::vec2>>& bindings,
                                            const std::vector<InputProcessorDescriptor<glm::vec2>>& processors)
    {
        return add_action<glm::vec2>(name, bindings, processors);
    }
    InputAction<glm::vec3>* add_action_vec3(const std::string& name,
                                            const std::vector<InputBindingDescriptorBase<glm::vec3>>& bindings,
                                            const std::vector<InputProcessorDescriptor<glm::vec3>>& processors)
    {
        return add_action<glm::vec3>(name, bindings, processors);
    }

    bool enabled() const noexcept { return enabled_; }
    // Stores the flag and does nothing else: no action is reset or cancelled here.
    void set_enabled(bool enabled) noexcept { enabled_ = enabled; }
    // Returned by value, so adding an action while walking the result does not disturb the walk.
    std::vector<InputReadPhaseState*> actions() const { return actions_.items(); }

    void register_functions() override;

private:
    // Builds an action by its registered type name, places it last and lists it.
    com::ContextItem* add_reflected_action(const std::string& type, const std::string& name,
                                           const com::Reflection::ValuePtr& bindings,
                                           const com::Reflection::ValuePtr& processors);

    detail::ItemList<InputReadPhaseState> actions_;
    bool enabled_ = true;
};

} // namespace osi
