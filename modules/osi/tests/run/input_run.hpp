/*
 * run() boots the osi module, adds a Script to the updaters and returns what osi::run() gives
 * back. The small builders fill in SDL events, and push() puts them into SDL's queue from within a
 * step; a later step then checks the effect, often on a device fetched with device_named().
 */
#pragma once

// Runs the real run loop with the osi module and a scripted updater: step k runs in round k,
// after the input updater, and sees the events that step k - 1 pushed.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/runner.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/run.hpp"
#include "osi/sdl3.hpp"
#include "osi/termination.hpp"
#include "test_paths.hpp"

namespace input_run {

using Step = std::function<void()>;

// Performs one step per round and requests termination once the steps are used up, which ends the
// run. An empty list therefore ends it in the first round.
class Script : public com::Runner {
public:
    // The true is the runner's ignore_paused flag, so the script does not count as a runner that
    // pausing holds back.
    Script(std::vector<Step> steps) : com::Runner("script", true), steps_(std::move(steps)) {}
    void next_round() override
    {
        // The index moves on before the step is called, so no step runs twice.
        if (next_ < steps_.size())
            steps_[next_++]();
        else
            osi::termination()->request();
    }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

// The result is the run's exit status.
inline int run(std::vector<Step> steps, const std::function<void()>& before_boot = {})
{
    osi::Config config;
    config.data_root = std::filesystem::path(test_paths::source_dir()) / "data";
    config.window_size = {64u, 64u};
    config.skipped_rounds = 0;
    config.min_dt = 0.0001f;
    config.cpu_yield_ms = 0;
    // The order of the modules matters: get_updaters() has a folder to return only after
    // osi::boot(), and adding the script last places it behind the input updater. The lambdas hold
    // references to locals and parameters of this function, which stay alive because osi::run()
    // returns before they do. The steps are moved out, so the second module can start just once
    // per run.
    config.engine_modules = {
        osi::Module{[&config, &before_boot](com::Folder* root) {
                        if (before_boot)
                            before_boot();
                        osi::boot(root, config);
                    },
                    osi::shutdown},
        osi::Module{[&steps](com::Folder*) { osi::get_updaters()->push_back<Script>(std::move(steps)); }, {}}};
    return osi::run(config);
}

// SDL copies the event into its queue, so the local copy may go. A failed ASSERT leaves this
// function but not the calling step.
inline void push(sdl3::SDL_Event event) { ASSERT_TRUE(sdl3::SDL_PushEvent(&event)) << sdl3::SDL_GetError(); }

inline sdl3::SDL_Event event_of(sdl3::Uint32 type)
{
    sdl3::SDL_Event event{};
    event.type = type;
    return event;
}

inline sdl3::SDL_Event key(bool down, sdl3::SDL_Scancode scancode, sdl3::SDL_Keycode keycode, sdl3::Uint32 which = 0)
{
    auto event = event_of(down ? sdl3::SDL_EVENT_KEY_DOWN : sdl3::SDL_EVENT_KEY_UP);
    event.key.scancode = scancode;
    event.key.key = keycode;
    event.key.down = down;
    event.key.which = which;
    return event;
}

inline sdl3::SDL_Event mouse_button(bool down, sdl3::Uint8 button, sdl3::Uint32 which = 0)
{
    auto event = event_of(down ? sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN : sdl3::SDL_EVENT_MOUSE_BUTTON_UP);
    event.button.button = button;
    event.button.down = down;
    event.button.which = which;
    return event;
}

inline sdl3::SDL_Event motion(float x, float y, float dx, float dy, sdl3::Uint32 which = 0)
{
    auto event = event_of(sdl3::SDL_EVENT_MOUSE_MOTION);
    // Filled by position in SDL's order: type, reserved, timestamp, window id, mouse id, button
    // state, position, relative motion. The position and the relative motion are independent here,
    // so the caller must keep them consistent.
    event.motion = {sdl3::SDL_EVENT_MOUSE_MOTION, 0, 0, 0, which, 0, x, y, dx, dy};
    return event;
}

inline sdl3::SDL_Event wheel(float x, float y, sdl3::Uint32 which = 0)
{
    auto event = event_of(sdl3::SDL_EVENT_MOUSE_WHEEL);
    event.wheel.which = which;
    event.wheel.x = x;
    event.wheel.y = y;
    return event;
}

// The caller picks the type, so one builder serves down, motion and up. SDL gives finger positions
// relative to the window, from 0 to 1; the pressure is 1 even for an up event.
inline sdl3::SDL_Event finger(sdl3::Uint32 type, sdl3::SDL_FingerID id, float x, float y, sdl3::SDL_TouchID touch = 7)
{
    auto event = event_of(type);
    event.tfinger.touchID = touch;
    event.tfinger.fingerID = id;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.pressure = 1.0f;
    return event;
}

inline sdl3::SDL_Event device_event(sdl3::Uint32 type, sdl3::Uint32 which)
{
    auto event = event_of(type);
    event.kdevice.which = which; // keyboards, mice and gamepads keep their id at the same place
    return event;
}

// Looks among the connected devices first, so these win when both folders hold the name. The
// second search lets a test still inspect a device after it was unplugged.
template <typename T>
T* device_named(const std::string& name)
{
    osi::InputSystem* input = osi::get_input_system();
    if (auto* found = input->devices_folder()->find<T>(name))
        return found;
    return input->disconnected_devices_folder()->find<T>(name);
}

} // namespace input_run
