/*
 * Checks, through a live GL context, how a viewport's corners become the rectangle GL holds, and
 * how the viewport system keeps a usable active viewport through inserts, erasures and changed
 * links. The rectangle tests set a window size, call activate() and read GL_VIEWPORT back from the
 * driver. The system tests work on the object that viewport_system() returns and judge it by the
 * folder tree beneath it, so what one call inserts is there for the calls after it.
 */
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/gl.hpp"
#include "scene_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using scene_testing::WindowSize;

std::array<GLint, 4> gl_viewport()
{
    // GL_VIEWPORT makes the query write four integers, x, y, width and height, so the array must
    // not get shorter.
    std::array<GLint, 4> rectangle{};
    glGetIntegerv(GL_VIEWPORT, rectangle.data());
    return rectangle;
}

// The corners are fractions of the window when relative is true and pixels when it is false. The
// last two numbers of expected are a width and a height, not the far corner: pixels 10,20 to
// 110,220 give 10, 20, 100, 200.
struct RectangleCase {
    const char* name;
    bool relative;
    glm::vec2 min_corner, max_corner;
    glm::uvec2 window;
    std::array<GLint, 4> expected;
};

class ViewportRectangle : public ::testing::TestWithParam<RectangleCase> {};

TEST_P(ViewportRectangle, ActivationSetsTheTruncatedGlViewport)
{
    const RectangleCase& c = GetParam();
    WindowSize size(c.window);
    gfx::Viewport viewport("probe");
    viewport.set_relative(c.relative);
    viewport.set_min_corner(c.min_corner);
    viewport.set_max_corner(c.max_corner);
    viewport.activate();
    EXPECT_EQ(gl_viewport(), c.expected);
}

// In the odd case, x is 0.5 * 1023 = 511.5 and the width is 1023 - 511.5 = 511.5. Both are cut to
// 511, so the rectangle ends at column 1022, one short of the window. The empty window has width 0
// and still yields 100 by 200, because pixel corners don't depend on the window.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewportRectangle,
    ::testing::Values(
        RectangleCase{"whole_window", true, {0, 0}, {1, 1}, {1024, 768}, {0, 0, 1024, 768}},
        RectangleCase{"right_half_of_odd_width", true, {0.5f, 0}, {1, 1}, {1023, 768}, {511, 0, 511, 768}},
        RectangleCase{"pixels", false, {10, 20}, {110, 220}, {1024, 768}, {10, 20, 100, 200}},
        RectangleCase{"pixels_on_empty_window", false, {10, 20}, {110, 220}, {0, 768}, {10, 20, 100, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    glm::vec2 min_corner, max_corner;
};

class RefusedViewport : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedViewport, MakesNoGlCall)
{
    const RefusedCase& c = GetParam();
    // Plants a rectangle that none of the cases would produce. If activate() reached glViewport
    // before throwing, the comparison at the end would see other numbers.
    glViewport(1, 2, 3, 4);
    gfx::Viewport viewport("probe");
    viewport.set_min_corner(c.min_corner);
    viewport.set_max_corner(c.max_corner);
    EXPECT_THROW(viewport.activate(), assumption_failure);
    EXPECT_EQ(gl_viewport(), (std::array<GLint, 4>{1, 2, 3, 4}));
}

// Ordered comparisons with NaN are false, so a check that rejects max <= min would let this corner
// through. The case holds activate() to a check that demands max > min.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
INSTANTIATE_TEST_SUITE_P(Cases, RefusedViewport,
                         ::testing::Values(RefusedCase{"empty_in_x", {0.5f, 0}, {0.5f, 1}},
                                           RefusedCase{"empty_in_y", {0, 0.2f}, {1, 0.2f}},
                                           RefusedCase{"inverted", {1, 1}, {0, 0}},
                                           RefusedCase{"not_a_number", {0, 0}, {nan, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Viewport, SizeAndMappingFollowTheUnits)
{
    WindowSize size({1024, 768});
    gfx::Viewport whole("whole");
    EXPECT_EQ(whole.get_size(), glm::vec2(1024, 768));
    EXPECT_EQ(whole.map_to_window({0.5f, 0.5f}), glm::vec2(0.5f, 0.5f));
    gfx::Viewport half("half");
    half.set_min_corner({0.5f, 0});
    // The point is scaled by the viewport's extent and moved by its min corner: 0.5 + 0.5 * (1 -
    // 0.5) = 0.75 in x, while y spans the whole window and stays 0.5.
    EXPECT_EQ(half.map_to_window({0.5f, 0.5f}), glm::vec2(0.75f, 0.5f));
    EXPECT_EQ(half.get_absolute_min(), glm::vec2(512, 0));
    gfx::Viewport pixels("pixels");
    pixels.set_relative(false);
    pixels.set_min_corner({10, 20});
    pixels.set_max_corner({110, 220});
    EXPECT_EQ(pixels.get_size(), glm::vec2(100, 200));
    EXPECT_EQ(pixels.get_absolute_max(), glm::vec2(110, 220));
}

TEST(ViewportSystem, BootMakesTheActiveDefaultViewport)
{
    gfx::ViewportSystem& system = *gfx::viewport_system();
    WindowSize size({1024, 768});
    gfx::Viewport* active = system.get_active_viewport();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active, system.get_default_viewport());
    EXPECT_EQ(active->name(), "default");
    EXPECT_TRUE(active->is_relative());
    EXPECT_EQ(active->get_min_corner(), glm::vec2(0, 0));
    EXPECT_EQ(active->get_max_corner(), glm::vec2(1, 1));
    // Compares the full list in order, so this holds only while nothing else has been put in the
    // viewports folder.
    EXPECT_EQ(scene_testing::child_names(*system.get_viewports_folder()),
              (std::vector<std::string>{"default", "active_viewport.link"}));
    active->activate();
    EXPECT_EQ(gl_viewport(), (std::array<GLint, 4>{0, 0, 1024, 768}));
}

TEST(ViewportSystem, InsertIsGetOrCreate)
{
    gfx::ViewportSystem& system = *gfx::viewport_system();
    gfx::Viewport* top = system.insert_viewport("console", {});
    EXPECT_EQ(top->folder(), system.get_viewports_folder());
    EXPECT_EQ(system.insert_viewport("console", {}), top);
    gfx::Viewport* nested = system.insert_viewport("log", {"ui", "script"});
    EXPECT_EQ(nested->path(system.get_viewports_folder()), (std::vector<std::string>{"ui", "script", "log"}));
    EXPECT_EQ(system.insert_viewport("log", {"ui", "script"}), nested);
    // The nested insert above made "ui" a folder. A viewport of that name is refused instead of
    // replacing it, so this line depends on that insert.
    EXPECT_THROW(system.insert_viewport("ui", {}), assumption_failure);
}

TEST(ViewportSystem, RefusedPathsMakeNoFolder)
{
    gfx::ViewportSystem& system = *gfx::viewport_system();
    com::Folder& viewports = *system.get_viewports_folder();
    // A file that is not a folder, for the path {"note", "b"} below. It has to exist before the
    // snapshot is taken.
    viewports.push_back<com::File>(std::string("note"));
    const std::vector<std::string> before = scene_testing::child_names(viewports);
    // Three of these start with a valid "a" and go wrong later. The unchanged child list shows
    // that the whole path is checked before its first folder is made.
    const std::vector<std::vector<std::string>> refused = {{"/"},          {".."},        {"a", "..", ".."},
                                                           {"a", "", "b"}, {"note", "b"}, {"a", "b", "/", "c"}};
    for (const auto& path : refused) {
        EXPECT_THROW(system.insert_viewport("v", path), assumption_failure) << path.size();
        EXPECT_EQ(scene_testing::child_names(viewports), before);
    }
    // Climbing back within "viewports" is fine, and makes only the folders the path ends in.
    gfx::Viewport* viewport = system.insert_viewport("v", {"a", "..", "b", "."});
    EXPECT_EQ(viewport->path(&viewports), (std::vector<std::string>{"b", "v"}));
    EXPECT_FALSE(viewports.contains("a"));
}

TEST(ViewportSystem, ActiveViewportFallsBackToDefault)
{
    gfx::ViewportSystem& system = *gfx::viewport_system();
    gfx::Viewport* console = system.insert_viewport("console", {"ui"});
    system.set_active_viewport(console);
    EXPECT_EQ(system.get_active_viewport(), console);
    system.erase_viewport(console);
    EXPECT_EQ(system.get_active_viewport(), system.get_default_viewport());
    // Read after get_active_viewport(), so the test leaves open whether the erase or the getter
    // moves the link. The pointer is used again below, which needs the same link object to survive
    // each fallback.
    auto* link = system.get_viewports_folder()->find<com::Link>("active_viewport.link");
    EXPECT_EQ(link->target(), system.get_default_viewport());
    EXPECT_TRUE(system.get_viewports_folder()->contains("ui")) << "emptied folders stay";

    // Erased from elsewhere (a script's folder "erase"), or the link pointed at a folder.
    gfx::Viewport* other = system.insert_viewport("other", {"ui"});
    system.set_active_viewport(other);
    // Goes around erase_viewport(), so the system gets no direct call about the loss and the
    // fallback must still work.
    system.get_viewports_folder()->find<com::Folder>("ui")->erase(other);
    EXPECT_EQ(system.get_active_viewport(), system.get_default_viewport());
    link->set_target(system.get_viewports_folder()->find("ui"));
    EXPECT_EQ(system.get_active_viewport(), system.get_default_viewport());
    EXPECT_EQ(link->target(), system.get_default_viewport());
}

TEST(ViewportSystem, RefusesWhatWouldLeaveNoViewport)
{
    gfx::ViewportSystem& system = *gfx::viewport_system();
    com::Folder* folder = system.get_viewports_folder()->push_back<com::Folder>(std::string("group"));
    // The folder is in the right place but is no viewport; the next one is a viewport but lies
    // outside the viewports folder. Both conditions are needed.
    EXPECT_THROW(system.set_active_viewport(folder), assumption_failure);
    gfx::Viewport outside("outside");
    EXPECT_THROW(system.set_active_viewport(&outside), assumption_failure);
    // The default viewport is what the active one falls back to, so it can't be erased.
    EXPECT_THROW(system.erase_viewport(system.get_default_viewport()), assumption_failure);
    EXPECT_THROW(system.erase_viewport(&outside), assumption_failure);
    EXPECT_EQ(system.get_active_viewport(), system.get_default_viewport());
}

} // namespace
