/*
 * Adds simple spheres and lines to the graphics system and takes them out again. A visual pairs a
 * render object with a frame, and the frame sits in a folder named after the visual under the game
 * folder. Removal therefore needs both the object and that name. Spheres go through the lit path
 * with an optional light, while a line gets the default material and hands its buffer back to the
 * caller.
 */
#include "game/benchmarks/visuals.hpp"

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "game/index.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"

namespace gam::detail {

namespace {

const std::vector<std::string> game_path{"game"};

com::Frame* frame_folder(const std::string& name, const glm::vec3& position)
{
    // Each frame gets a folder of its own, so remove_visual() can take it out by the visual's
    // name.
    com::Frame* frame = game_folder()->push_back<com::Folder>(name)->push_back<com::Frame>();
    frame->set_position_in_world_space(position);
    return frame;
}

} // namespace

Visual add_lit_visual(gfx::Buffer* buffer, const std::string& name, const glm::vec3& color, const glm::vec3& position,
                      com::Folder* light)
{
    gfx::Material* material = gfx::material_system()->insert_default_lit_material(name + "_mat", game_path, color);
    Visual visual;
    visual.object = gfx::object_system()->insert_object({"game", name}, material, buffer);
    visual.frame = frame_folder(name, position);
    gfx::object_system()->push_frame_back(visual.object, visual.frame, "");
    // The light is optional; with null the object is still made, just without a light attached.
    if (light)
        gfx::object_system()->insert_light(visual.object, light);
    return visual;
}

Visual add_sphere_visual(float radius, const std::string& name, const glm::vec3& color, const glm::vec3& position,
                         com::Folder* light)
{
    gfx::Buffer* buffer = gfx::buffer_generators()->insert_procedural_sphere_solid(radius, 4, name, game_path);
    return add_lit_visual(buffer, name, color, position, light);
}

Visual add_line_visual(const std::string& name, const glm::vec3& color, const glm::vec3& p, gfx::Buffer*& buffer)
{
    // Returned through the reference parameter, so the caller can write new positions later.
    buffer = gfx::buffer_system()->insert_buffer(name, gfx::Buffer::LINES, game_path);
    gfx::Material* material = gfx::material_system()->insert_default_material(name + "_mat", game_path, color);
    Visual visual;
    visual.object = gfx::object_system()->insert_object({"game", name}, material, buffer);
    buffer->clear();
    // Both ends start at p, so the line has no length until the caller refills the buffer.
    buffer->insert_positions({p, p});
    buffer->compile();
    // The frame stays at the origin because the positions in the buffer are already world
    // positions.
    visual.frame = frame_folder(name, glm::vec3(0.0f));
    gfx::object_system()->push_frame_back(visual.object, visual.frame, "");
    return visual;
}

// The two halves are handled separately: a null object or an empty folder name skips only its own
// part.
void remove_visual(com::Folder* object, const std::string& folder_name)
{
    if (object)
        gfx::object_system()->erase_object(object);
    com::Folder* game = game_folder();
    // Looking the name up first means a folder that is already gone is passed over.
    if (!folder_name.empty() && game && game->find(folder_name))
        game->erase(folder_name);
}

void VisualList::clear()
{
    // objects and folders are parallel lists, so folders needs an entry for each object, at the
    // same index.
    for (std::size_t i = 0; i < objects.size(); ++i)
        remove_visual(objects[i], folders[i]);
    objects.clear();
    folders.clear();
}

} // namespace gam::detail
