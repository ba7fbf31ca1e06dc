#pragma once

// A UI scene seen through an orthographic camera of its own, as the script log sets it up:
// its origin at the window's lower-left corner, one window pixel a pixel size in metres.

#include <string>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "gfx/ui/ui_system.hpp"

namespace gfx {
class Camera;
class FontProps;
class Material;
} // namespace gfx

namespace ui_testing {

// Read-back colours of the plain materials.
inline const glm::u8vec4 black(0, 0, 0, 255);
inline const glm::u8vec4 red(255, 0, 0, 255);
inline const glm::u8vec4 green(0, 255, 0, 255);
inline const glm::u8vec4 blue(0, 0, 255, 255);
inline const glm::u8vec4 white(255, 255, 255, 255);

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Erases the scenes, cameras and frames the case made, so the next one can make them again.
    void TearDown() override;

    static gfx::UiSystem& ui();
    // A scene attached to a new orthographic camera (keep frame off).
    com::Folder* make_scene(const std::string& name);
    static gfx::Camera* make_camera(const std::string& name);
    static gfx::Material* colour(const std::string& name, const glm::vec3& rgb);

    // Window pixels in metres of the scene plane.
    static glm::vec2 metres(glm::vec2 pixels);
    // An element of that pixel size whose centre is at the pixel position, with a background.
    gfx::UiElement* box(const std::string& name, com::Folder* folder, glm::ivec2 size, glm::vec2 centre,
                        gfx::Material* material);

    // Runs the updaters until the description is read (or fails), at most a few seconds.
    static void wait_for(const gfx::FontProps& props);

    static void clear_window();
    static glm::u8vec4 window_pixel(int x, int y);
    // The whole 1024 x 768 window, rows from the bottom.
    static std::vector<glm::u8vec4> window_pixels();

    com::Folder* scene = nullptr;
    com::Folder* layer = nullptr;

private:
    std::vector<std::string> scenes_before;
    std::vector<std::string> cameras_before;
};

// The names of the folder's children, in order.
std::vector<std::string> child_names(const com::Folder& folder);

// Whether the text of a failed check names its checking function and message.
::testing::AssertionResult failed_check(const std::string& text, const std::string& function,
                                        const std::string& message);

} // namespace ui_testing
