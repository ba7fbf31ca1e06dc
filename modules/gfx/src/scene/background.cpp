/*
 * Creates a background file under the default name and clones it with its colour.
 */
#include "gfx/background.hpp"

namespace gfx {

Background::Background() : com::File(default_name) {}

Background::~Background() noexcept(false) = default;

com::ContextItem* Background::clone()
{
    auto* copy = new Background();
    copy->color_ = color_;
    return copy;
}

} // namespace gfx
