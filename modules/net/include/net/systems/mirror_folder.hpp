#pragma once

// The tree record of a system's registrations: a folder beside the system ("replicated",
// "interpolated", ...) holding one folder per registered item, with a link "target.link" to the
// item and one file per property. Placing a file beside a link registers the property, erasing
// it unregisters. Each item has a folder of its own, named after the item when that name is
// free and a unique variant otherwise, so that two items of one name never share a record. The
// files a system places itself are marked, so that their insertion does not register twice.
//
// The owning system subscribes through this object and forwards its folder and file
// notifications here; `on_folder_inserted` subscribes to the new item folder.

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "com/link.hpp"
#include "com/reflection/function.hpp"
#include "net/detail/item_call_error.hpp"

namespace net::detail {

class MirrorFolder {
public:
    static constexpr const char* target_link_name = "target.link";

    MirrorFolder(com::ContextItem& owner, std::string name) : owner_(owner), name_(std::move(name)) {}

    // Creates the folder last in `parent` and subscribes the owner to its insertions.
    void create(com::Folder& parent);
    // Ends every subscription and erases the folder (its files go without notifying the owner).
    void destroy();
    com::Folder* folder() const { return static_cast<com::Folder*>(folder_.get()); }

    // The item folder whose link names `item`, or null.
    com::Folder* find(const com::ContextItem& item) const;
    // That folder, made (with its link) when there is none.
    com::Folder* find_or_create(com::ContextItem& item);
    static com::ContextItem* target_of(const com::Folder& item_folder);

    // Places a file the owner made itself into the item's folder; false (and nothing placed)
    // when the folder already holds an item of that name.
    bool can_place(const com::ContextItem& item, const std::string& file_name) const;
    void place_own(com::ContextItem& item, com::File* file);
    // Whether `file` was placed by the owner (and forgets it).
    bool take_own(const com::File* file) { return own_files_.erase(file) > 0; }
    void forget_own(const com::File* file) { own_files_.erase(file); }

    // For the owner's on_folder_inserted: subscribes to the item folder's files.
    void on_folder_inserted(com::Folder* parent, com::Folder* item_folder);
    // Erases the link and then the item folder once `has_properties` says nothing is left in it.
    void clean_up(com::Folder* item_folder, const std::function<bool(const com::Folder&)>& has_properties);
    // Erases the records of items that are gone (their link lost its target), then every item
    // folder left without properties.
    void drop_orphans(const std::function<bool(const com::Folder&)>& has_properties);
    // Whether the notification came from one of this mirror's item folders.
    bool owns(const com::Folder* item_folder) const;

private:
    com::ContextItem& owner_;
    std::string name_;
    com::ItemRef folder_;
    std::unordered_set<const com::File*> own_files_;
};

// Whether an item folder still holds a property file of class Record.
template <typename Record>
bool holds(const com::Folder& item_folder)
{
    for (const com::ContextItem* item : item_folder.items())
        if (dynamic_cast<const Record*>(item))
            return true;
    return false;
}

// Registrations by item, each holding its item weakly as `item`: drops those whose item is
// gone and says whether there were any (the common case walks nothing and allocates nothing).
template <typename Object>
bool drop_destroyed(std::unordered_map<const com::ContextItem*, Object>& objects)
{
    const auto gone = [](const auto& entry) { return entry.second.item.get() != entry.first; };
    bool any = false;
    for (const auto& entry : objects)
        any = any || gone(entry);
    if (any)
        std::erase_if(objects, gone);
    return any;
}

// The registration of `item` when it is live, or null.
template <typename Map>
auto find_live(Map& objects, const com::ContextItem* item) -> decltype(&objects.begin()->second)
{
    auto found = objects.find(item);
    return found != objects.end() && found->second.item.get() == item ? &found->second : nullptr;
}

// Calls `visit` with every live registration in map order, over a list of the keys taken
// first: what a visited item's own functions erase or add meanwhile does not break the walk,
// and an entry erased before its turn is skipped. `keys` is the caller's, kept to stay warm.
template <typename Object, typename Visit>
void for_each_live(std::unordered_map<const com::ContextItem*, Object>& objects,
                   std::vector<const com::ContextItem*>& keys, Visit&& visit)
{
    keys.clear();
    for (const auto& entry : objects)
        keys.push_back(entry.first);
    for (const com::ContextItem* key : keys) {
        auto found = objects.find(key);
        if (found != objects.end() && found->second.item.get() == key)
            visit(found->second);
    }
}

// Calls a registered item's copied function only while the item lives: the copies are bound
// to it, and one of its own calls may have erased it. A throw names the function.
template <typename Object>
void call_if_live(const Object& object, const com::Reflection::Function& function,
                  com::Reflection::Arguments& arguments)
{
    if (object.item.get())
        naming_errors(function.name, [&] { com::Reflection::invoke(function, arguments); });
}

// The log line of an item dropped from `system` because its function threw; `live_item` is
// null when the item is gone.
void report_dropped(const char* system, const com::ContextItem* live_item, const std::string& function,
                    const char* what);

// The item of `key`'s registration when it still lives, else null.
template <typename Object>
const com::ContextItem* live_item(const std::unordered_map<const com::ContextItem*, Object>& objects,
                                  const com::ContextItem* key)
{
    auto found = objects.find(key);
    return found != objects.end() && found->second.item.get() == key ? key : nullptr;
}

// for_each_live, where a registration whose visit throws is reported and handed to `drop`
// (with its key, the item alive or not), and the walk goes on with the others.
template <typename Object, typename Visit, typename Drop>
void for_each_contained(std::unordered_map<const com::ContextItem*, Object>& objects,
                        std::vector<const com::ContextItem*>& keys, const char* system, Visit&& visit, Drop&& drop)
{
    keys.clear();
    for (const auto& entry : objects)
        keys.push_back(entry.first);
    for (const com::ContextItem* key : keys) {
        auto found = objects.find(key);
        if (found == objects.end() || found->second.item.get() != key)
            continue;
        try {
            visit(found->second);
        } catch (const ItemCallError& error) {
            report_dropped(system, live_item(objects, key), error.function, error.what());
            drop(key);
        } catch (const std::exception& error) {
            report_dropped(system, live_item(objects, key), "(unnamed)", error.what());
            drop(key);
        }
    }
}

// Named properties: a pass over the (item, property name) pairs taken first, each visited
// only while its item lives and the property is still registered.
using NamedKeys = std::vector<std::pair<const com::ContextItem*, std::string>>;

template <typename Object, typename Visit>
void for_each_live_named(std::unordered_map<const com::ContextItem*, Object>& objects, NamedKeys& keys, Visit&& visit)
{
    keys.clear();
    for (const auto& [key, object] : objects)
        for (const auto& property : object.properties)
            keys.emplace_back(key, property.first);
    for (const auto& [key, name] : keys) {
        auto found = objects.find(key);
        if (found == objects.end() || found->second.item.get() != key)
            continue;
        auto property = found->second.properties.find(name);
        if (property != found->second.properties.end())
            visit(found->second, name, property->second);
    }
}

// The property `name` of a live registration of `item` in a map of named properties, or null.
template <typename Object>
auto find_named(std::unordered_map<const com::ContextItem*, Object>& objects, const com::ContextItem* item,
                const std::string& name) -> decltype(&objects.begin()->second.properties.begin()->second)
{
    auto found = objects.find(item);
    if (found == objects.end() || found->second.item.get() != item)
        return nullptr;
    auto property = found->second.properties.find(name);
    return property == found->second.properties.end() ? nullptr : &property->second;
}

// Removes the property, and the item's entry once it has none left.
template <typename Object>
void remove_named(std::unordered_map<const com::ContextItem*, Object>& objects, const com::ContextItem* item,
                  const std::string& name)
{
    auto found = objects.find(item);
    if (found == objects.end())
        return;
    found->second.properties.erase(name);
    if (found->second.properties.empty())
        objects.erase(found);
}

} // namespace net::detail
