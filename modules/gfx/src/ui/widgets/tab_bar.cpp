// The tab bar: tabs placed left to right along the top edge; pressing one shows its content.

#include "gfx/ui/widgets/tab_bar.hpp"

#include <algorithm>
#include <utility>

#include "com/frame.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/widgets/buttons.hpp"

namespace gfx {

TabBar::TabBar(std::string name, com::Folder* scene, glm::ivec2 pixel_size, glm::ivec2 tab_pixel_size)
    : UiElement(std::move(name), scene, pixel_size), tab_size(tab_pixel_size)
{
}

TabBar::~TabBar() noexcept(false) = default;

void TabBar::initialize()
{
    UiElement::initialize();
    const glm::vec2 tab = ui_system()->pixels_to_meters(tab_size);
    const AABB rect = get_rect();
    // The centre of the first tab, flush with the top left corner: with min.x = -1.0, max.y = 0.5
    // and tabs of 0.4 by 0.2 it is (-0.8, 0.4).
    next_tab_origin = {rect.min.x + tab.x / 2.0f, rect.max.y - tab.y / 2.0f};
}

bool TabBar::is_interactive() const { return false; }

// A pairing goes as soon as either its tab or its content is gone, while a tab that merely lost
// its content stays in the bar.
void TabBar::forget_erased()
{
    std::erase_if(tabs, [](const com::ItemRef& tab) { return !tab; });
    std::erase_if(contents, [](const Content& entry) { return !entry.tab || !entry.content; });
}

// Compares addresses only and does not clear out erased tabs itself. Callers run forget_erased
// first, since an emptied reference would compare equal to a null element.
bool TabBar::is_tab(const UiElement* element) const
{
    return std::any_of(tabs.begin(), tabs.end(), [element](const com::ItemRef& tab) { return tab.get() == element; });
}

std::vector<Button*> TabBar::get_tabs()
{
    forget_erased();
    std::vector<Button*> living;
    for (const com::ItemRef& tab : tabs)
        living.push_back(static_cast<Button*>(tab.get()));
    return living;
}

// Null for a tab without content as well as for an element that is not a tab; on_tab_changed
// passes that null on.
UiElement* TabBar::get_content(const UiElement* tab)
{
    forget_erased();
    for (const Content& entry : contents)
        if (entry.tab.get() == tab)
            return static_cast<UiElement*>(entry.content.get());
    return nullptr;
}

UiElement* TabBar::get_active_tab() const { return static_cast<UiElement*>(active_tab.get()); }

UiElement* TabBar::get_shown_content() const { return static_cast<UiElement*>(shown_content.get()); }

// Puts the tab at the next free place, ties it to the bar by anchors and moves the free place on
// by one tab width. Erasing a tab does not move that place back.
Button* TabBar::insert_tab(const std::string& text, com::Folder* scene, com::Folder* layer,
                           const std::string& font_family, std::uint64_t font_size)
{
    UiSystem* ui = ui_system();
    auto* tab = ui->insert_child_element<Button>(name() + "_" + text, this, scene, layer, tab_size, text);
    // The caption asks for bold and italic itself once these arrive.
    tab->request_fonts_to_load(font_family, font_size, false, false);
    tab->get_frame()->set_origin({next_tab_origin.x, next_tab_origin.y, 0.0f});
    const glm::vec2 tab_extent = ui->pixels_to_meters(tab_size);
    const glm::vec2 bar = get_size();
    // From the bar's left edge to the tab's centre. For the second tab of width 1.0 in a bar 4.0
    // wide it is 1.5, so the tab begins at (1.5 - 0.5) / 4 = 0.25 of the width and leaves (4 - 2)
    // / 4 = 0.5 free on its right.
    const float from_left = next_tab_origin.x - get_rect().min.x;
    // A bar without extent has no fractions to keep the tab in place by.
    if (bar.x > 0.0f && bar.y > 0.0f)
        set_anchor(tab->get_transform(), (bar.y - tab_extent.y) / bar.y, (from_left - tab_extent.x / 2.0f) / bar.x,
                   0.0f, (bar.x - (from_left + tab_extent.x / 2.0f)) / bar.x);
    ui->set_frame_parent(tab, get_frame());
    forget_erased();
    // Keeps a tab from being listed twice if the one returned is already recorded.
    if (!is_tab(tab))
        tabs.push_back(tab->ref());
    next_tab_origin.x += tab_extent.x;
    return tab;
}

// Only records the pair, one content for each tab: a second call for the same tab replaces the
// first. Nothing is drawn or erased until the tab is made active.
void TabBar::assign_content_to_tab(UiElement* content, UiElement* tab)
{
    com::Folder* side = get_foreground();
    ASSUMPTION(tab != nullptr && tab->is_under(side));
    ASSUMPTION(content != nullptr && content->is_under(side));
    forget_erased();
    for (Content& entry : contents)
        if (entry.tab.get() == tab) {
            entry.content = content->ref();
            return;
        }
    contents.push_back({tab->ref(), content->ref()});
}

void TabBar::on_element_pressed(UiElement* child, glm::vec2 position)
{
    UiElement::on_element_pressed(child, position);
    ASSUMPTION(child != nullptr && child->is_under(this));
    forget_erased();
    // Presses on other children, such as the shown content, arrive here too and must not change
    // the active tab.
    if (is_tab(child))
        set_active_tab(child);
}

void TabBar::set_active_tab(UiElement* tab)
{
    ASSUMPTION(tab != nullptr && tab->is_under(this));
    // Stored before the notification, so get_active_tab already returns the new tab while
    // on_tab_changed runs.
    active_tab = tab->ref();
    on_tab_changed(tab);
}

void TabBar::on_tab_changed(UiElement* tab)
{
    ASSUMPTION(tab != nullptr && tab->is_under(this));
    // A tab without content passes null here, which clears away whatever content was drawn.
    show_tab_content(get_content(tab));
}

// Brings the drawn contents in line with the one asked for. Going from A to B erases A's objects
// and inserts B's; asking for B again does neither, because B already counts as drawn.
void TabBar::show_tab_content(UiElement* content)
{
    forget_erased();
    UiSystem* ui = ui_system();
    // A snapshot: building or erasing render objects must not disturb the walk.
    std::vector<com::ItemRef> recorded;
    for (const Content& entry : contents)
        recorded.push_back(entry.content);
    for (const com::ItemRef& ref : recorded) {
        // Read from the reference at each step, since an earlier step may have erased this
        // element.
        auto* shown = static_cast<UiElement*>(ref.get());
        if (shown == nullptr)
            continue;
        const bool drawn = ui->get_object(shown) != nullptr;
        if (shown != content && drawn)
            ui->erase_objects(get_scene(), shown);
        else if (shown == content && !drawn)
            ui->insert_objects(shown, true);
    }
    shown_content = content != nullptr ? content->ref() : com::ItemRef{};
}

} // namespace gfx
