#pragma once

#include <string>

#include "com/context_item.hpp"

namespace phx::detail {

// An item's place in the tree as the module's lines name it: "/phx/worlds/world/body" (the
// root's own step, "/", is not repeated).
inline std::string tree_path(const com::ContextItem* item)
{
    std::string text;
    for (const std::string& step : item->path())
        if (!step.empty() && step != "/")
            text += "/" + step;
    return text;
}

} // namespace phx::detail
