/*
 * Keeps a folder's bound pointers in step with the targets of its named links. A derived class
 * lists the names and receives each target through bind(), with null once the link is erased or
 * the folder released.
 */
#include "audio/detail/link_bound_folder.hpp"

#include <algorithm>

#include "com/link.hpp"

namespace audio::detail {

bool LinkBoundFolder::follows(const com::Folder* folder, const com::Link* link) const
{
    // Only links directly in this folder count; one deeper down is ignored even if its name
    // matches.
    if (folder != this || !link || link->folder() != this)
        return false;
    const std::span<const std::string_view> names = bound_links();
    return std::find(names.begin(), names.end(), link->name()) != names.end();
}

void LinkBoundFolder::initialize()
{
    com::Folder::initialize();
    register_on_link_inserted(this);
    register_on_link_erase(this);
    // Links added before initialization raised no event here, so they are passed through the same
    // handler now.
    for (std::string_view name : bound_links())
        if (auto* link = find<com::Link>(name))
            on_link_inserted(this, link);
}

void LinkBoundFolder::release()
{
    unregister_on_link_inserted(this);
    unregister_on_link_erase(this);
    for (std::string_view name : bound_links())
        if (auto* link = find<com::Link>(name)) {
            // Both steps matter: no later target change reaches this folder, and the derived class
            // keeps no pointer to the old target.
            link->unregister_on_target_changed(this);
            bind(name, nullptr);
        }
    com::Folder::release();
}

void LinkBoundFolder::on_link_inserted(com::Folder* folder, com::Link* link)
{
    if (!follows(folder, link))
        return;
    link->register_on_target_changed(this);
    bind(link->name(), link->target());
}

void LinkBoundFolder::on_link_erase(com::Folder* folder, com::Link* link)
{
    if (!follows(folder, link))
        return;
    link->unregister_on_target_changed(this);
    bind(link->name(), nullptr);
}

void LinkBoundFolder::on_target_changed(com::Link* link)
{
    if (follows(this, link))
        bind(link->name(), link->target());
}

} // namespace audio::detail
