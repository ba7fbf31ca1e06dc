#pragma once

// Builds and looks up the folders that bodies live in: groups, body folders, part folders,
// colliders, material links and the frame links that chain part frames to body frames and
// body frames to group frames. Lookups return null when something on the way is missing.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "com/system.hpp"
#include "math/geometry/queries.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace phx {

namespace coll {
class Collider;
}

namespace dyn {
class Material;
class RigidBody;
class RigidBodyPart;
} // namespace dyn

class BodySystem : public com::System {
public:
    static inline const std::string item_name = "body_system.lib";
    using Path = std::vector<std::string>;

    BodySystem();
    ~BodySystem() noexcept(false) override;

    // A null parent is the system's own folder "bodies".
    com::Folder* create_folders(const Path& path, com::Folder* parent = nullptr);
    com::Folder* create_group(const Path& path, com::Folder* parent = nullptr);
    com::Folder* create_body_folder(const Path& path, bool with_body, com::Folder* parent = nullptr);
    com::Folder* create_body(const Path& path, float mass, dyn::Material* material, com::Folder* parent = nullptr);
    com::Folder* create_body_without_part(const Path& path, com::Folder* parent = nullptr);
    com::Folder* create_part_folder(com::Folder* body, const std::string& name);
    com::Folder* create_part(com::Folder* body, const std::string& name, float mass, dyn::Material* material);
    void set_material_link(com::Folder* folder, dyn::Material* material);
    void set_part_mass(com::Folder* folder, float mass);
    void set_body_gravity(com::Folder* folder, const glm::vec3& gravity);

    coll::Collider* create_sphere_collider(com::Folder* folder, float radius, std::uint64_t layer,
                                           const Path& path = {});
    coll::Collider* create_box_collider(com::Folder* folder, const glm::vec3& half_extents, std::uint64_t layer,
                                        const Path& path = {});
    coll::Collider* create_cylinder_collider(com::Folder* folder, float radius, float height, std::uint64_t layer,
                                             const Path& path = {});
    coll::Collider* create_cone_collider(com::Folder* folder, float radius, float height, std::uint64_t layer,
                                         const Path& path = {});
    coll::Collider* create_capsule_collider(com::Folder* folder, float radius, float height, std::uint64_t layer,
                                            const Path& path = {});
    coll::Collider* create_convex_hull_collider(com::Folder* folder, const std::vector<glm::vec3>& points,
                                                const std::vector<geometry::IndexTriple>& triangles,
                                                std::uint64_t layer, const Path& path = {});
    // The faces as a flat list of point indices, three a triangle.
    coll::Collider* create_convex_hull_collider(com::Folder* folder, const std::vector<glm::vec3>& points,
                                                const std::vector<std::uint32_t>& indices, std::uint64_t layer,
                                                const Path& path = {});
    coll::Collider* copy_collider(com::Folder* folder, coll::Collider* collider, std::uint64_t layer,
                                  const Path& path = {});

    // Refused, with nothing moved, when the body already hangs below a group frame.
    void add_to_group(com::Folder* group, com::Folder* body);
    void add_to_group(com::Folder* group, const std::vector<com::Folder*>& bodies);
    // Refused, with nothing copied, into a folder that holds a body.
    com::Folder* copy_body(com::Folder* destination, com::Folder* source, const std::string& name);
    void copy_bodies(com::Folder* destination, const std::vector<com::Folder*>& sources,
                     const std::map<com::Folder*, std::string>& names);
    void link_frames(com::Folder* part, com::Folder* body);

    static com::Folder* find_folder(com::Folder* folder, const Path& path);
    static com::Folder* root_body(com::Folder* folder);
    static com::Frame* frame_of(com::Folder* folder);
    static com::Frame* center_of_mass_frame(com::Folder* folder);
    static com::Frame* group_frame(com::Folder* folder);
    static dyn::RigidBody* rigid_body(com::Folder* folder, const Path& path = {});
    static dyn::RigidBodyPart* rigid_body_part(com::Folder* folder, const Path& path = {});
    static coll::Collider* collider_of(com::Folder* folder);

private:
    com::Folder* base(com::Folder* parent) const;
    template <typename C, typename... Args>
    coll::Collider* create_collider(com::Folder* folder, std::uint64_t layer, const Path& path, Args&&... args);
};

} // namespace phx
