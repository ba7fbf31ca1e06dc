#pragma once

// An element watches items inside itself (its frame, parent link, anchor and state). The tree
// erases a folder's children before the folder, so those subscriptions are recorded with the
// element: a watched item destroyed first lets go of the element silently. Leaving is safe
// where the element has already left (release after the UI system's own unsubscription).

#include <algorithm>

#include "com/file.hpp"
#include "com/link.hpp"

namespace gfx::detail {

inline bool listed(const std::vector<com::ContextItem*>& handlers, const com::ContextItem* handler)
{
    return std::find(handlers.begin(), handlers.end(), handler) != handlers.end();
}

inline void watch_content(com::File* file, com::ContextItem* handler)
{
    file->register_on_content_changed(handler);
    com::detail::note_subscription(handler, file, com::detail::content_channel);
}

inline void watch_target(com::Link* link, com::ContextItem* handler)
{
    link->register_on_target_changed(handler);
    com::detail::note_subscription(handler, link, com::detail::target_channel);
}

inline void leave_content(com::File* file, com::ContextItem* handler)
{
    if (file == nullptr || !listed(file->registered_on_content_changed(), handler))
        return;
    file->unregister_on_content_changed(handler);
    com::detail::forget_subscription(handler, file, com::detail::content_channel);
}

inline void leave_target(com::Link* link, com::ContextItem* handler)
{
    if (link == nullptr || !listed(link->registered_on_target_changed(), handler))
        return;
    link->unregister_on_target_changed(handler);
    com::detail::forget_subscription(handler, link, com::detail::target_channel);
}

// Every content subscriber of the file, whoever it is.
inline void leave_all_content(com::File* file)
{
    for (com::ContextItem* handler : file->registered_on_content_changed())
        leave_content(file, handler);
}

} // namespace gfx::detail
