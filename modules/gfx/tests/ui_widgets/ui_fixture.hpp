#pragma once

// A UI scene seen through an orthographic camera whose origin is the window's lower-left
// corner, real rounds of the osi updaters over events pushed through the SDL adapter, and a
// probe element that logs what reaches it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/vec2.hpp>

#include "com/folder.hpp"
#include "com/index.hpp"
#include "com/frame.hpp"
#include "com/runner.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "gfx/ui/ui_system.hpp"
#include "osi/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/run.hpp"
#include "osi/sdl3.hpp"
#include "osi/timer.hpp"
#include "osi/window.hpp"

namespace ui_widgets_test {

using Log = std::vector<std::string>;

// An interactive element that writes every event and state change into a log.
class Probe : public gfx::UiElement {
public:
    Probe(std::string name, com::Folder* scene, glm::ivec2 pixels, Log* log_)
        : gfx::UiElement(std::move(name), scene, pixels), log(log_)
    {
    }
    bool is_interactive() const override { return true; }
    void on_state_changed(gfx::State* state) override
    {
        gfx::UiElement::on_state_changed(state);
        note("state " + std::to_string(state->get_value()));
    }
    void on_pressed(glm::vec2 p) override
    {
        note("pressed in state " + std::to_string(get_state()->get_value()));
        gfx::UiElement::on_pressed(p);
    }
    void on_released(glm::vec2 p) override
    {
        note("released in state " + std::to_string(get_state()->get_value()));
        gfx::UiElement::on_released(p);
    }
    void on_released_outside(glm::vec2 p) override
    {
        note("released outside in state " + std::to_string(get_state()->get_value()));
        gfx::UiElement::on_released_outside(p);
    }
    void on_dragged(glm::vec2 p) override
    {
        note("dragged");
        gfx::UiElement::on_dragged(p);
    }
    void on_text_entered(const std::string& text) override { note("text " + text); }
    void on_key_pressed(const std::string& key) override { note("key " + key); }

private:
    void note(const std::string& what)
    {
        if (log != nullptr)
            log->push_back(name() + " " + what);
    }
    Log* log;
};

// A parent that logs the hooks its children raise.
class Listener : public gfx::UiElement {
public:
    Listener(std::string name, com::Folder* scene, glm::ivec2 pixels, Log* log_)
        : gfx::UiElement(std::move(name), scene, pixels), log(log_)
    {
    }
    void on_element_clicked(gfx::UiElement* child) override { log->push_back("clicked " + child->name()); }
    void on_element_pressed(gfx::UiElement* child, glm::vec2) override { log->push_back("pressed " + child->name()); }
    void on_element_dragged(gfx::UiElement* child, glm::vec2) override { log->push_back("dragged " + child->name()); }
    void on_element_value_changed(gfx::UiElement* child, float value) override
    {
        log->push_back("value " + child->name() + " " + std::to_string(value));
    }

private:
    Log* log;
};

inline glm::vec2 window_size() { return glm::vec2(osi::get_window()->size()); }

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the run loop does after the boots: input is read before any other updater runs
        // (an earlier case may have put another updater in front of it).
        com::Folder* updaters = osi::get_updaters();
        const std::string& input_name = osi::InputSystem::Updater::default_name;
        if (updaters->items().empty() || updaters->items().front()->name() != input_name) {
            if (updaters->contains(input_name))
                updaters->erase(std::string_view(input_name));
            updaters->push_front<osi::InputSystem::Updater>();
        }
        ui = gfx::ui_system();
        ui->insert_default_materials();
        scene = ui->create_scene("widgets");
        layer = scene->find<com::Folder>(gfx::UiSystem::default_layer_name);
        gfx::Camera* camera = gfx::camera_system()->insert_camera({"ui_widgets_camera"});
        camera->set_perspective(false);
        auto* holder = com::root()->push_back<com::Folder>(std::string("ui_widgets_frames"));
        gfx::camera_system()->set_frame(camera->folder(), holder->push_back<com::Frame>());
        ui->assign_camera_to_scene(scene, camera, false);
        ui->activate_scene("widgets");
    }

    // The next case makes them again under the same names.
    void TearDown() override
    {
        if (com::Folder* left = ui->get_scene("widgets"))
            ui->erase_scene(left);
        if (auto* camera = gfx::camera_system()->get_cameras_folder()->find<com::Folder>("ui_widgets_camera"))
            gfx::camera_system()->erase_camera(camera);
        if (com::root()->find("ui_widgets_frames"))
            com::root()->erase(std::string_view("ui_widgets_frames"));
    }

    // Places the element's centre at the window pixel (x, y), counted from the lower left.
    static void place(gfx::UiElement* element, glm::ivec2 centre)
    {
        const glm::vec2 metres = gfx::ui_system()->pixels_to_meters(centre);
        element->get_frame()->set_origin({metres.x, metres.y, 0.0f});
    }

    void present() { ui->present_scene(scene, true, 1.0f); }

    // The window pixel (y down) at fractions (fx, fy) of the element's box on screen.
    static glm::ivec2 pixel_at(const gfx::UiElement* element, float fx = 0.5f, float fy = 0.5f)
    {
        const AABB box = element->get_transform()->get_aabb();
        const glm::vec2 device(box.min.x + (box.max.x - box.min.x) * fx, box.min.y + (box.max.y - box.min.y) * fy);
        const glm::vec2 size = window_size();
        return glm::ivec2(static_cast<int>((device.x + 1.0f) / 2.0f * size.x),
                          static_cast<int>((1.0f - device.y) / 2.0f * size.y));
    }

    // One round as the run loop makes it: pending events, then the updaters.
    static void round()
    {
        sdl3::SDL_Event event;
        while (sdl3::SDL_PollEvent(&event))
            osi::handle_event(event);
        osi::Timer* timer = osi::get_timer();
        const bool paused = timer->paused();
        osi::run_runners(osi::get_updaters(),
                         [paused](com::Runner* runner) { return !paused || runner->ignore_paused(); });
        timer->finish_round();
    }

    // Rounds until no font of the element is pending; false after the time is up.
    static bool wait_for_fonts(const gfx::UiElement* element)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (element->fonts_pending()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            round();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static void push(sdl3::SDL_Event event) { ASSERT_TRUE(sdl3::SDL_PushEvent(&event)) << sdl3::SDL_GetError(); }

    static void push_motion(glm::ivec2 to, glm::vec2 delta = {1.0f, 1.0f})
    {
        sdl3::SDL_Event event{};
        event.type = sdl3::SDL_EVENT_MOUSE_MOTION;
        event.motion.x = static_cast<float>(to.x);
        event.motion.y = static_cast<float>(to.y);
        event.motion.xrel = delta.x;
        event.motion.yrel = delta.y;
        push(event);
    }

    static void push_button(bool down, sdl3::Uint8 button = sdl3::SDL_BUTTON_LEFT)
    {
        sdl3::SDL_Event event{};
        event.type = down ? sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN : sdl3::SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.button = button;
        event.button.down = down;
        push(event);
    }

    static void push_text(const char* text)
    {
        sdl3::SDL_Event event{};
        event.type = sdl3::SDL_EVENT_TEXT_INPUT;
        event.text.text = text;
        push(event);
    }

    // Moves there in one round, presses in the next and releases in the one after.
    static void click(glm::ivec2 at)
    {
        push_motion(at);
        round();
        push_button(true);
        round();
        push_button(false);
        round();
    }

    gfx::UiSystem* ui = nullptr;
    com::Folder* scene = nullptr;
    com::Folder* layer = nullptr;
};

} // namespace ui_widgets_test

#include <epoxy/gl.h>

#include "gfx/material_system.hpp"

namespace ui_widgets_test {

inline gfx::Material* colour(const std::string& name, const glm::vec3& rgb)
{
    return gfx::material_system()->insert_default_material(name, {"ui_widgets"}, rgb);
}

// Clears the window to black and draws the scene into it.
inline void draw(gfx::UiSystem* ui, com::Folder* scene)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ui->present_scene(scene, true, 1.0f);
}

// A pixel of the window, counted from the lower left.
inline glm::u8vec4 window_pixel(int x, int y)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glm::u8vec4 pixel(0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

} // namespace ui_widgets_test
