// The context tree: items, folders, files, links, their life cycle, moves and copies.

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>

#include "com/context_error.hpp"
#include "com/context_item.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/constructor.hpp"
#include "utils/assumptions.hpp"

namespace com {

context_error::~context_error() = default;

namespace {

Folder* g_root = nullptr;

// Destructors check only when no exception is in flight: throwing while unwinding terminates.
bool unwinding() noexcept { return std::uncaught_exceptions() > 0; }

std::vector<ContextItem*> snapshot(const std::unordered_set<ContextItem*>* set)
{
    if (!set)
        return {};
    return std::vector<ContextItem*>(set->begin(), set->end());
}

std::vector<ContextItem*> snapshot(const ContextItem::HandlerMap* map, int kind)
{
    if (!map)
        return {};
    auto it = map->find(kind);
    return it == map->end() ? std::vector<ContextItem*>{} : snapshot(&it->second);
}

void add_handler(std::unique_ptr<ContextItem::HandlerMap>& map, int kind, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    if (!map)
        map = std::make_unique<ContextItem::HandlerMap>();
    const bool added = (*map)[kind].insert(handler).second;
    if (!added) {
        // Leave no empty set or map behind for a refused registration.
        if ((*map)[kind].empty())
            map->erase(kind);
        if (map->empty())
            map.reset();
    }
    ASSUMPTION(added);
}

void remove_handler(std::unique_ptr<ContextItem::HandlerMap>& map, int kind, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    ASSUMPTION(map != nullptr);
    auto it = map->find(kind);
    ASSUMPTION(it != map->end() && it->second.contains(handler));
    it->second.erase(handler);
    if (it->second.empty())
        map->erase(it);
    if (map->empty())
        map.reset();
}

void add_to_set(std::unique_ptr<std::unordered_set<ContextItem*>>& set, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    if (!set)
        set = std::make_unique<std::unordered_set<ContextItem*>>();
    const bool added = set->insert(handler).second;
    if (set->empty())
        set.reset();
    ASSUMPTION(added);
}

void remove_from_set(std::unique_ptr<std::unordered_set<ContextItem*>>& set, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    ASSUMPTION(set != nullptr);
    ASSUMPTION(set->erase(handler) == 1);
    if (set->empty())
        set.reset();
}

} // namespace

Folder* root() { return g_root; }
void set_root(Folder* folder) { g_root = folder; }

// ---------------------------------------------------------------------------------------------
// ContextItem

ContextItem::ContextItem(std::string name) : name_(std::move(name)) { ASSUMPTION(!name_.empty()); }

ContextItem::~ContextItem() noexcept(false)
{
    if (anchor_)
        anchor_->item = nullptr;
    // Whatever the checks find, nothing may keep pointing at this item afterwards.
    const bool in_folder = folder_ != nullptr;
    const bool linked = linkage_ != nullptr;
    const bool watched = handlers_ != nullptr;
    if (in_folder)
        folder_->forget(this);
    if (linked) {
        // Only a target can still hold a record here (a link detaches in its own destructor).
        detail::Linkage* record = linkage_;
        for (Link* link : record->links)
            link->linkage_ = nullptr;
        linkage_ = nullptr;
        delete record;
    }
    handlers_.reset();
    if (unwinding())
        return;
    INVARIANT(!in_folder);
    INVARIANT(!linked);
    INVARIANT(!watched);
}

bool ContextItem::is_under(const Folder* folder) const
{
    if (!folder)
        return false;
    for (const Folder* current = folder_; current; current = current->folder_)
        if (current == folder)
            return true;
    return false;
}

bool ContextItem::is_folder() const { return dynamic_cast<const Folder*>(this) != nullptr; }
bool ContextItem::is_file() const { return dynamic_cast<const File*>(this) != nullptr; }
bool ContextItem::is_link() const { return dynamic_cast<const Link*>(this) != nullptr; }

std::vector<std::string> ContextItem::path(const Folder* ancestor) const
{
    // An ancestor that is not above the item reads as the top of the tree.
    if (ancestor && !is_under(ancestor))
        ancestor = nullptr;
    std::vector<std::string> names{name_};
    for (const Folder* owner = folder_; owner != ancestor; owner = owner->folder_)
        names.push_back(owner == g_root ? std::string("/") : owner->name_);
    std::reverse(names.begin(), names.end());
    return names;
}

const std::unordered_set<Link*>* ContextItem::linkage() const { return linkage_ ? &linkage_->links : nullptr; }

void ContextItem::register_handler(int kind, ContextItem* handler) { add_handler(handlers_, kind, handler); }
void ContextItem::unregister_handler(int kind, ContextItem* handler) { remove_handler(handlers_, kind, handler); }
void ContextItem::register_on_erase(ContextItem* handler) { register_handler(erase_kind, handler); }
void ContextItem::unregister_on_erase(ContextItem* handler) { unregister_handler(erase_kind, handler); }
void ContextItem::register_on_linkage_changed(ContextItem* handler) { register_handler(linkage_changed_kind, handler); }
void ContextItem::unregister_on_linkage_changed(ContextItem* handler)
{
    unregister_handler(linkage_changed_kind, handler);
}

std::vector<ContextItem*> ContextItem::registered_handlers(int kind) const { return snapshot(handlers_.get(), kind); }

void ContextItem::notify_erase()
{
    for (ContextItem* handler : snapshot(handlers_.get(), erase_kind))
        handler->on_erase(this);
}

Reflection::FunctionTable& ContextItem::functions()
{
    if (!functions_) {
        // Stored first, so that registrations made while building find the table.
        functions_ = std::make_unique<Reflection::FunctionTable>();
        register_functions();
    }
    return *functions_;
}

void ContextItem::register_function(const Reflection::Function& function) { functions()[function.name] = function; }

std::size_t ContextItem::unregister_function(const std::string& name) { return functions().erase(name); }

void ContextItem::clear_functions() { functions().clear(); }

ItemRef ContextItem::ref() const
{
    if (!anchor_)
        {
        anchor_ = std::make_shared<detail::ItemAnchor>();
        anchor_->item = const_cast<ContextItem*>(this);
    }
    return ItemRef(anchor_);
}

void ContextItem::initialize() {}
void ContextItem::initialize_clone() { initialize(); }
void ContextItem::release() {}
void ContextItem::on_erase(ContextItem*) {}
void ContextItem::on_clone_integrated(ContextItem*) {}
void ContextItem::on_folder_inserted(Folder*, Folder*) {}
void ContextItem::on_file_inserted(Folder*, File*) {}
void ContextItem::on_link_inserted(Folder*, Link*) {}
void ContextItem::on_folder_erase(Folder*, Folder*) {}
void ContextItem::on_file_erase(Folder*, File*) {}
void ContextItem::on_link_erase(Folder*, Link*) {}
void ContextItem::on_content_changed(File*) {}
void ContextItem::on_target_changed(Link*) {}
void ContextItem::on_linkage_changed(Link*, ContextItem*) {}

// ---------------------------------------------------------------------------------------------
// File

File::File(std::string name) : ContextItem(std::move(name)) {}

File::~File() noexcept(false)
{
    const bool watched = content_changed_handlers_ != nullptr;
    content_changed_handlers_.reset();
    if (!unwinding())
        INVARIANT(!watched);
}

void File::register_on_content_changed(ContextItem* handler) { add_to_set(content_changed_handlers_, handler); }
void File::unregister_on_content_changed(ContextItem* handler) { remove_from_set(content_changed_handlers_, handler); }
std::vector<ContextItem*> File::registered_on_content_changed() const { return snapshot(content_changed_handlers_.get()); }

void File::notify_content_changed()
{
    for (ContextItem* handler : snapshot(content_changed_handlers_.get()))
        handler->on_content_changed(this);
}

ContextItem* File::clone() { return new File(name()); }

// ---------------------------------------------------------------------------------------------
// Linkage and links

detail::Linkage::Linkage(ContextItem* target_, Link* link) : target(target_)
{
    ASSUMPTION(target_ != nullptr && link != nullptr);
    links.insert(link);
}

Link::Link(std::string name, ContextItem* target) : ContextItem(std::move(name)) { set_target(target); }

Link::~Link() noexcept(false)
{
    const bool watched = target_changed_handlers_ != nullptr;
    const bool linked = linkage_ != nullptr;
    target_changed_handlers_.reset();
    if (linked) {
        // Leave the record silently: the target must not keep a pointer to a dead link.
        detail::Linkage* record = linkage_;
        record->links.erase(this);
        if (record->links.empty()) {
            record->target->linkage_ = nullptr;
            delete record;
        }
        linkage_ = nullptr;
    }
    if (unwinding())
        return;
    INVARIANT(!watched);
    INVARIANT(!linked);
}

ContextItem* Link::target() const { return linkage_ ? linkage_->target : nullptr; }

void Link::set_target(ContextItem* target)
{
    ASSUMPTION(target == nullptr || !target->is_link());
    bool changed = false;
    if (detail::Linkage* record = linkage_) {
        if (record->target == target)
            return;
        INVARIANT(record->target->linkage_ == record);
        INVARIANT(record->links.contains(this));
        ContextItem* old_target = record->target;
        record->links.erase(this);
        // The link still reports the old target while its subscribers are told.
        for (ContextItem* handler : snapshot(old_target->handlers_.get(), linkage_changed_kind))
            handler->on_linkage_changed(this, old_target);
        if (record->links.empty()) {
            old_target->linkage_ = nullptr;
            delete record;
        }
        linkage_ = nullptr;
        changed = true;
    }
    if (target) {
        if (detail::Linkage* record = target->linkage_) {
            INVARIANT(record->links.insert(this).second);
        } else {
            target->linkage_ = new detail::Linkage(target, this);
        }
        linkage_ = target->linkage_;
        INVARIANT(linkage_->target->linkage_ == linkage_);
        for (ContextItem* handler : snapshot(target->handlers_.get(), linkage_changed_kind))
            handler->on_linkage_changed(this, target);
        changed = true;
    }
    if (changed)
        notify_target_changed();
}

void Link::register_on_target_changed(ContextItem* handler) { add_to_set(target_changed_handlers_, handler); }
void Link::unregister_on_target_changed(ContextItem* handler) { remove_from_set(target_changed_handlers_, handler); }
std::vector<ContextItem*> Link::registered_on_target_changed() const { return snapshot(target_changed_handlers_.get()); }

void Link::notify_target_changed()
{
    for (ContextItem* handler : snapshot(target_changed_handlers_.get()))
        handler->on_target_changed(this);
}

ContextItem* Link::clone() { return new Link(name(), target()); }

DynamicLink::DynamicLink(std::string name, ContextItem* target) : Link(std::move(name), target) {}

ContextItem* DynamicLink::clone() { return new DynamicLink(name(), target()); }

void DynamicLink::on_clone_integrated(ContextItem* source)
{
    auto* original = dynamic_cast<DynamicLink*>(source);
    INVARIANT(original != nullptr);
    // A source without target has nothing to follow: the copy stays untargeted too.
    if (!original->target() || !folder())
        return;
    ContextItem* found = folder()->locate(detail::relative_path(original, original->target()));
    if (found && !found->is_link())
        set_target(found);
}

std::vector<std::string> detail::relative_path(const ContextItem* from, const ContextItem* to)
{
    ASSUMPTION(from != nullptr && to != nullptr);
    const std::vector<std::string> a = from->path();
    const std::vector<std::string> b = to->path();
    std::size_t common = 0;
    while (common < std::min(a.size(), b.size()) && a[common] == b[common])
        ++common;
    std::vector<std::string> result{"."};
    for (std::ptrdiff_t up = std::ptrdiff_t(a.size()) - 1 - std::ptrdiff_t(common); up > 0; --up)
        result.emplace_back("..");
    result.insert(result.end(), b.begin() + std::ptrdiff_t(common), b.end());
    return result;
}

// ---------------------------------------------------------------------------------------------
// Folder: queries

Folder::Folder(std::string name) : ContextItem(std::move(name)) {}

Folder::~Folder() noexcept(false)
{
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

ContextItem* Folder::locate(const std::vector<std::string>& path) const
{
    const ContextItem* current = this;
    for (const std::string& name : path) {
        if (name == "/") {
            while (current->folder_)
                current = current->folder_;
        } else if (name == ".") {
        } else if (name == "..") {
            if (!current->folder_)
                return nullptr;
            current = current->folder_;
        } else {
            auto* folder = dynamic_cast<const Folder*>(current);
            if (!folder)
                return nullptr;
            current = folder->find(name);
            if (!current)
                return nullptr;
        }
    }
    return const_cast<ContextItem*>(current);
}

namespace {
template <typename T> const std::vector<T*>& cached(std::unique_ptr<std::vector<T*>>& cache, const Folder::Items& items)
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
    if (auto* folder = dynamic_cast<const Folder*>(item))
        ASSUMPTION(folder != this && !is_under(folder));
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
    ContextItem* current = this;
    for (const std::string& name : path) {
        if (name == "/") {
            while (current->folder_)
                current = current->folder_;
        } else if (name == ".") {
        } else if (name == "..") {
            if (!current->folder_)
                return nullptr;
            current = current->folder_;
        } else {
            auto* folder = dynamic_cast<Folder*>(current);
            if (!folder)
                return nullptr;
            ContextItem* child = folder->find(name);
            if (!child)
                child = front ? folder->push_front<Folder>(name) : folder->push_back<Folder>(name);
            current = child;
        }
    }
    return dynamic_cast<Folder*>(current);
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
    if (!folder_handlers_)
        return;
    if (auto* folder = dynamic_cast<Folder*>(item)) {
        for (ContextItem* handler : snapshot(folder_handlers_.get(), inserted ? folder_inserted_kind : folder_erase_kind))
            inserted ? handler->on_folder_inserted(this, folder) : handler->on_folder_erase(this, folder);
    } else if (auto* file = dynamic_cast<File*>(item)) {
        for (ContextItem* handler : snapshot(folder_handlers_.get(), inserted ? file_inserted_kind : file_erase_kind))
            inserted ? handler->on_file_inserted(this, file) : handler->on_file_erase(this, file);
    } else if (auto* link = dynamic_cast<Link*>(item)) {
        for (ContextItem* handler : snapshot(folder_handlers_.get(), inserted ? link_inserted_kind : link_erase_kind))
            inserted ? handler->on_link_inserted(this, link) : handler->on_link_erase(this, link);
    } else {
        UNREACHABLE();
    }
}

// ---------------------------------------------------------------------------------------------
// Folder: moving

void Folder::move(ContextItem* item, const Placement& placement, const std::string* sibling)
{
    // Everything is checked before the item leaves its folder: a refused move changes nothing.
    ASSUMPTION(item != nullptr);
    ASSUMPTION(!item->leaving_); // being erased or extracted right now
    if (auto* folder = dynamic_cast<const Folder*>(item))
        ASSUMPTION(folder != this && !is_under(folder));
    const ContextItem* holder = find(item->name());
    ASSUMPTION(holder == nullptr || holder == item);
    if (sibling)
        check_sibling(*sibling, item);
    if (Folder* old_folder = item->folder_)
        INVARIANT(old_folder->extract(item->name()) == item);
    insert(item, placement);
}

void Folder::move_front(ContextItem* item) { move(item, placement_front(), nullptr); }
void Folder::move_back(ContextItem* item) { move(item, placement_back(), nullptr); }
void Folder::move_before(ContextItem* item, const std::string& sibling)
{
    move(item, placement_before(sibling), &sibling);
}
void Folder::move_after(const std::string& sibling, ContextItem* item) { move(item, placement_after(sibling), &sibling); }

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

void Folder::erase(std::string_view name)
{
    auto it = index_.find(name);
    if (it == index_.end())
        return;
    ContextItem* child = *it->second;
    ASSUMPTION(child->folder_ == this);
    if (child->leaving_)
        return;
    const std::string saved(child->name());
    std::size_t generation = generation_;
    child->leaving_ = true;
    try {
        if (auto* folder = dynamic_cast<Folder*>(child))
            while (!folder->items_.empty())
                folder->erase(folder->items_.front()->name());
        // Subscribers run from here on; one that took the child away ends this erase.
        generation = generation_;
        call_handler(child, false);
        if (!still_holds(child, saved, generation))
            return;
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
            return;
        generation = generation_;
        child->notify_erase();
        if (!still_holds(child, saved, generation))
            return;
        generation = generation_;
        child->release();
        if (!still_holds(child, saved, generation))
            return;
    } catch (...) {
        // The steps done stay done; the child stays a child and may be erased again.
        if (still_holds(child, saved, generation))
            child->leaving_ = false;
        throw;
    }
    child->folder_ = nullptr;
    unlist(index_.find(saved)->second);
    delete_cache(child);
    delete child;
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
    while (!items_.empty())
        erase(items_.front()->name());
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

void Folder::register_folder_handler(int kind, ContextItem* handler) { add_handler(folder_handlers_, kind, handler); }
void Folder::unregister_folder_handler(int kind, ContextItem* handler)
{
    remove_handler(folder_handlers_, kind, handler);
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
// Folder: copying

ContextItem* Folder::clone() { return new Folder(name()); }

ContextItem* Folder::copy_top(ContextItem* item, const Placement& placement, const std::string* sibling,
                              const std::string& new_name)
{
    ASSUMPTION(item != nullptr);
    ASSUMPTION(!new_name.empty());
    ASSUMPTION(!contains(new_name));
    if (sibling)
        ASSUMPTION(contains(*sibling));
    // A folder copied into itself or below itself would copy its own copies without end.
    if (auto* folder = dynamic_cast<const Folder*>(item))
        ASSUMPTION(folder != this && !is_under(folder));

    Sources sources;
    Sources clones;
    ContextItem* result = nullptr;
    try {
        result = copy(item, placement, new_name, sources, clones);
    } catch (...) {
        // Undo the silent first pass: nothing was initialised or announced yet.
        if (!clones.empty() && clones.front()) {
            ContextItem* top = clones.front();
            auto it = index_.find(top->name());
            if (top->folder_ == this && it != index_.end() && *it->second == top) {
                unlist(it->second);
                delete_cache(top);
                top->folder_ = nullptr;
            }
            if (!top->folder_)
                discard_detached(top);
        }
        throw;
    }
    notify_clone_integration(sources, clones);
    return result;
}

ContextItem* Folder::copy(ContextItem* item, const Placement& placement, const std::string& new_name,
                          Sources& sources, Sources& clones)
{
    // Room first, so that no push below can throw once the clone exists.
    if (sources.size() == sources.capacity())
        sources.reserve(2 * sources.size() + 16);
    if (clones.size() == clones.capacity())
        clones.reserve(2 * clones.size() + 16);
    ContextItem* copy_item = item->clone();
    sources.push_back(item);
    clones.push_back(copy_item);
    if (!copy_item)
        return nullptr;
    // A refused copy is dropped from the lists, so that the undo never meets it.
    const bool detached = copy_item->folder_ == nullptr;
    const bool free_name = !contains(new_name);
    if (!detached || !free_name) {
        clones.back() = nullptr;
        if (detached)
            discard_detached(copy_item);
    }
    ASSUMPTION(detached);
    ASSUMPTION(free_name);
    copy_item->name_ = new_name;
    try {
        placement(copy_item);
    } catch (...) {
        clones.back() = nullptr;
        discard_detached(copy_item);
        throw;
    }
    delete_cache(copy_item);
    copy_item->folder_ = this;
    // A folder kind whose copy is no folder is copied without its children.
    auto* source_folder = dynamic_cast<Folder*>(item);
    auto* copy_folder = dynamic_cast<Folder*>(copy_item);
    if (source_folder && copy_folder) {
        for (ContextItem* child : source_folder->items_)
            copy_folder->copy(child, copy_folder->placement_back(), child->name(), sources, clones);
    }
    return copy_item;
}

void Folder::notify_clone_integration(const Sources& sources, const Sources& clones)
{
    ASSUMPTION(sources.size() == clones.size());
    // A copy erased by a subscriber meanwhile is skipped instead of touched.
    std::vector<ItemRef> refs;
    refs.reserve(clones.size());
    for (ContextItem* clone : clones)
        refs.push_back(clone ? clone->ref() : ItemRef());
    for (std::size_t i = 0; i < clones.size(); ++i) {
        ContextItem* clone = refs[i].get();
        if (!clone)
            continue;
        clone->initialize_clone();
        if (!refs[i].get())
            continue;
        // Each copy is announced to the folder it was placed in.
        if (Folder* holder = clone->folder_)
            holder->call_handler(clone, true);
        if (refs[i].get())
            clone->on_clone_integrated(sources[i]);
    }
}

ContextItem* Folder::copy_front(ContextItem* item, const std::string& new_name)
{
    return copy_top(item, placement_front(), nullptr, new_name);
}
ContextItem* Folder::copy_back(ContextItem* item, const std::string& new_name)
{
    return copy_top(item, placement_back(), nullptr, new_name);
}
ContextItem* Folder::copy_before(ContextItem* item, const std::string& sibling, const std::string& new_name)
{
    return copy_top(item, placement_before(sibling), &sibling, new_name);
}
ContextItem* Folder::copy_after(const std::string& sibling, ContextItem* item, const std::string& new_name)
{
    return copy_top(item, placement_after(sibling), &sibling, new_name);
}

// ---------------------------------------------------------------------------------------------
// Rejected items

void discard_detached(ContextItem* item) noexcept
{
    if (!item || item->folder_)
        return;
    try {
        if (auto* folder = dynamic_cast<Folder*>(item)) {
            while (!folder->items_.empty()) {
                ContextItem* child = folder->items_.front();
                folder->unlist(folder->items_.begin());
                child->folder_ = nullptr;
                discard_detached(child);
            }
            folder->folder_handlers_.reset();
        }
        if (auto* link = dynamic_cast<Link*>(item)) {
            link->target_changed_handlers_.reset();
            link->set_target(nullptr);
        }
        while (detail::Linkage* record = item->linkage_)
            (*record->links.begin())->set_target(nullptr);
        if (auto* file = dynamic_cast<File*>(item))
            file->content_changed_handlers_.reset();
        item->handlers_.reset();
    } catch (...) {
        // The destructor below still leaves nothing dangling.
    }
    try {
        delete item;
    } catch (...) {
    }
}

} // namespace com

// ---------------------------------------------------------------------------------------------
// Construction by type name

namespace com {

void __com__reflection__detail__context_register_constructors()
{
    using Reflection::Arguments;
    using Reflection::Type;
    auto name_of = [](const Arguments& arguments) { return Reflection::slot_value<Reflection::ValueSTRING>(arguments, 0); };
    register_constructor({"com::Folder", {Type::STRING}, [name_of](const Arguments& arguments) {
                              return std::unique_ptr<ContextItem>(new Folder(name_of(arguments)));
                          }});
    register_constructor({"com::File", {Type::STRING}, [name_of](const Arguments& arguments) {
                              return std::unique_ptr<ContextItem>(new File(name_of(arguments)));
                          }});
    register_constructor({"com::Link", {Type::STRING, Type::ITEM}, [name_of](const Arguments& arguments) {
                              ContextItem* target = Reflection::slot_item_or_null(arguments, arguments.size() - 1);
                              return std::unique_ptr<ContextItem>(new Link(name_of(arguments), target));
                          }});
    register_constructor({"com::DynamicLink", {Type::STRING, Type::ITEM}, [name_of](const Arguments& arguments) {
                              ContextItem* target = Reflection::slot_item_or_null(arguments, arguments.size() - 1);
                              return std::unique_ptr<ContextItem>(new DynamicLink(name_of(arguments), target));
                          }});
}

} // namespace com
