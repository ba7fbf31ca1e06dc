#pragma once
// The key actions that show and hide the log panel and the console.

#include <string>
#include <vector>

#include "osi/input/binding_descriptors.hpp"
#include "osi/input/input_action.hpp"
#include "osi/input/input_processor_descriptor.hpp"

namespace scr::detail {

inline constexpr int backquote_key = 40;
inline constexpr int left_ctrl_key = 55;

/// A button processor "on_release" that performs when the key is released.
osi::InputProcessorDescriptor<float> release_processor();

/// A new action set of the input system holding one float action "toggle" with the binding.
osi::InputAction<float>* create_toggle_action(const std::string& set_name,
                                              const osi::InputBindingDescriptorBase<float>& binding);

/// Erases the action set create_toggle_action made for the action, if both are still there,
/// and forgets the action.
void erase_toggle_action(com::ItemRef& action);

/// Whether the action behind the reference was performed this round.
bool performed_in_round(const com::ItemRef& action);

} // namespace scr::detail
