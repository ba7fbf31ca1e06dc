#include "scene_drawing.hpp"

#include <algorithm>
#include <climits>
#include <utility>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/detail/buffer_gl.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/shader.hpp"
#include "osi/gl.hpp"

namespace gfx::detail {

namespace {

using Clip = ObjectSystem::ScissorFile;

// glScissor takes signed sizes: larger ones are clamped, never wrapped to negative.
GLint clip_value(unsigned int value) { return static_cast<GLint>(std::min<unsigned int>(value, INT_MAX)); }

// Which vertex arrays a mesh carries: joined meshes must agree on all of them.
unsigned array_kinds(const Buffer& buffer)
{
    return (buffer.get_normals() ? 1u : 0u) | (buffer.get_tangents() ? 2u : 0u) | (buffer.get_texcoords() ? 4u : 0u) |
        (buffer.get_colors() ? 8u : 0u) | (buffer.get_weights() ? 16u : 0u) | (buffer.get_bones() ? 32u : 0u) |
        (buffer.get_indices() ? 64u : 0u);
}

// A triangle mesh whose arrays all match its positions, whose indices (if any) stay inside them
// and whose triangles are whole; anything else is left to its own draw, which reports what is
// wrong with it.
bool joinable_mesh(const Buffer& buffer)
{
    const Buffer::Vec3s* positions = buffer.get_positions();
    const Buffer::Indices* indices = buffer.get_indices();
    if (buffer.get_primitive_type() != Buffer::TRIANGLES || positions == nullptr || buffer.get_weights() != nullptr ||
        buffer.get_bones() != nullptr)
        return false;
    const std::size_t n = positions->size();
    const auto fits = [n](const auto* values) { return values == nullptr || values->size() == n; };
    if (!fits(buffer.get_normals()) || !fits(buffer.get_tangents()) || !fits(buffer.get_texcoords()) ||
        !fits(buffer.get_colors()))
        return false;
    if (indices == nullptr)
        return n % 3 == 0;
    return indices->size() % 3 == 0 &&
        std::all_of(indices->begin(), indices->end(), [n](std::uint32_t i) { return i < n; });
}

template <typename T>
void append(std::vector<T>& to, const std::vector<T>* from)
{
    if (from != nullptr)
        to.insert(to.end(), from->begin(), from->end());
}

template <typename T, typename Insert>
void insert_if_any(const std::vector<T>& values, Insert insert)
{
    if (!values.empty())
        insert(values);
}

// The meshes one after the other, their indices (when they have them: all or none do) moved
// past the vertices before them.
std::unique_ptr<Buffer> join_meshes(const std::vector<Buffer*>& meshes)
{
    Buffer::Vec3s positions, normals, tangents, colors;
    Buffer::Vec2s texcoords;
    Buffer::Indices indices;
    for (const Buffer* mesh : meshes) {
        const auto base = static_cast<std::uint32_t>(positions.size());
        if (const Buffer::Indices* own = mesh->get_indices())
            for (const std::uint32_t index : *own)
                indices.push_back(base + index);
        append(positions, mesh->get_positions());
        append(normals, mesh->get_normals());
        append(tangents, mesh->get_tangents());
        append(texcoords, mesh->get_texcoords());
        append(colors, mesh->get_colors());
    }
    auto joined = std::make_unique<Buffer>("joined_ui_mesh", Buffer::TRIANGLES);
    insert_if_any(positions, [&](const auto& v) { joined->insert_positions(v); });
    insert_if_any(indices, [&](const auto& v) { joined->insert_indices(v); });
    insert_if_any(normals, [&](const auto& v) { joined->insert_normals(v); });
    insert_if_any(tangents, [&](const auto& v) { joined->insert_tangents(v); });
    insert_if_any(texcoords, [&](const auto& v) { joined->insert_texcoords(v); });
    insert_if_any(colors, [&](const auto& v) { joined->insert_colors(v); });
    return joined;
}

} // namespace

ContentWatch::ContentWatch(bool& changed_, bool& left_) : changed(changed_), left(left_) {}

ContentWatch::~ContentWatch()
{
    for (auto& kept : files)
        com::unwatch(kept.second.handle);
}

void ContentWatch::watch(com::File* file, std::uint32_t round)
{
    Entry& entry = files[file];
    // Not active: the file was destroyed and this one took its address, or it was never watched.
    if (!entry.handle.active())
        entry.handle = com::watch(*file, *this, 0);
    entry.round = round;
}

void ContentWatch::sweep(std::uint32_t round)
{
    for (auto it = files.begin(); it != files.end();) {
        if (it->second.round == round) {
            ++it;
            continue;
        }
        com::unwatch(it->second.handle);
        it = files.erase(it);
    }
}

void ContentWatch::on_watched(const com::WatchEvent& event, std::uintptr_t)
{
    if (event.kind == com::WatchEvent::LEAVING) {
        // It may be destroyed next, and must not be watched then.
        left = true;
        const auto found = files.find(static_cast<const com::File*>(event.watched));
        if (found != files.end()) {
            com::unwatch(found->second.handle);
            files.erase(found);
        }
        return;
    }
    if (event.kind != com::WatchEvent::CONTENT_CHANGED)
        return;
    changed = true;
    told_by.insert(event.watched);
}

SceneDrawing::SceneDrawing(com::Folder* collection) : collection_ref(collection->ref()), cache(collection) { update(); }

SceneDrawing::~SceneDrawing() = default;

com::Folder* SceneDrawing::collection() const { return static_cast<com::Folder*>(collection_ref.get()); }

void SceneDrawing::update()
{
    const CollectionLayout& layout = cache.layout();
    if (laid == &layout && layout.generation == laid_generation && !edited && !left)
        return;
    lay_out(layout);
}

void SceneDrawing::lay_out(const CollectionLayout& layout)
{
    ++round;
    std::vector<Run> old = std::move(runs);
    runs.clear();
    pieces.clear();
    steps.clear();
    // Every value is read again below.
    moved = false;
    for (const WalkStep& step : layout.steps) {
        if (step.kind == WalkStep::SCISSOR) {
            auto* file = static_cast<Clip*>(step.scissor.get());
            value_watch.watch(file, round);
            steps.push_back({Step::CLIP, Held<com::ContextItem>(file, step.scissor), 0, file->get()});
        } else {
            add_object(*layout.objects[step.object]);
        }
    }
    run_at.assign(steps.size(), 0);
    laid = &layout;
    laid_generation = layout.generation;
    join_runs(old);
    edited = false;
    left = false;
    buffer_watch.forget_told();
    value_watch.sweep(round);
    buffer_watch.sweep(round);
}

// An object drawn without lights or skin, with a frame behind every link, becomes one piece per
// link; any other object is drawn by the renderer, with its checks and its errors.
void SceneDrawing::add_object(const ObjectLayout& object)
{
    Material* material = object.get_material();
    const Shader* shader = material != nullptr ? material->get_shader() : nullptr;
    Buffer* buffer = object.get_buffer();
    auto* folder = static_cast<com::Folder*>(object.object.get());
    bool plain = shader != nullptr && shader->get_lighting() != Shader::LIT && buffer != nullptr &&
        object.get_skeleton() == nullptr && object.has_frames && !object.draws.empty();
    for (const FrameDraw& draw : object.draws)
        plain = plain && draw.get_frame() != nullptr;
    if (!plain) {
        steps.push_back({Step::OBJECT, Held<com::ContextItem>(folder, object.object), 0});
        return;
    }
    for (const FrameDraw& draw : object.draws) {
        com::Frame* frame = draw.get_frame();
        value_watch.watch(frame, round);
        pieces.push_back({Held<com::Folder>(folder, object.object), Held<Material>(material, object.material),
                          Held<Buffer>(buffer, object.buffer),
                          Held<com::Link>(static_cast<com::Link*>(draw.link.get()), draw.link),
                          Held<const com::Frame>(frame, draw.frame), frame->out()});
        steps.push_back({Step::PIECE, {}, pieces.size() - 1});
    }
}

const ObjectSystem::ScissorFile* SceneDrawing::clip_at(const Step& step) const
{
    return static_cast<const Clip*>(step.item.get(trusted()));
}

bool SceneDrawing::joinable(const Piece& first, const Piece& next) const
{
    return next.material.raw == first.material.raw && array_kinds(*first.buffer.raw) == array_kinds(*next.buffer.raw) &&
        joinable_mesh(*next.buffer.raw) && next.frame.raw->out() == first.frame.raw->out();
}

// Runs of pieces with one material and one model, and clip files between them holding the box
// in effect at the first: drawn in one go, the fragments and their order stay the same.
void SceneDrawing::join_runs(std::vector<Run>& old)
{
    std::unordered_map<const Buffer*, std::size_t> by_first;
    by_first.reserve(old.size());
    rejoined = 0;
    for (std::size_t k = 0; k < old.size(); ++k)
        by_first.emplace(old[k].meshes.front(), k);
    const Clip* in_effect = nullptr;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == Step::CLIP) {
            in_effect = clip_at(steps[i]);
            continue;
        }
        if (steps[i].kind != Step::PIECE || !joinable_mesh(*pieces[steps[i].piece].buffer.raw))
            continue;
        const Piece& first = pieces[steps[i].piece];
        std::size_t last = i;
        for (std::size_t j = i + 1; j < steps.size(); ++j) {
            const Step& step = steps[j];
            if (step.kind == Step::CLIP) {
                if (in_effect == nullptr || clip_at(step)->get() != in_effect->get())
                    break;
                continue;
            }
            if (step.kind != Step::PIECE || !joinable(first, pieces[step.piece]))
                break;
            last = j;
        }
        if (last == i)
            continue;
        Run run{i, last + 1, nullptr, {}, {}};
        for (std::size_t k = i; k <= last; ++k) {
            if (steps[k].kind != Step::PIECE)
                continue;
            Buffer* mesh = pieces[steps[k].piece].buffer.raw;
            run.meshes.push_back(mesh);
            run.sources.push_back(mesh->ref());
            buffer_watch.watch(mesh, round);
        }
        run.joined = joined_mesh(old, by_first, run.meshes);
        runs.push_back(std::move(run));
        run_at[i] = runs.size();
        // The clip files inside hold the box in effect; the walk goes on after the run.
        i = last;
    }
}

// The joined mesh of a run over the same meshes, alive and unedited since, or a new one.
std::unique_ptr<Buffer> SceneDrawing::joined_mesh(std::vector<Run>& old,
                                                  const std::unordered_map<const Buffer*, std::size_t>& by_first,
                                                  const std::vector<Buffer*>& meshes)
{
    const auto found = by_first.find(meshes.front());
    if (found != by_first.end()) {
        Run& kept = old[found->second];
        bool same = kept.joined != nullptr && kept.meshes == meshes;
        for (std::size_t k = 0; same && k < meshes.size(); ++k)
            same = kept.sources[k].get() == meshes[k] && !buffer_watch.told(meshes[k]);
        if (same)
            return std::move(kept.joined);
    }
    ++rejoined;
    return join_meshes(meshes);
}

// Still one material, one model and one clip box, every piece alive: else its pieces are drawn
// one by one this frame.
bool SceneDrawing::run_holds(const Run& run) const
{
    const bool sure = trusted();
    const Piece& first = pieces[steps[run.first].piece];
    const com::Frame* first_frame = first.frame.get(sure);
    const Material* material = first.material.get(sure);
    if (edited || first_frame == nullptr || material == nullptr || material->get_shader() == nullptr)
        return false;
    for (std::size_t k = run.first; k < run.end; ++k) {
        const Step& step = steps[k];
        if (step.kind == Step::CLIP) {
            const Clip* file = clip_at(step);
            if (file == nullptr || !clip_known || box_of(step, *file) != clip)
                return false;
            continue;
        }
        const Piece& piece = pieces[step.piece];
        const com::Frame* frame = piece.frame.get(sure);
        if (piece.link.get(sure) == nullptr || piece.buffer.get(sure) == nullptr || frame == nullptr ||
            piece.material.get(sure) != material || model_of(piece, *frame) != model_of(first, *first_frame))
            return false;
    }
    return true;
}

void SceneDrawing::begin_pass(const Renderer::CameraData& camera)
{
    uniforms.begin(*camera.view, camera.projection, camera.camera_position);
    bound = nullptr;
}

// After a change was told: the frames give their matrices again, and so will tell the next one.
void SceneDrawing::read_values()
{
    const bool sure = trusted();
    moved = false;
    for (Piece& piece : pieces)
        if (const com::Frame* frame = piece.frame.get(sure))
            piece.model = frame->out();
    for (Step& step : steps)
        if (step.kind == Step::CLIP)
            if (const Clip* file = clip_at(step))
                step.box = file->get();
}

const glm::uvec4& SceneDrawing::box_of(const Step& step, const Clip& file) const
{
    return values_fresh() ? step.box : file.get();
}

const glm::mat4& SceneDrawing::model_of(const Piece& piece, const com::Frame& frame) const
{
    return values_fresh() ? piece.model : frame.out();
}

void SceneDrawing::draw(const Renderer::CameraData& camera)
{
    update();
    if (moved)
        read_values();
    begin_pass(camera);
    last_drawn = nullptr;
    pending_clip = nullptr;
    clip_known = false;
    try {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            if (step.kind == Step::CLIP) {
                // Erased since (by a draw's side effect): what the tree now holds decides from the next frame.
                if (clip_at(step) != nullptr)
                    pending_clip = &step;
                continue;
            }
            flush_clip();
            if (step.kind == Step::OBJECT) {
                if (auto* object = static_cast<com::Folder*>(step.item.get(trusted())))
                    hand_over(object, camera);
                continue;
            }
            if (run_at[i] != 0 && run_holds(runs[run_at[i] - 1])) {
                const Run& run = runs[run_at[i] - 1];
                const Piece& first = pieces[step.piece];
                draw_mesh(*first.material.get(trusted()), *run.joined, model_of(first, *first.frame.get(trusted())),
                          camera);
                // What the walk would leave bound: the run's last mesh.
                last_drawn = pieces[steps[run.end - 1].piece].buffer.get(trusted());
                i = run.end - 1;
                continue;
            }
            draw_piece(pieces[step.piece], camera);
        }
        flush_clip();
    } catch (...) {
        uniforms.end();
        throw;
    }
    uniforms.end();
    // The buffer system names the mesh bound last, as after the renderer's walk.
    if (last_drawn != nullptr)
        buffer_system()->set_active_buffer(last_drawn);
}

// Only the last clip file before a draw matters.
void SceneDrawing::flush_clip()
{
    if (pending_clip == nullptr)
        return;
    const Step& step = *pending_clip;
    pending_clip = nullptr;
    const Clip* file = clip_at(step);
    if (file == nullptr)
        return;
    const glm::uvec4& box = box_of(step, *file);
    if (clip_known && box == clip)
        return;
    glScissor(clip_value(box.x), clip_value(box.y), clip_value(box.z), clip_value(box.w));
    clip = box;
    clip_known = true;
}

void SceneDrawing::draw_piece(const Piece& piece, const Renderer::CameraData& camera)
{
    const bool sure = trusted();
    // Erased by a draw's side effect: the next frame's walk no longer has it. The link lies inside
    // its object, so while it lives the object does.
    if (piece.link.get(sure) == nullptr)
        return;
    Material* material = piece.material.get(sure);
    Buffer* buffer = piece.buffer.get(sure);
    const com::Frame* frame = piece.frame.get(sure);
    if (material == nullptr || buffer == nullptr || frame == nullptr || material->get_shader() == nullptr) {
        // Gone since the steps were made: the renderer draws or refuses it as it stands.
        hand_over(piece.object.get(sure), camera);
        return;
    }
    draw_mesh(*material, *buffer, model_of(piece, *frame), camera);
    last_drawn = buffer;
}

void SceneDrawing::draw_mesh(Material& material, Buffer& buffer, const glm::mat4& model,
                             const Renderer::CameraData& camera)
{
    Shader& shader = *material.get_shader();
    // The material held has had its program's frame values in this pass.
    if (!uniforms.holds_material(&material)) {
        material_system()->set_active_material(&material);
        uniforms.note_material(&material);
        uniforms.upload_frame_values(shader, *camera.view, camera.projection, camera.camera_position);
    }
    bind(buffer);
    uniforms.upload_model(shader, model);
    BufferGL::draw(buffer);
}

// The renderer uploads for itself: what this pass knew of each program is void after it.
void SceneDrawing::hand_over(com::Folder* object, const Renderer::CameraData& camera)
{
    uniforms.end();
    renderer()->present_object(object, &camera, nullptr);
    begin_pass(camera);
    last_drawn = nullptr;
}

void SceneDrawing::bind(Buffer& buffer)
{
    // A compile of any mesh unbinds the vertex array, so the binding is checked, not assumed.
    if (&buffer == bound && buffer.is_compiled() && BufferGL::bound_vertex_array() == buffer.get_vertex_array())
        return;
    buffer.compile();
    buffer.activate();
    bound = &buffer;
}

} // namespace gfx::detail
