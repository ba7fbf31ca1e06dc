/*
 * Checks the camera system through its C++ methods and through reflected calls by name, which must
 * agree. A camera lives in a folder of its own beside a "frame.link" child, and that folder is the
 * handle for setting frames, activating and erasing. All tests work on the one shared system, and
 * several expect the default camera to be active. A test that activates another camera therefore
 * has to end on the default one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "scene_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using com::Reflection::make_value;
using scene_testing::call;
using scene_testing::item_result;
using scene_testing::item_value;

gfx::CameraSystem& cameras() { return *gfx::camera_system(); }
com::Folder& cameras_folder() { return *cameras().get_cameras_folder(); }

TEST(CameraSystem, BootMakesTheActiveDefaultCamera)
{
    gfx::CameraSystem& system = cameras();
    com::Folder* default_folder = cameras_folder().find<com::Folder>("default");
    // An assert, because the lines below dereference the folder.
    ASSERT_NE(default_folder, nullptr);
    EXPECT_EQ(scene_testing::child_names(*default_folder), (std::vector<std::string>{"camera", "frame.link"}));
    EXPECT_EQ(item_result(call(system, "active_camera")), system.get_default_camera());
    EXPECT_EQ(item_result(call(system, "default_camera")), default_folder->find("camera"));
    EXPECT_EQ(item_result(call(system, "active_camera_folder")), default_folder);
    EXPECT_EQ(item_result(call(system, "default_camera_folder")), default_folder);
    // The link child exists from the start but leads to no frame until set_frame is called.
    EXPECT_EQ(item_result(call(system, "active_frame")), nullptr);
    EXPECT_EQ(item_result(call(system, "cameras")), &cameras_folder());
}

TEST(CameraSystem, InsertIsGetOrCreateBelowCameras)
{
    gfx::CameraSystem& system = cameras();
    gfx::Camera* camera = system.insert_camera({"ui", "logger"});
    com::Folder* folder = camera->folder();
    EXPECT_EQ(scene_testing::child_names(*folder), (std::vector<std::string>{"camera", "frame.link"}));
    // The second insert returns the same camera, and the folder still has two children, so neither
    // the camera nor its link was doubled.
    EXPECT_EQ(system.insert_camera({"ui", "logger"}), camera);
    EXPECT_EQ(folder->size(), 2u);
    auto* reflected =
        item_result(call(system, "insert_camera", {make_value(std::vector<std::string>{"ui", "logger"})}));
    EXPECT_EQ(reflected, camera);
}

TEST(CameraSystem, RefusedPathsMakeNoFolder)
{
    gfx::CameraSystem& system = cameras();
    // Compared after every refused path, so a folder left behind by one shows up at that path.
    const std::vector<std::string> before = scene_testing::child_names(cameras_folder());
    // Covers the empty path, names that are not usable as folder names, and two paths that go
    // wrong only at their last part. For {"x", ".."} the whole path must be checked before "x" is
    // made. In {"default", "camera"} the last name already belongs to the camera item itself.
    const std::vector<std::vector<std::string>> refused = {{},     {"."},       {"/"},
                                                           {".."}, {"x", ".."}, {"default", "camera"}};
    for (const auto& path : refused) {
        EXPECT_THROW(system.insert_camera(path), assumption_failure) << path.size();
        EXPECT_THROW(call(system, "insert_camera", {make_value(path)}), assumption_failure);
        EXPECT_EQ(scene_testing::child_names(cameras_folder()), before);
    }
}

TEST(CameraSystem, FramesOfCameraFolders)
{
    gfx::CameraSystem& system = cameras();
    com::Frame* frame = scene_testing::make_frame("camera_frame");
    com::Folder* folder = system.insert_camera({"probe"})->folder();
    system.set_frame(folder, frame);
    EXPECT_EQ(system.get_frame(folder), frame);
    com::Frame* other = scene_testing::make_frame("other_camera_frame");
    // The folder already has a frame here, so this also shows that a second set_frame replaces the
    // first.
    call(system, "set_frame", {item_value(folder), item_value(other)});
    EXPECT_EQ(system.get_frame(folder), other);
    system.activate_camera(folder);
    EXPECT_EQ(system.get_active_frame(), other);
    // Back to the default before the test ends, since later tests expect it to be active.
    system.activate_default_camera();
    // The top folder holds camera folders but is not one itself, so it has no frame to return.
    EXPECT_THROW(system.get_frame(&cameras_folder()), assumption_failure);
}

TEST(CameraSystem, ReflectedArgumentsOfTheWrongKindChangeNothing)
{
    gfx::CameraSystem& system = cameras();
    com::Frame* frame = scene_testing::make_frame("kept");
    com::Folder* folder = system.insert_camera({"probe"})->folder();
    system.set_frame(folder, frame);
    // One reflected call with the exact text of the type error it must raise.
    struct Case {
        std::string function;
        com::Reflection::Arguments arguments;
        std::string message;
    };
    // Each row puts a wrong kind in one place: a folder where the frame belongs, a frame where the
    // folder belongs, or null. Null is refused here even for the frame, although the C++ set_frame
    // takes it. In the third row the second argument is valid, so the message must name the first.
    const std::vector<Case> cases = {
        {"set_frame", {item_value(folder), item_value(folder)}, "Passed parameter is not a Frame."},
        {"set_frame", {item_value(folder), item_value(nullptr)}, "Passed parameter is not a Frame."},
        {"set_frame", {item_value(frame), item_value(frame)}, "Passed parameter is not a Folder."},
        {"erase_camera", {item_value(frame)}, "Passed parameter is not a Folder."},
        {"activate_camera", {item_value(nullptr)}, "Passed parameter is not a Folder."},
    };
    for (const Case& c : cases) {
        try {
            call(system, c.function, c.arguments);
            // Records the failure and lets the loop go on to the remaining rows. An exception of
            // another type is not caught and ends the test as failed.
            ADD_FAILURE() << c.function << " accepted its arguments";
        } catch (const com::Reflection::TypeError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.function;
        }
    }
    // The frame set before the loop and the default camera are both still in place, so the calls
    // were refused before they changed anything.
    EXPECT_EQ(system.get_frame(folder), frame);
    EXPECT_EQ(system.get_active_camera(), system.get_default_camera());
}

TEST(CameraSystem, NullFrameLeavesTheCameraWithout)
{
    gfx::CameraSystem& system = cameras();
    system.set_frame(scene_testing::make_frame("default_camera_frame"));
    EXPECT_NE(system.get_active_frame(), nullptr);
    // Null takes the frame away again, which also restores the state that the boot test expects of
    // the default camera.
    system.set_frame(nullptr);
    EXPECT_EQ(system.get_active_frame(), nullptr);
    EXPECT_EQ(item_result(call(system, "active_frame")), nullptr);
}

TEST(CameraSystem, EraseRemovesEmptiedFolders)
{
    gfx::CameraSystem& system = cameras();
    com::Folder* logger = system.insert_camera({"ui", "logger"})->folder();
    call(system, "erase_camera", {item_value(logger)});
    // "logger" was the only child of "ui", so erasing it must take the emptied parent along.
    EXPECT_FALSE(cameras_folder().contains("ui"));
    com::Folder* first = system.insert_camera({"group", "first"})->folder();
    system.insert_camera({"group", "second"});
    system.erase_camera(first);
    // "group" still holds a second camera, so the clean-up of parents must stop there.
    EXPECT_EQ(scene_testing::child_names(*cameras_folder().find<com::Folder>("group")),
              (std::vector<std::string>{"second"}));
}

TEST(CameraSystem, ActiveCameraNeverDangles)
{
    gfx::CameraSystem& system = cameras();
    com::Folder* logger = system.insert_camera({"logger"})->folder();
    call(system, "activate_camera", {item_value(logger)});
    EXPECT_EQ(system.get_active_camera_folder(), logger);
    // Erasing the active camera makes the default one active instead of leaving a pointer to the
    // erased one.
    system.erase_camera(logger);
    EXPECT_EQ(system.get_active_camera(), system.get_default_camera());

    // A script erasing the folder itself, past the camera system.
    com::Folder* console = system.insert_camera({"console"})->folder();
    system.activate_camera(console);
    // This goes to the folder and not through erase_camera, so the fallback cannot rest on that
    // method alone.
    call(cameras_folder(), "erase", {make_value(std::string("console"))});
    EXPECT_EQ(system.get_active_camera(), system.get_default_camera());
    EXPECT_EQ(system.get_active_camera_folder(), system.get_default_camera_folder());

    // Activating the default camera while it is already active must change nothing.
    call(system, "activate_default_camera");
    EXPECT_EQ(system.get_active_camera(), system.get_default_camera());
}

TEST(CameraSystem, RefusesWhatWouldLeaveNoCamera)
{
    gfx::CameraSystem& system = cameras();
    // A folder without a camera item, which must not become active.
    com::Folder* empty = cameras_folder().push_back<com::Folder>(std::string("empty"));
    EXPECT_THROW(system.activate_camera(empty), assumption_failure);
    // The default camera is what every fallback returns to, so it cannot be erased.
    EXPECT_THROW(system.erase_camera(system.get_default_camera_folder()), assumption_failure);
    EXPECT_THROW(system.activate_camera(&cameras_folder()), assumption_failure);
    EXPECT_EQ(system.get_active_camera(), system.get_default_camera());
    EXPECT_NE(system.get_default_camera(), nullptr);
}

TEST(CameraSystem, ElevenReflectedFunctions)
{
    gfx::CameraSystem& system = cameras();
    // Looks up each name that scripts can call; a missing one is reported by its name.
    for (const char* name :
         {"cameras", "insert_camera", "erase_camera", "set_frame", "default_camera", "default_camera_folder",
          "active_camera", "active_camera_folder", "active_frame", "activate_camera", "activate_default_camera"})
        EXPECT_TRUE(system.functions().contains(name)) << name;
}

} // namespace
