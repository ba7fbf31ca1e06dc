#pragma once

// The collision-side view of one piece of a body: an owned convex shape placed by the frame
// "frame" beside it, a collision layer, and two world boxes for the broad phases: the tight box
// and an enlarged one. Moving inside the enlarged box costs nothing; leaving it re-centres the
// box and marks the collider dirty, and the broad phase then refreshes it.
//
// A pose that is not finite gives a box that is not finite: such a collider takes part in no
// pair and no ray until its pose is finite again (see has_finite_boxes).

#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "com/file.hpp"
#include "math/bounding_volume.hpp"
#include "math/geometry/shape.hpp"
#include "phx/detail/ordinal.hpp"
#include "phx/coll/raycast.hpp"
#include "utils/storage.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace phx::coll {

enum ColliderKind : std::int32_t {
    SPHERE = 0,
    BOX = 1,
    CYLINDER = 2,
    CONE = 3,
    CAPSULE = 4,
    CONVEX_HULL = 5,
    LINE_SEGMENT = 6,
};

inline constexpr std::uint64_t layer_count = 32;

// A support query's answer: no vertex index (-1), the world point and the query direction.
struct SupportPoint {
    std::int32_t index = -1;
    glm::vec3 point{0.0f};
    glm::vec3 direction{0.0f};
};

class Collider : public com::File, public utils::StoredItem {
public:
    static inline const std::string default_name = "collider";

    Collider(std::int32_t kind, std::unique_ptr<geometry::Shape> shape);
    ~Collider() noexcept(false) override;

    // Follows "frame" of its own folder (which must hold one) and computes the tight box.
    void initialize() override;
    void release() override;
    void on_erase(com::ContextItem* item) override;
    // Only the concrete colliders can be cloned.
    com::ContextItem* clone() override;
    // The frame moved.
    void on_content_changed(com::File* file) override;

    // World vertex of the mesh farthest along d (the first of equal ones), written to out.
    virtual std::int32_t support_vertex(const glm::vec3& d, glm::vec3& out) const;
    virtual geometry::Shape* shape() const { return shape_.get(); }

    std::int32_t kind() const noexcept { return kind_; }
    bool is_dirty() const noexcept { return is_dirty_; }
    com::Frame* frame() const noexcept { return frame_; }
    const AABB& aabb() const noexcept { return aabb_; }
    const AABB& fat_aabb() const noexcept { return fat_aabb_; }
    const glm::vec3& margin() const noexcept { return margin_; }
    std::uint64_t layer() const noexcept { return layer_; }
    // The collider's place in every order the step follows.
    const phx::detail::Ordinal& ordinal() const noexcept { return ordinal_; }
    // Both boxes hold finite numbers only: the collider may enter the broad structures.
    bool has_finite_boxes() const;
    // Has a frame and finite boxes: may enter the broad structures once clean.
    bool is_placed() const { return frame_ != nullptr && has_finite_boxes(); }

    // At rest: its body sleeps or never moves. A pair of two colliders at rest is not detected,
    // since nothing between them can change; the dynamics keep the flag.
    bool is_resting() const noexcept { return is_resting_; }
    void set_resting(bool resting) noexcept { is_resting_ = resting; }

    void set_frame(com::Frame* frame);
    void unset_frame();
    void set_collision_layer(std::uint64_t layer);

    void mark_dirty();
    void update_aabb();
    // New tight box, margin and enlarged box; clean again.
    void refresh();

    // The shape's mesh placed by the frame, built on first use.
    geometry::Mesh* mesh() const;
    glm::vec3 get_vertex(std::size_t index) const;
    // Extreme point of the shape along the world direction d (rotation and position only).
    SupportPoint support_point(const glm::vec3& d) const;
    // Index of the hull point farthest along d given in the hull's coordinates, the first of
    // equal ones; convex hulls only.
    std::size_t extreme_hull_point(const glm::vec3& d) const;
    // The shape's own ray cast; replaces out by this collider's hits.
    bool raycast(const geometry::Ray& ray, RayCastResult& out) const;

    // The body the collider belongs to: the target of "root_body.link" beside it, else its folder.
    com::Folder* body_folder() const;
    // The folder that holds the body folder, above the groups it may sit in.
    com::Folder* world() const;

protected:
    // Sets the boxes from the tight box: margin 20 % of the half size on every side.
    void enlarge();
    // A concrete collider's clone: the source's place in the orders and its layer.
    com::ContextItem* cloned(Collider* copy) const;

private:
    bool is_dirty_ = true;
    bool is_resting_ = false;
    std::int32_t kind_;
    com::Frame* frame_ = nullptr;
    AABB aabb_;
    AABB fat_aabb_;
    glm::vec3 margin_{0.0f};
    std::unique_ptr<geometry::Shape> shape_;
    std::uint64_t layer_ = 0;
    phx::detail::Ordinal ordinal_;
};

} // namespace phx::coll
