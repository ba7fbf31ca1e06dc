#pragma once

// The elements marked for layout since their scene was last presented, in marking order. Held
// weakly, so an element erased meanwhile reads as none. It lives outside the UI system: marks
// also come while the tree is being torn down.

#include <vector>

#include "com/item_ref.hpp"

namespace gfx::detail {

std::vector<com::ItemRef>& layout_queue();

} // namespace gfx::detail
