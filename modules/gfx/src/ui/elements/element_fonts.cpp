// The fonts an element draws with: requested from the font loader, tracked until all arrived.

#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "gfx/ui/font_loader.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// The suffix is joined to the family to name a font, so family "Sans" gives "Sans-Regular".
const std::string regular_suffix = "-Regular";
const std::string bold_suffix = "-Bold";
const std::string italic_suffix = "-Italic";

} // namespace

// Remembers the family and size for the getters below and always asks for the regular font, with
// bold and italic on demand. A font that is still pending must not be requested again.
void UiElement::request_fonts_to_load(const std::string& family, std::uint64_t size, bool bold, bool italic)
{
    font_family = family;
    font_size = size;
    // The pending set holds item names made from font name and size; on_font_loaded must be given
    // the same form to find its entry.
    const std::string regular_key = FontProps::item_name(family + regular_suffix, size);
    ASSUMPTION(!pending_fonts.contains(regular_key));
    pending_fonts.insert(regular_key);
    if (bold) {
        const std::string key = FontProps::item_name(family + bold_suffix, size);
        ASSUMPTION(!pending_fonts.contains(key));
        pending_fonts.insert(key);
    }
    if (italic) {
        const std::string key = FontProps::item_name(family + italic_suffix, size);
        ASSUMPTION(!pending_fonts.contains(key));
        pending_fonts.insert(key);
    }
    // Every key is pending before the first request, so on_fonts_loaded runs once, after the last.
    FontLoader* loader = font_loader();
    loader->request_font(this, family + regular_suffix, size);
    if (bold)
        loader->request_font(this, family + bold_suffix, size);
    if (italic)
        loader->request_font(this, family + italic_suffix, size);
}

void UiElement::on_font_loaded(const std::string& font_item_name)
{
    // A name that is not pending is ignored. With regular and bold requested, the set shrinks from
    // two to one to none, and only the last arrival marks the layout and calls on_fonts_loaded().
    if (pending_fonts.erase(font_item_name) == 0)
        return;
    if (pending_fonts.empty()) {
        mark_layout_dirty();
        on_fonts_loaded();
    }
}

FontProps* UiElement::get_font_props(const std::string& font_name, std::uint64_t size) const
{
    ASSUMPTION(!font_family.empty());
    ASSUMPTION(font_size != 0);
    // Gives null while any requested font is missing, even if the one asked for has arrived, so
    // callers must expect null until on_fonts_loaded().
    if (!pending_fonts.empty())
        return nullptr;
    return font_loader()->get_font_props(font_name, size);
}

Material* UiElement::get_font_material(const std::string& font_name, std::uint64_t size) const
{
    // Stricter than get_font_props(): asking for a material before every font has arrived breaks
    // the assumption instead of giving null.
    ASSUMPTION(pending_fonts.empty());
    return font_loader()->get_font_material(font_name, size);
}

// This getter and those below build the name from the family and size of the latest request, so a
// new request changes what they look up.
FontProps* UiElement::get_regular_font_props() const { return get_font_props(font_family + regular_suffix, font_size); }

FontProps* UiElement::get_bold_font_props() const { return get_font_props(font_family + bold_suffix, font_size); }

FontProps* UiElement::get_italic_font_props() const { return get_font_props(font_family + italic_suffix, font_size); }

Material* UiElement::get_regular_font_material() const
{
    return get_font_material(font_family + regular_suffix, font_size);
}

Material* UiElement::get_bold_font_material() const { return get_font_material(font_family + bold_suffix, font_size); }

Material* UiElement::get_italic_font_material() const
{
    return get_font_material(font_family + italic_suffix, font_size);
}

} // namespace gfx
