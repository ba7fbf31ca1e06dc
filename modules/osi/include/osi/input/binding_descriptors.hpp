/*
 * Packs the arguments of a binding into a callable, so that bindings can be described before the
 * folder that will hold them exists. Each constructor captures its name, controls and processors
 * by value in the base's factory; calling that factory with a folder pushes the matching binding
 * type into it and returns the new item as its base. Controls and conditions are held as plain
 * pointers, so they must still be alive when the factory runs.
 */
#pragma once

// Recipes that create one binding later, inside the "bindings" folder of the action that
// receives them. The kinds add no members, so one vector holds any mix of them.

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "com/folder.hpp"
#include "osi/input/input_binding.hpp"
#include "osi/input/input_binding_composite.hpp"
#include "osi/input/input_binding_conditional.hpp"

namespace osi {

template <typename T>
struct InputBindingDescriptorBase {
    // Empty in a base object built on its own, and calling it then throws std::bad_function_call.
    std::function<InputBindingBase<T>*(com::Folder*)> factory;
};

template <typename T>
struct InputBindingDescriptor : InputBindingDescriptorBase<T> {
    InputBindingDescriptor(const std::string& name, InputControl<T>* control,
                           std::vector<InputProcessorDescriptor<T>> processors = {})
    {
        // The name gets a suffix per kind, so "jump" creates the item "jump_binding". The lambda
        // is not mutable and passes its captures on without moving them, so the factory can run
        // more than once.
        this->factory = [item_name = name + "_binding", control,
                         processors = std::move(processors)](com::Folder* folder) -> InputBindingBase<T>* {
            return folder->push_back<InputBinding<T>>(item_name, control, processors);
        };
    }
};

template <typename T>
struct InputBindingCompositeDescriptor : InputBindingDescriptorBase<T> {
    using Part = InputControl<float>;
    using Parts = typename InputBindingComposite<T>::Parts;

    template <typename... P>
    InputBindingCompositeDescriptor(const std::string& name, const std::tuple<P*...>& parts,
                                    std::vector<InputProcessorDescriptor<T>> processors = {})
    {
        // Turns a wrong number of parts into a compile error with a readable text, before Parts is
        // filled.
        static_assert(sizeof...(P) == InputBindingComposite<T>::part_count,
                      "one negative and one positive part per axis");
        // The tuple may mix control types; each pointer is cast to the common Part type and keeps
        // its place, because the position alone tells which axis and sign it drives.
        const Parts kept = std::apply([](P*... p) { return Parts{static_cast<Part*>(p)...}; }, parts);
        this->factory = [item_name = name + "_composite_binding", kept,
                         processors = std::move(processors)](com::Folder* folder) -> InputBindingBase<T>* {
            return folder->push_back<InputBindingComposite<T>>(item_name, kept, processors);
        };
    }
    // The constraint leaves only the overload that matches the part count of T, here one axis. All
    // the named forms delegate to the tuple constructor, so the factory is built in one place.
    InputBindingCompositeDescriptor(
        const std::string& name, Part* negative, Part* positive,
        std::vector<InputProcessorDescriptor<T>> processors = {}) requires(InputBindingComposite<T>::part_count == 2)
        : InputBindingCompositeDescriptor(name, std::make_tuple(negative, positive), std::move(processors))
    {
    }
    InputBindingCompositeDescriptor(
        const std::string& name, Part* negative_x, Part* positive_x, Part* negative_y, Part* positive_y,
        std::vector<InputProcessorDescriptor<T>> processors = {}) requires(InputBindingComposite<T>::part_count == 4)
        : InputBindingCompositeDescriptor(name, std::make_tuple(negative_x, positive_x, negative_y, positive_y),
                                          std::move(processors))
    {
    }
    InputBindingCompositeDescriptor(
        const std::string& name, Part* negative_x, Part* positive_x, Part* negative_y, Part* positive_y,
        Part* negative_z, Part* positive_z,
        std::vector<InputProcessorDescriptor<T>> processors = {}) requires(InputBindingComposite<T>::part_count == 6)
        : InputBindingCompositeDescriptor(
              name, std::make_tuple(negative_x, positive_x, negative_y, positive_y, negative_z, positive_z),
              std::move(processors))
    {
    }
};

template <typename T>
struct InputBindingConditionalDescriptor : InputBindingDescriptorBase<T> {
    InputBindingConditionalDescriptor(const std::string& name, std::vector<InputReadPhaseState*> conditions,
                                      InputControl<T>* control, InputBindingConditionalBehavior behavior,
                                      std::vector<InputProcessorDescriptor<T>> processors = {})
    {
        // The vector of conditions is moved into the closure, but the states it points to are not
        // owned by it.
        this->factory = [item_name = name + "_conditional_binding", conditions = std::move(conditions), control,
                         behavior, processors = std::move(processors)](com::Folder* folder) -> InputBindingBase<T>* {
            return folder->push_back<InputBindingConditional<T>>(item_name, conditions, control, behavior, processors);
        };
    }
};

} // namespace osi
