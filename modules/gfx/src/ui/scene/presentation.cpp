// Drawing one UI scene: refresh, its own viewport and camera, flat blended drawing without
// depth writes, then the GL state back to what the 3D drawing expects.

#include "com/frame.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/renderer.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "gfx/object_system.hpp"
#include "osi/gl.hpp"
#include "scene_drawing.hpp"

namespace gfx {

void UiSystem::place_scene(com::Folder* scene)
{
    if (const Camera* camera = get_scene_camera(scene)) {
        // Only a scene attached to its camera's frame follows the camera's rectangle and near plane.
        if (get_scene_frame_parent(scene) == camera_system()->get_frame(camera->folder()))
            place_scene_frame(scene, *camera);
    }
}

// One view serves the whole walk and is taken after placing. Marks are settled last, once each
// element reached has been refreshed.
void UiSystem::update_scene(com::Folder* scene)
{
    place_scene(scene);
    // Raised before the walk, so the number stamped on an element in refresh_sides tells this pass
    // from earlier ones.
    ++layout_pass;
    refresh_below(scene, scene_view(scene));
    settle_marks(scene);
}

// Goes down through plain folders until it meets an element, whose own subtree is then left to
// refresh_sides.
void UiSystem::refresh_below(com::Folder* folder, const SceneView& view)
{
    // By index: a refresh may rebuild pieces and so re-make the folder's list.
    for (std::size_t i = 0; i < folder->subfolders().size(); ++i) {
        com::Folder* child = folder->subfolders()[i];
        if (auto* element = dynamic_cast<UiElement*>(child))
            refresh_sides(element, view);
        else
            refresh_below(child, view);
    }
}

// The element, then the elements in its two drawing sides; the other folders there are its
// pieces, which hold no elements.
void UiSystem::refresh_sides(UiElement* element, const SceneView& view)
{
    element->laid_out_in_pass = layout_pass;
    // Parent before children: the side folders are asked for only after this call, so sides it
    // re-made are the ones walked.
    refresh_element(element, view);
    for (com::Folder* side : {element->get_background(), element->get_foreground()})
        for (std::size_t i = 0; side != nullptr && i < side->subfolders().size(); ++i)
            if (auto* child = dynamic_cast<UiElement*>(side->subfolders()[i]))
                refresh_sides(child, view);
}

// A null scene, or one without an objects folder, returns before any state is touched. Afterwards
// depth writing, blending and scissor test get fixed values, not those found on entry, while the
// viewport, camera and line width set here stay in effect.
void UiSystem::present_scene(com::Folder* scene, bool scissor, float line_width)
{
    if (scene == nullptr)
        return;
    com::Folder* collection = get_scene_objects(scene);
    if (collection == nullptr)
        return;
    ASSUMPTION(lies_in_scenes(scene));
    update_changed(scene);

    // Viewport and camera must be active before draw_collection, which reads both back from their
    // systems.
    viewport_system()->set_active_viewport(get_scene_viewport(scene));
    if (const Camera* camera = get_scene_camera(scene))
        camera_system()->activate_camera(camera->folder());
    else
        camera_system()->activate_camera(camera_system()->get_default_camera_folder());

    Renderer::configure_depth_writing(false);
    Renderer::configure_scissor_test(scissor);
    // A source alpha of 0.25 gives 0.25 of the new colour plus 0.75 of what is there, so the
    // result depends on drawing order.
    Renderer::configure_blending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Renderer::configure_line_width(line_width);
    draw_collection(collection);
    Renderer::configure_depth_writing(true);
    Renderer::configure_blending(false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Renderer::configure_scissor_test(false);
}

detail::SceneDrawing& UiSystem::drawing_of(com::Folder* collection)
{
    // A drawing holds its folder weakly and reports null once that is destroyed. The drawings are
    // kept through unique_ptr, so adding one does not move the others.
    std::erase_if(drawings, [](const auto& drawing) { return drawing->collection() == nullptr; });
    for (auto& drawing : drawings)
        if (drawing->collection() == collection)
            return *drawing;
    return *drawings.emplace_back(std::make_unique<detail::SceneDrawing>(collection));
}

const detail::SceneDrawing* UiSystem::drawing_of_scene(com::Folder* scene) const
{
    const com::Folder* collection = get_scene_objects(scene);
    // Without the null check, a scene with no objects folder would match a drawing whose folder is
    // gone, as both give null.
    for (const auto& drawing : drawings)
        if (collection != nullptr && drawing->collection() == collection)
            return drawing.get();
    return nullptr;
}

// Zero until the scene has been drawn in batches. Joinable pieces with materials A A B C C C count
// as 2, since a run needs at least two pieces.
std::size_t UiSystem::get_joined_runs(com::Folder* scene) const
{
    const detail::SceneDrawing* drawing = drawing_of_scene(scene);
    return drawing != nullptr ? drawing->joined_runs() : 0;
}

// If one mesh of the A run is then edited, the next layout gives 1 here and still 2 joined runs.
std::size_t UiSystem::get_rejoined_runs(com::Folder* scene) const
{
    const detail::SceneDrawing* drawing = drawing_of_scene(scene);
    return drawing != nullptr ? drawing->rejoined_runs() : 0;
}

// As the renderer's forward pass begins; whatever it would refuse, it is left to refuse.
void UiSystem::draw_collection(com::Folder* collection)
{
    com::Folder* objects = object_system()->get_objects_folder();
    com::Frame* camera_frame = camera_system()->get_active_frame();
    Viewport* viewport = viewport_system()->get_active_viewport();
    if (!batched_drawing || camera_frame == nullptr || viewport == nullptr ||
        !(collection == objects || collection->is_under(objects))) {
        renderer()->present_collection(collection, Renderer::FORWARD);
        return;
    }
    renderer()->resize_fullscreen_textures();
    viewport->activate();
    // The view matrix is passed by address, so the camera's frame must stay alive until the draw
    // returns.
    const Renderer::CameraData camera{camera_system()->get_active_camera()->matrix_projection(), &camera_frame->in(),
                                      camera_frame->position_in_world_space()};
    GL_ASSUMED(glBindFramebuffer, static_cast<GLenum>(GL_FRAMEBUFFER), 0u);
    GL_ASSUMED(glEnable, static_cast<GLenum>(GL_DEPTH_TEST));
    // The drawing outlives the frame, which lets an unchanged scene reuse its steps and joined
    // meshes.
    drawing_of(collection).draw(camera);
}

void UiSystem::present_active_scene(bool scissor, float line_width)
{
    // An active scene that is gone or is no folder becomes null here, and present_scene then draws
    // nothing.
    present_scene(dynamic_cast<com::Folder*>(active_scene.get()), scissor, line_width);
}

} // namespace gfx
