// Presenting a collection: the camera of the frame, the framebuffer of the mode and the walk
// over the collection's folders.

#include <algorithm>
#include <climits>

#include <glm/geometric.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/index.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/gl.hpp"

namespace gfx {

namespace {

const std::string frames_name = "frames";

// glScissor takes signed sizes: larger counts are clamped rather than wrapped to negative.
GLint scissor_value(unsigned int value) { return static_cast<GLint>(std::min<unsigned int>(value, INT_MAX)); }

} // namespace

void Renderer::present_collection(com::Folder* collection, PresentMode mode)
{
    com::Folder* objects = object_system()->get_objects_folder();
    ASSUMPTION(collection != nullptr && (collection == objects || collection->is_under(objects)));
    com::Frame* camera_frame = camera_system()->get_active_frame();
    ASSUMPTION(camera_frame != nullptr);
    Viewport* viewport = viewport_system()->get_active_viewport();
    ASSUMPTION(viewport != nullptr);
    GLuint framebuffer = 0;
    switch (mode) {
    case FORWARD:
    case TRANSPARENT: framebuffer = 0; break;
    case DEFERRED: framebuffer = gbuffer_framebuffer; break;
    default: UNREACHABLE();
    }

    resize_fullscreen_textures();
    viewport->activate();
    const CameraData camera{camera_system()->get_active_camera()->matrix_projection(), &camera_frame->in(),
                            camera_frame->position_in_world_space()};
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, framebuffer);
    GL_ASSUMED(glEnable, static_cast<GLenum>(GL_DEPTH_TEST));
    pass_uniforms.begin(*camera.view, camera.projection, camera.camera_position);
    try {
        if (mode == TRANSPARENT) {
            present_transparent(collection, &camera);
        } else {
            std::shared_ptr<const detail::CollectionLayout> keep;
            present_walk(collection_layout(collection, keep), &camera);
        }
    } catch (...) {
        pass_uniforms.end();
        throw;
    }
    pass_uniforms.end();
}

const detail::CollectionLayout& Renderer::collection_layout(com::Folder* collection,
                                                             std::shared_ptr<const detail::CollectionLayout>& keep)
{
    auto& slot = layouts[collection];
    if (!slot)
        slot = std::make_shared<const detail::CollectionLayout>(
            detail::resolve_collection(collection, *watcher, layout_generation));
    // Held by the caller: a change while drawing drops the cached one, not the one being walked.
    keep = slot;
    return *keep;
}

void Renderer::present_walk(const detail::CollectionLayout& layout, const CameraData* camera)
{
    for (const detail::WalkStep& step : layout.steps) {
        if (step.kind == detail::WalkStep::SCISSOR) {
            // Erased since (by a draw's side effect): what the tree now holds decides from the next frame.
            if (const auto* scissor = static_cast<const ObjectSystem::ScissorFile*>(step.scissor.get())) {
                const glm::uvec4& r = scissor->get();
                glScissor(scissor_value(r.x), scissor_value(r.y), scissor_value(r.z), scissor_value(r.w));
            }
            continue;
        }
        const detail::ObjectLayout& object = layout.objects[step.object];
        const detail::DrawRecord& record = layout.records[step.object];
        // A change since the layout was made (a draw's side effect) leaves only the weak references.
        const bool current = layout.generation == layout_generation;
        auto* folder = current ? record.object : static_cast<com::Folder*>(object.object.get());
        if (folder == nullptr)
            continue;
        walked_layout = &layout;
        walked_object = &object;
        walked_record = current && record.plain ? &record : nullptr;
        try {
            present_object(folder, camera, nullptr);
        } catch (...) {
            walked_object = nullptr;
            walked_record = nullptr;
            throw;
        }
        walked_object = nullptr;
        walked_record = nullptr;
    }
}

void Renderer::gather_objects(DrawList& out, com::Folder* collection)
{
    for (std::size_t i = 0; i < collection->subfolders().size(); ++i) {
        com::Folder* child = collection->subfolders()[i];
        if (detail::passed_over(*child))
            continue;
        if (child->name() != frames_name) {
            gather_objects(out, child);
            continue;
        }
        for (const com::ContextItem* item : child->items()) {
            const auto* link = dynamic_cast<const com::Link*>(item);
            auto* frame = link ? dynamic_cast<com::Frame*>(link->target()) : nullptr;
            INVARIANT(frame != nullptr);
            out.emplace_back(collection, frame);
        }
    }
}

void Renderer::present_transparent(com::Folder* collection, const CameraData* camera)
{
    configure_blending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    configure_face_culling(true, GL_BACK);
    configure_depth_writing(false);

    DrawList list;
    gather_objects(list, collection);
    // Farthest first, by world positions, so that parented frames sort where they are seen.
    std::vector<std::pair<float, std::size_t>> order;
    order.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        order.emplace_back(-glm::length(list[i].second->position_in_world_space() - camera->camera_position), i);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, i] : order)
        present_object(list[i].first, camera, list[i].second);

    configure_blending(false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    configure_face_culling(false, GL_BACK);
    configure_depth_writing(true);
}

} // namespace gfx
