/*
 * Carries pointer and keyboard input from the input system to the UI system, one round at a time.
 * Initialization links the runner at the front of the input updaters and finds or creates the
 * press, release and move actions. Each round then asks those actions whether they performed and
 * forwards the results, followed by the typed text. Releasing removes the link and forgets the
 * action pointers; a null input_context marks that state and makes a round do nothing.
 */
#include "gfx/ui/ui_updater.hpp"

#include <algorithm>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/tree_pin.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/ui_system.hpp"
#include "osi/index.hpp"
#include "osi/input/binding_descriptors.hpp"
#include "osi/input/button_processors.hpp"
#include "osi/input/input_action.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_devices.hpp"
#include "osi/input/input_system.hpp"

namespace gfx {

namespace {

// An action of this name and type is reused with the bindings it already has, and the binding
// passed in is then ignored. This keeps a second initialization from adding the same action twice.
template <typename T>
osi::InputAction<T>* find_or_add(osi::InputActionSet* set, const std::string& name,
                                 const osi::InputBindingDescriptorBase<T>& binding)
{
    if (auto* action = set->find<osi::InputAction<T>>(name))
        return action;
    return set->add_action<T>(name, {binding}, {});
}

// Press and release share one pointer control; the behavior given to the button processor is what
// tells the two actions apart.
osi::InputBindingDescriptor<float> press_binding(osi::Pointer* pointer, const std::string& processor,
                                                 osi::ButtonBehavior behavior)
{
    using Processor = osi::InputProcessorDescriptor<float>;
    return osi::InputBindingDescriptor<float>("pointer", pointer->press(),
                                              {Processor::create<osi::ButtonProcessor>(processor, behavior)});
}

// Whether the action reached its performed phase in the round now running. An action that the
// input system skipped this round still holds the phases of an earlier one: synchronise first.
template <typename T>
bool performed_now(osi::InputAction<T>* action)
{
    action->sync_round();
    return action->performed_in_round();
}

// A position of (12.9, 7.2) becomes (12, 7), and -0.5 becomes 0.
glm::ivec2 pointer_position()
{
    // Truncated toward zero, as the dispatch takes whole pixels.
    return glm::ivec2(osi::get_pointer()->position()->value());
}

} // namespace

UiUpdater::UiUpdater() : com::Runner(item_name()) {}

UiUpdater::~UiUpdater() noexcept(false) = default;

void UiUpdater::initialize()
{
    com::Runner::initialize();
    // The link is stored under link_name(), the key by which release() erases it again.
    osi::get_updaters()->push_front<com::Link>(link_name(), this);
    build_input_context();
}

// Safe to run again after release(): the set and its actions are looked up by name before anything
// is created. Needs the input system to exist already.
void UiUpdater::build_input_context()
{
    osi::InputSystem* input = osi::get_input_system();
    ASSUMPTION(input != nullptr);
    const auto& sets = input->action_sets();
    const auto found = std::find_if(sets.begin(), sets.end(),
                                    [](const osi::InputActionSet* set) { return set->name() == action_set_name; });
    input_context = found != sets.end() ? *found : input->create_action_set(action_set_name);
    osi::Pointer* pointer = osi::get_pointer();
    move_action = find_or_add<glm::vec2>(input_context, "pointer_move",
                                         osi::InputBindingDescriptor<glm::vec2>("pointer", pointer->delta()));
    press_action = find_or_add<float>(input_context, "pointer_press",
                                      press_binding(pointer, "press_only", osi::ButtonBehavior::PressOnly));
    release_action = find_or_add<float>(input_context, "pointer_release",
                                        press_binding(pointer, "release_only", osi::ButtonBehavior::ReleaseOnly));
}

// The link goes first, then the pointers. The action set itself is not erased from the input
// system, which is why build_input_context() looks for an existing one. The updaters folder may
// already be gone, hence the test.
void UiUpdater::release()
{
    if (com::Folder* updaters = osi::get_updaters())
        updaters->erase(link_name());
    input_context = nullptr;
    press_action = release_action = nullptr;
    move_action = nullptr;
    com::Runner::release();
}

void UiUpdater::next_round()
{
    if (input_context == nullptr)
        return;
    UiSystem* ui = ui_system();
    // The elements' handlers may erase this runner or the system the round reads on: refused.
    const com::TreePin in_use{this, ui};
    // Press is handed on before release, so a click that begins and ends within one round still
    // arrives in that order. The move comes last, and each call reads the pointer position afresh.
    if (performed_now(press_action))
        ui->on_pointer_press(pointer_position(), 0);
    if (performed_now(release_action))
        ui->on_pointer_release(pointer_position(), 0);
    if (performed_now(move_action))
        ui->on_pointer_move(pointer_position());
    osi::InputText* typed = osi::get_input_system()->text_input();
    // The text is brought up to date before it is read; a round without typing leaves it empty and
    // calls nothing.
    typed->update();
    // A copy: the focused element may type into the input system itself.
    const std::string text = typed->text();
    if (!text.empty())
        ui->enter_text(text);
}

com::ContextItem* UiUpdater::clone() { return nullptr; }

} // namespace gfx
