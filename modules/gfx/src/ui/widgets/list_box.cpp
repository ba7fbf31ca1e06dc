// The list box: items stacked from the top edge, laid out again for every scroll value.

#include "gfx/ui/widgets/list_box.hpp"

#include <algorithm>
#include <utility>

#include "com/frame.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/widgets/interval.hpp"

namespace gfx {

ListBox::ListBox(std::string name, com::Folder* scene, glm::ivec2 pixel_size, glm::ivec2 item_pixel_size)
    : UiElement(std::move(name), scene, pixel_size), item_size(item_pixel_size)
{
}

ListBox::~ListBox() noexcept(false) = default;

// Only the y component is converted, so the result depends on item_size alone and not on how high
// a single item has since become.
float ListBox::item_height_in_meters() const { return ui_system()->pixels_to_meters({0, item_size.y}).y; }

void ListBox::initialize()
{
    UiElement::initialize();
    content_height = 0;
    // Origins are item centres measured from the list's centre, hence the half item taken off: a
    // list 2.0 high with items 0.2 high starts at y = 1.0 - 0.1 = 0.9.
    next_item_origin = {0.0f, get_size().y / 2.0f - item_height_in_meters() / 2.0f};
}

bool ListBox::is_interactive() const { return false; }

// Entries hold references that turn empty once their item is erased elsewhere. Methods that cast
// and use the stored items call this first, so their loops can do without a null test.
void ListBox::forget_erased_items()
{
    const auto gone = std::remove_if(items.begin(), items.end(), [](const Entry& entry) { return !entry.item; });
    for (auto it = gone; it != items.end(); ++it)
        content_height -= static_cast<std::uint64_t>(it->height);
    items.erase(gone, items.end());
}

std::vector<UiElement*> ListBox::get_items()
{
    forget_erased_items();
    std::vector<UiElement*> living;
    living.reserve(items.size());
    for (const Entry& entry : items)
        living.push_back(static_cast<UiElement*>(entry.item.get()));
    return living;
}

// Null as long as no slider has been inserted; on_rect_changed relies on that to choose its
// default scroll value.
Slider* ListBox::get_slider() const { return dynamic_cast<Slider*>(slider.get()); }

// Stacks the new item one item height below the previous one and records it with its pixel height.
// The origin set here is provisional: lay_out_items later works out each position afresh from the
// recorded entries.
UiElement* ListBox::insert_item()
{
    UiSystem* ui = ui_system();
    com::Folder* scene = get_scene();
    auto* layer = dynamic_cast<com::Folder*>(ui->get_element_layer(scene, this));
    auto* item = ui->insert_child_element<UiElement>(name() + item_infix + std::to_string(item_counter), this, scene,
                                                     layer, item_size);
    item->get_frame()->set_origin({0.0f, next_item_origin.y, 0.0f});
    // The counter only goes up, even after items were erased, so a new item does not reuse the
    // name of an earlier one.
    ++item_counter;
    next_item_origin.y -= item_height_in_meters();
    content_height += static_cast<std::uint64_t>(item_size.y);
    ui->set_frame_parent(item, get_frame());
    items.push_back({item->ref(), item_size.y});
    return item;
}

Slider* ListBox::insert_slider(glm::ivec2 pixel_size)
{
    com::Folder* scene = get_scene();
    auto* layer = dynamic_cast<com::Folder*>(ui_system()->get_element_layer(scene, this));
    Slider* created = ui_generators()->create_ui_slider(name() + slider_suffix, pixel_size, Alignment::VERTICAL, this,
                                                        scene, layer, 1.0f);
    // Over the full height, centred on the right edge with its own width.
    set_anchor(created->get_transform(), 0.0f, 1.0f, 0.0f, 0.0f);
    slider = created->ref();
    return created;
}

// Counts the item itself as well as whatever sits below it. The element must not be null, since
// is_under is called on it; on_element_value_changed tests for that first.
bool ListBox::lies_in_an_item(const UiElement* element)
{
    forget_erased_items();
    return std::any_of(items.begin(), items.end(), [element](const Entry& entry) {
        const auto* item = static_cast<const UiElement*>(entry.item.get());
        return element == item || element->is_under(item);
    });
}

void ListBox::lay_out_items(float scroll)
{
    forget_erased_items();
    UiSystem* ui = ui_system();
    const AABB rect = get_rect();
    const float content = ui->pixels_to_meters({0, static_cast<int>(content_height)}).y;
    // The part of the content that does not fit, times how far the scroll value is from 1. With
    // 3.0 of content and rect.max.y = 1.0, 1.0 is left over: scroll 1 gives shift 0 (first item at
    // the top edge), 0.5 gives 0.5, and 0 gives 1.0 (last item at the bottom edge).
    const float shift = (content - 2.0f * rect.max.y) * (1.0f - scroll);
    // The offset runs downwards and is subtracted below. It starts at half an item minus the top
    // edge: with items 0.5 high and max.y = 1.0 it is -0.75, so the first centre lies at y = 0.75.
    float offset = ui->pixels_to_meters({0, item_size.y / 2}).y - rect.max.y;
    for (const Entry& entry : items) {
        auto* item = static_cast<UiElement*>(entry.item.get());
        com::Frame* frame = item->get_frame();
        const glm::vec3 origin(0.0f, shift - offset, 0.0f);
        // Frames already in place are left alone, so the same scroll value twice moves nothing.
        if (frame->origin() != origin)
            frame->set_origin(origin);
        offset += ui->pixels_to_meters({0, entry.height}).y;
    }
}

void ListBox::on_element_value_changed(UiElement* child, float value)
{
    UiElement::on_element_value_changed(child, value);
    // A slider inside an item also reports its value here and must not scroll the list. A value
    // from any other child is taken as the scroll value.
    if (child == nullptr || lies_in_an_item(child))
        return;
    lay_out_items(value);
}

void ListBox::on_rect_changed()
{
    UiElement::on_rect_changed();
    const AABB rect = get_rect();
    // Items take over the list's new width but keep their own height and depth. The vertical
    // positions follow in lay_out_items, because the top edge they are counted from may have moved
    // too.
    for (UiElement* item : get_items()) {
        const AABB own = item->get_rect();
        item->set_rect({rect.min.x, own.min.y, own.min.z}, {rect.max.x, own.max.y, own.max.z});
    }
    const Slider* scroll = get_slider();
    lay_out_items(scroll != nullptr ? scroll->get_value() : 1.0f);
}

void ListBox::on_element_pressed(UiElement* child, glm::vec2 position)
{
    UiElement::on_element_pressed(child, position);
    ASSUMPTION(child != nullptr && child->is_under(this));
}

} // namespace gfx
