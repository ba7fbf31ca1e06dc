// Laying out only what changed: an element marked by its own events is laid out again with
// everything in its sides; a change of the camera, the viewport, the window or the scene's frame
// lays out the whole scene.

#include <algorithm>

#include "com/frame.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "../elements/layout_queue.hpp"

namespace gfx {

namespace {

bool same_inputs(const auto& a, const auto& b)
{
    return a.view.view_projection == b.view.view_projection && a.view.low == b.view.low && a.view.high == b.view.high &&
        a.scene_frame == b.scene_frame && a.window_size == b.window_size && a.pixel_size == b.pixel_size &&
        a.viewport_size == b.viewport_size;
}

} // namespace

UiSystem::SceneInputs UiSystem::scene_inputs(com::Folder* scene, const SceneView& view) const
{
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    const com::Frame* frame = get_scene_frame(scene);
    // Top elements are anchored in the viewport active when the scene is laid out.
    const Viewport* active = viewport_system()->get_active_viewport();
    return SceneInputs{view, frame != nullptr ? frame->out() : glm::mat4(1.0f), window->size(),
                       window->get_pixel_size_in_meters(), active != nullptr ? active->get_size() : glm::vec2(0.0f)};
}

void UiSystem::update_changed(com::Folder* scene)
{
    place_scene(scene);
    const SceneView view = scene_view(scene);
    const SceneInputs inputs = scene_inputs(scene, view);
    // Forgotten scenes (erased since) go first, so the list stays as short as the live scenes.
    std::erase_if(laid_out_scenes, [](const LaidOutScene& known) { return known.scene.expired(); });
    auto known = std::find_if(laid_out_scenes.begin(), laid_out_scenes.end(),
                              [scene](const LaidOutScene& entry) { return entry.scene.get() == scene; });
    if (known != laid_out_scenes.end() && same_inputs(known->inputs, inputs)) {
        lay_out_marked(scene, view);
        return;
    }
    ++layout_pass;
    refresh_below(scene, view);
    settle_marks(scene);
    // Laying out may move the scene's own frame only through the camera, which was placed first.
    if (known == laid_out_scenes.end())
        laid_out_scenes.push_back({scene->ref(), inputs});
    else
        known->inputs = inputs;
}

// True when an element around this one is marked and not yet laid out in this pass: laying it
// out lays this one out too. `reached` tells whether the scene's walk comes to the element at
// all (it enters elements only through their two sides).
bool UiSystem::laid_out_with_enclosing(const UiElement* element, const com::Folder* scene, bool& reached) const
{
    bool covered = false;
    reached = false;
    const com::Folder* at = element->folder();
    while (at != nullptr && at != scene) {
        if (dynamic_cast<const UiElement*>(at) != nullptr)
            return false;
        const com::Folder* owner = at->folder();
        const auto* around = owner != nullptr ? dynamic_cast<const UiElement*>(owner) : nullptr;
        if (around == nullptr) {
            at = owner;
            continue;
        }
        if (at != around->get_background() && at != around->get_foreground())
            return false;
        if (around->layout_dirty && around->laid_out_in_pass != layout_pass)
            covered = true;
        at = around->folder();
    }
    reached = at == scene;
    return covered;
}

void UiSystem::lay_out_marked(com::Folder* scene, const SceneView& view)
{
    ++layout_pass;
    std::vector<com::ItemRef>& queue = detail::layout_queue();
    // By index: laying out marks further elements, which grows the queue.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        auto* element = static_cast<UiElement*>(queue[i].get());
        if (element == nullptr || element->get_scene() != scene || element->laid_out_in_pass == layout_pass)
            continue;
        bool reached = false;
        if (laid_out_with_enclosing(element, scene, reached) || !reached)
            continue;
        refresh_sides(element, view);
    }
    settle_marks(scene);
}

// The marks of this scene's elements laid out in this pass are done with; the rest wait.
void UiSystem::settle_marks(const com::Folder* scene)
{
    std::vector<com::ItemRef>& queue = detail::layout_queue();
    std::erase_if(queue, [this, scene](const com::ItemRef& entry) {
        auto* element = static_cast<UiElement*>(entry.get());
        if (element == nullptr)
            return true;
        if (element->get_scene() != scene || element->laid_out_in_pass != layout_pass)
            return false;
        element->layout_dirty = false;
        return true;
    });
}

} // namespace gfx
