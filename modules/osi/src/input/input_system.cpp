/*
 * Holds the device lists, action sets, handlers and settings of the input system and drives them
 * from the round updater. initialize builds the folders, and the lists point to items in them.
 * Updater::next_round calls update, which lets handlers bring in new input before devices and then
 * action sets process it. Devices come in two groups: one per registered type, which update runs,
 * and the added ones, whose changes are passed on through on_device_change.
 */
#include "osi/input/input_system.hpp"

#include <algorithm>

#include "com/reflection/bind.hpp"
#include "osi/index.hpp"
#include "osi/input/sdl_input_handler.hpp"
#include "osi/timer.hpp"
#include "utils/assumptions.hpp"

// A precondition whose failure names what went wrong.
#define VORN_INPUT_ASSUME_(condition, message)                                                                         \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            VORN_CHECK_FAIL_(::assumption_failure, message);                                                           \
    } while (false)

namespace osi {

namespace {

com::Reflection::Arguments device_change_payload(InputDevice* device, InputDevice::Change change)
{
    return {com::Reflection::make_item_value(device), com::Reflection::make_value(to_string(change))};
}

std::uint64_t passed_rounds()
{
    const Timer* timer = get_timer();
    return timer ? timer->passed_rounds() : 0;
}

} // namespace

InputText::InputText() : com::Folder("text_input")
{
    on_input_ = push_back<TextEvent>(std::string("on_input"), [](const std::string& chunk) {
        return com::Reflection::Arguments{com::Reflection::make_value(chunk)};
    });
    on_started_ = push_back<RequestEvent>(std::string("on_started"));
    on_stopped_ = push_back<RequestEvent>(std::string("on_stopped"));
}

void InputText::sync_round()
{
    const std::uint64_t round = passed_rounds();
    // Text lasts for one round: a chunk added in round 7 is still there during 7 and goes at the
    // first call in round 8.
    if (round_ != round) {
        text_.clear();
        round_ = round;
    }
}

void InputText::update() { sync_round(); }

void InputText::add_text(const std::string& chunk)
{
    // Without this the chunk would be appended to text of an older round. Listeners get the chunk,
    // while text_ already holds the whole round's text.
    sync_round();
    text_ += chunk;
    on_input_->invoke(chunk);
}

void InputSystem::Updater::next_round()
{
    if (InputSystem* system = get_input_system())
        system->update();
}

InputSystem::InputSystem() : com::System(default_name, {"input"}) {}

void InputSystem::initialize()
{
    com::System::initialize();
    com::Folder* input = folder();
    // settings_ doubles as the mark that the folders are built, so a second call adds nothing.
    if (!input || settings_)
        return;
    settings_ = input->push_back<InputSettings>(std::string("settings"));
    action_sets_folder_ = input->push_back<com::Folder>(std::string("action_sets"));
    default_action_set_ = create_action_set("default");
    device_types_folder_ = input->push_back<com::Folder>(std::string("device_types"));
    devices_folder_ = input->push_back<com::Folder>(std::string("devices"));
    disconnected_devices_folder_ = input->push_back<com::Folder>(std::string("disconnected_devices"));
    on_device_change_ = input->push_back<DeviceChangeEvent>(
        std::string("on_device_change"), &device_change_payload,
        std::vector<com::Reflection::Type>{com::Reflection::Type::ITEM, com::Reflection::Type::STRING});
    text_input_ = input->push_back<InputText>();
    handlers_folder_ = input->push_back<com::Folder>(std::string("handlers"));
    // Made last, so the handler receives a system whose folders and events already exist.
    handlers_.push_back(handlers_folder_->push_back<SdlInputHandler>(this));
}

void InputSystem::register_functions()
{
    using namespace com::Reflection;
    com::System::register_functions();
    register_function(bind("create_action_set",
                           [this](const std::string& name) -> com::ContextItem* { return create_action_set(name); }));
    for (const char* kind : {"float", "vec2", "vec3"}) {
        const std::string adder = std::string("add_action_") + kind;
        // create_action_vec2, for example, passes its arguments on to add_action_vec2 of the
        // default set. adder is captured by value because the function outlives the loop.
        register_function(Function{
            std::string("create_action_") + kind,
            {Type::ITEM, Type::STRING, Type::ARRAY, Type::ARRAY},
            true,
            [this, adder](Arguments& arguments) { invoke(target_set(nullptr)->functions(), adder, arguments); }});
    }
    register_function(bind("devices", [this]() {
        std::vector<ValuePtr> items;
        items.reserve(devices_.size());
        for (InputDevice* device : devices_)
            items.push_back(make_item_value(device));
        return items;
    }));
    register_function(bind("on_device_change", [this]() -> com::ContextItem* { return on_device_change_; }));
    register_function(bind("settings", [this]() -> com::ContextItem* { return settings_; }));
}

void InputSystem::update()
{
    const Timer* timer = get_timer();
    const float dt = timer ? timer->dt() : 0.0f;
    // Handlers go first, so devices and action sets work on this round's input rather than the
    // last one's.
    for (InputHandler* handler : handlers_)
        handler->update(dt);
    // Runs over the devices kept per type, not those in devices_, and in order of registration.
    for (InputDevice* device : type_device_order_)
        device->update();
    for (InputActionSet* set : action_sets_)
        set->update();
    // Drops the text of an older round; what a handler added earlier in this round stays.
    text_input_->update();
}

InputActionSet* InputSystem::create_action_set(const std::string& name)
{
    ASSUMPTION(action_sets_folder_ != nullptr);
    InputActionSet* set = action_sets_folder_->push_back<InputActionSet>(name);
    action_sets_.push_back(set);
    return set;
}

void InputSystem::erase_action_set(InputActionSet* set)
{
    const auto listed = std::find(action_sets_.begin(), action_sets_.end(), set);
    // The default set must stay, since target_set falls back on it, and a set that is not listed
    // is refused.
    ASSUMPTION(listed != action_sets_.end() && set != default_action_set_);
    // Taken off the list before the folder erases it, so that update does not run on a removed
    // set.
    action_sets_.erase(listed);
    action_sets_folder_->erase(set);
}

InputActionSet* InputSystem::target_set(InputActionSet* set) const
{
    if (set)
        return set;
    ASSUMPTION(default_action_set_ != nullptr);
    return default_action_set_;
}

InputAction<float>* InputSystem::create_action_float(const std::string& name,
                                                     const std::vector<InputBindingDescriptorBase<float>>& bindings,
                                                     const std::vector<InputProcessorDescriptor<float>>& processors,
                                                     InputActionSet* set)
{
    return target_set(set)->add_action_float(name, bindings, processors);
}

InputAction<glm::vec2>*
InputSystem::create_action_vec2(const std::string& name,
                                const std::vector<InputBindingDescriptorBase<glm::vec2>>& bindings,
                                const std::vector<InputProcessorDescriptor<glm::vec2>>& processors, InputActionSet* set)
{
    return target_set(set)->add_action_vec2(name, bindings, processors);
}

InputAction<glm::vec3>*
InputSystem::create_action_vec3(const std::string& name,
                                const std::vector<InputBindingDescriptorBase<glm::vec3>>& bindings,
                                const std::vector<InputProcessorDescriptor<glm::vec3>>& processors, InputActionSet* set)
{
    return target_set(set)->add_action_vec3(name, bindings, processors);
}

// Takes back a device that already exists, for instance after remove_device. Unlike connect_new it
// makes no subscription, so on_device_change hears of devices that connect_new has subscribed to.
void InputSystem::add_device(InputDevice* device)
{
    ASSUMPTION(device != nullptr);
    VORN_INPUT_ASSUME_(std::find(devices_.begin(), devices_.end(), device) == devices_.end(),
                       "Device already added to the system.");
    devices_.push_back(device);
    devices_folder_->move_back(device);
    // Comes last, so listeners find the device listed and in its folder; after an earlier removal
    // they hear Reconnected.
    device->set_added(true);
}

void InputSystem::remove_device(InputDevice* device)
{
    const auto found = std::find(devices_.begin(), devices_.end(), device);
    VORN_INPUT_ASSUME_(found != devices_.end(), "Attempting to remove a device that is not part of the system.");
    devices_.erase(found);
    // The device is moved rather than destroyed, so pointers to it stay valid and it can be added
    // again.
    disconnected_devices_folder_->move_back(device);
    device->set_added(false);
}

void InputSystem::connect_new(InputDevice* device)
{
    devices_.push_back(device);
    // Subscribed before set_added, or the Added event would not reach on_device_change.
    device_subscriptions_.emplace_back(
        device->on_change(), [this, device](InputDevice::Change change) { on_device_change_->invoke(device, change); });
    device->set_added(true);
}

InputDevice* InputSystem::create_type_device(std::type_index type, InputDevice* device)
{
    // The map finds a device by its type, while the list gives update a fixed order. The device
    // does not enter devices_ and is not marked as added here.
    device_types_.emplace(type, device);
    type_device_order_.push_back(device);
    return device;
}

template <typename T>
T* InputSystem::add_device()
{
    return add_device<T>(T::default_name);
}

template <typename T>
T* InputSystem::add_device(std::string name)
{
    // The first device of a kind also brings in its type device. That has to come first, as
    // Touchscreen looks up its type in device_types_ when it mirrors a touch.
    if (!device_types_.contains(typeid(T)))
        register_device_type<T>();
    T* device = devices_folder_->push_back<T>(std::move(name));
    connect_new(device);
    return device;
}

template <typename T>
T* InputSystem::register_device_type()
{
    // Refused here because emplace would keep the old entry while the list gained a second device.
    VORN_INPUT_ASSUME_(!device_types_.contains(typeid(T)), "Device type already registered.");
    return static_cast<T*>(create_type_device(typeid(T), device_types_folder_->push_back<T>()));
}

// The member templates are defined in this source, so a new device kind needs its own line below
// to be usable elsewhere.
#define VORN_DEVICE_KIND_(T)                                                                                           \
    template T* InputSystem::add_device<T>();                                                                          \
    template T* InputSystem::add_device<T>(std::string);                                                               \
    template T* InputSystem::register_device_type<T>();
VORN_DEVICE_KIND_(Pointer)
VORN_DEVICE_KIND_(Mouse)
VORN_DEVICE_KIND_(Pen)
VORN_DEVICE_KIND_(Keyboard)
VORN_DEVICE_KIND_(Gamepad)
VORN_DEVICE_KIND_(Touchscreen)
VORN_DEVICE_KIND_(Sensors)
#undef VORN_DEVICE_KIND_

InputSystem* get_input_system() { return index()->input_system; }

namespace {
template <typename T>
T* type_device_of()
{
    // Gives null when there is no input system, so callers of the getters below must check.
    InputSystem* system = get_input_system();
    return system ? system->get_device<T>() : nullptr;
}
} // namespace

Pointer* get_pointer() { return type_device_of<Pointer>(); }
Mouse* get_mouse() { return type_device_of<Mouse>(); }
Pen* get_pen() { return type_device_of<Pen>(); }
Touchscreen* get_touchscreen() { return type_device_of<Touchscreen>(); }
Keyboard* get_keyboard() { return type_device_of<Keyboard>(); }
Gamepad* get_gamepad() { return type_device_of<Gamepad>(); }
Sensors* get_sensors() { return type_device_of<Sensors>(); }

} // namespace osi
