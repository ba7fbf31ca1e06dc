/*
 * Builds the font loader as a context folder whose clone yields null.
 */
#include "gfx/ui/font_loader.hpp"

namespace gfx {

FontLoader::FontLoader() : com::Folder(item_name()) {}

FontLoader::~FontLoader() noexcept(false) = default;

com::ContextItem* FontLoader::clone() { return nullptr; }

} // namespace gfx
