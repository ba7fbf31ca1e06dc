// Folders: the name index, placing, moving, taking out, subscriptions to insertions and
// erasures, and the clean destruction of items that never made it into the tree.

#include <algorithm>
#include <iterator>
#include <limits>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/tree_pin.hpp"
#include "com/watch.hpp"
#include "context_shared.hpp"
#include "utils/assumptions.hpp"

namespace com {

using detail::add_handler;
using detail::remove_handler;
using detail::snapshot;
using detail::unwinding;

// ---------------------------------------------------------------------------------------------
// Folder: queries

Folder::Folder(std::string name) : ContextItem(std::move(name)) {}

Folder::~Folder() noexcept(false)
{
    drop_reflected_watchers(folder_handlers_, detail::folder_channel);
    const bool had_children = !items_.empty() || !index_.empty();
    const bool watched = folder_handlers_ != nullptr;
    // Children left behind are torn down silently so that nothing leaks or dangles.
    while (!items_.empty()) {
        ContextItem* child = items_.front();
        unlist(items_.begin());
        child->folder_ = nullptr;
        discard_detached(child);
    }
    index_.clear();
    folder_handlers_.reset();
    if (unwinding())
        return;
    INVARIANT(!had_children);
    INVARIANT(!watched);
}

bool Folder::contains(std::string_view name) const { return index_.find(name) != index_.end(); }

ContextItem* Folder::find(std::string_view name) const
{
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : *it->second;
}

namespace {

// Walks names from `current` as locate does; a missing child is asked of `missing` (folder,
// name), which may create it or give null to end the walk.
template <typename Missing>
ContextItem* walk_path(ContextItem* current, const std::vector<std::string>& path, Missing&& missing)
{
    for (const std::string& name : path) {
        if (name == "/") {
            while (current->folder())
                current = current->folder();
        } else if (name == ".") {
        } else if (name == "..") {
            current = current->folder();
        } else if (auto* folder = dynamic_cast<Folder*>(current)) {
            ContextItem* child = folder->find(name);
            current = child ? child : missing(*folder, name);
        } else {
            current = nullptr;
        }
        if (!current)
            return nullptr;
    }
    return current;
}

} // namespace

ContextItem* Folder::locate(const std::vector<std::string>& path) const
{
    return walk_path(const_cast<Folder*>(this), path,
                     [](Folder&, const std::string&) -> ContextItem* { return nullptr; });
}

namespace {
template <typename T>
const std::vector<T*>& cached(std::unique_ptr<std::vector<T*>>& cache, const Folder::Items& items)
{
    if (!cache) {
        cache = std::make_unique<std::vector<T*>>();
        for (ContextItem* item : items)
            if (auto* typed = dynamic_cast<T*>(item))
                cache->push_back(typed);
    }
    return *cache;
}
} // namespace

const std::vector<Folder*>& Folder::subfolders() { return cached(subfolders_, items_); }
const std::vector<File*>& Folder::files() { return cached(files_, items_); }
const std::vector<Link*>& Folder::links() { return cached(links_, items_); }

std::string Folder::generate_unique_name(const std::string& base, const std::string& extension)
{
    std::string candidate = base + extension;
    while (contains(candidate)) {
        ASSUMPTION(unique_name_counter_ < std::numeric_limits<std::size_t>::max());
        candidate = base + std::to_string(unique_name_counter_) + extension;
        ++unique_name_counter_;
    }
    return candidate;
}

// ---------------------------------------------------------------------------------------------
// Folder: placing

Folder::Placement Folder::placement_front()
{
    return [this](ContextItem* item) { place_front(item); };
}
Folder::Placement Folder::placement_back()
{
    return [this](ContextItem* item) { place_back(item); };
}
Folder::Placement Folder::placement_before(const std::string& sibling)
{
    return [this, sibling](ContextItem* item) { place_before(item, sibling); };
}
Folder::Placement Folder::placement_after(const std::string& sibling)
{
    return [this, sibling](ContextItem* item) { place_after(sibling, item); };
}

void Folder::place_at(Items::iterator position, ContextItem* item)
{
    ASSUMPTION(!contains(item->name()));
    auto placed = items_.insert(position, item);
    try {
        index_.emplace(item->name(), placed);
    } catch (...) {
        items_.erase(placed);
        throw;
    }
    ++generation_;
}

void Folder::place_front(ContextItem* item) { place_at(items_.begin(), item); }
void Folder::place_back(ContextItem* item) { place_at(items_.end(), item); }

void Folder::place_before(ContextItem* item, const std::string& sibling)
{
    auto it = index_.find(sibling);
    ASSUMPTION(it != index_.end());
    place_at(it->second, item);
}

void Folder::place_after(const std::string& sibling, ContextItem* item)
{
    auto it = index_.find(sibling);
    ASSUMPTION(it != index_.end());
    place_at(std::next(it->second), item);
}

void Folder::check_insertable(const ContextItem* item) const
{
    ASSUMPTION(item != nullptr);
    ASSUMPTION(item->folder_ == nullptr);
    ASSUMPTION(!contains(item->name()));
    // A folder placed into itself or below itself would make a cycle.
    ASSUMPTION(!would_hold_itself(item));
}

bool Folder::would_hold_itself(const ContextItem* item) const
{
    const auto* folder = dynamic_cast<const Folder*>(item);
    if (!folder)
        return false;
    if (folder == this)
        return true;
    // Every item lists in its folder, so an empty folder has nothing below it: a new folder
    // costs no walk, and a chain of them is made in time linear in its length.
    return !folder->items_.empty() && is_under(folder);
}

void Folder::check_sibling(const std::string& sibling, const ContextItem* item) const
{
    ASSUMPTION(contains(sibling));
    ASSUMPTION(item == nullptr || sibling != item->name() || item->folder_ != this);
}

void Folder::place_checked(ContextItem* item, const Placement& placement)
{
    check_insertable(item);
    ASSUMPTION(static_cast<bool>(placement));
    placement(item);
    // A custom placement must have listed the item here.
    auto it = index_.find(item->name());
    INVARIANT(it != index_.end() && *it->second == item);
}

void Folder::integrate(ContextItem* item)
{
    delete_cache(item);
    // A placed item belongs to its folder, no longer to a value that held it detached.
    if (item->anchor_)
        item->anchor_->held = false;
    item->folder_ = this;
    item->initialize();
    call_handler(item, true);
}

void Folder::insert(ContextItem* item, const Placement& placement)
{
    place_checked(item, placement);
    integrate(item);
}

void Folder::insert_owned(std::unique_ptr<ContextItem> item, const Placement& placement)
{
    try {
        place_checked(item.get(), placement);
    } catch (...) {
        discard_detached(item.release());
        throw;
    }
    // The folder owns the item from here on, also when initialize or a subscriber throws.
    integrate(item.release());
}

void Folder::push_front(ContextItem* item) { insert(item, placement_front()); }
void Folder::push_back(ContextItem* item) { insert(item, placement_back()); }
void Folder::insert_before(ContextItem* item, const std::string& sibling) { insert(item, placement_before(sibling)); }
void Folder::insert_after(const std::string& sibling, ContextItem* item) { insert(item, placement_after(sibling)); }

Folder* Folder::insert_folders(const std::vector<std::string>& path, bool front)
{
    // A name no folder can bear is refused before any folder is made.
    ASSUMPTION(std::none_of(path.begin(), path.end(), [](const std::string& name) { return name.empty(); }));
    ContextItem* found = walk_path(this, path, [front](Folder& folder, const std::string& name) -> ContextItem* {
        return front ? folder.push_front<Folder>(name) : folder.push_back<Folder>(name);
    });
    return dynamic_cast<Folder*>(found);
}

Folder* Folder::push_back_folders(const std::vector<std::string>& path) { return insert_folders(path, false); }
Folder* Folder::push_front_folders(const std::vector<std::string>& path) { return insert_folders(path, true); }

void Folder::delete_cache(const ContextItem* item)
{
    if (dynamic_cast<const Folder*>(item))
        subfolders_.reset();
    else if (dynamic_cast<const File*>(item))
        files_.reset();
    else {
        INVARIANT(dynamic_cast<const Link*>(item) != nullptr);
        links_.reset();
    }
}

void Folder::unlist(Items::iterator position)
{
    index_.erase((*position)->name());
    items_.erase(position);
    ++generation_;
}

void Folder::forget(ContextItem* item) noexcept
{
    // Called from a child's destructor: only the base part is left, so drop every cache.
    auto it = index_.find(item->name());
    if (it != index_.end() && *it->second == item)
        unlist(it->second);
    subfolders_.reset();
    files_.reset();
    links_.reset();
    item->folder_ = nullptr;
}

void Folder::call_handler(ContextItem* item, bool inserted)
{
    ASSUMPTION(item != nullptr);
    detail::tell_watches(*this, {inserted ? WatchEvent::INSERTED : WatchEvent::ERASING, this, item});
    if (!inserted)
        detail::tell_watches(*item, {WatchEvent::LEAVING, item, this});
    if (!folder_handlers_)
        return;
    auto* folder = dynamic_cast<Folder*>(item);
    auto* file = folder ? nullptr : dynamic_cast<File*>(item);
    auto* link = folder || file ? nullptr : dynamic_cast<Link*>(item);
    if (!folder && !file && !link)
        UNREACHABLE();
    const int kind = folder ? (inserted ? folder_inserted_kind : folder_erase_kind)
        : file              ? (inserted ? file_inserted_kind : file_erase_kind)
                            : (inserted ? link_inserted_kind : link_erase_kind);
    detail::notify_each(
        *this, snapshot(folder_handlers_.get(), kind),
        [this, kind](ContextItem* handler) { return detail::holds(folder_handlers_.get(), kind, handler); },
        [&](ContextItem* handler) {
            if (folder)
                inserted ? handler->on_folder_inserted(this, folder) : handler->on_folder_erase(this, folder);
            else if (file)
                inserted ? handler->on_file_inserted(this, file) : handler->on_file_erase(this, file);
            else
                inserted ? handler->on_link_inserted(this, link) : handler->on_link_erase(this, link);
        });
}

// ---------------------------------------------------------------------------------------------
// Folder: moving

void Folder::move(ContextItem* item, const Placement& placement, const std::string* sibling)
{
    // Everything is checked before the item leaves its folder: a refused move changes nothing.
    ASSUMPTION(item != nullptr);
    ASSUMPTION(!item->leaving_); // being erased or extracted right now
    ASSUMPTION(!would_hold_itself(item));
    const ContextItem* holder = find(item->name());
    ASSUMPTION(holder == nullptr || holder == item);
    if (sibling)
        check_sibling(*sibling, item);
    Folder* old_folder = item->folder_;
    if (!old_folder) {
        insert(item, placement);
        return;
    }
    // Where the item stood, so that it can go back if this folder changes under the move.
    const ItemRef old_ref = old_folder->ref();
    auto position = std::next(old_folder->index_.find(item->name())->second);
    const std::string next_name = position == old_folder->items_.end() ? std::string() : (*position)->name();
    INVARIANT(old_folder->extract(item->name()) == item);
    try {
        insert(item, placement);
    } catch (...) {
        // An erase subscriber of the old folder took the name or the sibling meanwhile.
        restore(item, old_ref, next_name);
        throw;
    }
}

void Folder::restore(ContextItem* item, const ItemRef& old_folder, const std::string& next_name) noexcept
{
    if (item->folder_)
        return;
    try {
        if (auto* folder = static_cast<Folder*>(old_folder.get())) {
            if (!next_name.empty() && folder->contains(next_name))
                folder->insert(item, folder->placement_before(next_name));
            else
                folder->insert(item, folder->placement_back());
            return;
        }
    } catch (...) {
        if (item->folder_)
            return;
    }
    // Nowhere to go back to: destroy it cleanly rather than leave it owned by nobody.
    discard_detached(item);
}

void Folder::move_front(ContextItem* item) { move(item, placement_front(), nullptr); }
void Folder::move_back(ContextItem* item) { move(item, placement_back(), nullptr); }
void Folder::move_before(ContextItem* item, const std::string& sibling)
{
    move(item, placement_before(sibling), &sibling);
}
void Folder::move_after(const std::string& sibling, ContextItem* item)
{
    move(item, placement_after(sibling), &sibling);
}

// ---------------------------------------------------------------------------------------------
// Folder: taking out

bool Folder::still_holds(const ContextItem* child, const std::string& name, std::size_t generation) const
{
    // Unchanged list: nothing can have taken the child. Otherwise look it up by its saved name
    // without touching it, since a subscriber may have destroyed it.
    if (generation == generation_)
        return true;
    auto it = index_.find(name);
    return it != index_.end() && *it->second == child;
}

ContextItem* Folder::extract(std::string_view name)
{
    auto it = index_.find(name);
    if (it == index_.end())
        return nullptr;
    ContextItem* child = *it->second;
    ASSUMPTION(child->folder_ == this);
    // A child already on its way out is not taken out a second time by a subscriber.
    if (child->leaving_)
        return nullptr;
    TreePin::check_removable(*child);
    const std::string saved(child->name());
    const std::size_t generation = generation_;
    child->leaving_ = true;
    try {
        call_handler(child, false);
    } catch (...) {
        if (still_holds(child, saved, generation))
            child->leaving_ = false;
        throw;
    }
    if (!still_holds(child, saved, generation))
        return nullptr;
    child->leaving_ = false;
    child->folder_ = nullptr;
    unlist(index_.find(saved)->second);
    delete_cache(child);
    return child;
}

namespace {

// A child on its way out of its folder; its own children leave before it.
struct Leaving {
    Folder* folder;
    ContextItem* child;
    std::string saved;
    std::size_t generation;
    bool entered = false;
    bool emptied = false;
};

} // namespace

bool Folder::finish_erase(ContextItem* child, const std::string& saved, std::size_t& generation)
{
    // Subscribers run from here on; one that took the child away ends this erase.
    generation = generation_;
    call_handler(child, false);
    if (!still_holds(child, saved, generation))
        return false;
    generation = generation_;
    if (auto* link = dynamic_cast<Link*>(child)) {
        link->set_target(nullptr);
    } else {
        while (detail::Linkage* record = child->linkage_) {
            INVARIANT(record->target == child);
            INVARIANT(!record->links.empty());
            (*record->links.begin())->set_target(nullptr);
        }
    }
    if (!still_holds(child, saved, generation))
        return false;
    generation = generation_;
    child->notify_erase();
    if (!still_holds(child, saved, generation))
        return false;
    generation = generation_;
    child->release();
    if (!still_holds(child, saved, generation))
        return false;
    child->folder_ = nullptr;
    unlist(index_.find(saved)->second);
    delete_cache(child);
    delete child;
    return true;
}

void Folder::erase(std::string_view name)
{
    auto it = index_.find(name);
    if (it == index_.end())
        return;
    ContextItem* top = *it->second;
    ASSUMPTION(top->folder_ == this);
    if (top->leaving_)
        return;
    TreePin::check_removable(*top);
    // The subtree goes bottom-up, first child first, with the pending erasures on a stack of
    // our own rather than the call stack, so no depth of tree can overflow it.
    std::vector<Leaving> stack;
    stack.push_back({this, top, std::string(top->name()), generation_});
    top->leaving_ = true;
    try {
        while (!stack.empty()) {
            Leaving& current = stack.back();
            auto* folder = dynamic_cast<Folder*>(current.child);
            if (folder && !current.emptied) {
                if (!current.entered) {
                    // A grandchild that a subscriber is taking out right now cannot be erased
                    // from here, and the folder could not be emptied.
                    const bool busy = std::any_of(folder->items_.begin(), folder->items_.end(),
                                                  [](const ContextItem* item) { return item->leaving_; });
                    ASSUMPTION(!busy);
                    current.entered = true;
                }
                if (!folder->items_.empty()) {
                    ContextItem* first = folder->items_.front();
                    ASSUMPTION(!first->leaving_); // started by a subscriber meanwhile
                    stack.push_back({folder, first, std::string(first->name()), folder->generation_});
                    first->leaving_ = true;
                    continue;
                }
                current.emptied = true;
            }
            current.folder->finish_erase(current.child, current.saved, current.generation);
            stack.pop_back();
        }
    } catch (...) {
        // The steps done stay done; each child still held stays a child and may be erased again.
        for (auto leaving = stack.rbegin(); leaving != stack.rend(); ++leaving)
            if (leaving->folder->still_holds(leaving->child, leaving->saved, leaving->generation))
                leaving->child->leaving_ = false;
        throw;
    }
}

void Folder::erase(ContextItem* item)
{
    if (!item)
        return;
    // Never erase a same-named child in place of an item held elsewhere.
    ASSUMPTION(item->folder_ == this);
    erase(std::string_view(item->name()));
}

void Folder::clear()
{
    // Refused whole rather than left half done.
    TreePin::check_removable(*this, true);
    // A child already on its way out (a subscriber clearing the folder of the item being
    // erased) is left to the removal in progress.
    auto next = [this]() -> ContextItem* {
        for (ContextItem* child : items_)
            if (!child->leaving_)
                return child;
        return nullptr;
    };
    while (ContextItem* child = next())
        erase(std::string_view(child->name()));
}

void erase_empty_folders(Folder* folder, Folder* stop)
{
    // A stop folder that is not met ends the walk at the top of the tree.
    while (folder && folder != stop && folder->empty()) {
        Folder* parent = folder->folder();
        if (!parent)
            return;
        parent->erase(folder);
        folder = parent;
    }
}

// ---------------------------------------------------------------------------------------------
// Folder: subscriptions

void Folder::register_folder_handler(int kind, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    const bool added = add_handler(folder_handlers_, kind, handler);
    ASSUMPTION(added);
}

void Folder::unregister_folder_handler(int kind, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    ASSUMPTION(folder_handlers_ != nullptr);
    const bool removed = remove_handler(folder_handlers_, kind, handler);
    ASSUMPTION(removed);
}
std::vector<ContextItem*> Folder::registered_folder_handlers(int kind) const
{
    return snapshot(folder_handlers_.get(), kind);
}

void Folder::register_on_folder_inserted(ContextItem* h) { register_folder_handler(folder_inserted_kind, h); }
void Folder::register_on_file_inserted(ContextItem* h) { register_folder_handler(file_inserted_kind, h); }
void Folder::register_on_link_inserted(ContextItem* h) { register_folder_handler(link_inserted_kind, h); }
void Folder::register_on_folder_erase(ContextItem* h) { register_folder_handler(folder_erase_kind, h); }
void Folder::register_on_file_erase(ContextItem* h) { register_folder_handler(file_erase_kind, h); }
void Folder::register_on_link_erase(ContextItem* h) { register_folder_handler(link_erase_kind, h); }
void Folder::unregister_on_folder_inserted(ContextItem* h) { unregister_folder_handler(folder_inserted_kind, h); }
void Folder::unregister_on_file_inserted(ContextItem* h) { unregister_folder_handler(file_inserted_kind, h); }
void Folder::unregister_on_link_inserted(ContextItem* h) { unregister_folder_handler(link_inserted_kind, h); }
void Folder::unregister_on_folder_erase(ContextItem* h) { unregister_folder_handler(folder_erase_kind, h); }
void Folder::unregister_on_file_erase(ContextItem* h) { unregister_folder_handler(file_erase_kind, h); }
void Folder::unregister_on_link_erase(ContextItem* h) { unregister_folder_handler(link_erase_kind, h); }

// ---------------------------------------------------------------------------------------------
// Rejected items

void discard_detached(ContextItem* item) noexcept
{
    if (!item || item->folder_)
        return;
    // Everything but the children, then the item itself.
    const auto discard_one = [](ContextItem* current) noexcept {
        try {
            if (auto* folder = dynamic_cast<Folder*>(current))
                folder->folder_handlers_.reset();
            if (auto* link = dynamic_cast<Link*>(current)) {
                link->target_changed_handlers_.reset();
                link->set_target(nullptr);
            }
            while (detail::Linkage* record = current->linkage_)
                (*record->links.begin())->set_target(nullptr);
            if (auto* file = dynamic_cast<File*>(current))
                file->content_changed_handlers_.reset();
            current->handlers_.reset();
            detail::drop_watches(*current);
        } catch (...) {
            // The destructor below still leaves nothing dangling.
        }
        try {
            delete current;
        } catch (...) {
        }
    };
    // Deepest first, first child first, with the pending items on a stack of our own so that
    // no depth of tree can overflow the call stack.
    std::vector<ContextItem*> stack{item};
    while (!stack.empty()) {
        ContextItem* current = stack.back();
        auto* folder = dynamic_cast<Folder*>(current);
        if (folder && !folder->items_.empty()) {
            ContextItem* child = folder->items_.front();
            folder->unlist(folder->items_.begin());
            child->folder_ = nullptr;
            stack.push_back(child);
            continue;
        }
        stack.pop_back();
        discard_one(current);
    }
}

} // namespace com
