/*
 * Checks how a camera turns its stored corners into a rectangle in eye space, how both projections
 * use that rectangle, and which near and far distances are accepted. Cameras are plain local
 * objects here, but relative corners also depend on the window size and the active viewport, which
 * are shared. Tests that need these set them through scope guards, WindowSize and ActiveViewport,
 * so the next test does not inherit them. Expected rectangles are worked out from pixel_size.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "com/reflection/constructor.hpp"
#include "gfx/camera.hpp"
#include "gfx/index.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "scene_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using scene_testing::WindowSize;

void expect_near(const glm::vec2& actual, const glm::vec2& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
}

// The active viewport for one test, "default" again afterwards.
class ActiveViewport {
public:
    // With relative set, the corners are fractions of the window; otherwise they are pixels. The
    // viewport becomes active only once it is fully set up.
    ActiveViewport(glm::vec2 min_corner, glm::vec2 max_corner, bool relative = true)
    {
        viewport_ = gfx::viewport_system()->insert_viewport("camera_test", {});
        viewport_->set_min_corner(min_corner);
        viewport_->set_max_corner(max_corner);
        viewport_->set_relative(relative);
        gfx::viewport_system()->set_active_viewport(viewport_);
    }
    // Only erases: the return to "default" rests on the viewport system falling back when its
    // active viewport goes. Copying is disabled because a copy would erase the same viewport
    // twice.
    ~ActiveViewport() { gfx::viewport_system()->erase_viewport(viewport_); }
    ActiveViewport(const ActiveViewport&) = delete;
    ActiveViewport& operator=(const ActiveViewport&) = delete;

private:
    gfx::Viewport* viewport_;
};

// Eye units per pixel in x and y. A window 1024 pixels wide measures 1024 * 0.23 / 1280 = 0.184,
// and 768 pixels of height give about 0.138667.
const glm::vec2 pixel_size{0.23f / 1280.0f, 0.13f / 720.0f};

TEST(Camera, DefaultRectangleIsTheWindowsPhysicalSize)
{
    WindowSize size({1024, 768});
    gfx::Camera camera;
    // Half of 0.184 by 0.138667 to each side of the origin.
    expect_near(camera.get_min_corner(), {-0.092f, -0.0693333f});
    expect_near(camera.get_max_corner(), {0.092f, 0.0693333f});
    // The upper-right corner, on purpose: the user interface places its scenes by it.
    expect_near(camera.get_center(), {0.092f, 0.0693333f});
    // The x scale is 2 * near / width, with the default near of 0.25: 0.5 / 0.184, about 2.717.
    EXPECT_NEAR(camera.matrix_perspective()[0][0], 0.5f / 0.184f, 1e-4f);
    EXPECT_EQ(camera.matrix_projection(), camera.matrix_perspective());
}

TEST(Camera, RelativeCornersMapThroughTheActiveViewport)
{
    WindowSize size({1024, 768});
    ActiveViewport viewport({0.5f, 0}, {1, 1});
    gfx::Camera camera;
    const glm::vec2 window(1024, 768);
    // The viewport covers half the window's width, so the camera's rectangle is half a window
    // wide, and it is centred on the viewport's min corner. In x that gives 0.5 - 0.25 = 0.25 to
    // 0.5 + 0.25 = 0.75, in y 0 - 0.5 to 0 + 0.5.
    expect_near(camera.get_min_corner(), glm::vec2(0.25f, -0.5f) * window * pixel_size);
    expect_near(camera.get_max_corner(), glm::vec2(0.75f, 0.5f) * window * pixel_size);
}

TEST(Camera, WindowWithoutWidthPassesTheStoredCornerCheck)
{
    WindowSize size({0, 768});
    gfx::Camera camera;
    EXPECT_EQ(camera.get_min_corner().x, camera.get_max_corner().x);
    // The stored corners are fine; only the mapped ones collapse, which the matrix shows.
    const glm::mat4 m = camera.matrix_perspective();
    // The x scale divides by a width of zero and is no longer finite, while the height is intact
    // and keeps the y scale finite. No assumption fails on the way.
    EXPECT_FALSE(std::isfinite(m[0][0]));
    EXPECT_TRUE(std::isfinite(m[1][1]));
}

TEST(Camera, RelativeCornersUnderAPixelViewportUseThosePixels)
{
    WindowSize size({1024, 768});
    ActiveViewport viewport({0, 0}, {200, 100}, false);
    gfx::Camera camera;
    // Half of the 200 by 100 pixel viewport; the window's 1024 by 768 does not enter.
    expect_near(camera.get_max_corner(), glm::vec2(100, 50) * pixel_size);
}

TEST(Camera, AbsoluteCornersAreEyeUnits)
{
    gfx::Camera camera;
    // Absolute corners come back as stored, so this test needs neither a window size nor a
    // viewport of its own.
    camera.set_relative(false);
    camera.set_min_corner({-2, -1});
    camera.set_max_corner({4, 3});
    EXPECT_EQ(camera.get_min_corner(), glm::vec2(-2, -1));
    // The midpoint: (-2 + 4) / 2 = 1 and (-1 + 3) / 2 = 1.
    EXPECT_EQ(camera.get_center(), glm::vec2(1, 1));
    camera.set_perspective(false);
    const glm::mat4 ortho = camera.matrix_projection();
    EXPECT_EQ(ortho, camera.matrix_orthograpics());
    // Corners of the box reach the corners of the clip cube.
    const glm::vec4 low = ortho * glm::vec4(-2, -1, -camera.get_near(), 1);
    const glm::vec4 high = ortho * glm::vec4(4, 3, -camera.get_far(), 1);
    EXPECT_NEAR(low.x, -1, 1e-5f);
    EXPECT_NEAR(low.y, -1, 1e-5f);
    EXPECT_NEAR(low.z, -1, 1e-5f);
    EXPECT_NEAR(high.x, 1, 1e-5f);
    EXPECT_NEAR(high.y, 1, 1e-5f);
    EXPECT_NEAR(high.z, 1, 1e-4f);
}

TEST(Camera, PerspectiveMapsTheNearRectangleAndFarPlane)
{
    gfx::Camera camera;
    camera.set_relative(false);
    camera.set_min_corner({-1, -2});
    camera.set_max_corner({3, 2});
    const glm::mat4 m = camera.matrix_perspective();
    const float n = camera.get_near(), f = camera.get_far();
    // The rectangle lies on the near plane, so its corner (3, 2, -near) must land on (1, 1, -1)
    // after the division by w. The rectangle is off centre in x, from -1 to 3, which also tests
    // the shift in the matrix.
    const glm::vec4 corner = m * glm::vec4(3, 2, -n, 1);
    EXPECT_NEAR(corner.x / corner.w, 1, 1e-5f);
    EXPECT_NEAR(corner.y / corner.w, 1, 1e-5f);
    EXPECT_NEAR(corner.z / corner.w, -1, 1e-4f);
    const glm::vec4 far_point = m * glm::vec4(0, 0, -f, 1);
    EXPECT_NEAR(far_point.z / far_point.w, 1, 1e-4f);
}

TEST(Camera, MatricesCheckCornersAndDistancesSeparately)
{
    // Only the corners are bad here; near and far keep their defaults.
    gfx::Camera flat;
    flat.set_relative(false);
    flat.set_max_corner({0, 1});
    std::string corner_failure;
    // Caught by hand because the text is compared below; it stays empty if nothing is thrown,
    // which fails the check that follows.
    try {
        flat.matrix_perspective();
    } catch (const assumption_failure& failure) {
        corner_failure = failure.what();
    }
    EXPECT_FALSE(corner_failure.empty());
    EXPECT_THROW(flat.matrix_orthograpics(), assumption_failure);

    gfx::Camera close;
    // The setter accepts this, as it looks at near alone. Against the default far of 500 the gap
    // is only 0.005, which the matrices refuse.
    close.set_near(499.995f);
    std::string distance_failure;
    try {
        close.matrix_orthograpics();
    } catch (const assumption_failure& failure) {
        distance_failure = failure.what();
    }
    EXPECT_FALSE(distance_failure.empty());
    // Different texts show that corners and distances are checked by separate assumptions.
    EXPECT_NE(distance_failure, corner_failure);
    EXPECT_THROW(close.matrix_perspective(), assumption_failure);
}

// One value for one setter: near picks set_near over set_far, and accepted says whether the value
// must be stored or refused.
struct SetterCase {
    const char* name;
    bool near;
    float value;
    bool accepted;
};

class CameraSetter : public ::testing::TestWithParam<SetterCase> {};

TEST_P(CameraSetter, HonoursItsLimit)
{
    const SetterCase& c = GetParam();
    gfx::Camera camera;
    // Wrapped in a lambda so that the same call can run bare or inside EXPECT_THROW.
    auto set = [&] { c.near ? camera.set_near(c.value) : camera.set_far(c.value); };
    const float before = c.near ? camera.get_near() : camera.get_far();
    if (c.accepted) {
        set();
        EXPECT_EQ(c.near ? camera.get_near() : camera.get_far(), c.value);
    } else {
        EXPECT_THROW(set(), assumption_failure);
        // A refused value must leave the old distance in place.
        EXPECT_EQ(c.near ? camera.get_near() : camera.get_far(), before);
    }
}

// Both limits are inclusive: 0.01 for near and 0.02 for far. The far of 0.02 is accepted although
// near is still 0.25, so the setters do not compare the two distances. The names become part of
// the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CameraSetter,
                         ::testing::Values(SetterCase{"near_at_limit", true, 0.01f, true},
                                           SetterCase{"near_below", true, 0.009f, false},
                                           SetterCase{"far_at_limit", false, 0.02f, true},
                                           SetterCase{"far_below", false, 0.019f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Camera, ReflectedDistancesAndConstructor)
{
    gfx::Camera camera;
    camera.set_near(0.5f);
    camera.set_far(80.0f);
    using com::Reflection::ValueFLOAT;
    EXPECT_EQ(com::Reflection::value_cast<ValueFLOAT>(scene_testing::call(camera, "near"))->value, 0.5f);
    EXPECT_EQ(com::Reflection::value_cast<ValueFLOAT>(scene_testing::call(camera, "far"))->value, 80.0f);
    // Builds the camera by its type name. The result keeps ownership; typed only looks into it.
    auto built = com::construct_item("gfx::Camera", {});
    auto* typed = dynamic_cast<gfx::Camera*>(built.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->name(), "camera");
    // The defaults that the expected numbers in the tests above rely on.
    EXPECT_EQ(typed->get_near(), 0.25f);
    EXPECT_EQ(typed->get_far(), 500.0f);
}

} // namespace
