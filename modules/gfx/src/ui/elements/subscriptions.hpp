#pragma once

// Subscribing and leaving where an element may already have left (release after the UI
// system's own unsubscription, say): the tree refuses to remove a subscription twice.

#include <algorithm>

#include "com/file.hpp"
#include "com/link.hpp"

namespace gfx::detail {

inline bool watches_content(const com::File& file, const com::ContextItem* handler)
{
    const auto handlers = file.registered_on_content_changed();
    return std::find(handlers.begin(), handlers.end(), handler) != handlers.end();
}

inline void leave_content(com::File* file, com::ContextItem* handler)
{
    if (file != nullptr && watches_content(*file, handler))
        file->unregister_on_content_changed(handler);
}

inline void leave_target(com::Link* link, com::ContextItem* handler)
{
    if (link == nullptr)
        return;
    const auto handlers = link->registered_on_target_changed();
    if (std::find(handlers.begin(), handlers.end(), handler) != handlers.end())
        link->unregister_on_target_changed(handler);
}

} // namespace gfx::detail
