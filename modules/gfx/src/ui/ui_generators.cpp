// The widget factories. Every operation runs its own two checks (scene, then layer) before the
// insertion runs its own.

#include "gfx/ui/ui_generators.hpp"

#include "gfx/index.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/widgets/buttons.hpp"
#include "gfx/ui/widgets/line_text_edit.hpp"
#include "gfx/ui/widgets/list_box.hpp"
#include "gfx/ui/widgets/tab_bar.hpp"

namespace gfx {

namespace {

// A scene passes when it lies below the system's scenes folder. A null scene, or a system that has
// no scenes folder yet, gives false instead of a dereference, so the callers need no null test of
// their own.
bool scene_of_ui(const com::Folder* scene)
{
    const com::Folder* scenes = ui_system()->get_scenes_folder();
    return scene != nullptr && scenes != nullptr && scene->is_under(scenes);
}

// The scene is not tested for null here, so scene_of_ui has to be asserted before this check; a
// null layer simply gives false.
bool layer_of_scene(const com::Folder* layer, const com::Folder* scene)
{
    return layer != nullptr && layer->is_under(scene);
}

// At the top of the layer, or inside the parent's "foreground".
template <typename T, typename... Args>
T* place(const std::string& name, UiElement* parent, com::Folder* scene, com::Folder* layer, Args&&... args)
{
    // The trailing arguments go on in the order given, so each factory must list them as its
    // widget's constructor takes them after name and scene. For Button that is size, then text,
    // matching pixel_size and caption.
    UiSystem* ui = ui_system();
    // A null parent is a valid request for an element at the top of the layer, not an error.
    if (parent == nullptr)
        return ui->insert_element<T>(name, scene, layer, std::forward<Args>(args)...);
    return ui->insert_child_element<T>(name, parent, scene, layer, std::forward<Args>(args)...);
}

} // namespace

UiGenerators::UiGenerators() : com::Library(item_name()) {}

// Destructors are noexcept by default, and an exception leaving one would end the program;
// noexcept(false) lets it reach the caller.
UiGenerators::~UiGenerators() noexcept(false) = default;

// There is no copy to be had of this library: a caller of clone() has to be ready for null.
com::ContextItem* UiGenerators::clone() { return nullptr; }

// The pattern shared by the factories below: assert the scene, assert the layer against that
// scene, then let place() choose the insertion by parent. The parent is not compared with scene or
// layer at this level. The text travels as a const reference, so the caller's string stays intact.
Button* UiGenerators::create_ui_button(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                                       com::Folder* layer, const std::string& text)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<Button>(name, parent, scene, layer, size, text);
}

CheckBox* UiGenerators::create_ui_check_box(const std::string& name, glm::ivec2 size, UiElement* parent,
                                            com::Folder* scene, com::Folder* layer)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<CheckBox>(name, parent, scene, layer, size);
}

// The parameter order differs from the constructor order: alignment comes before the parent here,
// but is forwarded last, after value. The value is passed on as given, with no range check at this
// level.
Slider* UiGenerators::create_ui_slider(const std::string& name, glm::ivec2 size, Alignment alignment, UiElement* parent,
                                       com::Folder* scene, com::Folder* layer, float value)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<Slider>(name, parent, scene, layer, size, value, alignment);
}

ProgressBar* UiGenerators::create_ui_progress_bar(const std::string& name, glm::ivec2 size, UiElement* parent,
                                                  com::Folder* scene, com::Folder* layer, float value)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<ProgressBar>(name, parent, scene, layer, size, value);
}

LineTextEdit* UiGenerators::create_ui_line_text_edit(const std::string& name, glm::ivec2 size, UiElement* parent,
                                                     com::Folder* scene, com::Folder* layer, const std::string& text)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<LineTextEdit>(name, parent, scene, layer, size, text);
}

// Size, text and wrap are forwarded in that order; swapping them here would change which
// constructor parameter each one reaches.
StaticText* UiGenerators::create_ui_static_text(const std::string& name, glm::ivec2 size, UiElement* parent,
                                                com::Folder* scene, com::Folder* layer, const std::string& text,
                                                bool wrap)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<StaticText>(name, parent, scene, layer, size, text, wrap);
}

TabBar* UiGenerators::create_ui_tab_bar(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                                        com::Folder* layer, glm::ivec2 tab_size)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<TabBar>(name, parent, scene, layer, size, tab_size);
}

// Two sizes of the same type are forwarded, the box's first and the item's second, so the compiler
// would not notice an exchange.
ListBox* UiGenerators::create_ui_list_box(const std::string& name, glm::ivec2 size, UiElement* parent,
                                          com::Folder* scene, com::Folder* layer, glm::ivec2 item_size)
{
    ASSUMPTION(scene_of_ui(scene));
    ASSUMPTION(layer_of_scene(layer, scene));
    return place<ListBox>(name, parent, scene, layer, size, item_size);
}

} // namespace gfx
