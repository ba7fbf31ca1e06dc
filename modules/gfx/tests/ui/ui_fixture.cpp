/*
 * Gives the UI tests a scene to draw in and ways to look at the result, and removes what they
 * made. SetUp notes which scenes and cameras exist, and TearDown erases those that came later, so
 * tests can share one process. make_scene builds a scene with its own camera and stores it and its
 * default layer in members that box reads, so it must be called before box. The remaining helpers
 * run the updaters until a font is parsed, read window pixels, and compare failure messages with
 * an expected ending.
 */
#include "ui_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <epoxy/gl.h>

#include "com/link.hpp"
#include "com/runner.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/window.hpp"

namespace ui_testing {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

void UiTest::SetUp()
{
    ui().insert_default_materials();
    scenes_before = child_names(*ui().get_scenes_folder());
    cameras_before = child_names(*gfx::camera_system()->get_cameras_folder());
}

void UiTest::TearDown()
{
    // child_names returns a copy of the names, so erasing inside the loop does not disturb it.
    // Scenes go before cameras, because an attached scene's frame hangs on its camera's frame.
    for (const std::string& name : child_names(*ui().get_scenes_folder()))
        if (!listed(scenes_before, name))
            if (com::Folder* made = ui().get_scene(name))
                ui().erase_scene(made);
    gfx::CameraSystem& cameras = *gfx::camera_system();
    for (const std::string& name : child_names(*cameras.get_cameras_folder()))
        if (!listed(cameras_before, name)) {
            // Only a folder that holds a camera goes through erase_camera; any other new folder is
            // removed directly.
            auto* made = cameras.get_cameras_folder()->find<com::Folder>(name);
            if (made && made->find<gfx::Camera>(gfx::Camera::default_name))
                cameras.erase_camera(made);
            else if (made)
                cameras.get_cameras_folder()->erase(made);
        }
    // The frames go last, since the cameras erased above were set on them. The folder exists only
    // if the test made a camera.
    if (com::root()->find("ui_test_frames"))
        com::root()->erase(std::string_view("ui_test_frames"));
}

gfx::UiSystem& UiTest::ui() { return *gfx::ui_system(); }

gfx::Camera* UiTest::make_camera(const std::string& name)
{
    gfx::Camera* camera = gfx::camera_system()->insert_camera({name});
    camera->set_perspective(false);
    auto* frames = com::root()->find<com::Folder>("ui_test_frames");
    if (frames == nullptr)
        frames = com::root()->push_back<com::Folder>("ui_test_frames");
    // Each camera gets a holder folder of its own name under the shared one, so several cameras
    // can have frames side by side.
    auto* holder = frames->push_back<com::Folder>(name);
    gfx::camera_system()->set_frame(camera->folder(), holder->push_back<com::Frame>());
    return camera;
}

com::Folder* UiTest::make_scene(const std::string& name)
{
    com::Folder* made = ui().create_scene(name);
    ui().assign_camera_to_scene(made, make_camera(name + "_camera"), false);
    // The members follow the latest call: after a second make_scene, new elements go to the second
    // scene.
    scene = made;
    layer = made->find<com::Folder>(gfx::UiSystem::default_layer_name);
    return made;
}

gfx::Material* UiTest::colour(const std::string& name, const glm::vec3& rgb)
{
    return gfx::material_system()->insert_default_material(name, {"ui_test"}, rgb);
}

glm::vec2 UiTest::metres(glm::vec2 pixels) { return pixels * osi::get_window()->get_pixel_size_in_meters(); }

// The centre is in window pixels from the lower left corner and becomes the frame's origin, so a
// size of 100 at centre 100 covers 50 to 150. The folder argument is the parent, while scene and
// layer come from the members.
gfx::UiElement* UiTest::box(const std::string& name, com::Folder* folder, glm::ivec2 size, glm::vec2 centre,
                            gfx::Material* material)
{
    auto* element = ui().insert_element<gfx::UiElement>(name, folder, scene, layer, size);
    element->get_frame()->set_origin(glm::vec3(metres(centre), 0.0f));
    element->create_background_object(material);
    return element;
}

void UiTest::wait_for(const gfx::FontProps& props)
{
    // The updaters bring in the parse result, so sleeping alone would not end the wait. After five
    // seconds it gives up without a failure, and the caller's own expectations then report the
    // missing text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (props.status == gfx::FontProps::NOT_PARSED && std::chrono::steady_clock::now() < deadline) {
        osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void UiTest::clear_window()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // glClear respects the scissor rectangle, so a test left on would clear only part of the
    // window.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

glm::u8vec4 UiTest::window_pixel(int x, int y)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glm::u8vec4 pixel(0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

namespace {

// The checks of a function template name it with its template arguments; the shape tested is
// the one without them.
std::string without_template_arguments(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Lambda names also start with an angle bracket but belong to the expected shape, so they
        // are copied. For example, "f<A<int>>::<lambda_1>" becomes "f::<lambda_1>".
        if (text[i] == '<' && text.compare(i, 8, "<lambda_") != 0) {
            int depth = 0;
            for (; i < text.size(); ++i) {
                // Depth counts nested brackets, so the skip ends at the bracket that closes the
                // first one; the outer loop then steps past it.
                depth += text[i] == '<' ? 1 : text[i] == '>' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            continue;
        }
        result += text[i];
    }
    return result;
}

} // namespace

std::vector<glm::u8vec4> UiTest::window_pixels()
{
    // Rows are stored from the bottom up, so pixel (x, y) is at y * 1024 + x.
    std::vector<glm::u8vec4> pixels(1024 * 768);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 1024, 768, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<std::string> child_names(const com::Folder& folder)
{
    std::vector<std::string> names;
    for (const com::ContextItem* item : folder.items())
        names.push_back(item->name());
    return names;
}

::testing::AssertionResult failed_check(const std::string& raw_text, const std::string& function,
                                        const std::string& message)
{
    // Only the end of the message is compared, because what stands before the function name varies
    // with the place of the check.
    const std::string shape = "]{" + function + "} : " + message;
    const std::string text = without_template_arguments(raw_text);
    // The length is tested first, as the subtraction would wrap around for a text shorter than the
    // shape.
    if (text.size() >= shape.size() && text.compare(text.size() - shape.size(), shape.size(), shape) == 0 &&
        text.find('[') != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << raw_text << "\" does not end in \"" << shape << "\"";
}

} // namespace ui_testing
