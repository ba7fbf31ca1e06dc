/*
 * Manages cameras that each live in a folder of their own, next to a link naming the frame the
 * camera is attached to. Callers mostly pass that folder, not the camera, and the camera and link
 * are found in it by their fixed names. The system holds two weak references, to the default and
 * to the active camera; once the active one is erased, lookups fall back to the default.
 * initialize() must run before cameras are inserted, and the same operations are also registered
 * as reflection functions.
 */
#include "gfx/camera_system.hpp"

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "gfx/camera.hpp"
#include "scene/checked_path.hpp"
#include "scene/required_argument.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

CameraSystem::CameraSystem() : com::System(item_name(), {folder_name}) {}

CameraSystem::~CameraSystem() noexcept(false) = default;

void CameraSystem::initialize()
{
    // The base goes first, because insert_camera() refuses to work while folder() is null.
    com::System::initialize();
    default_camera_ = insert_camera({default_camera_name})->ref();
    active_camera_ = default_camera_;
}

void CameraSystem::release()
{
    // The references are dropped before the base releases its part, so no lookup finds a camera
    // through them afterwards.
    default_camera_.reset();
    active_camera_.reset();
    com::System::release();
}

com::ContextItem* CameraSystem::clone() { return nullptr; }

// Keeps the folder operations inside this system's tree: a null folder, or one elsewhere, is
// refused before anything is read or changed.
void CameraSystem::check_camera_folder(const com::Folder* camera_folder) const
{
    ASSUMPTION(camera_folder != nullptr && folder() != nullptr && camera_folder->is_under(folder()));
}

com::Link* CameraSystem::frame_link(const com::Folder* camera_folder) const
{
    return camera_folder->find<com::Link>(com::Frame::link_name);
}

// Get-or-create. The camera's name is fixed, so a folder holds at most one and the path alone
// identifies it: a second call with the same path returns the first camera, its settings and frame
// untouched.
Camera* CameraSystem::insert_camera(const std::vector<std::string>& path)
{
    com::Folder* cameras = folder();
    ASSUMPTION(cameras != nullptr);
    com::Folder* camera_folder = detail::checked_path_folder(*cameras, path, false);
    if (auto* camera = camera_folder->find<Camera>(Camera::default_name)) {
        // Camera and link are created together and erased together, so one without the other means
        // the folder was changed from outside.
        INVARIANT(frame_link(camera_folder) != nullptr);
        return camera;
    }
    // A "camera" of another kind makes the insertion fail on the taken name.
    auto* camera = camera_folder->push_back<Camera>();
    // The link starts without a target, so get_frame() gives null until set_frame() is called.
    camera_folder->push_back<com::Link>(com::Frame::link_name, nullptr);
    return camera;
}

// The default camera is refused because it is the fallback for a lost active one. Erasing the
// active camera is allowed: its weak reference then reads as null and get_active_camera() answers
// with the default.
void CameraSystem::erase_camera(com::Folder* camera_folder)
{
    check_camera_folder(camera_folder);
    ASSUMPTION(camera_folder != get_default_camera_folder());
    camera_folder->erase(com::Frame::link_name);
    camera_folder->erase(Camera::default_name);
    // Comes last, since the folder cannot be empty while it still holds the camera or the link.
    com::erase_empty_folders(camera_folder, folder());
}

// Null has several causes here: no link in the folder, a link without a target, or a target that
// is not a frame.
com::Frame* CameraSystem::get_frame(com::Folder* camera_folder) const
{
    check_camera_folder(camera_folder);
    const com::Link* link = frame_link(camera_folder);
    return link ? dynamic_cast<com::Frame*>(link->target()) : nullptr;
}

void CameraSystem::set_frame(com::Folder* camera_folder, com::Frame* frame)
{
    check_camera_folder(camera_folder);
    com::Link* link = frame_link(camera_folder);
    // A folder without the link is refused, not given one; insert_camera() is what creates it.
    ASSUMPTION(link != nullptr);
    link->set_target(frame);
}

// Once the default camera is gone its folder reads as null, and the folder check refuses the call.
void CameraSystem::set_frame(com::Frame* frame) { set_frame(get_default_camera_folder(), frame); }

// Only the reference moves; the frame links of the old and the new camera stay as they are. A
// refused folder leaves the previous camera active.
void CameraSystem::activate_camera(com::Folder* camera_folder)
{
    check_camera_folder(camera_folder);
    auto* camera = camera_folder->find<Camera>(Camera::default_name);
    ASSUMPTION(camera != nullptr);
    active_camera_ = camera->ref();
}

void CameraSystem::activate_default_camera()
{
    // Refused, like any folder without a camera, once the default camera is gone.
    activate_camera(get_default_camera_folder());
}

// The unchecked cast holds because the reference is only ever set from the result of
// insert_camera(), which is a Camera.
Camera* CameraSystem::get_default_camera() const { return static_cast<Camera*>(default_camera_.get()); }

com::Folder* CameraSystem::get_default_camera_folder() const
{
    const Camera* camera = get_default_camera();
    return camera ? camera->folder() : nullptr;
}

// The fallback is worked out at each call and the lost reference is not rewritten. Null comes back
// only when the default camera is gone as well.
Camera* CameraSystem::get_active_camera() const
{
    if (auto* camera = static_cast<Camera*>(active_camera_.get()))
        return camera;
    return get_default_camera();
}

com::Folder* CameraSystem::get_active_camera_folder() const
{
    const Camera* camera = get_active_camera();
    return camera ? camera->folder() : nullptr;
}

// Goes through the active camera's folder, so after a fallback the frame is the default camera's
// and matches get_active_camera(). Unlike get_frame(), it answers null instead of refusing when
// there is no camera.
com::Frame* CameraSystem::get_active_frame() const
{
    const com::Folder* camera_folder = get_active_camera_folder();
    const com::Link* link = camera_folder ? frame_link(camera_folder) : nullptr;
    return link ? dynamic_cast<com::Frame*>(link->target()) : nullptr;
}

void CameraSystem::register_functions()
{
    using com::ContextItem;
    using com::Reflection::bind;
    using detail::required_argument;
    // Bound functions receive plain ContextItem pointers; required_argument turns them into the
    // needed type, with these messages for an argument of the wrong kind.
    static constexpr const char* not_folder = "Passed parameter is not a Folder.";
    static constexpr const char* not_frame = "Passed parameter is not a Frame.";

    com::File::register_functions();
    register_function(bind("cameras", [this]() -> ContextItem* { return get_cameras_folder(); }));
    register_function(bind(
        "insert_camera", [this](const std::vector<std::string>& path) -> ContextItem* { return insert_camera(path); }));
    register_function(bind("erase_camera", [this](ContextItem* camera_folder) {
        erase_camera(required_argument<com::Folder>(camera_folder, not_folder));
    }));
    register_function(bind("set_frame", [this](ContextItem* camera_folder, ContextItem* frame) {
        auto* target = required_argument<com::Folder>(camera_folder, not_folder);
        set_frame(target, required_argument<com::Frame>(frame, not_frame));
    }));
    register_function(bind("default_camera", [this]() -> ContextItem* { return get_default_camera(); }));
    register_function(bind("default_camera_folder", [this]() -> ContextItem* { return get_default_camera_folder(); }));
    register_function(bind("active_camera", [this]() -> ContextItem* { return get_active_camera(); }));
    register_function(bind("active_camera_folder", [this]() -> ContextItem* { return get_active_camera_folder(); }));
    register_function(bind("active_frame", [this]() -> ContextItem* { return get_active_frame(); }));
    register_function(bind("activate_camera", [this](ContextItem* camera_folder) {
        activate_camera(required_argument<com::Folder>(camera_folder, not_folder));
    }));
    register_function(bind("activate_default_camera", [this]() { activate_default_camera(); }));
}

} // namespace gfx
