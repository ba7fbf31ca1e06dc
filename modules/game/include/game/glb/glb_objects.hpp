#pragma once

// Graphics buffers and render objects made of GLB meshes and simple shapes.

#include <string>

#include <glm/vec3.hpp>

#include "game/glb/glb_mesh.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com
namespace gfx {
class Buffer;
}

namespace gam {

struct SceneContext;

struct GlbBuffer {
    gfx::Buffer* buffer = nullptr; // null when the file could not be read
    glm::vec3 color = glb_default_color;
};

// A triangle buffer `name` in the buffers' folder "game"; normals only when there is one per
// position.
gfx::Buffer* create_glb_buffer(const GlbMeshData& data, const std::string& name);
GlbBuffer load_glb_gfx_buffer(const std::string& path, const std::string& name);
// A lit render object {"game", name} with the file's colour, drawn at `frame`; null when the
// file cannot be read.
com::Folder* create_glb_render_object(const std::string& path, const std::string& name, com::Frame* frame);
// The same for parsed navigation data, on a frame of its own (folder `name` in the game folder)
// and lit by the context's light when there is one.
com::Folder* create_nav_gen_mesh_object(const GlbNavMeshData& data, const std::string& name,
                                        const SceneContext& context);
// A circle of radius `radius` around the origin in the xy plane, as `segments` lines.
gfx::Buffer* create_circle_line_buffer(float radius, const std::string& name, int segments);

} // namespace gam
