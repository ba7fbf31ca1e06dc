#pragma once

// Turns SDL events into values of device controls, and SDL's devices into input devices.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "osi/input/input_system.hpp"
#include "osi/sdl3.hpp"

namespace osi {

class SdlInputHandler : public InputHandler {
public:
    static constexpr const char* default_name = "sdl_input_handler";

    explicit SdlInputHandler(InputSystem* system);
    ~SdlInputHandler() noexcept(false) override;

    // The handler of the run, or null.
    static SdlInputHandler* instance() noexcept;

    void initialize() override;
    void handle_sdl_input_event(const sdl3::SDL_Event& event);
    // Starts or stops text input on the window of the current GL context, if there is one.
    void set_text_input(bool start);

    // The device of an SDL id, created and connected when absent and asked for; null otherwise.
    template <typename T>
    T* get_device(std::uint64_t id, bool create);
    // The connected gamepad of a joystick instance id, or null.
    Gamepad* connected_gamepad(sdl3::SDL_JoystickID id) const;

private:
    // Which slot of its touchscreen each finger that is down occupies.
    struct TouchSlots {
        std::array<std::optional<sdl3::SDL_FingerID>, Touchscreen::slot_count> fingers;
    };
    struct GamepadConnection {
        sdl3::SDL_Gamepad* handle = nullptr;
        Gamepad* device = nullptr;
        sdl3::SDL_GUID guid{};
    };
    struct IdleGamepad {
        sdl3::SDL_GUID guid{};
        Gamepad* device = nullptr;
    };
    struct SensorEntry {
        sdl3::SDL_SensorID id = 0;
        sdl3::SDL_SensorType type = sdl3::SDL_SENSOR_INVALID;
        sdl3::SDL_Sensor* handle = nullptr;
    };

    template <typename T>
    std::unordered_map<std::uint64_t, T*>& table();
    template <typename T>
    void on_device_added(std::uint64_t id, const char* prefix);
    template <typename T>
    void on_device_removed(std::uint64_t id);
    template <typename T>
    std::string name_for_unannounced(std::uint64_t id) const;

    void open_sensors();
    void on_key(const sdl3::SDL_KeyboardEvent& key);
    void on_mouse_button(const sdl3::SDL_MouseButtonEvent& button);
    void on_touch(const sdl3::SDL_TouchFingerEvent& finger);
    std::optional<int> touch_slot(TouchSlots& slots, sdl3::SDL_FingerID finger, bool pressed);
    void on_pen_button(const sdl3::SDL_PenButtonEvent& button);
    void on_pen_axis(const sdl3::SDL_PenAxisEvent& axis);
    void on_gamepad_added(sdl3::SDL_JoystickID id);
    void on_gamepad_removed(sdl3::SDL_JoystickID id);
    void on_gamepad_button(const sdl3::SDL_GamepadButtonEvent& button);
    void on_gamepad_axis(const sdl3::SDL_GamepadAxisEvent& axis);
    void on_sensor(const sdl3::SDL_SensorEvent& sensor);

    std::unordered_map<sdl3::SDL_JoystickID, GamepadConnection> gamepads_;
    std::vector<IdleGamepad> idle_gamepads_;
    std::unordered_map<std::uint64_t, Pen*> pens_;
    std::unordered_map<std::uint64_t, Keyboard*> keyboards_;
    std::unordered_map<std::uint64_t, Mouse*> mice_;
    std::unordered_map<std::uint64_t, Touchscreen*> touchscreens_;
    std::unordered_map<Touchscreen*, TouchSlots> touch_slots_;
    std::unordered_map<sdl3::SDL_SensorID, SensorEntry> sensors_;
    std::vector<detail::Subscription> text_subscriptions_;
    bool initialized_ = false;
};

} // namespace osi
