#pragma once

// Owns the cameras below "cameras": each camera folder holds the camera "camera" and the link
// "frame.link" to the frame that places it. The default camera lives in "default". The active
// camera is held by weak reference: when it goes, the default camera is active again.

#include <string>
#include <vector>

#include "com/item_ref.hpp"
#include "com/system.hpp"

namespace com {
class Folder;
class Frame;
class Link;
} // namespace com

namespace gfx {

class Camera;

class CameraSystem : public com::System {
public:
    static std::string item_name() { return "camera_system.lib"; }
    static inline const std::string folder_name = "cameras";
    static inline const std::string default_camera_name = "default";

    CameraSystem();
    ~CameraSystem() noexcept(false) override;

    // Get-or-create of the camera folder at `path` below "cameras" (never "cameras" itself);
    // the path is checked before any folder is made.
    Camera* insert_camera(const std::vector<std::string>& path);
    // Erases camera, link and emptied folders; the default camera's folder is refused.
    void erase_camera(com::Folder* camera_folder);
    com::Frame* get_frame(com::Folder* camera_folder) const;
    void set_frame(com::Folder* camera_folder, com::Frame* frame);
    void set_frame(com::Frame* frame);
    // The folder must hold a camera.
    void activate_camera(com::Folder* camera_folder);
    void activate_default_camera();

    com::Folder* get_cameras_folder() const { return folder(); }
    Camera* get_default_camera() const;
    com::Folder* get_default_camera_folder() const;
    // Null only when the default camera is gone as well.
    Camera* get_active_camera() const;
    com::Folder* get_active_camera_folder() const;
    com::Frame* get_active_frame() const;

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override;
    void register_functions() override;

private:
    void check_camera_folder(const com::Folder* camera_folder) const;
    com::Link* frame_link(const com::Folder* camera_folder) const;

    com::ItemRef default_camera_;
    // Reads null once that camera is gone, and the default camera is active again.
    com::ItemRef active_camera_;
};

} // namespace gfx
