#pragma once

// A row of tab buttons along the tab bar's top edge, each with at most one content element
// (a child of the tab bar); only the content of the active tab is drawn. Tabs and contents
// that leave the tree are forgotten at the next use.

#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "com/item_ref.hpp"
#include "gfx/ui/elements/ui_element.hpp"

namespace gfx {

class Button;

class TabBar : public UiElement {
public:
    TabBar(std::string name, com::Folder* scene, glm::ivec2 pixel_size, glm::ivec2 tab_pixel_size);
    ~TabBar() noexcept(false) override;

    void initialize() override;
    void on_element_pressed(UiElement* child, glm::vec2 position) override;
    bool is_interactive() const override;

    Button* insert_tab(const std::string& text, com::Folder* scene, com::Folder* layer, const std::string& font_family,
                       std::uint64_t font_size);
    void assign_content_to_tab(UiElement* content, UiElement* tab);
    void set_active_tab(UiElement* tab);
    void on_tab_changed(UiElement* tab);
    // Draws that content and hides every other recorded one; null hides all.
    void show_tab_content(UiElement* content);

    std::vector<Button*> get_tabs();
    // The content recorded for the tab, null when none.
    UiElement* get_content(const UiElement* tab);
    UiElement* get_active_tab() const;
    UiElement* get_shown_content() const;

private:
    struct Content {
        com::ItemRef tab;
        com::ItemRef content;
    };

    void forget_erased();
    bool is_tab(const UiElement* element) const;

    std::vector<Content> contents;
    std::vector<com::ItemRef> tabs;
    glm::ivec2 tab_size;
    glm::vec2 next_tab_origin{0.0f};
    com::ItemRef shown_content;
    com::ItemRef active_tab;
};

} // namespace gfx
