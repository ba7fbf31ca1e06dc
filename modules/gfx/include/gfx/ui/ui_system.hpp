#pragma once

// The library that keeps and draws the user-interface scenes. Every scene is a folder of "ui"
// with its layers of elements, mirrored by a collection of render objects below
// gfx/objects/ui/<scene>, and attached to a camera, a viewport and a frame. Positions are
// window pixels (y down), metres in the scene plane (y up) or window normalised device
// coordinates (-1 to 1, y up).

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "com/link.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "math/bounding_volume.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace detail {
// Whether trailing arguments begin with a folder: then a call names a folder and a layer, and
// the general form of insert_element is meant, also for a literal null layer.
template <typename... Args>
inline constexpr bool starts_with_folder = false;
template <typename First, typename... Rest>
inline constexpr bool starts_with_folder<First, Rest...> = std::is_convertible_v<First, com::Folder*>;
} // namespace detail

namespace detail {
class SceneDrawing;
}

class Camera;
class Viewport;
class Material;
class Buffer;

class UiSystem : public com::Library {
public:
    using Path = std::vector<std::string>;
    static std::string item_name() { return "ui_system.lib"; }
    static inline const std::string scenes_folder_name = "ui";
    static inline const std::string default_layer_name = "default_layer";
    static inline const std::string object_folder_link_name = "object_folder.link";
    static inline const std::string viewport_link_name = "viewport.link";
    static inline const std::string camera_link_name = "camera.link";
    static inline const std::string frame_folder_name = "frame";

    UiSystem();
    ~UiSystem() noexcept(false) override;

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override;

    com::Folder* get_scenes_folder() const noexcept { return scenes; }
    com::Frame* get_root_frame() const noexcept { return root_frame; }

    // Scenes.
    com::Folder* create_scene(const std::string& name);
    // Erases a scene made by create_scene, its elements, its objects' collection and the buffers
    // at its elements' object paths: the name can be created again.
    void erase_scene(com::Folder* scene);
    com::Folder* get_scene(const std::string& name) const;
    Camera* get_scene_camera(com::Folder* scene) const;
    void assign_camera_to_scene(com::Folder* scene, Camera* camera, bool keep_frame);
    void assign_viewport_to_scene(com::Folder* scene, Viewport* viewport);
    com::Link* assign_object_to_scene(com::Folder* scene, com::ContextItem* item);
    Path get_scene_object_path(com::Folder* scene, const com::ContextItem* item) const;
    com::Folder* get_scene_objects(com::Folder* scene) const;
    com::Folder* get_scene_frame_folder(com::Folder* scene) const;
    com::Frame* get_scene_frame(com::Folder* scene) const;
    Viewport* get_scene_viewport(com::Folder* scene) const;
    com::ContextItem* get_scene_frame_parent(com::Folder* scene) const;
    com::Folder* insert_scene_layer_top(com::Folder* scene, const std::string& layer);
    com::Folder* insert_scene_layer_bottom(com::Folder* scene, const std::string& layer);
    com::Folder* insert_scene_layer_above(com::Folder* scene, com::Folder* existing, const std::string& layer);
    com::Folder* insert_scene_layer_under(com::Folder* scene, com::Folder* existing, const std::string& layer);
    com::ContextItem* get_element_layer(com::Folder* scene, com::ContextItem* item) const;

    // Items, objects and materials.
    glm::vec2 pixels_to_meters(glm::ivec2 pixels) const;
    com::Folder* get_object(const com::ContextItem* item) const;
    com::Link* get_object_link(const com::ContextItem* item) const;
    com::Frame* get_frame(const com::ContextItem* item) const;
    com::Folder* get_materials_folder(com::Folder* item) const;
    com::Folder* get_buffers_folder(com::Folder* item) const;
    Material* get_enabled_material(const com::Folder* item) const;
    Material* get_hovered_material(const com::Folder* item) const;
    Material* get_pressed_material(const com::Folder* item) const;
    Buffer* get_enabled_buffer(const com::Folder* item) const;
    Buffer* get_hovered_buffer(const com::Folder* item) const;
    Buffer* get_pressed_buffer(const com::Folder* item) const;
    Buffer* get_buffer(const com::Folder* object_folder) const;
    com::Link* get_buffer_link(const com::Folder* object_folder) const;
    void insert_default_materials();
    Material* get_texture_material(const std::string& name, const Path& path, bool flip);
    Material* get_enabled_material() const noexcept { return enabled_material; }
    Material* get_hovered_material() const noexcept { return hovered_material; }
    Material* get_pressed_material() const noexcept { return pressed_material; }
    Material* get_rect_material() const noexcept { return rect_material; }

    // Element objects and screen rectangles.
    void insert_objects(UiElement* element, bool front);
    void insert_objects_in_folder(UiElement* element, com::Folder* folder, com::Folder* scene, bool front);
    com::Folder* insert_element_object(UiElement* element, com::Folder* object_folder, com::Folder* scene,
                                       com::Frame* frame, Material* material, Buffer* buffer, bool front);
    void erase_objects(com::Folder* scene, com::ContextItem* item);
    void erase_element(UiElement* element);
    void unsubscribe_elements(com::ContextItem* item);
    void set_frame_parent(UiElement* element, com::Frame* frame);
    // What maps a scene's plane to the window: the camera's projection and view, and the
    // viewport's corners as window fractions.
    struct SceneView {
        glm::mat4 view_projection;
        glm::vec2 low;
        glm::vec2 high;
    };
    SceneView scene_view(com::Folder* scene) const;
    void refresh_element(UiElement* element);
    void update_element_rect(UiElement* element, com::Folder* scene);
    AABB compute_screen_rect(const com::ContextItem* item, com::Folder* scene, const AABB& rect) const;
    glm::vec2 screen_to_local(const com::ContextItem* item, glm::vec2 point, com::Folder* scene) const;
    State* get_state(const UiElement* element) const;
    Transform* get_transform(const UiElement* element) const;
    void set_state(UiElement* element, std::int32_t value);
    bool has_objects(const com::ContextItem* item) const;

    // Drawing. present_scene lays out only what changed since the scene was last presented;
    // update_scene lays out every element.
    void present_scene(com::Folder* scene, bool scissor, float line_width);
    void present_active_scene(bool scissor, float line_width);
    void update_scene(com::Folder* scene);
    void update_changed(com::Folder* scene);
    // Batched (the default), a scene draws from steps kept per collection that join runs of
    // draws sharing material, model and clip box; otherwise through the renderer's walk. Both
    // make the same picture.
    void set_batched_drawing(bool batched) noexcept { batched_drawing = batched; }
    bool get_batched_drawing() const noexcept { return batched_drawing; }
    // How many runs of the scene's draws were joined into one when its steps were last made.
    std::size_t get_joined_runs(com::Folder* scene) const;
    // How many of those had to be joined anew then (the others kept their joined mesh).
    std::size_t get_rejoined_runs(com::Folder* scene) const;

    // Element insertion: idempotent by class and name. Every check runs before anything is
    // created or re-linked.
    template <typename T, typename... Args>
    T* insert_element(const std::string& name, com::Folder* folder, com::Folder* scene, com::Folder* layer,
                      Args&&... args)
    {
        ASSUMPTION(scene != nullptr && scene->is_under(scenes));
        if (layer == nullptr) {
            ASSUMPTION(folder == scene || (folder != nullptr && folder->is_under(scene)));
        } else {
            ASSUMPTION(layer->is_under(scene));
            ASSUMPTION(folder == layer || (folder != nullptr && folder->is_under(layer)));
        }
        T* element = folder->find<T>(name);
        com::Frame* scene_frame = find_scene_frame(scene);
        ASSUMPTION(scene_frame != nullptr);
        if (element == nullptr)
            element = folder->push_back<T>(name, scene, std::forward<Args>(args)...);
        element->get_frame_parent_link()->set_target(scene_frame);
        return element;
    }

    template <typename T, typename... Args>
    requires(!detail::starts_with_folder<Args...>) T* insert_element(const std::string& name, com::Folder* scene,
                                                                     com::Folder* layer, Args&&... args)
    {
        return insert_element<T>(name, layer != nullptr ? layer : scene, scene, layer, std::forward<Args>(args)...);
    }

    template <typename T, typename... Args>
    T* insert_child_element(const std::string& name, UiElement* parent, com::Folder* scene, com::Folder* layer,
                            Args&&... args)
    {
        ASSUMPTION(layer != nullptr && scene != nullptr && layer->is_under(scene));
        T* element = insert_element<T>(name, parent->get_foreground(), scene, layer, std::forward<Args>(args)...);
        element->get_frame_parent_link()->set_target(parent->get_frame());
        return element;
    }

    // ---- Pointer and text dispatch: declared from here on by the dispatch's own source. ----
    // Pointer positions are window pixels; the element events get normalised device coordinates.
    void activate_scene(const std::string& name);
    void on_pointer_move(glm::ivec2 position);
    void on_pointer_press(glm::ivec2 position, int button);
    void on_pointer_release(glm::ivec2 position, int button);
    void enter_text(const std::string& text);
    void press_key(const std::string& key);
    void press_hovered(glm::vec2 position);
    // The hover walk below the folder, top of the picture first; true once an element is hovered.
    bool update_hover(com::Folder* folder, glm::vec2 position);
    void update_from_mouse();
    UiElement* get_hovered() const;
    UiElement* get_pressed() const;
    UiElement* get_focused() const;
    com::Folder* get_active_scene() const;

private:
    static com::Frame* find_scene_frame(const com::Folder* scene);
    bool lies_in_scenes(const com::ContextItem* item) const;
    com::Link* find_link(const com::Folder* folder, const std::string& name) const;
    void place_scene_frame(com::Folder* scene, const Camera& camera);
    com::Folder* insert_layer(com::Folder* scene, const std::string& layer, bool front);
    void refresh_below(com::Folder* folder, const SceneView& view);
    void refresh_sides(UiElement* element, const SceneView& view);
    void refresh_element(UiElement* element, const SceneView& view);
    AABB screen_rect(const SceneView& view, const com::Frame& item_frame, const AABB& rect) const;
    const com::Frame& item_frame(const com::ContextItem* item) const;
    void clear_pointer_targets(const UiElement* element);

    // What every element's layout reads beyond its own items: when it differs from the last
    // present of the scene, the whole scene is laid out again.
    struct SceneInputs {
        SceneView view;
        glm::mat4 scene_frame;
        glm::uvec2 window_size;
        glm::vec2 pixel_size;
        glm::vec2 viewport_size;
    };
    struct LaidOutScene {
        com::ItemRef scene;
        SceneInputs inputs;
    };
    SceneInputs scene_inputs(com::Folder* scene, const SceneView& view) const;
    void place_scene(com::Folder* scene);
    void lay_out_marked(com::Folder* scene, const SceneView& view);
    bool laid_out_with_enclosing(const UiElement* element, const com::Folder* scene, bool& reached) const;
    void settle_marks(const com::Folder* scene);
    void draw_collection(com::Folder* collection);
    detail::SceneDrawing& drawing_of(com::Folder* collection);
    const detail::SceneDrawing* drawing_of_scene(com::Folder* scene) const;

    com::Folder* scenes = nullptr;

protected:
    // Kept by the dispatch, weakly: an element or scene erased through the tree reads as none.
    void mouse_walk(com::Folder* folder, glm::vec2 position, bool down);
    com::ItemRef hovered;
    com::ItemRef pressed;
    com::ItemRef focused;
    com::ItemRef active_scene;

private:
    Material* enabled_material = nullptr;
    Material* hovered_material = nullptr;
    Material* pressed_material = nullptr;
    Material* rect_material = nullptr;
    com::Frame* root_frame = nullptr;
    std::vector<LaidOutScene> laid_out_scenes;
    std::uint64_t layout_pass = 0;
    std::vector<std::unique_ptr<detail::SceneDrawing>> drawings;
    bool batched_drawing = true;
};

} // namespace gfx
