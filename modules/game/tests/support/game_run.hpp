#pragma once

// Runs the program's own configuration (every module it boots, the real run loop) with a
// script presenter after the game's: step k runs in round k, after the game's presenter has
// drawn, and sees the events that step k - 1 pushed. The run ends after the last step.
// Unless a test installs its own, the benchmark scene is an idle one.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/runner.hpp"
#include "game/entry.hpp"
#include "game/program_options.hpp"
#include "game/shell/scene_factory.hpp"
#include "gl_testing/driver_pin.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/sdl3.hpp"
#include "osi/termination.hpp"
#include "utils/assumptions.hpp"

namespace game_run {

using Step = std::function<void()>;

class Script : public com::Runner {
public:
    explicit Script(std::vector<Step> steps) : com::Runner("script", false), steps_(std::move(steps)) {}
    void next_round() override
    {
        if (next_ < steps_.size())
            steps_[next_++]();
        else
            osi::termination()->request();
    }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

// A scene that does nothing, so that no benchmark runs.
struct IdleScene : gam::Scene {
    void start(const gam::SceneContext&) override {}
    void stop() override {}
    void update() override {}
};

// The program's options of this case's run: an earlier store is dropped first.
inline void use_options(std::vector<const char*> arguments = {})
{
    gam::forget_program_options();
    arguments.insert(arguments.begin(), "game");
    gam::initialise_program_options(static_cast<int>(arguments.size()), arguments.data());
}

// Drops the options at the end of a run, so the next case's run reads its own.
struct OptionsOfOneRun {
    OptionsOfOneRun()
    {
        try {
            (void)gam::get_program_options();
        } catch (const assumption_failure&) {
            use_options();
        }
    }
    ~OptionsOfOneRun() { gam::forget_program_options(); }
    OptionsOfOneRun(const OptionsOfOneRun&) = delete;
    OptionsOfOneRun& operator=(const OptionsOfOneRun&) = delete;
};

inline int run(std::vector<Step> steps)
{
    const OptionsOfOneRun options;
    gl_testing::pin_gl_driver();
    const std::unique_ptr<osi::Config> config = gam::make_config();
    config->app_modules.push_back(osi::Module{[&steps](com::Folder* root) {
                                                  auto* script = root->push_back<Script>(std::move(steps));
                                                  osi::get_presenters()->push_back<com::Link>(
                                                      std::string("script.link"),
                                                      static_cast<com::ContextItem*>(script));
                                              },
                                              [](com::Folder* root) {
                                                  osi::get_presenters()->erase("script.link");
                                                  root->erase("script");
                                              }});
    return osi::run(*config);
}

// Idle unless the test installed a factory of its own before.
struct IdleByDefault {
    IdleByDefault()
    {
        gam::set_scene_factory([] { return std::make_unique<IdleScene>(); });
    }
    ~IdleByDefault() { gam::set_scene_factory({}); }
};

inline void push(sdl3::SDL_Event event) { ASSERT_TRUE(sdl3::SDL_PushEvent(&event)) << sdl3::SDL_GetError(); }

inline sdl3::SDL_Event event_of(sdl3::Uint32 type)
{
    sdl3::SDL_Event event{};
    event.type = type;
    return event;
}

inline sdl3::SDL_Event key(bool down, sdl3::SDL_Scancode scancode, sdl3::SDL_Keycode keycode)
{
    auto event = event_of(down ? sdl3::SDL_EVENT_KEY_DOWN : sdl3::SDL_EVENT_KEY_UP);
    event.key.scancode = scancode;
    event.key.key = keycode;
    event.key.down = down;
    return event;
}

inline sdl3::SDL_Event mouse_button(bool down, sdl3::Uint8 button)
{
    auto event = event_of(down ? sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN : sdl3::SDL_EVENT_MOUSE_BUTTON_UP);
    event.button.button = button;
    event.button.down = down;
    return event;
}

inline sdl3::SDL_Event motion(float dx, float dy)
{
    auto event = event_of(sdl3::SDL_EVENT_MOUSE_MOTION);
    event.motion.x = 512.0f;
    event.motion.y = 384.0f;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
}

inline sdl3::SDL_Event wheel(float x, float y)
{
    auto event = event_of(sdl3::SDL_EVENT_MOUSE_WHEEL);
    event.wheel.x = x;
    event.wheel.y = y;
    return event;
}

// One pixel of the window's back buffer, as drawn so far this round.
inline std::array<std::uint8_t, 4> back_pixel(int x, int y)
{
    std::array<std::uint8_t, 4> rgba{};
    osi::gl_call(glBindFramebuffer, GL_READ_FRAMEBUFFER, 0u);
    osi::gl_call(glReadBuffer, static_cast<GLenum>(GL_BACK));
    osi::gl_call(glPixelStorei, GL_PACK_ALIGNMENT, 1);
    osi::gl_call(glReadPixels, x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

} // namespace game_run
