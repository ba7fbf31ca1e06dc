/*
 * Maintains a folder tree that mirrors registrations: one mirror folder under a parent, with a
 * subfolder per item that holds a link to the item and the files recorded for it. The owner
 * listens to insertions and erasures at both levels, so changes made directly in the tree reach it
 * too. Without a mirror folder, lookups find nothing and placing is refused.
 */
#include "net/systems/mirror_folder.hpp"

#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "com/file.hpp"
#include "net/detail/log.hpp"

namespace net::detail {

void report_dropped(const char* system, const com::ContextItem* live_item, const std::string& function,
                    const char* what)
{
    const std::string path =
        live_item ? fmt::format("{}", fmt::join(live_item->path(com::root()), "/")) : "(erased item)";
    detail::log("{}: '{}' is dropped: its '{}' threw: {}", system, path, function, what);
}

void MirrorFolder::create(com::Folder& parent)
{
    auto* folder = parent.push_back<com::Folder>(parent.generate_unique_name(name_, ""));
    folder->register_on_folder_inserted(&owner_);
    folder_ = folder->ref();
}

void MirrorFolder::destroy()
{
    com::Folder* mirror = folder();
    if (!mirror)
        return;
    // The owner stops listening before the tree is erased, so the teardown is not reported to it
    // as records being removed one by one.
    mirror->unregister_on_folder_inserted(&owner_);
    for (com::Folder* item_folder : std::vector<com::Folder*>(mirror->subfolders())) {
        item_folder->unregister_on_file_inserted(&owner_);
        item_folder->unregister_on_file_erase(&owner_);
    }
    own_files_.clear();
    if (com::Folder* parent = mirror->folder())
        parent->erase(mirror);
    folder_.reset();
}

com::ContextItem* MirrorFolder::target_of(const com::Folder& item_folder)
{
    auto* link = item_folder.find<com::Link>(target_link_name);
    return link ? link->target() : nullptr;
}

bool MirrorFolder::owns(const com::Folder* item_folder) const
{
    return item_folder && folder() && item_folder->folder() == folder();
}

com::Folder* MirrorFolder::find(const com::ContextItem& item) const
{
    com::Folder* mirror = folder();
    if (!mirror)
        return nullptr;
    // The folder named after the item is the usual place; others hold items of a taken name.
    if (auto* named = mirror->find<com::Folder>(item.name()); named && target_of(*named) == &item)
        return named;
    for (com::Folder* item_folder : mirror->subfolders())
        if (target_of(*item_folder) == &item)
            return item_folder;
    return nullptr;
}

com::Folder* MirrorFolder::find_or_create(com::ContextItem& item)
{
    if (com::Folder* existing = find(item))
        return existing;
    com::Folder* mirror = folder();
    if (!mirror)
        return nullptr;
    auto* item_folder = mirror->push_back<com::Folder>(mirror->generate_unique_name(item.name(), ""));
    // The link goes in before a file does, so target_of can already name the item when a file's
    // insertion is reported.
    item_folder->push_back<com::Link>(std::string(target_link_name), &item);
    return item_folder;
}

bool MirrorFolder::can_place(const com::ContextItem& item, const std::string& file_name) const
{
    // The link already occupies target_link_name in an item's folder, so a file of that name could
    // not sit beside it.
    if (!folder() || file_name == target_link_name)
        return false;
    const com::Folder* item_folder = find(item);
    return !item_folder || !item_folder->contains(file_name);
}

void MirrorFolder::place_own(com::ContextItem& item, com::File* file)
{
    com::Folder* item_folder = find_or_create(item);
    // Noted before the insertion, so code that reacts to the insertion can already find the file
    // here. Call can_place first: without a mirror folder there is no item folder to insert into.
    own_files_.insert(file);
    item_folder->insert_owned(std::unique_ptr<com::ContextItem>(file), item_folder->placement_back());
}

void MirrorFolder::on_folder_inserted(com::Folder* parent, com::Folder* item_folder)
{
    if (parent != folder())
        return;
    item_folder->register_on_file_inserted(&owner_);
    item_folder->register_on_file_erase(&owner_);
}

void MirrorFolder::clean_up(com::Folder* item_folder, const std::function<bool(const com::Folder&)>& has_properties)
{
    com::Folder* mirror = folder();
    if (!mirror || !item_folder || item_folder->folder() != mirror || has_properties(*item_folder))
        return;
    // Removing the link leaves a folder with no other content empty, and it can then be erased. A
    // folder that still holds something else stays, but target_of returns null for it from now on.
    item_folder->erase(std::string_view(target_link_name));
    if (item_folder->empty()) {
        item_folder->unregister_on_file_inserted(&owner_);
        item_folder->unregister_on_file_erase(&owner_);
        mirror->erase(item_folder);
    }
}

void MirrorFolder::drop_orphans(const std::function<bool(const com::Folder&)>& has_properties)
{
    com::Folder* mirror = folder();
    if (!mirror || mirror->empty())
        return;
    for (com::Folder* item_folder : std::vector<com::Folder*>(mirror->subfolders())) {
        // Files of an item that is gone are erased first; left in place, they could make clean_up
        // take the folder for one still in use.
        if (!target_of(*item_folder))
            for (com::File* file : std::vector<com::File*>(item_folder->files()))
                item_folder->erase(file);
        clean_up(item_folder, has_properties);
    }
}

} // namespace net::detail
