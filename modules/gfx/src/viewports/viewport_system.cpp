/*
 * Keeps the viewports as items in the system's folder and remembers the active one through a link
 * stored beside them. initialize creates the default viewport before the link, because the link
 * needs it as its first target. set_active_viewport redirects the link, and get_active_viewport
 * follows it, falling back on the default when the target is gone or is no viewport.
 */
#include "gfx/viewport_system.hpp"

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/viewport.hpp"
#include "scene/checked_path.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

ViewportSystem::ViewportSystem() : com::System(item_name(), {folder_name}) {}

ViewportSystem::~ViewportSystem() noexcept(false) = default;

void ViewportSystem::initialize()
{
    com::System::initialize();
    auto* viewport = folder()->push_back<Viewport>(default_viewport_name);
    default_viewport_ = viewport->ref();
    active_link_ = folder()->push_back<com::Link>(active_link_name, viewport)->ref();
}

void ViewportSystem::release()
{
    // Both references are dropped before the base class releases its part, so the getters return
    // null from here on.
    default_viewport_.reset();
    active_link_.reset();
    com::System::release();
}

Viewport* ViewportSystem::insert_viewport(const std::string& name, const std::vector<std::string>& path)
{
    com::Folder* viewports = folder();
    ASSUMPTION(viewports != nullptr);
    com::Folder* target = detail::checked_path_folder(*viewports, path, true);
    // Asking for an existing name returns that viewport unchanged; a name held by another kind of
    // item fails the assumption.
    if (com::ContextItem* existing = target->find(name)) {
        auto* viewport = dynamic_cast<Viewport*>(existing);
        ASSUMPTION(viewport != nullptr);
        return viewport;
    }
    return target->push_back<Viewport>(name);
}

void ViewportSystem::erase_viewport(Viewport* viewport)
{
    ASSUMPTION(viewport != nullptr && folder() != nullptr && viewport->is_under(folder()));
    // The default has to stay, as it is what get_active_viewport falls back on.
    ASSUMPTION(viewport != get_default_viewport());
    // Erased through its own parent, because it may lie in a subfolder.
    viewport->folder()->erase(viewport);
    // The active link lost its target when this was the active viewport.
    get_active_viewport();
}

void ViewportSystem::set_active_viewport(com::ContextItem* item)
{
    ASSUMPTION(item != nullptr && folder() != nullptr && item->is_under(folder()));
    ASSUMPTION(dynamic_cast<Viewport*>(item) != nullptr);
    com::Link* link = active_link();
    ASSUMPTION(link != nullptr);
    link->set_target(item);
}

Viewport* ViewportSystem::get_active_viewport()
{
    com::Link* link = active_link();
    if (link == nullptr)
        return get_default_viewport();
    if (auto* viewport = dynamic_cast<Viewport*>(link->target()))
        return viewport;
    // Its viewport was erased from elsewhere, or the link was pointed at another kind of item.
    Viewport* fallback = get_default_viewport();
    // Repairs the link as well, so later calls find the default directly.
    if (fallback != nullptr)
        link->set_target(fallback);
    return fallback;
}

Viewport* ViewportSystem::get_default_viewport() const { return static_cast<Viewport*>(default_viewport_.get()); }

com::Link* ViewportSystem::active_link() const { return static_cast<com::Link*>(active_link_.get()); }

com::ContextItem* ViewportSystem::clone() { return nullptr; }

} // namespace gfx
