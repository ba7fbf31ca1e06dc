/*
 * Works out in advance what each object of a collection draws, so that drawing need not search the
 * folders again. resolve_collection() walks the tree, and for each object resolve_object() looks
 * up material, buffer, lights, skeleton and frames, while draw_record() flattens the result into
 * one record and a shared list of frames. On the way, the folders and links that the result rests
 * on are reported as dependencies, so a change to them can be noticed. Parts are held as
 * references and may turn null later.
 */
#include "gfx/detail/draw_layout.hpp"

#include <string>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/detail/layout_watcher.hpp"
#include "gfx/detail/pass_uniforms.hpp"
#include "gfx/material.hpp"
#include "gfx/object_system.hpp"

namespace gfx::detail {

namespace {

const std::string frames_name = "frames";
const std::string skeletons_name = "skeletons";

// Null becomes an empty reference, so a missing part can be stored like any other and reads back
// as null.
com::ItemRef ref_of(const com::ContextItem* item) { return item ? item->ref() : com::ItemRef(); }

// Every link of the folder: re-targeting any of them may change what the object draws.
void watch_links(com::Folder* folder, LayoutDependencies* dependencies)
{
    // Both may be null: an object need not have a lights folder, and a caller that wants no
    // watching passes no dependencies.
    if (folder == nullptr || dependencies == nullptr)
        return;
    dependencies->depend_on_folder(folder);
    for (com::Link* link : folder->links())
        dependencies->depend_on_link(link);
}

void resolve_frames(ObjectLayout& layout, com::Folder* object, com::Folder* frames, LayoutDependencies* dependencies)
{
    watch_links(frames, dependencies);
    com::Folder* skeleton = layout.get_skeleton();
    // The skeleton links matter only for an object that has a skeleton, so other objects get no
    // watches for them.
    if (skeleton != nullptr && dependencies != nullptr) {
        watch_links(object->find<com::Folder>(skeletons_name), dependencies);
        dependencies->depend_on_folder(skeleton);
    }
    layout.draws.reserve(frames->links().size());
    // Equal sizes mean that every item in the folder is a link: 5 items with 4 links give false.
    // The loop then also clears the flag for a link whose target is no frame.
    layout.only_frame_links = frames->items().size() == frames->links().size();
    for (com::Link* link : frames->links()) {
        FrameDraw draw;
        draw.link = link->ref();
        // A link to something other than a frame gives an empty reference, but its draw is still
        // added, so draws and links stay one to one.
        draw.frame = ref_of(dynamic_cast<com::Frame*>(link->target()));
        layout.only_frame_links = layout.only_frame_links && !draw.frame.expired();
        if (skeleton != nullptr)
            draw.instance_skeleton = ref_of(ObjectSystem::get_instance_skeleton(link));
        layout.draws.push_back(std::move(draw));
    }
}

// Watches through the old single-callback watcher.
class WatcherDependencies final : public LayoutDependencies {
public:
    explicit WatcherDependencies(LayoutWatcher& watcher_) : watcher(watcher_) {}
    void depend_on_folder(com::Folder* folder) override { watcher.watch_folder(folder); }
    void depend_on_link(com::Link* link) override { watcher.watch_target(link); }

private:
    // Held by reference, so the watcher must outlive this adapter.
    LayoutWatcher& watcher;
};

// Makes a collection's layout in walk order, numbering the distinct light lists as it goes.
class CollectionResolver {
public:
    CollectionResolver(CollectionLayout& out_, LayoutWatcher& watcher_) : out(out_), dependencies(watcher_) {}

    // Walks depth first and adds the steps in the order they are met. A folder's scissor step
    // comes before the steps of its subfolders.
    void folder(com::Folder* folder)
    {
        dependencies.depend_on_folder(folder);
        // Most folders hold no files at all: no name lookup for them.
        if (!folder->files().empty())
            if (const ObjectSystem::ScissorFile* scissor = ObjectSystem::get_scissor_file(folder))
                out.steps.push_back({WalkStep::SCISSOR, scissor->ref(), 0});
        for (com::Folder* child : folder->subfolders()) {
            // Neither the child nor anything below it is walked, so no objects are found there.
            if (passed_over(*child))
                continue;
            // A child named "frames" is what makes its parent an object. The frames folder itself
            // is not entered, but the siblings still are, so objects can be nested.
            if (child->name() == frames_name) {
                // The size before the push is the index the new layout will get: with two layouts
                // stored, the step records 2.
                out.steps.push_back({WalkStep::OBJECT, {}, out.owned.size()});
                out.owned.push_back(resolve_object(folder, true, &dependencies));
                // Valid only until the next push into owned, which may move the elements, so it is
                // used at once and not kept.
                const ObjectLayout& layout = out.owned.back();
                out.records.push_back(draw_record(folder, layout, light_sets.number(layout.get_lights()), out.frames));
                out.only_frame_links = out.only_frame_links && layout.only_frame_links;
            } else {
                this->folder(child);
            }
        }
    }

private:
    CollectionLayout& out;
    WatcherDependencies dependencies;
    // One numbering serves the whole walk, so objects in different folders with the same list of
    // lights share a number.
    LightSetNumbers light_sets;
};

} // namespace

// The walk uses this to leave out folders that hold an object's data and not further objects.
bool passed_over(const com::Folder& child) { return child.name() == "uniforms" || child.name() == "lights"; }

// The static_casts in these getters are sound because the resolve functions fill each reference
// from a pointer of that type. A null result means the part was missing or has gone since.
com::Frame* FrameDraw::get_frame() const { return static_cast<com::Frame*>(frame.get()); }
com::Folder* FrameDraw::get_instance_skeleton() const { return static_cast<com::Folder*>(instance_skeleton.get()); }

Material* ObjectLayout::get_material() const { return static_cast<Material*>(material.get()); }
Buffer* ObjectLayout::get_buffer() const { return static_cast<Buffer*>(buffer.get()); }
com::Folder* ObjectLayout::get_lights() const { return static_cast<com::Folder*>(lights.get()); }
com::Folder* ObjectLayout::get_skeleton() const { return static_cast<com::Folder*>(skeleton.get()); }

// Numbers are given by content, not by folder: lists A, B, A get 1, 2, 1. Zero is kept for an
// object without a lights folder.
std::uint32_t LightSetNumbers::number(const com::Folder* lights)
{
    if (lights == nullptr)
        return 0;
    light_sources(*lights, sources);
    // try_emplace leaves an existing entry alone, so a known list keeps its number; a new one gets
    // the current size plus one.
    const auto [at, added] = numbers.try_emplace(sources, static_cast<std::uint32_t>(numbers.size() + 1));
    return at->second;
}

// Appends the object's frames to the shared list and stores their range. With 5 frames already
// there and 3 draws, first_frame is 5, frame_count is 3 and the frames sit at indices 5 to 7.
DrawRecord draw_record(com::Folder* object, const ObjectLayout& layout, std::uint32_t light_set,
                       std::vector<com::Frame*>& frames)
{
    DrawRecord record;
    record.object = object;
    record.material = layout.get_material();
    record.buffer = layout.get_buffer();
    record.lights = layout.get_lights();
    record.light_set = light_set;
    record.first_frame = static_cast<std::uint32_t>(frames.size());
    bool every_frame = true;
    for (const FrameDraw& draw : layout.draws) {
        every_frame = every_frame && draw.get_frame() != nullptr;
        // Null frames are added as well, so the n-th draw of the layout is always at first_frame +
        // n.
        frames.push_back(draw.get_frame());
    }
    record.frame_count = static_cast<std::uint32_t>(frames.size()) - record.first_frame;
    // Plain needs a material, a buffer, a frames folder, no skeleton and no null frame. A frames
    // folder without links still passes, with a frame_count of 0.
    record.plain = record.material != nullptr && record.buffer != nullptr && layout.has_frames &&
        layout.get_skeleton() == nullptr && every_frame;
    return record;
}

// Looks everything up afresh and stores references only. Without dependencies nothing is watched,
// and without with_frames the layout has no draws.
ObjectLayout resolve_object(com::Folder* object, bool with_frames, LayoutDependencies* dependencies)
{
    ObjectLayout layout;
    layout.object = object->ref();
    layout.material = ref_of(ObjectSystem::get_material(object));
    layout.buffer = ref_of(ObjectSystem::get_buffer(object));
    layout.lights = ref_of(ObjectSystem::get_lights(object));
    layout.skeleton = ref_of(ObjectSystem::get_skeleton(object));
    // Watched even if material or buffer is missing now, so that a later change is noticed too.
    watch_links(object, dependencies);
    // What is in the lights folder decides the object's light uploads.
    watch_links(layout.get_lights(), dependencies);
    if (!with_frames)
        return layout;
    com::Folder* frames = ObjectSystem::get_frames(object);
    // Keeps a missing frames folder apart from an empty one, since draws is empty in both cases.
    layout.has_frames = frames != nullptr;
    if (frames != nullptr)
        resolve_frames(layout, object, frames, dependencies);
    return layout;
}

CollectionLayout resolve_collection(com::Folder* collection, LayoutWatcher& watcher, std::uint64_t generation)
{
    CollectionLayout out;
    // The caller's number is stored unchanged, so the layout can be matched to the state it was
    // made from.
    out.generation = generation;
    // Erasing the collection when empty tells no folder we watch.
    watcher.watch_erase(collection);
    CollectionResolver(out, watcher).folder(collection);
    out.objects.reserve(out.owned.size());
    // The pointers are taken only after the walk, when owned no longer grows and its elements stay
    // in place. They point into this layout's own elements, so a memberwise copy would still refer
    // to the original.
    for (const ObjectLayout& object : out.owned)
        out.objects.push_back(&object);
    return out;
}

} // namespace gfx::detail
