#pragma once

// One solid piece of a body: a mass, the collider beside it (its shape), the frame beside it
// (its pose) and a material through "material.link" (the default material when the link has
// none). The part follows its folder and announces every change, so the body recomputes itself.

#include <optional>
#include <string>

#include "com/file.hpp"
#include "math/math.hpp"
#include "phx/dyn/mass.hpp"
#include "phx/dyn/shape_inertia.hpp"
#include "utils/storage.hpp"

namespace com {
class Folder;
class Frame;
class Link;
} // namespace com

namespace phx::coll {
class Collider;
}

namespace phx::dyn {

class Material;

// The inertia of the collider's solid by its shape, in the collider's own axes.
InertiaTensor collider_inertia(const coll::Collider* collider, float mass);
// Where the solid's centre of mass lies in the collider's frame: the origin but for a cone or
// a hull, whose centroid need not be there.
glm::vec3 collider_centre(const coll::Collider* collider);

class RigidBodyPart : public com::File, public utils::StoredItem {
public:
    static inline const std::string default_name = "rigid_body_part";
    static inline const std::string material_link_name = "material.link";

    explicit RigidBodyPart(float mass);
    ~RigidBodyPart() noexcept(false) override;

    void initialize() override {}
    void initialize_clone() override;
    void release() override;
    void on_erase(com::ContextItem* item) override;
    com::ContextItem* clone() override;
    void on_file_inserted(com::Folder* folder, com::File* file) override;
    void on_link_inserted(com::Folder* folder, com::Link* link) override;
    void on_file_erase(com::Folder* folder, com::File* file) override;
    void on_link_erase(com::Folder* folder, com::Link* link) override;
    void on_content_changed(com::File* file) override;
    void on_target_changed(com::Link* link) override;

    com::Frame* frame() const;
    const InertiaTensor& inertia_tensor() const;
    coll::Collider* collider() const { return collider_; }
    Material* material() const { return material_; }
    float mass() const { return mass_.mass; }
    // The part's centre of mass in its frame; its inertia is about this point.
    const glm::vec3& centre() const { return centre_; }
    bool is_complete() const { return frame_ && collider_ && inertia_tensor_ && material_; }

    // A negative or non-finite mass is refused.
    void set_mass(float mass);
    void set_collider(coll::Collider* collider);
    void set_frame(com::Frame* frame);
    void set_material(Material* material);
    void unset_collider();
    void unset_frame();
    void unset_material();

    // Resolves what is missing from the part folder; true when complete.
    bool link();
    // Re-expresses the part frame relative to the frame, keeping its world pose.
    void rebase_frame(const com::Frame& body_frame);

private:
    // The material of "material.link", the default one when the link has none.
    void follow_material_link(com::Link* link);
    void stop_following_link();

    com::Folder* part_folder_ = nullptr;
    com::Frame* frame_ = nullptr;
    coll::Collider* collider_ = nullptr;
    Material* material_ = nullptr;
    com::Link* material_link_ = nullptr;
    std::optional<InertiaTensor> inertia_tensor_;
    Mass mass_;
    glm::vec3 centre_{0.0f};
    // The part frame's own placement as last seen, to tell its moves from the body's.
    frame3 placement_;
    // The frame or collider whose erasure is under way: still listed in the folder, it must
    // not be taken again by a link made meanwhile.
    const com::ContextItem* leaving_ = nullptr;
};

} // namespace phx::dyn
