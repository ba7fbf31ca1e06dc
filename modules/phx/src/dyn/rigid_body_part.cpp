/*
 * Keeps the mass of one rigid body part, with the inertia tensor and centre of mass worked out
 * from the collider in the same folder. link() registers with the folder and looks up the
 * collider, the frame and the material link. After that the folder, frame, link and material call
 * back when they change or go, and the handlers set or unset the matching pointer. A changed part
 * ends in notify_content_changed(), sent after the fields are up to date. The collider, frame and
 * material setters expect an empty slot, so an old pointer has to be unset first.
 */
#include "phx/dyn/rigid_body_part.hpp"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/shape_inertia.hpp"
#include "utils/assumptions.hpp"

namespace phx::dyn {

// A mass within 1e-5 of zero gives the zero tensor before the shape is asked for. Otherwise the
// casts try the shapes in turn and the first match decides.
InertiaTensor collider_inertia(const coll::Collider* collider, float mass)
{
    if (std::abs(mass - 0.0f) < 1e-5f)
        return InertiaTensor(glm::vec3(0.0f));
    // Taken from the shape in the collider's own axes, so the part's orientation when it is
    // linked plays no part.
    const geometry::Shape* shape = collider->shape();
    if (auto* box = dynamic_cast<const geometry::Box*>(shape))
        return box_inertia(box->half_extents(), mass);
    if (auto* sphere = dynamic_cast<const geometry::Sphere*>(shape))
        return sphere_inertia(sphere->radius(), mass);
    if (auto* capsule = dynamic_cast<const geometry::Capsule*>(shape))
        return capsule_inertia(capsule->radius(), capsule->height(), mass);
    if (auto* cylinder = dynamic_cast<const geometry::Cylinder*>(shape))
        return cylinder_inertia(cylinder->radius(), cylinder->height(), mass);
    if (auto* cone = dynamic_cast<const geometry::Cone*>(shape))
        return cone_inertia(cone->radius(), cone->height(), mass);
    if (auto* hull = dynamic_cast<const geometry::ConvexHull*>(shape))
        return hull_inertia(hull->points(), hull->faces(), mass);
    // Shapes of no volume (a line segment): the box of their local bounds.
    return box_inertia(shape->aabb(glm::mat4(1.0f)).half_size(), mass);
}

// Centre of mass in the collider's own axes. A solid cone has it a quarter of the height above the
// base, which is a quarter below the middle of its axis: height 2 gives z = -0.5. Shapes other
// than cone and hull are taken as centred on their origin.
glm::vec3 collider_centre(const coll::Collider* collider)
{
    const geometry::Shape* shape = collider->shape();
    if (auto* cone = dynamic_cast<const geometry::Cone*>(shape))
        return glm::vec3(0.0f, 0.0f, -0.25f * cone->height());
    if (auto* hull = dynamic_cast<const geometry::ConvexHull*>(shape))
        return solid_moments(hull->points(), hull->faces()).centroid;
    return glm::vec3(0.0f);
}

RigidBodyPart::RigidBodyPart(float mass) : com::File(default_name)
{
    ASSUMPTION(dyn::is_valid_mass(mass));
    mass_ = Mass(mass);
}

RigidBodyPart::~RigidBodyPart() noexcept(false) = default;

// The pointers are cleared without any unregister call, unlike in release(). With part_folder_
// null, link() registers with the clone's own folder and finds its neighbours there.
void RigidBodyPart::initialize_clone()
{
    frame_ = nullptr;
    collider_ = nullptr;
    material_ = nullptr;
    material_link_ = nullptr;
    part_folder_ = nullptr;
    inertia_tensor_.reset();
    centre_ = glm::vec3(0.0f);
}

// Takes the part off every list it registered on before the base class releases it. The folder
// goes first, so it no longer reports files or links while the rest is let go. The frame is
// dropped by hand rather than by unset_frame(), which would also notify.
void RigidBodyPart::release()
{
    if (part_folder_ != nullptr) {
        part_folder_->unregister_on_file_inserted(this);
        part_folder_->unregister_on_file_erase(this);
        part_folder_->unregister_on_link_erase(this);
        part_folder_->unregister_on_link_inserted(this);
        part_folder_ = nullptr;
    }
    if (frame_ != nullptr) {
        frame_->unregister_on_content_changed(this);
        frame_->unregister_on_erase(this);
        frame_ = nullptr;
    }
    stop_following_link();
    // The material outlives the part: it must not tell a freed part of its own erasure.
    if (material_ != nullptr)
        unset_material();
    com::File::release();
}

// Only addresses are compared; the item itself is not read. For the material, the unchanged link
// is passed so that just its target is looked up again.
void RigidBodyPart::on_erase(com::ContextItem* item)
{
    if (item != nullptr && item == static_cast<com::ContextItem*>(frame_))
        unset_frame();
    else if (item != nullptr && material_ != nullptr && item == static_cast<com::ContextItem*>(material_))
        // The material went: fall back to the default one rather than keep a dangling pointer.
        follow_material_link(material_link_);
}

com::ContextItem* RigidBodyPart::clone() { return new RigidBodyPart(mass_.mass); }

void RigidBodyPart::on_file_inserted(com::Folder*, com::File* file)
{
    // An insertion ends the ban on the file erased last, so the same file can be put back and
    // linked again.
    leaving_ = nullptr;
    if (auto* collider = dynamic_cast<coll::Collider*>(file)) {
        if (collider->name() == coll::Collider::default_name)
            set_collider(collider);
    } else if (auto* frame = dynamic_cast<com::Frame*>(file)) {
        if (frame->name() == com::Frame::default_name)
            set_frame(frame);
    }
}

void RigidBodyPart::on_link_inserted(com::Folder*, com::Link* link)
{
    if (link->name() == material_link_name)
        follow_material_link(link);
}

void RigidBodyPart::on_file_erase(com::Folder*, com::File* file)
{
    // Remembered before the unset calls below notify: a listener that calls link() in answer could
    // otherwise find the leaving file in the folder and take it again.
    leaving_ = file;
    if (auto* collider = dynamic_cast<coll::Collider*>(file)) {
        if (collider->name() != coll::Collider::default_name)
            return;
        ASSUMPTION(collider == collider_);
        unset_collider();
    } else if (auto* frame = dynamic_cast<com::Frame*>(file)) {
        if (frame->name() != com::Frame::default_name)
            return;
        ASSUMPTION(frame == frame_);
        unset_frame();
    }
}

// Leaves material_ null rather than on the default one; the next link() or inserted material link
// fills it through follow_material_link().
void RigidBodyPart::on_link_erase(com::Folder*, com::Link* link)
{
    if (link != material_link_)
        return;
    stop_following_link();
    if (material_ != nullptr)
        unset_material();
}

void RigidBodyPart::on_content_changed(com::File* file)
{
    if (file == nullptr || file != static_cast<com::File*>(frame_))
        return;
    // The part frame follows the body frame every step; only a change of its own placement
    // within the body changes the part.
    const frame3& local = frame_->frame();
    if (local.origin == placement_.origin && local.rotation == placement_.rotation)
        return;
    // A placement that is not finite is no mass distribution: the body keeps the last one.
    const float values[7] = {local.origin.x,   local.origin.y,   local.origin.z,  local.rotation.w,
                             local.rotation.x, local.rotation.y, local.rotation.z};
    // NaN differs even from itself, so it passes the equality test above and has to be stopped
    // here.
    for (float value : values)
        if (!std::isfinite(value))
            return;
    placement_ = local;
    notify_content_changed();
}

void RigidBodyPart::on_target_changed(com::Link* link)
{
    if (link == material_link_)
        follow_material_link(link);
}

com::Frame* RigidBodyPart::frame() const
{
    ASSUMPTION(frame_ != nullptr);
    return frame_;
}

const InertiaTensor& RigidBodyPart::inertia_tensor() const
{
    ASSUMPTION(inertia_tensor_.has_value());
    return *inertia_tensor_;
}

// The tensor scales with the mass and is computed again; the centre does not depend on it and
// stays. Without a collider the tensor waits for set_collider(), which reads mass_.
void RigidBodyPart::set_mass(float mass)
{
    ASSUMPTION(dyn::is_valid_mass(mass));
    mass_ = Mass(mass);
    if (collider_ != nullptr)
        inertia_tensor_ = collider_inertia(collider_, mass);
    notify_content_changed();
}

void RigidBodyPart::set_collider(coll::Collider* collider)
{
    ASSUMPTION(collider_ == nullptr);
    ASSUMPTION(collider != nullptr);
    collider_ = collider;
    inertia_tensor_ = collider_inertia(collider, mass_.mass);
    centre_ = collider_centre(collider);
    notify_content_changed();
}

void RigidBodyPart::set_frame(com::Frame* frame)
{
    ASSUMPTION(frame_ == nullptr);
    ASSUMPTION(frame != nullptr);
    frame_ = frame;
    // Copied at once, so a later frame event with the same local placement is seen as no change.
    placement_ = frame->frame();
    frame_->register_on_content_changed(this);
    frame_->register_on_erase(this);
    notify_content_changed();
}

void RigidBodyPart::set_material(Material* material)
{
    ASSUMPTION(material_ == nullptr);
    ASSUMPTION(material != nullptr);
    material_ = material;
    // The default material is not registered with. Each place that lets a material go makes the
    // same test, so register and unregister calls stay paired.
    if (material != Material::default_material())
        material->register_on_erase(this);
    notify_content_changed();
}

void RigidBodyPart::unset_collider()
{
    ASSUMPTION(collider_ != nullptr);
    collider_ = nullptr;
    inertia_tensor_.reset();
    centre_ = glm::vec3(0.0f);
    notify_content_changed();
}

void RigidBodyPart::unset_frame()
{
    ASSUMPTION(frame_ != nullptr);
    frame_->unregister_on_content_changed(this);
    frame_->unregister_on_erase(this);
    frame_ = nullptr;
    notify_content_changed();
}

void RigidBodyPart::unset_material()
{
    ASSUMPTION(material_ != nullptr);
    if (material_ != Material::default_material())
        material_->unregister_on_erase(this);
    material_ = nullptr;
    notify_content_changed();
}

// Moves the registration to the new link if it differs, then takes the link's target as material.
// A null link, or a target that is no Material, gives the default one. If the material stays the
// same, nobody is notified.
void RigidBodyPart::follow_material_link(com::Link* link)
{
    if (link != material_link_) {
        stop_following_link();
        material_link_ = link;
        if (link != nullptr)
            link->register_on_target_changed(this);
    }
    auto* target = link ? dynamic_cast<Material*>(link->target()) : nullptr;
    Material* wanted = target ? target : Material::default_material();
    if (wanted == material_)
        return;
    if (material_ != nullptr) {
        if (material_ != Material::default_material())
            material_->unregister_on_erase(this);
        // Cleared here instead of through unset_material(), so a swap sends one notification, from
        // set_material(), and listeners never see the part without a material in between.
        material_ = nullptr;
    }
    set_material(wanted);
}

void RigidBodyPart::stop_following_link()
{
    if (material_link_ != nullptr)
        material_link_->unregister_on_target_changed(this);
    material_link_ = nullptr;
}

// Can be called again until it returns true: the folder registration is made once, and only the
// slots still empty are searched. Without a folder it returns false and changes nothing.
bool RigidBodyPart::link()
{
    if (is_complete())
        return true;
    if (part_folder_ == nullptr) {
        part_folder_ = folder();
        if (part_folder_ == nullptr)
            return false;
        part_folder_->register_on_file_inserted(this);
        part_folder_->register_on_file_erase(this);
        part_folder_->register_on_link_inserted(this);
        part_folder_->register_on_link_erase(this);
    }
    if (collider_ == nullptr)
        if (auto* collider = part_folder_->find<coll::Collider>(coll::Collider::default_name);
            collider != nullptr && collider != leaving_)
            set_collider(collider);
    if (frame_ == nullptr)
        if (auto* frame = part_folder_->find<com::Frame>(com::Frame::default_name);
            frame != nullptr && frame != leaving_)
            set_frame(frame);
    if (material_ == nullptr)
        follow_material_link(part_folder_->find<com::Link>(material_link_name));
    return is_complete();
}

// Rewrites the part's frame relative to the body while its world pose stays. With an unrotated
// body at (1, 0, 0) and the part at (3, 0, 0) in the world, the new origin is (2, 0, 0).
void RigidBodyPart::rebase_frame(const com::Frame& body_frame)
{
    com::Frame* part = frame();
    // The write below is the part's own: while registered, on_content_changed() would take it for
    // a moved part and notify.
    part->unregister_on_content_changed(this);
    const glm::vec3 p = part->position_in_world_space();
    const glm::quat q = part->rotation_in_world_space();
    const glm::vec3 origin = glm::vec3(body_frame.in() * glm::vec4(p, 1.0f));
    // Going through matrices costs some precision, so the quaternion is brought back to unit
    // length.
    const glm::quat rotation = glm::normalize(glm::quat_cast(glm::mat3(body_frame.in()) * glm::mat3_cast(q)));
    part->set_frame(frame3(origin, rotation));
    // Read back from the frame, so the exact comparison in on_content_changed() uses the values it
    // really holds.
    placement_ = part->frame();
    part->register_on_content_changed(this);
}

} // namespace phx::dyn
