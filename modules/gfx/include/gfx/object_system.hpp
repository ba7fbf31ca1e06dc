#pragma once

// Owns "objects", under which lies everything the renderer draws. A render object is a folder
// with "material.link", "buffer.link", "frames" (links to frames, one drawn instance each),
// "uniforms", "lights" (links to light folders) and "skeletons"; the folders above an object are
// its collections, and a collection may hold a "scissor" rectangle. The system builds, checks,
// queries and erases that layout; it draws nothing.

#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "com/math_file.hpp"
#include "com/system.hpp"

namespace com {
class Frame;
class Link;
} // namespace com

namespace gfx {

class Material;
class Buffer;

class ObjectSystem : public com::System {
public:
    static std::string item_name() { return "object_system.lib"; }
    static inline const std::string folder_name = "objects";
    static inline const std::string scissor_name = "scissor";
    using ScissorFile = com::MathFile<glm::uvec4>;

    ObjectSystem();
    ~ObjectSystem() noexcept(false) override;

    com::Folder* get_objects_folder() const { return folder(); }

    // The object at `path` below "objects", made with the standard layout when its folder is
    // new or empty; an existing object is returned as it is. The path is resolved before
    // anything is made: "/" or an empty name, a walk that reaches "objects" itself or leaves it,
    // or an existing item on the way that is no folder is refused and creates nothing. The
    // front form makes every new folder first in its parent.
    com::Folder* insert_object(const std::vector<std::string>& path, Material* material, Buffer* buffer);
    com::Folder* insert_object_front(const std::vector<std::string>& path, Material* material, Buffer* buffer);
    // Removes the six layout children, then the object and each collection above it that
    // became empty ("objects" stays). The only form removes the object whatever it still holds
    // and leaves its collections.
    void erase_object(com::Folder* object);
    void erase_object_only(com::Folder* object);

    // One link per frame and object; an empty name is made unique from "link".
    com::Link* push_frame_front(com::Folder* object, com::Frame* frame, const std::string& name);
    com::Link* push_frame_back(com::Folder* object, com::Frame* frame, const std::string& name);
    com::Link* insert_frame_before(com::Folder* object, com::Frame* frame, const std::string& anchor,
                                   const std::string& name);
    com::Link* insert_frame_after(com::Folder* object, com::Frame* frame, const std::string& anchor,
                                  const std::string& name);
    void erase_frame(com::Folder* object, com::Frame* frame);
    void erase_frames(com::Folder* object);
    bool has_frame(com::Folder* object, com::Frame* frame) const;

    // Light folders must lie below the light system's "lights".
    void insert_light(com::Folder* object, com::Folder* light);
    void erase_light(com::Folder* object, com::Folder* light);
    bool has_light(com::Folder* object, com::Folder* light) const;

    void insert_scissor_file(com::Folder* collection, const glm::uvec4& rectangle);

    // Getters test no position in the tree; a missing child, or one of another kind, gives null.
    static Material* get_material(const com::Folder* object);
    static Buffer* get_buffer(const com::Folder* object);
    static com::Folder* get_frames(const com::Folder* object);
    static com::Folder* get_uniforms(const com::Folder* object);
    static com::Folder* get_lights(const com::Folder* object);
    static ScissorFile* get_scissor_file(const com::Folder* collection);
    static com::Folder* get_skeleton(const com::Folder* object);
    // The skeleton instance of one frame link: the target of "skeletons"/<link name> of the
    // object that holds the link's folder.
    static com::Folder* get_instance_skeleton(const com::Link* frame_link);

    void set_material(com::Folder* object, Material* material);

    com::ContextItem* clone() override;
    void register_functions() override;

private:
    static com::Folder* fill_layout(com::Folder* folder, Material* material, Buffer* buffer);
    static void erase_layout(com::Folder* object);
    // The object's "frames" when the frame may be linked there, else null.
    com::Folder* frames_for_new_link(com::Folder* object, com::Frame* frame) const;
    bool is_below_objects(const com::ContextItem* item) const;
};

} // namespace gfx
