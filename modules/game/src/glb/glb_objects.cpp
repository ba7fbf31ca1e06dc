/*
 * Turns mesh data into graphics buffers and lit objects that are registered by name under the
 * "game" path. Two shared templates do the work: one fills and compiles a triangle buffer, the
 * other joins that buffer with a material in the mesh's colour. The public functions differ in
 * whether they load the mesh themselves and in who supplies the frame. A circle outline is built
 * separately, as a line buffer.
 */
#include "game/glb/glb_objects.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "game/index.hpp"
#include "game/shell/scene.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "math/constants.hpp"

namespace gam {

namespace {

const std::vector<std::string> game_path{"game"};

// Normals go in only when there is one for each position, since primitives without them leave the
// list short. The inserts come before compile().
template <class Data>
gfx::Buffer* triangle_buffer(const Data& data, const std::string& name)
{
    gfx::Buffer* buffer = gfx::buffer_system()->insert_buffer(name, gfx::Buffer::TRIANGLES, game_path);
    buffer->insert_positions(data.positions);
    if (data.normals.size() == data.positions.size() && !data.normals.empty())
        buffer->insert_normals(data.normals);
    if (!data.indices.empty())
        buffer->insert_indices(data.indices);
    buffer->compile();
    return buffer;
}

template <class Data>
com::Folder* lit_object(const Data& data, const std::string& name)
{
    gfx::Buffer* buffer = triangle_buffer(data, name);
    gfx::Material* material = gfx::material_system()->insert_default_lit_material(name + "_mat", game_path, data.color);
    return gfx::object_system()->insert_object({"game", name}, material, buffer);
}

} // namespace

gfx::Buffer* create_glb_buffer(const GlbMeshData& data, const std::string& name) { return triangle_buffer(data, name); }

// A failed load returns an empty result before a buffer is created.
GlbBuffer load_glb_gfx_buffer(const std::string& path, const std::string& name)
{
    GlbMeshData data;
    if (!load_glb_buffer(path, data))
        return {};
    return {create_glb_buffer(data, name), data.color};
}

com::Folder* create_glb_render_object(const std::string& path, const std::string& name, com::Frame* frame)
{
    GlbMeshData data;
    if (!load_glb_buffer(path, data))
        return nullptr;
    com::Folder* object = lit_object(data, name);
    gfx::object_system()->push_frame_back(object, frame, "");
    return object;
}

// Makes its own frame, in a new folder under the game folder, so the game module must be booted
// first. The light is optional.
com::Folder* create_nav_gen_mesh_object(const GlbNavMeshData& data, const std::string& name,
                                        const SceneContext& context)
{
    com::Folder* object = lit_object(data, name);
    com::Frame* frame = game_folder()->push_back<com::Folder>(name)->push_back<com::Frame>();
    gfx::object_system()->push_frame_back(object, frame, "");
    if (context.light)
        gfx::object_system()->insert_light(object, context.light);
    return object;
}

// Line buffers take points in pairs, so each segment writes both its ends and inner points appear
// twice. With radius 1 and 4 segments there are 8 points, the first pair being about (1, 0, 0) and
// (0, 1, 0). Zero or negative segments give a buffer without positions.
gfx::Buffer* create_circle_line_buffer(float radius, const std::string& name, int segments)
{
    gfx::Buffer::Vec3s positions;
    // The max keeps a negative count from turning into a huge unsigned size.
    positions.reserve(std::size_t(std::max(segments, 0)) * 2);
    for (int k = 0; k < segments; ++k) {
        const float a0 = geometry::two_pi * float(k) / float(segments),
                    a1 = geometry::two_pi * float(k + 1) / float(segments);
        positions.emplace_back(radius * std::cos(a0), radius * std::sin(a0), 0.0f);
        positions.emplace_back(radius * std::cos(a1), radius * std::sin(a1), 0.0f);
    }
    gfx::Buffer* buffer = gfx::buffer_system()->insert_buffer(name, gfx::Buffer::LINES, game_path);
    if (!positions.empty())
        buffer->insert_positions(positions);
    buffer->compile();
    return buffer;
}

} // namespace gam
