#pragma once

// The transform node of the context tree: a file named "frame" that places whatever its folder
// stands for. It holds a local placement (frame3) and an optional per-axis scale relative to an
// optional parent frame, chosen by the link "frame_parent.link" in the frame's own folder.
// World data and the matrices `out` (local to world) and `in` (world to local) are computed on
// demand and cached; every change drops the caches and, when something was cached, announces a
// content change, which child frames follow.

#include <optional>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/file.hpp"
#include "math/math.hpp"

namespace com {

class Folder;
class Link;

class Frame : public File {
public:
    static inline const std::string default_name = "frame";
    static inline const std::string parent_link_name = "frame_parent.link";
    static inline const std::string link_name = "frame.link";

    struct WorldData {
        glm::vec3 scale;
        glm::vec3 position;
        basis3 basis;
        glm::quat rotation;
    };

    Frame();
    // Copies the local frame and the scale; caches empty, no parent.
    Frame(const Frame& other);
    Frame& operator=(const Frame&) = delete;
    ~Frame() noexcept(false) override;

    // Local queries.
    const frame3& frame() const noexcept { return frame_; }
    const glm::vec3& origin() const noexcept { return frame_.origin; }
    const glm::quat& rotation() const noexcept { return frame_.rotation; }
    glm::vec3 scale() const noexcept { return scale_ ? *scale_ : glm::vec3(1.0f); }
    // The axes of the local rotation, cached.
    const basis3& basis() const;
    const glm::vec3& x_axis() const { return basis().x; }
    const glm::vec3& y_axis() const { return basis().y; }
    const glm::vec3& z_axis() const { return basis().z; }
    Frame* parent() const noexcept { return parent_; }

    // World queries, answered from the caches.
    const glm::quat& rotation_in_world_space() const { return world_data().rotation; }
    const basis3& basis_in_world_space() const { return world_data().basis; }
    const glm::vec3& position_in_world_space() const { return world_data().position; }
    const glm::vec3& scale_in_world_space() const { return world_data().scale; }
    // World to local.
    const glm::mat4& in() const;
    // Local to world.
    const glm::mat4& out() const;
    glm::vec3 transform_position_in(const glm::vec3& p) const { return glm::vec3(in() * glm::vec4(p, 1.0f)); }
    glm::vec3 transform_direction_in(const glm::vec3& d) const { return glm::vec3(in() * glm::vec4(d, 0.0f)); }
    glm::vec3 transform_position_out(const glm::vec3& p) const { return glm::vec3(out() * glm::vec4(p, 1.0f)); }
    glm::vec3 transform_direction_out(const glm::vec3& d) const { return glm::vec3(out() * glm::vec4(d, 0.0f)); }

    // Local setters; each new rotation must be of unit length (frame3's check).
    void set_frame(const frame3& f);
    void set_origin(const glm::vec3& p);
    void set_rotation(const glm::quat& q);
    void move_origin(const glm::vec3& d);
    // rotation := normalise(d * rotation).
    void move_rotation(const glm::quat& d);
    // The names other modules move frames by: move_origin and move_rotation.
    void translate(const glm::vec3& d) { move_origin(d); }
    void rotate(const glm::quat& q) { move_rotation(q); }
    // Every component must be finite and invertible (assumption check): a zero scale has no
    // world-to-local matrix. A scale within 1e-5 of (1, 1, 1) is not stored.
    void set_scale(const glm::vec3& s);
    void set_uniform_scale(float x) { set_scale(glm::vec3(x)); }

    // World setters, through the parent when there is one.
    void set_position_in_world_space(const glm::vec3& p);
    void move_position_in_world_space(const glm::vec3& d);
    void set_rotation_in_world_space(const glm::quat& q);
    void move_rotation_in_world_space(const glm::quat& d);
    void set_scale_in_world_space(const glm::vec3& s);

    // Returns whether the parent changed. Refused: an item in the frame's own folder, a frame
    // whose parent chain leads back to this frame (assumption checks), and an item that is not
    // a frame (invariant check, after the old parent was dropped). Callers run the change step.
    bool set_parent(ContextItem* item);

    // Life cycle: the frame follows its folder's "frame_parent.link" while it is in the folder.
    void initialize() override;
    void release() override;
    ContextItem* clone() override;
    void on_file_erase(Folder* folder, File* item) override;
    void on_link_inserted(Folder* folder, Link* link) override;
    void on_link_erase(Folder* folder, Link* link) override;
    void on_content_changed(File* file) override;
    void on_target_changed(Link* link) override;
    void register_functions() override;

private:
    const WorldData& world_data() const;
    // Drops every cache; true when one existed.
    bool delete_cache() const;
    // After every change of the local frame, the scale or the parent.
    void changed();
    // Ends every subscription and drops the parent; nothing when the frame follows no folder.
    void leave_folder();
    void check_acyclic(const Frame* candidate) const;

    frame3 frame_;
    std::optional<glm::vec3> scale_;
    mutable std::optional<basis3> basis_;
    mutable std::optional<WorldData> world_;
    mutable std::optional<glm::mat4> in_;
    mutable std::optional<glm::mat4> out_;
    Frame* parent_ = nullptr;
    // How many frames name this one their parent: none, and no parent can make a cycle.
    std::size_t children_ = 0;
    // The folder whose link events the frame follows, and the parent link it watches.
    Folder* watched_folder_ = nullptr;
    Link* watched_link_ = nullptr;
};

// Makes "com::Frame" (no parameters) constructible by type name.
void __com__reflection__detail__frame_register_constructors();

} // namespace com
