/*
 * Builds and edits physics bodies as folder trees: a body folder holds a frame, a subfolder with a
 * second frame, a rigid body and, where mass is given, a part. Frames are chained by parent links:
 * the body's frame points to the frame in that subfolder, which points to the group's frame if the
 * enclosing folder has one. The create functions share the same folder helpers, so layout rules
 * sit in create_body_folder and create_part_folder. The static lookups at the end find those items
 * again by the same names and return null when something is absent.
 */
#include "phx/body_system.hpp"

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_part.hpp"
#include "phx/names.hpp"
#include "utils/assumptions.hpp"

namespace phx {

namespace {

const std::string frame_parent_link = com::Frame::parent_link_name;

} // namespace

BodySystem::BodySystem() : com::System(item_name, {"bodies"}) {}
BodySystem::~BodySystem() noexcept(false) = default;

// A null parent stands for the system's own folder.
com::Folder* BodySystem::base(com::Folder* parent) const { return parent ? parent : folder(); }

// An empty path creates nothing and returns the start folder itself, so the callers then fill the
// parent they were given.
com::Folder* BodySystem::create_folders(const Path& path, com::Folder* parent)
{
    com::Folder* start = base(parent);
    ASSUMPTION(start != nullptr);
    return path.empty() ? start : start->push_back_folders(path);
}

com::Folder* BodySystem::create_group(const Path& path, com::Folder* parent)
{
    com::Folder* group = create_folders(path, parent);
    // group_frame looks for exactly this pair, a named subfolder with a default frame in it.
    // Bodies created in, moved to or copied to this folder later link to that frame.
    group->push_back<com::Folder>(names::group_frame)->push_back<com::Frame>();
    return group;
}

// Lays out the frame chain: body frame, then the frame in the subfolder, then the group frame if
// there is one. Inserting a body in a folder without a group frame ends the chain at the
// subfolder's frame.
com::Folder* BodySystem::create_body_folder(const Path& path, bool with_body, com::Folder* parent)
{
    com::Folder* body = create_folders(path, parent);
    auto* com_folder = body->push_back<com::Folder>(names::center_of_mass_frame);
    // Despite the variable's name, this frame lives in the subfolder; the body's own frame is
    // pushed two steps below, after the link that names its parent.
    auto* body_frame = com_folder->push_front<com::Frame>();
    body->push_front<com::DynamicLink>(frame_parent_link, body_frame);
    body->push_back<com::Frame>();
    if (with_body)
        body->push_back<dyn::RigidBody>();
    // The group is looked up in the folder that encloses the body, not in the body itself, so only
    // a body placed directly in a group folder is linked.
    if (com::Frame* group = group_frame(body->folder()))
        com_folder->push_back<com::DynamicLink>(frame_parent_link, group);
    return body;
}

com::Folder* BodySystem::create_body(const Path& path, float mass, dyn::Material* material, com::Folder* parent)
{
    // Checked before anything is built.
    ASSUMPTION(dyn::is_valid_mass(mass));
    com::Folder* body = create_body_folder(path, true, parent);
    // The material link goes in ahead of the part, so it is already present when the part is
    // inserted.
    set_material_link(body, material);
    body->push_back<dyn::RigidBodyPart>(mass);
    return body;
}

// The rigid body is pushed after create_body_folder returns, hence after the link to the group
// frame; create_body has it inserted before that link.
com::Folder* BodySystem::create_body_without_part(const Path& path, com::Folder* parent)
{
    com::Folder* body = create_body_folder(path, false, parent);
    body->push_back<dyn::RigidBody>();
    return body;
}

// Makes a child folder whose frame hangs on the body's frame and which remembers its root body.
com::Folder* BodySystem::create_part_folder(com::Folder* body, const std::string& name)
{
    com::Folder* part = body->push_back_folders({name});
    part->push_back<com::Frame>();
    link_frames(part, body);
    // Nested parts store the root directly instead of a chain. With part A on body R and part B on
    // A, A links to R; creating B finds A's link and stores R as well, not A.
    com::Folder* root = body;
    if (auto* link = body->find<com::DynamicLink>(names::root_body_link))
        if (auto* target = dynamic_cast<com::Folder*>(link->target()))
            root = target;
    part->push_back<com::DynamicLink>(names::root_body_link, root);
    return part;
}

com::Folder* BodySystem::create_part(com::Folder* body, const std::string& name, float mass, dyn::Material* material)
{
    // Checked first, so a bad mass leaves no half-built part folder behind.
    ASSUMPTION(dyn::is_valid_mass(mass));
    com::Folder* part = create_part_folder(body, name);
    set_material_link(part, material);
    part->push_back<dyn::RigidBodyPart>(mass);
    return part;
}

void BodySystem::set_material_link(com::Folder* folder, dyn::Material* material)
{
    // The old link is removed before the new one is pushed, as both have the same name. The create
    // functions also come through here with a fresh folder that has no link yet. A null material
    // still gets a link.
    folder->erase(dyn::RigidBodyPart::material_link_name);
    folder->push_back<com::Link>(dyn::RigidBodyPart::material_link_name, material);
}

// A folder without a part is left as it is, with no error.
void BodySystem::set_part_mass(com::Folder* folder, float mass)
{
    if (auto* part = rigid_body_part(folder))
        part->set_mass(mass);
}

void BodySystem::set_body_gravity(com::Folder* folder, const glm::vec3& gravity)
{
    if (auto* body = rigid_body(folder))
        body->set_gravity(gravity);
}

// Shared by the typed creators below: C picks the shape and the trailing arguments go to its
// constructor. An empty path puts the collider in the folder itself, otherwise the path's folders
// are made under it.
template <typename C, typename... Args>
coll::Collider* BodySystem::create_collider(com::Folder* folder, std::uint64_t layer, const Path& path, Args&&... args)
{
    // The layer is checked before the collider enters the tree.
    ASSUMPTION(layer < coll::layer_count);
    com::Folder* target = path.empty() ? folder : folder->push_back_folders(path);
    auto* collider = target->push_back<C>(std::forward<Args>(args)...);
    // The layer is set once the collider is already in the tree, which is why its range had to be
    // checked up front.
    collider->set_collision_layer(layer);
    return collider;
}

coll::Collider* BodySystem::create_sphere_collider(com::Folder* folder, float radius, std::uint64_t layer,
                                                   const Path& path)
{
    return create_collider<coll::SphereCollider>(folder, layer, path, radius);
}

coll::Collider* BodySystem::create_box_collider(com::Folder* folder, const glm::vec3& half_extents, std::uint64_t layer,
                                                const Path& path)
{
    return create_collider<coll::BoxCollider>(folder, layer, path, half_extents);
}

coll::Collider* BodySystem::create_cylinder_collider(com::Folder* folder, float radius, float height,
                                                     std::uint64_t layer, const Path& path)
{
    return create_collider<coll::CylinderCollider>(folder, layer, path, radius, height);
}

coll::Collider* BodySystem::create_cone_collider(com::Folder* folder, float radius, float height, std::uint64_t layer,
                                                 const Path& path)
{
    return create_collider<coll::ConeCollider>(folder, layer, path, radius, height);
}

coll::Collider* BodySystem::create_capsule_collider(com::Folder* folder, float radius, float height,
                                                    std::uint64_t layer, const Path& path)
{
    return create_collider<coll::CapsuleCollider>(folder, layer, path, radius, height);
}

coll::Collider* BodySystem::create_convex_hull_collider(com::Folder* folder, const std::vector<glm::vec3>& points,
                                                        const std::vector<geometry::IndexTriple>& triangles,
                                                        std::uint64_t layer, const Path& path)
{
    return create_collider<coll::ConvexHullCollider>(folder, layer, path, points, triangles);
}

coll::Collider* BodySystem::create_convex_hull_collider(com::Folder* folder, const std::vector<glm::vec3>& points,
                                                        const std::vector<std::uint32_t>& indices, std::uint64_t layer,
                                                        const Path& path)
{
    return create_collider<coll::ConvexHullCollider>(folder, layer, path, points, indices);
}

// The copy takes the layer passed in, not the source's. Its name is made unique in the target, so
// collider_of, which searches by the default name, does not find a copy that had to be renamed.
coll::Collider* BodySystem::copy_collider(com::Folder* folder, coll::Collider* collider, std::uint64_t layer,
                                          const Path& path)
{
    ASSUMPTION(layer < coll::layer_count);
    com::Folder* target = path.empty() ? folder : folder->push_back_folders(path);
    const std::string name = target->generate_unique_name(collider->name(), "");
    auto* copy = dynamic_cast<coll::Collider*>(target->copy_back(collider, name));
    ASSUMPTION(copy != nullptr);
    copy->set_collision_layer(layer);
    return copy;
}

void BodySystem::add_to_group(com::Folder* group, com::Folder* body)
{
    // Frame and subfolder are fetched before the move so that the check below can refuse while the
    // body is still in its old place. A group without a frame only receives the body, with no
    // link.
    com::Frame* frame = group_frame(group);
    auto* com_folder = body->find<com::Folder>(names::center_of_mass_frame);
    // A body already under a group frame would fail at the link's insertion after the move.
    ASSUMPTION(frame == nullptr || (com_folder != nullptr && !com_folder->contains(frame_parent_link)));
    group->move_back(body);
    if (frame != nullptr)
        com_folder->push_back<com::DynamicLink>(frame_parent_link, frame);
}

// Bodies are moved one by one in the given order, with no rollback: those ahead of a body that
// fails the check have already moved.
void BodySystem::add_to_group(com::Folder* group, const std::vector<com::Folder*>& bodies)
{
    for (com::Folder* body : bodies)
        add_to_group(group, body);
}

com::Folder* BodySystem::copy_body(com::Folder* destination, com::Folder* source, const std::string& name)
{
    // A body is not copied into a body folder: refused before anything is inserted.
    ASSUMPTION(
        !(source->contains(dyn::RigidBody::default_name) && destination->contains(dyn::RigidBody::default_name)));
    const std::string unique = destination->generate_unique_name(name, "");
    auto* copy = dynamic_cast<com::Folder*>(destination->copy_back(source, unique));
    ASSUMPTION(copy != nullptr);
    com::Frame* frame = group_frame(destination);
    if (frame == nullptr)
        return copy;
    auto* com_folder = copy->find<com::Folder>(names::center_of_mass_frame);
    // A copy that brought a parent link along keeps it; pushing a second link of that name would
    // fail, as in add_to_group.
    if (com_folder != nullptr && !com_folder->contains(frame_parent_link))
        com_folder->push_back<com::DynamicLink>(frame_parent_link, frame);
    return copy;
}

// A source missing from the map keeps its own name. Either name is only a wish, since copy_body
// makes it unique in the destination.
void BodySystem::copy_bodies(com::Folder* destination, const std::vector<com::Folder*>& sources,
                             const std::map<com::Folder*, std::string>& names)
{
    for (com::Folder* source : sources) {
        auto it = names.find(source);
        copy_body(destination, source, it != names.end() ? it->second : source->name());
    }
}

// The part may lie at any depth under the body, but its parent is the body's own frame, not that
// of a folder in between.
void BodySystem::link_frames(com::Folder* part, com::Folder* body)
{
    ASSUMPTION(part->is_under(body));
    part->push_back<com::DynamicLink>(frame_parent_link, frame_of(body));
}

com::Folder* BodySystem::find_folder(com::Folder* folder, const Path& path)
{
    if (folder == nullptr)
        return nullptr;
    // An item found at the path that is not a folder also gives null, so callers need a single
    // null test.
    return path.empty() ? folder : dynamic_cast<com::Folder*>(folder->locate(path));
}

com::Folder* BodySystem::root_body(com::Folder* folder)
{
    if (folder == nullptr)
        return nullptr;
    // One step is enough, because create_part_folder stores the root itself. A folder without a
    // usable link counts as its own root.
    if (auto* link = folder->find<com::Link>(names::root_body_link))
        if (auto* target = dynamic_cast<com::Folder*>(link->target()))
            return target;
    return folder;
}

com::Frame* BodySystem::frame_of(com::Folder* folder)
{
    return folder ? folder->find<com::Frame>(com::Frame::default_name) : nullptr;
}

// Null passes through both lookups: a missing subfolder reaches frame_of as null and comes back as
// null.
com::Frame* BodySystem::center_of_mass_frame(com::Folder* folder)
{
    return folder ? frame_of(folder->find<com::Folder>(names::center_of_mass_frame)) : nullptr;
}

com::Frame* BodySystem::group_frame(com::Folder* folder)
{
    return folder ? frame_of(folder->find<com::Folder>(names::group_frame)) : nullptr;
}

dyn::RigidBody* BodySystem::rigid_body(com::Folder* folder, const Path& path)
{
    com::Folder* at = find_folder(folder, path);
    return at ? at->find<dyn::RigidBody>(dyn::RigidBody::default_name) : nullptr;
}

dyn::RigidBodyPart* BodySystem::rigid_body_part(com::Folder* folder, const Path& path)
{
    com::Folder* at = find_folder(folder, path);
    return at ? at->find<dyn::RigidBodyPart>(dyn::RigidBodyPart::default_name) : nullptr;
}

coll::Collider* BodySystem::collider_of(com::Folder* folder)
{
    return folder ? folder->find<coll::Collider>(coll::Collider::default_name) : nullptr;
}

} // namespace phx
