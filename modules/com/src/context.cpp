// Context items and files: names, paths, subscriptions, the item's life-cycle defaults.

#include <algorithm>
#include <iterator>

#include "com/context_error.hpp"
#include "com/context_item.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/constructor.hpp"
#include "com/watch.hpp"
#include "context_shared.hpp"
#include "utils/assumptions.hpp"

namespace com {

using detail::add_handler;
using detail::add_to_set;
using detail::remove_from_set;
using detail::remove_handler;
using detail::snapshot;
using detail::unwinding;

context_error::~context_error() = default;

namespace {
// Stored as a plain pointer by set_root and not owned here. path() compares folders with it to
// print the root as "/".
Folder* g_root = nullptr;
} // namespace

Folder* root() { return g_root; }
void set_root(Folder* folder) { g_root = folder; }

// ---------------------------------------------------------------------------------------------
// ContextItem

constinit thread_local std::uint64_t detail::items_made_on_this_thread = 0;

ContextItem::ContextItem(std::string name) : name_(std::move(name))
{
    // Tests the member, because the parameter has already been moved from. An empty name is
    // refused.
    ASSUMPTION(!name_.empty());
    // Counts constructions on the current thread, clones included; the destructor does not lower
    // it.
    ++detail::items_made_on_this_thread;
}

// Cleans up first and checks last: the state is noted in locals, each pointer to this item is cut,
// and then the invariants judge the noted state. A failed check therefore cannot leave a folder,
// link or watcher pointing at freed memory.
ContextItem::~ContextItem() noexcept(false)
{
    // Another item may be made at this address: what callers kept of this table must not match it.
    if (functions_)
        Reflection::note_function_table_change();
    // Has to run before the anchor is cleared, since forget_watched finds its entries by comparing
    // the item behind each reference with this one. Reflected subscribers are taken out here, so
    // only natively registered handlers still count as watching below.
    drop_reflected_watchers(handlers_, detail::item_channel);
    // The anchor is shared with the references handed out by ref() and can outlive the item, so it
    // is emptied rather than deleted.
    if (anchor_)
        anchor_->item = nullptr;
    // Whatever the checks find, nothing may keep pointing at this item afterwards.
    const bool in_folder = folder_ != nullptr;
    const bool linked = linkage_ != nullptr;
    const bool watched = handlers_ != nullptr || detail::watched(*this);
    detail::drop_watches(*this);
    if (in_folder)
        folder_->forget(this);
    if (linked) {
        // Only a target can still hold a record here (a link detaches in its own destructor).
        detail::Linkage* record = linkage_;
        // The record is shared between the target and its links. Each link's pointer to it is
        // cleared before the delete, or the links would keep a dangling one.
        for (Link* link : record->links)
            link->linkage_ = nullptr;
        linkage_ = nullptr;
        delete record;
    }
    handlers_.reset();
    leave_reflected_subscriptions();
    // The cleanup above is done in either case; only the checks are skipped, because an exception
    // leaving a destructor during unwinding would terminate the program.
    if (unwinding())
        return;
    INVARIANT(!in_folder);
    INVARIANT(!linked);
    INVARIANT(!watched);
}

// Keeps the handler's side of a reflected subscription, so that either party can undo it when it
// is destroyed. The channel says which table of the watched item is meant: content and target have
// one each, while folder and item kinds are added to a base, such as item_channel + kind.
void detail::note_subscription(ContextItem* handler, ContextItem* watched, int channel)
{
    auto& list = handler->subscriptions_;
    if (!list)
        list = std::make_unique<std::vector<Subscription>>();
    // Entries whose item has gone are swept out on each new subscription, so the list does not
    // grow with dead ones.
    std::erase_if(*list, [](const Subscription& entry) { return !entry.watched; });
    list->push_back({watched->ref(), channel});
}

// Removes one matching entry and does nothing when there is none. An emptied list is freed, so a
// null list means no reflected subscriptions.
void detail::forget_subscription(ContextItem* handler, ContextItem* watched, int channel)
{
    auto& list = handler->subscriptions_;
    if (!list)
        return;
    auto it = std::find_if(list->begin(), list->end(), [&](const Subscription& entry) {
        return entry.watched.get() == watched && entry.channel == channel;
    });
    if (it != list->end())
        list->erase(it);
    if (list->empty())
        list.reset();
}

// Returns true only if this item had a reflected subscription to the watched one, and drops it.
// drop_reflected_watchers uses the answer as its erase condition, so both sides of the pair vanish
// together, while a native handler answers false and stays in the set.
bool ContextItem::forget_watched(const ContextItem* watched, int channel) noexcept
{
    if (!subscriptions_)
        return false;
    auto it = std::find_if(subscriptions_->begin(), subscriptions_->end(), [&](const detail::Subscription& entry) {
        return entry.watched.get() == watched && entry.channel == channel;
    });
    if (it == subscriptions_->end())
        return false;
    subscriptions_->erase(it);
    if (subscriptions_->empty())
        subscriptions_.reset();
    return true;
}

// Each handler in the set is dereferenced, so it must still be alive. The set itself is freed once
// empty, which lets the destructors read a non-null pointer as "someone is still registered".
void ContextItem::drop_reflected_watchers(std::unique_ptr<std::unordered_set<ContextItem*>>& set, int channel)
{
    if (!set)
        return;
    std::erase_if(*set, [&](ContextItem* handler) { return handler->forget_watched(this, channel); });
    if (set->empty())
        set.reset();
}

void ContextItem::drop_reflected_watchers(std::unique_ptr<HandlerMap>& map, int first_channel)
{
    if (!map)
        return;
    for (auto it = map->begin(); it != map->end();) {
        // The inverse of the subtraction in leave_reflected_subscriptions; both must use the same
        // base for a kind to find its entry.
        const int channel = first_channel + it->first;
        std::erase_if(it->second, [&](ContextItem* handler) { return handler->forget_watched(this, channel); });
        // Erasing yields the next iterator, so the walk goes on safely, and kinds without handlers
        // do not keep the map alive.
        it = it->second.empty() ? map->erase(it) : std::next(it);
    }
    if (map->empty())
        map.reset();
}

// The subscriber's half of the clean-up: it takes this item out of the tables of everything it
// watched by reflection. Items that have died are skipped, and so are tables that no longer exist.
void ContextItem::leave_reflected_subscriptions() noexcept
{
    if (!subscriptions_)
        return;
    bool left = false;
    for (const detail::Subscription& entry : *subscriptions_) {
        ContextItem* watched = entry.watched.get();
        if (!watched)
            continue;
        // Silently: the subscriber may have left already through the native operations.
        if (entry.channel == detail::content_channel) {
            if (auto* file = dynamic_cast<File*>(watched); file && file->content_changed_handlers_)
                left |= remove_from_set(file->content_changed_handlers_, this);
        } else if (entry.channel == detail::target_channel) {
            if (auto* link = dynamic_cast<Link*>(watched); link && link->target_changed_handlers_)
                left |= remove_from_set(link->target_changed_handlers_, this);
        } else if (entry.channel >= detail::folder_channel) {
            // Content and target channels are tested before this range check, and what falls below
            // folder_channel is taken as an item kind. A new channel has to fit that order.
            if (auto* folder = dynamic_cast<Folder*>(watched); folder && folder->folder_handlers_)
                left |= remove_handler(folder->folder_handlers_, entry.channel - detail::folder_channel, this);
        } else if (watched->handlers_) {
            left |= remove_handler(watched->handlers_, entry.channel - detail::item_channel, this);
        }
    }
    subscriptions_.reset();
    // Raised once, however many tables were left, and not at all if this item was in none of them.
    if (left)
        ++detail::departures();
}

// Strictly below: an item is not under itself, and nothing is under null.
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

// Collects names upwards and then reverses them; the ancestor itself is left out. For c in b in a
// in the root, path() gives "/", "a", "b", "c" and path(a) gives "b", "c". The item's own name is
// used as it is, so the root's own path holds its name, not "/".
std::vector<std::string> ContextItem::path(const Folder* ancestor) const
{
    // An ancestor that is not above the item reads as the top of the tree.
    if (ancestor && !is_under(ancestor))
        ancestor = nullptr;
    std::vector<std::string> names{name_};
    // Ends only on meeting the ancestor or, when that is null, the top. The check above guarantees
    // this; an unrelated folder would carry the loop past the top into a null pointer.
    for (const Folder* owner = folder_; owner != ancestor; owner = owner->folder_)
        names.push_back(owner == g_root ? std::string("/") : owner->name_);
    std::reverse(names.begin(), names.end());
    return names;
}

// Points into the live record, not to a copy, and is null when there is no record.
const std::unordered_set<Link*>* ContextItem::linkage() const { return linkage_ ? &linkage_->links : nullptr; }

// A handler may be registered once per kind; a repeat fails the second assumption. No entry is
// noted on the handler's side, so a native subscription must be unregistered before either item is
// destroyed.
void ContextItem::register_handler(int kind, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    const bool added = add_handler(handlers_, kind, handler);
    ASSUMPTION(added);
}

void ContextItem::unregister_handler(int kind, ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    ASSUMPTION(handlers_ != nullptr);
    const bool removed = remove_handler(handlers_, kind, handler);
    ASSUMPTION(removed);
}

void ContextItem::register_on_erase(ContextItem* handler) { register_handler(erase_kind, handler); }
void ContextItem::unregister_on_erase(ContextItem* handler) { unregister_handler(erase_kind, handler); }
void ContextItem::register_on_linkage_changed(ContextItem* handler) { register_handler(linkage_changed_kind, handler); }
void ContextItem::unregister_on_linkage_changed(ContextItem* handler)
{
    unregister_handler(linkage_changed_kind, handler);
}

std::vector<ContextItem*> ContextItem::registered_handlers(int kind) const { return snapshot(handlers_.get(), kind); }

// Works on a snapshot, so handlers may subscribe or unsubscribe while being told. The first lambda
// checks that a handler is still registered, the second calls it.
void ContextItem::notify_erase()
{
    detail::notify_each(
        *this, snapshot(handlers_.get(), erase_kind),
        [this](ContextItem* handler) { return detail::holds(handlers_.get(), erase_kind, handler); },
        [this](ContextItem* handler) { handler->on_erase(this); });
}

// Built on first use rather than in the constructor, where the virtual register_functions would
// not yet reach the derived class.
Reflection::FunctionTable& ContextItem::functions()
{
    if (!functions_) {
        // Stored first, so that registrations made while building find the table.
        functions_ = std::make_unique<Reflection::FunctionTable>();
        register_functions();
    }
    return *functions_;
}

void ContextItem::register_function(const Reflection::Function& function)
{
    // Going through functions() builds the table first, so this entry replaces a built-in one of
    // the same name instead of being overwritten later.
    functions()[function.name] = function;
    Reflection::note_function_table_change();
}

std::size_t ContextItem::unregister_function(const std::string& name)
{
    const std::size_t erased = functions().erase(name);
    Reflection::note_function_table_change();
    return erased;
}

void ContextItem::clear_functions()
{
    // The emptied table stays in place, so functions() does not fill it again.
    functions().clear();
    Reflection::note_function_table_change();
}

// The anchor is made on the first call and shared by later references; items never referred to
// have none.
ItemRef ContextItem::ref() const
{
    if (!anchor_) {
        anchor_ = std::make_shared<detail::ItemAnchor>();
        anchor_->item = const_cast<ContextItem*>(this);
    }
    return ItemRef(anchor_);
}

void ContextItem::initialize() {}
// By default a copy is set up just like an inserted item. copy_subtree has placed all copies by
// the time this runs.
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
    // Done here because the set belongs to File and is gone when the base destructor runs. The
    // anchor is still intact at this point, which the matching needs.
    drop_reflected_watchers(content_changed_handlers_, detail::content_channel);
    const bool watched = content_changed_handlers_ != nullptr;
    content_changed_handlers_.reset();
    if (!unwinding())
        INVARIANT(!watched);
}

void File::register_on_content_changed(ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    const bool added = add_to_set(content_changed_handlers_, handler);
    ASSUMPTION(added);
}

void File::unregister_on_content_changed(ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    ASSUMPTION(content_changed_handlers_ != nullptr);
    const bool removed = remove_from_set(content_changed_handlers_, handler);
    ASSUMPTION(removed);
}

std::vector<ContextItem*> File::registered_on_content_changed() const
{
    return snapshot(content_changed_handlers_.get());
}

void File::notify_content_changed()
{
    // Watches hear of the change before the registered handlers do.
    detail::tell_watches(*this, {WatchEvent::CONTENT_CHANGED, this, nullptr});
    detail::notify_each(
        *this, snapshot(content_changed_handlers_.get()),
        [this](ContextItem* handler) { return detail::holds(content_changed_handlers_.get(), handler); },
        [this](ContextItem* handler) { handler->on_content_changed(this); });
}

// Carries over the name alone, which copy_one then replaces with the requested one. A subclass
// with state of its own has to override this to have it copied.
ContextItem* File::clone() { return new File(name()); }

} // namespace com

// ---------------------------------------------------------------------------------------------
// Construction by type name

namespace com {

void __com__reflection__detail__context_register_constructors()
{
    using Reflection::Arguments;
    using Reflection::Type;
    // Captured by value in the constructors below, because they are called after this function has
    // returned.
    auto name_of = [](const Arguments& arguments) {
        return Reflection::slot_value<Reflection::ValueSTRING>(arguments, 0);
    };
    register_constructor({"com::Folder", {Type::STRING}, [name_of](const Arguments& arguments) {
                              return std::unique_ptr<ContextItem>(new Folder(name_of(arguments)));
                          }});
    register_constructor({"com::File", {Type::STRING}, [name_of](const Arguments& arguments) {
                              return std::unique_ptr<ContextItem>(new File(name_of(arguments)));
                          }});
    register_constructor({"com::Link", {Type::STRING, Type::ITEM}, [name_of](const Arguments& arguments) {
                              // The target is the last argument, index 1 for a name and an item.
                              // It may be null, which gives a link without a target.
                              ContextItem* target = Reflection::slot_item_or_null(arguments, arguments.size() - 1);
                              return std::unique_ptr<ContextItem>(new Link(name_of(arguments), target));
                          }});
    register_constructor({"com::DynamicLink", {Type::STRING, Type::ITEM}, [name_of](const Arguments& arguments) {
                              ContextItem* target = Reflection::slot_item_or_null(arguments, arguments.size() - 1);
                              return std::unique_ptr<ContextItem>(new DynamicLink(name_of(arguments), target));
                          }});
}

} // namespace com
