#pragma once

// The input system: device types, connected and disconnected devices, action sets with the
// default set, input handlers, the round's text and the settings, all below "osi/input".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "com/event.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/runner.hpp"
#include "com/system.hpp"
#include "osi/input/binding_descriptors.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_devices.hpp"
#include "osi/input/input_settings.hpp"

namespace osi {

class InputSystem;

// The text typed in the current round; emptied lazily at the first use of a new round.
class InputText : public com::Folder {
public:
    using TextEvent = com::Event<const std::string&>;
    using RequestEvent = com::Event<>;

    InputText();
    void add_text(const std::string& chunk);
    void update();
    const std::string& text() const noexcept { return text_; }
    TextEvent* on_input() const noexcept { return on_input_; }
    RequestEvent* on_started() const noexcept { return on_started_; }
    RequestEvent* on_stopped() const noexcept { return on_stopped_; }

private:
    void sync_round();

    std::optional<std::uint64_t> round_;
    std::string text_;
    TextEvent* on_input_ = nullptr;
    RequestEvent* on_started_ = nullptr;
    RequestEvent* on_stopped_ = nullptr;
};

class InputHandler : public com::File {
public:
    InputHandler(std::string name, InputSystem* system) : com::File(std::move(name)), system_(system) {}
    virtual void update(float /*dt*/) {}
    InputSystem* system() const noexcept { return system_; }

    // Writes a value into the control that the getter picks: first in the type devices of
    // Device and of the kinds above it up to Owner, then in the device itself when one is
    // given. A disabled device takes nothing, and neither do the type devices then.
    template <typename Device, typename Owner = Device, typename Getter, typename Value>
    static void perform_write(Getter&& getter, const Value& value, Device* device);

private:
    InputSystem* system_;
};

class InputSystem : public com::System {
public:
    static constexpr const char* default_name = "input_system.lib";
    using DeviceChangeEvent = com::Event<InputDevice*, InputDevice::Change>;

    // Runs first among the updaters, also while the timer is paused.
    class Updater : public com::Runner {
    public:
        static constexpr const char* default_name = "input_system_updater";
        Updater() : com::Runner(default_name, true) {}
        void next_round() override;
    };

    InputSystem();

    void initialize() override;
    void register_functions() override;
    void update();

    InputActionSet* create_action_set(const std::string& name);
    // Erases a set made by create_action_set (not the default set), its actions with it.
    void erase_action_set(InputActionSet* set);
    // Without a set the action goes into the default set.
    InputAction<float>* create_action_float(const std::string& name,
                                            const std::vector<InputBindingDescriptorBase<float>>& bindings,
                                            const std::vector<InputProcessorDescriptor<float>>& processors,
                                            InputActionSet* set = nullptr);
    InputAction<glm::vec2>* create_action_vec2(const std::string& name,
                                               const std::vector<InputBindingDescriptorBase<glm::vec2>>& bindings,
                                               const std::vector<InputProcessorDescriptor<glm::vec2>>& processors,
                                               InputActionSet* set = nullptr);
    InputAction<glm::vec3>* create_action_vec3(const std::string& name,
                                               const std::vector<InputBindingDescriptorBase<glm::vec3>>& bindings,
                                               const std::vector<InputProcessorDescriptor<glm::vec3>>& processors,
                                               InputActionSet* set = nullptr);

    // Connects a device created before; it moves to the end of "devices".
    void add_device(InputDevice* device);
    // Disconnects a connected device; it moves to "disconnected_devices".
    void remove_device(InputDevice* device);
    // Creates and connects a device, with the kind's default name or the given one.
    template <typename T>
    T* add_device();
    template <typename T>
    T* add_device(std::string name);
    template <typename T>
    T* register_device_type();
    // The type device of a kind; std::out_of_range when the kind has none.
    template <typename T>
    T* get_device() const
    {
        return static_cast<T*>(device_types_.at(typeid(T)));
    }
    InputDevice* type_device(std::type_index type) const { return device_types_.at(type); }

    const std::unordered_map<std::type_index, InputDevice*>& device_types() const noexcept { return device_types_; }
    const std::vector<InputDevice*>& devices() const noexcept { return devices_; }
    com::Folder* devices_folder() const noexcept { return devices_folder_; }
    com::Folder* disconnected_devices_folder() const noexcept { return disconnected_devices_folder_; }
    InputText* text_input() const noexcept { return text_input_; }
    InputSettings* settings() const noexcept { return settings_; }
    InputActionSet* default_action_set() const noexcept { return default_action_set_; }
    const std::vector<InputActionSet*>& action_sets() const noexcept { return action_sets_; }
    DeviceChangeEvent* on_device_change() const noexcept { return on_device_change_; }
    const std::vector<InputHandler*>& handlers() const noexcept { return handlers_; }

private:
    InputActionSet* target_set(InputActionSet* set) const;
    void connect_new(InputDevice* device);
    InputDevice* create_type_device(std::type_index type, InputDevice* device);

    std::unordered_map<std::type_index, InputDevice*> device_types_;
    std::vector<InputDevice*> type_device_order_;
    com::Folder* device_types_folder_ = nullptr;
    std::vector<InputDevice*> devices_;
    com::Folder* devices_folder_ = nullptr;
    com::Folder* disconnected_devices_folder_ = nullptr;
    DeviceChangeEvent* on_device_change_ = nullptr;
    InputActionSet* default_action_set_ = nullptr;
    std::vector<InputActionSet*> action_sets_;
    com::Folder* action_sets_folder_ = nullptr;
    std::vector<InputHandler*> handlers_;
    com::Folder* handlers_folder_ = nullptr;
    InputText* text_input_ = nullptr;
    InputSettings* settings_ = nullptr;
    std::vector<detail::Subscription> device_subscriptions_;
};

// The input system "input_system.lib" of "osi"; null before the osi boot.
InputSystem* get_input_system();
Pointer* get_pointer();
Mouse* get_mouse();
Pen* get_pen();
Touchscreen* get_touchscreen();
Keyboard* get_keyboard();
Gamepad* get_gamepad();
Sensors* get_sensors();

template <typename Device, typename Owner, typename Getter, typename Value>
void InputHandler::perform_write(Getter&& getter, const Value& value, Device* device)
{
    if (device && !device->enabled())
        return;
    const InputSystem* system = get_input_system();
    if (!system)
        return;
    std::type_index type = typeid(Device);
    for (;;) {
        InputDevice* type_device = system->type_device(type);
        // Every kind on the way derives from Owner.
        if (auto* owner = dynamic_cast<Owner*>(type_device))
            if (auto* control = std::invoke(getter, owner))
                control->write(value);
        if (type == typeid(Owner))
            break;
        type = type_device->device_type();
    }
    if (device)
        if (auto* control = std::invoke(getter, static_cast<Owner*>(device)))
            control->write(value);
}

} // namespace osi
