#pragma once

// What a walk over a collection resolves once: in walk order, the scissor files it sets and the
// render objects it draws, each with its material, buffer, lights, skeleton and frame links.
// Items are held weakly; kinds were checked when resolving, so drawing casts without asking.
// Beside them, each object has a flat record of plain pointers for the steady-state draw: it is
// good while no watched folder or link changed since the layout was made (`current`).

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "com/item_ref.hpp"

namespace com {
class Folder;
class Frame;
class Link;
} // namespace com

namespace gfx {
class Buffer;
class Material;
} // namespace gfx

namespace gfx::detail {

// Told every folder and link a resolved object depends on.
class LayoutDependencies {
public:
    virtual void depend_on_folder(com::Folder* folder) = 0;
    virtual void depend_on_link(com::Link* link) = 0;

protected:
    ~LayoutDependencies() = default;
};

class LayoutWatcher;

struct FrameDraw {
    com::ItemRef link;
    // Empty when the link's target is not a frame.
    com::ItemRef frame;
    com::ItemRef instance_skeleton;

    com::Frame* get_frame() const;
    com::Folder* get_instance_skeleton() const;
};

struct ObjectLayout {
    com::ItemRef object;
    com::ItemRef material;
    com::ItemRef buffer;
    com::ItemRef lights;
    com::ItemRef skeleton;
    bool has_frames = false;
    // Nothing in "frames" but links at frames.
    bool only_frame_links = false;
    std::vector<FrameDraw> draws;

    Material* get_material() const;
    Buffer* get_buffer() const;
    com::Folder* get_lights() const;
    com::Folder* get_skeleton() const;
};

// An object the draw can take without asking the tree: material and buffer present, no
// skeleton, a "frames" folder whose every link targets a frame.
struct DrawRecord {
    com::Folder* object = nullptr;
    Material* material = nullptr;
    Buffer* buffer = nullptr;
    com::Folder* lights = nullptr;
    // Objects whose lights folders hold the same lights share the number.
    std::uint32_t light_set = 0;
    // The range of its frames in the layout's `frames`.
    std::uint32_t first_frame = 0;
    std::uint32_t frame_count = 0;
    bool plain = false;
    // Enough for drawing at a given frame, which needs no skinning.
    bool drawable_at_frame() const noexcept { return material != nullptr && buffer != nullptr; }
};

struct WalkStep {
    enum Kind { SCISSOR, OBJECT } kind;
    // The scissor file, or the index into `objects`.
    com::ItemRef scissor;
    std::size_t object = 0;
};

struct CollectionLayout {
    CollectionLayout() = default;
    // Moves keep `owned` where `objects` point; copies would not.
    CollectionLayout(CollectionLayout&&) = default;
    CollectionLayout& operator=(CollectionLayout&&) = default;
    CollectionLayout(const CollectionLayout&) = delete;
    CollectionLayout& operator=(const CollectionLayout&) = delete;

    std::vector<WalkStep> steps;
    // Held by `owned` or by whoever keeps the layout up to date.
    std::vector<const ObjectLayout*> objects;
    std::vector<ObjectLayout> owned;
    // One per object, in the same order.
    std::vector<DrawRecord> records;
    std::vector<com::Frame*> frames;
    // Every object's "frames" holds only links at frames.
    bool only_frame_links = true;
    // The count of changes when this was made, and the counter that counts them (none: never
    // stale); the plain pointers hold while the two agree.
    std::uint64_t generation = 0;
    const std::uint64_t* changes = nullptr;
    bool current() const noexcept { return changes == nullptr || *changes == generation; }
};

// Numbers lists of lights: lists that are equal item for item share a number, 0 stands for no
// lights folder.
class LightSetNumbers {
public:
    std::uint32_t number(const com::Folder* lights);

private:
    std::vector<const void*> sources;
    std::map<std::vector<const void*>, std::uint32_t> numbers;
};

// The flat record of a resolved object; its frames are appended to `frames`.
DrawRecord draw_record(com::Folder* object, const ObjectLayout& layout, std::uint32_t light_set,
                       std::vector<com::Frame*>& frames);

// Children of a collection that hold no drawable folders of their own.
bool passed_over(const com::Folder& child);

// One object as the draw needs it; its frame links only when asked for. The dependencies, when
// given, are told every folder and link the result depends on.
ObjectLayout resolve_object(com::Folder* object, bool with_frames, LayoutDependencies* dependencies);
// The walk of a collection: scissors on entering a folder that holds one, an object at the
// position of its "frames" child, every other child folder in turn except "uniforms" and
// "lights".
CollectionLayout resolve_collection(com::Folder* collection, LayoutWatcher& watcher, std::uint64_t generation);

} // namespace gfx::detail
