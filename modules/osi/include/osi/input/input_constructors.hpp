#pragma once

// Processors, bindings and actions built by type name from value arguments, and the readers
// of the descriptor lists ({"type", "args"} objects) that nest them.

#include <memory>
#include <string>
#include <vector>

#include "com/reflection/value.hpp"
#include "osi/input/input_binding.hpp"
#include "osi/input/input_processor.hpp"

namespace osi {

// The registered name a descriptor's type stands for in a list of the given value type:
// "osi::ClampProcessor" in a vec2 list is "osi::ClampProcessor<vec2>". An empty word leaves
// the name alone; a name outside the template table throws std::out_of_range.
std::string full_type_name(const std::string& name, const std::string& word);

// Builds every element of a descriptor list, in list order. The items belong to no folder
// yet; the caller places each one. A failing element destroys what was built so far.
template <typename T>
std::vector<std::unique_ptr<InputBindingBase<T>>> construct_bindings(const com::Reflection::ValuePtr& list,
                                                                     const std::string& word);
template <typename T>
std::vector<std::unique_ptr<InputProcessor<T>>> construct_processors(const com::Reflection::ValuePtr& list,
                                                                     const std::string& word);

// All seventeen registrations below, in their order.
void register_input_constructors();

void __com__reflection__detail__input_action_register_constructors();
void __com__reflection__detail__input_binding_register_constructors();
void __com__reflection__detail__input_binding_composite_register_constructors();
void __com__reflection__detail__input_binding_conditional_register_constructors();
void __com__reflection__detail__button_processor_register_constructors();
void __com__reflection__detail__clamp_processor_register_constructors();
void __com__reflection__detail__deadzone_processor_register_constructors();
void __com__reflection__detail__delta_processor_register_constructors();
void __com__reflection__detail__hold_processor_register_constructors();
void __com__reflection__detail__invert_processor_register_constructors();
void __com__reflection__detail__multi_press_processor_register_constructors();
void __com__reflection__detail__normalize_processor_register_constructors();
void __com__reflection__detail__pass_through_processor_register_constructors();
void __com__reflection__detail__repeat_processor_register_constructors();
void __com__reflection__detail__scale_processor_register_constructors();
void __com__reflection__detail__tap_processor_register_constructors();
void __com__reflection__detail__value_processor_register_constructors();

} // namespace osi
