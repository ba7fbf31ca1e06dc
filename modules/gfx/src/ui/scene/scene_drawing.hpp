#pragma once

// A UI scene's collection as flat drawing steps, resolved once from the walk and kept until the
// tree under the collection changes. Each step draws what the renderer's walk draws, in its
// order, with the same GL state at every draw; clip boxes go to GL only when they differ from
// the one in effect. A run of draws with one material, one model matrix and one clip
// box becomes a single draw over their meshes joined in order, which yields the same fragments
// in the same order (GL keeps the order of primitives within a draw). Objects the steps do not
// cover (lit, skinned, missing pieces) are handed to the renderer as they stand.
//
// Every item a step names lies in a folder the watcher watches or is the target of a link it
// watches, and the tree tells those before an item goes. So until the watcher has spoken the
// items are read through plain pointers; after that, for the rest of the frame, through their
// weak references.

#include <cstddef>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "com/context_item.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/item_ref.hpp"
#include "com/link.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/detail/layout_watcher.hpp"
#include "gfx/detail/pass_uniforms.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"

namespace gfx::detail {

// Raises a flag at the first edit of any buffer it watches; leaves the live ones when it goes.
class BufferWatch : public com::ContextItem {
public:
    explicit BufferWatch(bool& edited);
    ~BufferWatch() noexcept(false) override;
    void watch(Buffer* buffer);
    com::ContextItem* clone() override { return nullptr; }
    void on_content_changed(com::File* file) override;

private:
    bool& edited;
    std::vector<com::ItemRef> buffers;
};

class SceneDrawing {
public:
    explicit SceneDrawing(com::Folder* collection);
    ~SceneDrawing();
    SceneDrawing(const SceneDrawing&) = delete;
    SceneDrawing& operator=(const SceneDrawing&) = delete;

    com::Folder* collection() const;
    // Whether the steps still describe the collection's tree and meshes.
    bool current() const noexcept { return !stale && !edited; }
    void draw(const Renderer::CameraData& camera);
    // How many runs were joined into one draw, at the last resolve.
    std::size_t joined_runs() const noexcept { return runs.size(); }

private:
    // An item as it was when the steps were made, and weakly.
    template <typename T> struct Held {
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
    };
    struct Step {
        enum Kind { CLIP, PIECE, OBJECT } kind;
        // The clip file, or the object handed to the renderer.
        Held<com::ContextItem> item;
        std::size_t piece = 0;
    };
    // Whether nothing the steps name can have gone since they were made.
    bool trusted() const noexcept { return !stale; }
    // Steps [first, end) drawn as one, from the joined mesh.
    struct Run {
        std::size_t first = 0;
        std::size_t end = 0;
        std::unique_ptr<Buffer> joined;
    };

    void resolve(com::Folder* collection);
    void add_object(const ObjectLayout& object);
    void join_runs();
    const ObjectSystem::ScissorFile* clip_at(const Step& step) const;
    bool joinable(const Piece& first, const Piece& next) const;
    bool run_holds(const Run& run) const;

    void begin_pass(const Renderer::CameraData& camera);
    void flush_clip();
    void draw_piece(const Piece& piece, const Renderer::CameraData& camera);
    void draw_mesh(Material& material, Buffer& buffer, const glm::mat4& model, const Renderer::CameraData& camera);
    void hand_over(com::Folder* object, const Renderer::CameraData& camera);
    void bind(Buffer& buffer);

    com::ItemRef collection_ref;
    bool stale = false;
    bool edited = false;
    std::unique_ptr<LayoutWatcher> watcher;
    std::unique_ptr<BufferWatch> buffer_watch;
    std::vector<Piece> pieces;
    std::vector<Step> steps;
    std::vector<Run> runs;
    // For each step, the run starting there plus one, or 0.
    std::vector<std::size_t> run_at;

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
