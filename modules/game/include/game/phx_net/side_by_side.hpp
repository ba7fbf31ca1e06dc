#pragma once

// The phx_net benchmark's visual mode: the server's world in the window's left half and the
// client's world in its right half, each through a camera and viewport of its own that frames
// the whole arena and pile. A side is one render collection below "objects": a ground slab and one
// box object and one sphere object drawn once per body frame; the avatar, in its own colour and
// collection, is drawn over them so that the pile never hides it. Every round the frames take the
// server's body poses and the client's shown poses. A user-interface scene over the window holds
// one text line in each half: bytes per second sent, and on the client the current error (the
// window title carries both lines too).

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace com {
class Folder;
class Frame;
} // namespace com
namespace gfx {
class StaticText;
class Viewport;
} // namespace gfx

namespace gam::phx_net {

class Session;

// An axis-aligned box of the world, in metres.
struct WorldBox {
    glm::vec3 low{0.0f};
    glm::vec3 high{0.0f};
};

class SideBySide {
public:
    // Lit by a sun of its own: `light` (the program's) is set for z-up worlds.
    SideBySide(const Session& session, com::Folder* light);
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;
    ~SideBySide();

    // Over what the presenter drew: clears the window and draws both sides.
    void draw(const Session& session);
    // The two text lines, server first.
    const std::vector<std::string>& lines() const noexcept { return lines_; }

private:
    struct Side {
        std::string name;
        com::Folder* collection = nullptr;
        com::Folder* avatar_collection = nullptr;
        com::Folder* frames = nullptr; // in the game folder: one frame a body, then the avatar's
        std::vector<com::Frame*> bodies;
        com::Frame* avatar = nullptr;
        gfx::Viewport* viewport = nullptr;
        com::Folder* camera = nullptr;
        com::Frame* view = nullptr;      // the camera's frame
        gfx::StaticText* text = nullptr; // in the lines' scene
    };

    void build(Side& side, const Session& session, com::Folder* light, float left);
    void add_lines();
    void remove_lines();
    void refresh_lines();
    void place_lines() const;
    void place(const Side& side, bool server, const Session& session) const;
    void frame_world(const Side& side) const;
    void present(const Side& side) const;
    static void clear_depth();
    void remove(Side& side);

    com::Folder* lines_scene_ = nullptr;
    com::Folder* lines_camera_ = nullptr;
    com::Folder* lines_camera_frame_ = nullptr; // in the server's frames
    glm::vec2 lines_pixel_size_{0.0f};          // the window's pixel size when the lines were made
    com::Folder* sun_frame_ = nullptr;
    com::Folder* sun_ = nullptr;
    WorldBox world_;
    Side server_;
    Side client_;
    std::vector<std::string> lines_;
};

} // namespace gam::phx_net
