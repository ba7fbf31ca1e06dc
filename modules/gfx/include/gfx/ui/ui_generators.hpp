#pragma once

// One-call widget factories. Each checks that the scene belongs to the UI system and the layer
// to the scene, then inserts the widget at the top of the layer or, with a parent, into the
// parent's "foreground". A widget of the same class and name found there is reused. None
// builds render objects: the caller runs UiSystem::insert_objects on the widget or an ancestor.

#include <string>

#include <glm/vec2.hpp>

#include "com/library.hpp"
#include "gfx/ui/widgets/interval.hpp"

namespace com {
class Folder;
}

namespace gfx {

class UiElement;
class Button;
class CheckBox;
class LineTextEdit;
class ListBox;
class StaticText;
class TabBar;

class UiGenerators : public com::Library {
public:
    static std::string item_name() { return "ui_generators.lib"; }

    UiGenerators();
    ~UiGenerators() noexcept(false) override;

    com::ContextItem* clone() override;

    Button* create_ui_button(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                             com::Folder* layer, const std::string& text);
    CheckBox* create_ui_check_box(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                                  com::Folder* layer);
    // The alignment comes before the parent, the value after the layer.
    Slider* create_ui_slider(const std::string& name, glm::ivec2 size, Alignment alignment, UiElement* parent,
                             com::Folder* scene, com::Folder* layer, float value);
    ProgressBar* create_ui_progress_bar(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                                        com::Folder* layer, float value);
    LineTextEdit* create_ui_line_text_edit(const std::string& name, glm::ivec2 size, UiElement* parent,
                                           com::Folder* scene, com::Folder* layer, const std::string& text);
    StaticText* create_ui_static_text(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                                      com::Folder* layer, const std::string& text, bool wrap);
    TabBar* create_ui_tab_bar(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                              com::Folder* layer, glm::ivec2 tab_size);
    ListBox* create_ui_list_box(const std::string& name, glm::ivec2 size, UiElement* parent, com::Folder* scene,
                                com::Folder* layer, glm::ivec2 item_size);
};

} // namespace gfx
