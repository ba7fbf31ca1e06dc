/*
 * Keys a font item by its name and size, so the same font in two sizes gives two item names.
 */
#include "gfx/font_props.hpp"

#include <utility>

namespace gfx {

// The base is initialised before the members, so item_name still reads the parameter before it is
// moved from.
FontProps::FontProps(std::string font_name, std::uint64_t font_size)
    : com::File(item_name(font_name, font_size)), font_name(std::move(font_name)), font_size(font_size)
{
}

FontProps::~FontProps() noexcept(false) = default;

std::string FontProps::item_name(const std::string& font_name, std::uint64_t font_size)
{
    // "Mono" at size 12 becomes "Mono_12".
    return font_name + "_" + std::to_string(font_size);
}

} // namespace gfx
