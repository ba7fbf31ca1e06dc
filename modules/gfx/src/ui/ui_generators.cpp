#include "gfx/ui/ui_generators.hpp"

namespace gfx {

UiGenerators::UiGenerators() : com::Library(item_name()) {}

UiGenerators::~UiGenerators() noexcept(false) = default;

com::ContextItem* UiGenerators::clone() { return nullptr; }

} // namespace gfx
