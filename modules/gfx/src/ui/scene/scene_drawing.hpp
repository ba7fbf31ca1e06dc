#pragma once

// A UI scene's collection as flat drawing steps, laid out from the collection's cached layout and
// kept until the tree under the collection changes. Each step draws what the renderer's walk
// draws, in its order, with the same GL state at every draw; clip boxes go to GL only when they
// differ from the one in effect. A run of draws with one material, one model matrix and one clip
// box becomes a single draw over their meshes joined in order, which yields the same fragments
// in the same order (GL keeps the order of primitives within a draw). Objects the steps do not
// cover (lit, skinned, missing pieces) are handed to the renderer as they stand.
//
// A change of the tree re-resolves only the folders it touched (the layout cache does that);
// the steps are then copied again from the kept records, and a run whose meshes are the same
// ones, unedited, keeps its joined mesh: only the runs of the changed elements are joined and
// uploaded again.
//
// Until the layout has heard of a change the items are read through plain pointers; after that,
// for the rest of the frame, through their weak references. Model matrices and clip boxes are
// kept in the steps, read again after a frame or clip file has told of a change, so an unchanged
// scene reads them from one array.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec4.hpp>

#include "com/context_item.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/item_ref.hpp"
#include "com/link.hpp"
#include "com/watch.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/detail/layout_cache.hpp"
#include "gfx/detail/pass_uniforms.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"

namespace gfx::detail {

// Raises a flag at every content change of the files it watches, and notes which file told.
// Watches are kept from one layout to the next; those not asked for again are dropped by `sweep`.
// A file leaving its folder is let go at once, before it can be destroyed, and raises `left`: if
// it only moved, the next layout watches it again.
class ContentWatch final : public com::Watcher {
public:
    ContentWatch(bool& changed, bool& left);
    ~ContentWatch();
    ContentWatch(const ContentWatch&) = delete;
    ContentWatch& operator=(const ContentWatch&) = delete;
    // Each file is watched once, however often it is asked for; `round` names the layout asking.
    void watch(com::File* file, std::uint32_t round);
    // Drops the watches not asked for in that round.
    void sweep(std::uint32_t round);
    // The files that told since the last `forget_told`.
    bool told(const com::ContextItem* file) const { return told_by.contains(file); }
    void forget_told() { told_by.clear(); }
    void on_watched(const com::WatchEvent& event, std::uintptr_t tag) override;

private:
    struct Entry {
        com::WatchHandle handle;
        std::uint32_t round = 0;
    };
    bool& changed;
    bool& left;
    std::unordered_map<const com::File*, Entry> files;
    std::unordered_set<const com::ContextItem*> told_by;
};

class SceneDrawing {
public:
    explicit SceneDrawing(com::Folder* collection);
    ~SceneDrawing();
    SceneDrawing(const SceneDrawing&) = delete;
    SceneDrawing& operator=(const SceneDrawing&) = delete;

    com::Folder* collection() const;
    void draw(const Renderer::CameraData& camera);
    // How many runs were joined into one draw, at the last resolve.
    std::size_t joined_runs() const noexcept { return runs.size(); }
    // How many of them were joined anew then.
    std::size_t rejoined_runs() const noexcept { return rejoined; }

private:
    // An item as it was when the steps were made, and weakly.
    template <typename T>
    struct Held {
        Held() = default;
        Held(T* item, com::ItemRef weak) : raw(item), ref(std::move(weak)) {}
        T* get(bool trusted) const noexcept { return trusted ? raw : static_cast<T*>(ref.get()); }
        T* raw = nullptr;
        com::ItemRef ref;
    };
    // One draw of one frame link of a plain object.
    struct Piece {
        Held<com::Folder> object;
        Held<Material> material;
        Held<Buffer> buffer;
        Held<com::Link> link;
        Held<const com::Frame> frame;
        // The frame's out() when the values were last read.
        glm::mat4 model{1.0f};
    };
    struct Step {
        enum Kind { CLIP, PIECE, OBJECT } kind;
        // The clip file, or the object handed to the renderer.
        Held<com::ContextItem> item;
        std::size_t piece = 0;
        // A clip file's box when the values were last read.
        glm::uvec4 box{0u};
    };
    // Whether nothing the steps name can have gone since they were made.
    bool trusted() const noexcept { return laid != nullptr && laid->current() && !left; }
    // Whether no frame and no clip box named has changed since their values were read.
    bool values_fresh() const noexcept { return trusted() && !moved; }
    // Steps [first, end) drawn as one, from the joined mesh.
    struct Run {
        std::size_t first = 0;
        std::size_t end = 0;
        std::unique_ptr<Buffer> joined;
        // The meshes joined, and weakly: a run is kept only over the same meshes, unedited.
        std::vector<Buffer*> meshes;
        std::vector<com::ItemRef> sources;
    };

    // Lays the steps out again when the tree or a joined mesh changed since they were made.
    void update();
    void lay_out(const CollectionLayout& layout);
    void add_object(const ObjectLayout& object);
    void join_runs(std::vector<Run>& old);
    std::unique_ptr<Buffer> joined_mesh(std::vector<Run>& old,
                                        const std::unordered_map<const Buffer*, std::size_t>& by_first,
                                        const std::vector<Buffer*>& meshes);
    const ObjectSystem::ScissorFile* clip_at(const Step& step) const;
    bool joinable(const Piece& first, const Piece& next) const;
    bool run_holds(const Run& run) const;
    void read_values();
    const glm::uvec4& box_of(const Step& step, const ObjectSystem::ScissorFile& file) const;
    const glm::mat4& model_of(const Piece& piece, const com::Frame& frame) const;

    void begin_pass(const Renderer::CameraData& camera);
    void flush_clip();
    void draw_piece(const Piece& piece, const Renderer::CameraData& camera);
    void draw_mesh(Material& material, Buffer& buffer, const glm::mat4& model, const Renderer::CameraData& camera);
    void hand_over(com::Folder* object, const Renderer::CameraData& camera);
    void bind(Buffer& buffer);

    com::ItemRef collection_ref;
    LayoutCache cache;
    // The layout the steps were made from, and its generation then.
    const CollectionLayout* laid = nullptr;
    std::uint64_t laid_generation = 0;
    std::uint32_t round = 0;
    bool edited = false;
    bool moved = false;
    // A watched file left its folder since the steps were made.
    bool left = false;
    ContentWatch buffer_watch{edited, left};
    // The frames and clip files: a frame announces a change only while it holds its matrices,
    // which reading them makes it do.
    ContentWatch value_watch{moved, left};
    std::vector<Piece> pieces;
    std::vector<Step> steps;
    std::vector<Run> runs;
    // For each step, the run starting there plus one, or 0.
    std::vector<std::size_t> run_at;
    std::size_t rejoined = 0;

    // While drawing.
    PassUniforms uniforms;
    Buffer* bound = nullptr;
    Buffer* last_drawn = nullptr;
    // The clip step met since the last draw, if any.
    const Step* pending_clip = nullptr;
    bool clip_known = false;
    glm::uvec4 clip{0u};
};

} // namespace gfx::detail
