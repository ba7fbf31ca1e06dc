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
#include "gfx/detail/layout_cache.hpp"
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

// The order of `count` draws farthest first, by the world positions of their frames, so that
// parented frames sort where they are seen.
template <typename FrameOf>
std::vector<std::size_t> farthest_first(std::size_t count, const glm::vec3& camera_position, const FrameOf& frame_of)
{
    // Distances are negated so that an ascending sort puts the farthest first: distances 2 and 5
    // become -2 and -5, and -5 leads. Each distance is computed once, before the sort, so the
    // comparison never goes back to the frames.
    std::vector<std::pair<float, std::size_t>> order;
    order.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        order.emplace_back(-glm::length(frame_of(i)->position_in_world_space() - camera_position), i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> indices;
    indices.reserve(count);
    for (const auto& entry : order)
        indices.push_back(entry.second);
    return indices;
}

} // namespace

// Draws one collection, which must be the objects folder or lie under it, with the active camera
// and viewport. FORWARD and TRANSPARENT go to the window and DEFERRED to the G-buffer. The two
// opaque modes follow the cached layout in order, while TRANSPARENT sorts its draws by distance.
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
    case TRANSPARENT:
        framebuffer = 0;
        break;
    case DEFERRED:
        framebuffer = gbuffer_framebuffer;
        break;
    default:
        UNREACHABLE();
    }

    // Comes before the framebuffer is bound below, because rebuilding the attachments ends with
    // framebuffer 0 bound. In the other order a DEFERRED pass after a window resize would draw
    // into the window.
    resize_fullscreen_textures();
    viewport->activate();
    // The view is a pointer to the camera frame's own matrix, whereas projection and position are
    // values taken here for the whole pass.
    const CameraData camera{camera_system()->get_active_camera()->matrix_projection(), &camera_frame->in(),
                            camera_frame->position_in_world_space()};
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, framebuffer);
    GL_ASSUMED(glEnable, static_cast<GLenum>(GL_DEPTH_TEST));
    pass_uniforms.begin(*camera.view, camera.projection, camera.camera_position);
    // The pass has to be closed on failure too. Otherwise pass_uniforms would stay active, holding
    // a view pointer and upload records from a pass that is over.
    try {
        if (mode == TRANSPARENT) {
            present_transparent(collection, &camera);
        } else {
            detail::LayoutCache& cache = layout_cache(collection);
            const detail::CollectionLayout& layout = cache.layout();
            // Marks the cache as walked, so that a layout_cache() call made during a draw does not
            // erase the layout being read here.
            const detail::LayoutCache::Walk walk(cache);
            present_walk(layout, &camera);
        }
    } catch (...) {
        pass_uniforms.end();
        throw;
    }
    pass_uniforms.end();
}

// Finds or creates the cached layout of a collection. The map is keyed by address, which a new
// folder can take over from one that is gone, so a hit counts only if the cache still holds this
// folder.
detail::LayoutCache& Renderer::layout_cache(com::Folder* collection)
{
    const auto found = layouts.find(collection);
    if (found != layouts.end() && found->second->holds(collection))
        return *found->second;
    // Layouts of collections gone since are dropped here; one being walked stays until its walk is over.
    std::erase_if(layouts,
                  [](const auto& entry) { return !entry.second->holds(entry.first) && !entry.second->walked(); });
    // Looked up afresh, since the erase above may have removed the entry that was found. A new key
    // starts with an empty pointer and is filled below.
    auto& slot = layouts[collection];
    if (!slot)
        slot = std::make_unique<detail::LayoutCache>(collection);
    return *slot;
}

// Plays back the steps of the layout in order: a scissor step sets the rectangle for the draws
// after it, and an object step draws the object at its own frames, as no frame is passed on.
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
        const detail::DrawRecord& record = layout.records[step.object];
        // A change since the layout was made (a draw's side effect) leaves only the weak references.
        const bool current = layout.current();
        auto* folder = current ? record.object : static_cast<com::Folder*>(layout.objects[step.object]->object.get());
        // The record is handed over only while the layout is current and the object is plain.
        // Otherwise present_object() works from the weak references instead.
        if (folder != nullptr)
            present_walked(layout, step.object, current && record.plain ? &record : nullptr, folder, camera, nullptr);
    }
}

// Passes the walk's knowledge of an object to present_object() through members, since its
// parameters have no place for it.
void Renderer::present_walked(const detail::CollectionLayout& layout, std::size_t object,
                              const detail::DrawRecord* record, com::Folder* folder, const CameraData* camera,
                              com::Frame* frame)
{
    walked_layout = &layout;
    walked_object = layout.objects[object];
    walked_record = record;
    try {
        present_object(folder, camera, frame);
    } catch (...) {
        // Cleared on both ways out, so that a later direct call of present_object() resolves its
        // folder anew instead of using what this walk left.
        walked_object = nullptr;
        walked_record = nullptr;
        throw;
    }
    walked_object = nullptr;
    walked_record = nullptr;
}

// Lists one (object folder, frame) pair per link in a "frames" folder, depth first. An object with
// two links there appears twice, so its instances can be sorted apart from each other. Folders
// that are passed over are left out with everything below them.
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
            // Anything in "frames" other than a link to a frame fails here, before the first draw.
            INVARIANT(frame != nullptr);
            out.emplace_back(collection, frame);
        }
    }
}

void Renderer::present_transparent(com::Folder* collection, const CameraData* camera)
{
    // The blend depends on order: a source alpha of 0.25 keeps 0.75 of what is already there, so
    // farther surfaces must be drawn first.
    configure_blending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    configure_face_culling(true, GL_BACK);
    // Depth is still tested, so opaque geometry hides what lies behind it, but transparent
    // surfaces do not block one another.
    configure_depth_writing(false);

    detail::LayoutCache& cache = layout_cache(collection);
    const detail::CollectionLayout& layout = cache.layout();
    const detail::LayoutCache::Walk walk(cache);
    if (layout.only_frame_links) {
        present_sorted(layout, camera);
    } else {
        // The gather refuses what the layout cannot draw at frames.
        DrawList list;
        // These draws carry no walk data, so present_object() resolves the folder again for each
        // frame.
        gather_objects(list, collection);
        for (const std::size_t i :
             farthest_first(list.size(), camera->camera_position, [&](std::size_t i) { return list[i].second; }))
            present_object(list[i].first, camera, list[i].second);
    }

    configure_blending(false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    configure_face_culling(false, GL_BACK);
    // glClear obeys the depth mask, so with writing left off the next clear_render_buffers() would
    // not reset the depth.
    configure_depth_writing(true);
}

// Sorts single frames rather than whole objects, so instances of different objects can interleave.
// The order is fixed before the first draw and is not worked out again if a draw changes the tree.
void Renderer::present_sorted(const detail::CollectionLayout& layout, const CameraData* camera)
{
    // Each frame of each object in walk order, as the gather lists them.
    std::vector<std::pair<std::size_t, std::size_t>> draws;
    draws.reserve(layout.frames.size());
    for (std::size_t object = 0; object < layout.objects.size(); ++object)
        for (std::size_t draw = 0; draw < layout.objects[object]->draws.size(); ++draw)
            draws.emplace_back(object, draw);
    // Frames of all objects share one array, and first_frame says where an object's run begins:
    // with first_frame 2, draw 1 reads frames[3].
    const auto frame_of = [&](std::size_t i) {
        const detail::DrawRecord& record = layout.records[draws[i].first];
        return layout.frames[record.first_frame + draws[i].second];
    };
    for (const std::size_t i : farthest_first(draws.size(), camera->camera_position, frame_of)) {
        const auto [object, draw] = draws[i];
        const detail::DrawRecord& record = layout.records[object];
        // Strong pointers from the record and the frame array are used only while the layout is
        // current. After a change the folder and frame come from weak references, and either may
        // be null.
        if (layout.current()) {
            present_walked(layout, object, record.drawable_at_frame() ? &record : nullptr, record.object, camera,
                           frame_of(i));
            continue;
        }
        // Changed by a draw's side effect: only what is still there is drawn.
        const detail::ObjectLayout& weak = *layout.objects[object];
        auto* folder = static_cast<com::Folder*>(weak.object.get());
        com::Frame* frame = weak.draws[draw].get_frame();
        if (folder != nullptr && frame != nullptr)
            present_walked(layout, object, nullptr, folder, camera, frame);
    }
}

} // namespace gfx
