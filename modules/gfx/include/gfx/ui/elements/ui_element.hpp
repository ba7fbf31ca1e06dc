#pragma once

// Base of every element of a UI scene. An element is a folder in a layer (or in another
// element's "foreground") that owns its frame, its rectangle "rect" in metres, the drawing sides
// "background" and "foreground" with their clip rectangles, and the components "transform" and
// "state". Events an element raises climb to its parent element through the hooks below until
// one is overridden.

#include <cstdint>
#include <string>
#include <unordered_set>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/math_file.hpp"
#include "gfx/ui/elements/components.hpp"
#include "gfx/ui/elements/own_item.hpp"
#include "math/bounding_volume.hpp"

namespace gfx {

class Material;
class Buffer;
class FontProps;

class UiElement : public com::Folder {
public:
    using RectFile = com::MathFile<AABB>;
    using ScissorFile = com::MathFile<glm::uvec4>;

    static inline const std::string frame_folder_name = "frame";
    static inline const std::string rect_name = "rect";
    static inline const std::string background_name = "background";
    static inline const std::string foreground_name = "foreground";
    static inline const std::string lights_name = "lights";
    static inline const std::string scissor_name = "scissor";
    static inline const std::string materials_name = "materials";
    static inline const std::string buffers_name = "buffers";
    static inline const std::string object_folder_link_name = "object_folder.link";
    static inline const std::string buffer_link_name = "buffer.link";
    static inline const std::string enabled_link = "enabled.link";
    static inline const std::string hovered_link = "hovered.link";
    static inline const std::string pressed_link = "pressed.link";
    static inline const std::string default_font_family = "OpenSans";
    static constexpr std::uint64_t default_font_size = 48;

    UiElement();
    UiElement(std::string name, com::Folder* scene);
    UiElement(std::string name, com::Folder* scene, glm::ivec2 pixel_size);
    ~UiElement() noexcept(false) override;

    void initialize() override;
    void release() override;
    void on_content_changed(com::File* file) override;
    void on_target_changed(com::Link* link) override;
    // Elements are built by their owners, never copied with a subtree.
    com::ContextItem* clone() override { return nullptr; }

    // Fonts.
    virtual void on_fonts_loaded();

    // Hooks, called on the parent of the element that raised the event; the base passes them on
    // to its own parent.
    virtual void on_element_clicked(UiElement* child);
    virtual void on_element_dragged(UiElement* child, glm::vec2 position);
    virtual void on_element_pressed(UiElement* child, glm::vec2 position);
    virtual void on_element_key_pressed(UiElement* child, const std::string& key);
    virtual void on_element_text_entered(UiElement* child, const std::string& text);
    virtual void on_element_changed(UiElement* child, std::int64_t value);
    virtual void on_element_released_outside(UiElement* child, glm::vec2 position);
    virtual void on_element_value_changed(UiElement* child, float value);
    virtual void on_element_released(UiElement* child, glm::vec2 position);

    // Derived kinds rebuild their drawable pieces after a layout change.
    virtual void recalculate_objects();
    virtual void on_state_changed(State* state);
    virtual bool is_interactive() const;

    // Own events: each tells the parent through the matching hook.
    virtual void on_key_pressed(const std::string& key);
    virtual void on_text_entered(const std::string& text);
    virtual void on_dragged(glm::vec2 position);
    virtual void on_pressed(glm::vec2 position);
    virtual void on_released_outside(glm::vec2 position);
    virtual void on_released(glm::vec2 position);
    virtual void on_rect_changed();

    // Geometry and components.
    void compute_size();
    glm::ivec2 get_pixel_size() const noexcept { return pixel_size; }
    glm::vec2 get_size() const noexcept { return size; }
    UiElement* get_parent() const noexcept { return parent; }
    com::Folder* get_scene() const noexcept { return scene; }
    std::uint32_t get_pointer_button() const noexcept { return pointer_button; }
    Transform* get_transform() const;
    State* get_state() const;
    com::Frame* get_frame() const;
    com::Link* get_frame_parent_link() const;
    // The link to the element's collection, once it is drawn.
    com::Link* get_object_link() const { return own_object_link.get(this); }
    RectFile* get_rect_file() const;
    // The element's rectangle in its frame; the zero box when it has none.
    AABB get_rect() const;
    void set_rect(const glm::vec3& min, const glm::vec3& max);
    com::Folder* get_background() const;
    com::Folder* get_foreground() const;
    void apply_anchor(Anchor* anchor);
    void update_scissors();
    glm::vec3 get_origin_from_scene_frame_link() const;
    // The "scissor" of the element itself, of its "foreground" and of its "background".
    ScissorFile* get_scissor() const;
    ScissorFile* get_foreground_scissor() const;
    ScissorFile* get_background_scissor() const;
    static void set_anchor(Transform* transform, float bottom, float left, float top, float right);
    // Asks for the element (and what lies in its sides) to be laid out again at the next present.
    void mark_layout_dirty();

    // Drawable pieces; every object folder must lie below the element.
    com::Link* get_object_folder_link(com::Folder* object_folder) const;
    com::Folder* get_object_folder(com::Folder* object_folder) const;
    com::Frame* get_ui_object_frame(com::Folder* object_folder) const;
    com::Frame* insert_frame(com::Folder* object_folder, com::Frame* parent_frame);
    void _set_object(com::Folder* materials, com::Folder* buffers, const std::string& link_name, Material* material,
                     Buffer* buffer);
    void set_object(com::Folder* object_folder, Material* material, Buffer* buffer);
    void set_object(com::Folder* object_folder, Material* material, Buffer* buffer, std::int32_t state);
    void set_object(com::Folder* object_folder, Material* material);
    void set_object(com::Folder* object_folder, Material* material, std::int32_t state);
    void set_object(com::Folder* object_folder, Buffer* buffer);
    void set_object(com::Folder* object_folder, Buffer* buffer, std::int32_t state);
    void update_objects(com::Folder* side, std::int32_t state);
    com::Folder* create_background_object(Material* enabled, Material* hovered, Material* pressed);
    com::Folder* create_background_object(Material* material);
    com::Folder* create_border_object(Material* material);
    com::Folder* get_background_item() const noexcept { return background_item; }
    com::Folder* get_border_item() const noexcept { return border_item; }

    // Fonts the element draws with; on_fonts_loaded follows once all requested ones arrived.
    void request_fonts_to_load(const std::string& family, std::uint64_t size, bool bold, bool italic);
    void on_font_loaded(const std::string& font_item_name);
    bool fonts_pending() const noexcept { return !pending_fonts.empty(); }
    const std::string& get_font_family() const noexcept { return font_family; }
    std::uint64_t get_font_size() const noexcept { return font_size; }
    FontProps* get_font_props(const std::string& font_name, std::uint64_t size) const;
    Material* get_font_material(const std::string& font_name, std::uint64_t size) const;
    FontProps* get_regular_font_props() const;
    FontProps* get_bold_font_props() const;
    FontProps* get_italic_font_props() const;
    Material* get_regular_font_material() const;
    Material* get_bold_font_material() const;
    Material* get_italic_font_material() const;

private:
    friend class UiSystem;

    // The origin, and the rectangle moved by it, seen from the scene's frame.
    glm::vec3 origin_below(const com::Frame* scene_frame) const;
    AABB rect_below(const com::Frame* scene_frame) const;
    void write_scissor(ScissorFile* file, const glm::uvec4& value);
    com::Folder* make_rect_object(const std::string& folder_name, Buffer* buffer);

    detail::OwnItem<com::Folder> own_frame_folder{frame_folder_name};
    detail::OwnItem<com::Frame> own_frame{com::Frame::default_name};
    detail::OwnItem<com::Link> own_parent_link{com::Frame::parent_link_name};
    detail::OwnItem<RectFile> own_rect{rect_name};
    detail::OwnItem<com::Folder> own_background{background_name};
    detail::OwnItem<com::Folder> own_foreground{foreground_name};
    detail::OwnItem<ScissorFile> own_background_scissor{scissor_name};
    detail::OwnItem<ScissorFile> own_foreground_scissor{scissor_name};
    detail::OwnItem<Transform> own_transform{Transform::default_name};
    detail::OwnItem<State> own_state{State::default_name};
    detail::OwnItem<com::Link> own_object_link{object_folder_link_name};
    // The two sides of the element's collection and their clip rectangles.
    detail::OwnItem<com::Folder> own_drawn_background{background_name};
    detail::OwnItem<com::Folder> own_drawn_foreground{foreground_name};
    detail::OwnItem<ScissorFile> own_drawn_background_scissor{scissor_name};
    detail::OwnItem<ScissorFile> own_drawn_foreground_scissor{scissor_name};

    com::Folder* background_item = nullptr;
    com::Folder* border_item = nullptr;
    std::string font_family;
    std::uint64_t font_size = 0;
    std::unordered_set<std::string> pending_fonts;
    UiElement* parent = nullptr;
    glm::ivec2 pixel_size{0, 0};
    glm::vec2 size{0.0f, 0.0f};
    std::uint32_t pointer_button = 0;
    com::Folder* scene = nullptr;
    // Kept by the UI system: whether the element waits in its list of elements to lay out, and
    // the last refresh pass that laid it out.
    bool layout_dirty = false;
    std::uint64_t laid_out_in_pass = 0;
};

} // namespace gfx
