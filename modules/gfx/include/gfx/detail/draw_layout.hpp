#pragma once

// What a walk over a collection resolves once: in walk order, the scissor files it sets and the
// render objects it draws, each with its material, buffer, lights, skeleton and frame links.
// Items are held weakly; kinds were checked when resolving, so drawing casts without asking.
// Beside them, each object has a flat record of plain pointers for the steady-state draw: it is
// good while no watched folder or link changed since the layout was made (its generation).

#include <cstddef>
#include <cstdint>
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
    std::vector<WalkStep> steps;
    std::vector<ObjectLayout> objects;
    // One per object, in the same order.
    std::vector<DrawRecord> records;
    std::vector<com::Frame*> frames;
    // Every object's "frames" holds only links at frames.
    bool only_frame_links = true;
    // The renderer's layout generation when this was resolved.
    std::uint64_t generation = 0;
};

// Children of a collection that hold no drawable folders of their own.
bool passed_over(const com::Folder& child);

// One object as the draw needs it; its frame links only when asked for. A watcher, when given,
// is told every folder and link the result depends on.
ObjectLayout resolve_object(com::Folder* object, bool with_frames, LayoutWatcher* watcher);
// The walk of a collection: scissors on entering a folder that holds one, an object at the
// position of its "frames" child, every other child folder in turn except "uniforms" and
// "lights".
CollectionLayout resolve_collection(com::Folder* collection, LayoutWatcher& watcher, std::uint64_t generation);

} // namespace gfx::detail
