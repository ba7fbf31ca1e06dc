#pragma once

// Draws collections of render objects through the active camera and viewport: FORWARD into the
// window in tree order, TRANSPARENT into the window farthest frame first with alpha blending,
// DEFERRED into the G-buffer, which the lighting passes then turn into lit window pixels.
//
// The renderer saves and restores no GL state: each operation sets what it needs and leaves a
// few states at fixed values (told with each operation); the UI and the game rely on them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "com/library.hpp"
#include "gfx/detail/pass_uniforms.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace gfx {

class Buffer;
class Shader;

namespace detail {
struct CollectionLayout;
struct DrawRecord;
struct ObjectLayout;
class LayoutCache;
} // namespace detail

class Renderer : public com::Library {
public:
    enum PresentMode : std::int32_t { FORWARD = 0, DEFERRED = 1, TRANSPARENT = 2 };

    // Computed once per collection and handed to everything it draws.
    struct CameraData {
        glm::mat4 projection;
        const glm::mat4* view;
        // The camera frame's position in the world (its parents' frames included).
        glm::vec3 camera_position;
    };

    using DrawList = std::vector<std::pair<com::Folder*, com::Frame*>>;
    using BoneMatrices = std::vector<glm::mat4>;

    static std::string item_name() { return "renderer.lib"; }
    static constexpr std::size_t gbuffer_attachments = 6;

    // Needs the current GL context: makes the G-buffer at the window size and turns back-face
    // culling on.
    Renderer();
    ~Renderer() noexcept(false) override;

    // Makes "empty-vao" and "light-sphere" in the buffers' "renderer" folder.
    void initialize() override;
    void release() override;
    com::ContextItem* clone() override;
    void register_functions() override;

    // Drawing. The collection must be "objects" or lie below it; a camera frame and a viewport
    // must be active. Leaves the depth test on and the mode's framebuffer bound. What the walk
    // finds is kept per collection and updated where the tree changes under it.
    void present_collection(com::Folder* collection, PresentMode mode);
    // One object: with a frame once there, else once per link of its "frames".
    virtual void present_object(com::Folder* object, const CameraData* camera, com::Frame* frame);
    static void gather_objects(DrawList& out, com::Folder* collection);
    // Every "lights" folder below the collection, in depth-first order.
    static void gather_lights(com::Folder* collection, std::vector<com::Folder*>& out);
    // Writes each joint's pose at its "joint_index"; an index the bone block cannot hold
    // (`bone_limit` matrices) is refused before the list grows.
    static void gather_joint_matrices(BoneMatrices& bones, com::Folder* instance, com::Folder* skeleton,
                                      com::Frame* frame, std::size_t bone_limit);

    // Render buffers: the G-buffer follows the window size (not while a side is 0).
    void resize_fullscreen_textures();
    void clear_render_buffers(bool deferred);
    void copy_depth_buffer();

    // Deferred lighting into the window: light volumes of the point lights, then the full-screen
    // pass. `model` is the shader graphs' lighting model (PHONG 0, PBR 1).
    void lighting_pass(const std::vector<com::Folder*>& lights, std::int32_t model);

    // GL state functions shared with the user interface; they need no renderer.
    static void configure_blending(bool enable, GLenum source, GLenum destination);
    static void configure_face_culling(bool enable, GLenum face);
    static void configure_depth_writing(bool enable);
    // The scissor rectangle becomes the active viewport's size.
    static void configure_scissor_test(bool enable);
    // Clamped to the driver's aliased range; a width that is not positive changes nothing.
    static void configure_line_width(float width);

    // Observers for callers and tests.
    GLuint get_gbuffer_framebuffer() const noexcept { return gbuffer_framebuffer; }
    const std::array<GLuint, gbuffer_attachments>& get_gbuffer_textures() const noexcept { return gbuffer_textures; }
    GLuint get_depth_renderbuffer() const noexcept { return depth_renderbuffer; }
    std::pair<std::int32_t, std::int32_t> get_gbuffer_size() const noexcept { return {gbuffer_width, gbuffer_height}; }
    Buffer* get_empty_buffer() const noexcept { return empty_buffer; }
    Buffer* get_light_sphere() const noexcept { return light_sphere; }
    // How many matrices the bone uniform block holds on this driver.
    std::size_t get_bone_limit() const noexcept { return bone_limit; }

protected:
    void present_walk(const detail::CollectionLayout& layout, const CameraData* camera);
    void present_transparent(com::Folder* collection, const CameraData* camera);

private:
    detail::LayoutCache& layout_cache(com::Folder* collection);
    // The walked object from its record; false (before anything the checked path would not do
    // the same) when that path must decide.
    bool present_record(const detail::DrawRecord& record, const CameraData* camera, com::Frame* const* frames,
                        std::size_t frame_count);
    void present_sorted(const detail::CollectionLayout& layout, const CameraData* camera);
    // Points present_object at the walked object until it returns.
    void present_walked(const detail::CollectionLayout& layout, std::size_t object, const detail::DrawRecord* record,
                        com::Folder* folder, const CameraData* camera, com::Frame* frame);
    void light_volumes_pass(const std::vector<com::Folder*>& lights, std::int32_t model);
    void quad_pass(const std::vector<com::Folder*>& lights, std::int32_t model);
    void make_attachments(std::int32_t width, std::int32_t height);
    void delete_attachments();

    std::int32_t gbuffer_width = 0;
    std::int32_t gbuffer_height = 0;
    GLuint gbuffer_framebuffer = 0;
    std::array<GLuint, gbuffer_attachments> gbuffer_textures{};
    GLuint depth_renderbuffer = 0;
    Buffer* empty_buffer = nullptr;
    Buffer* light_sphere = nullptr;
    std::size_t bone_limit = 0;

    // Layouts of the collections drawn, each kept up to date as its tree changes.
    std::unordered_map<const com::Folder*, std::unique_ptr<detail::LayoutCache>> layouts;
    // The layout of the object the walk hands to present_object right now, and its record when
    // that one can be drawn from.
    const detail::CollectionLayout* walked_layout = nullptr;
    const detail::ObjectLayout* walked_object = nullptr;
    const detail::DrawRecord* walked_record = nullptr;
    detail::PassUniforms pass_uniforms;
};

} // namespace gfx
