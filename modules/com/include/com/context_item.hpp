#pragma once

// Base of every item of the context tree: a named node that a folder holds, that links may
// point at, that other items may watch, and whose operations can be called by name.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "com/item_ref.hpp"
#include "com/reflection/function.hpp"

namespace com {

class Folder;
class File;
class Link;

namespace detail {
struct Linkage;

// Which set of the watched item a subscription went into: an item kind, a folder kind (offset
// by folder_channel), content changes of a file or target changes of a link.
constexpr int item_channel = 0;
constexpr int folder_channel = 10;
constexpr int content_channel = 20;
constexpr int target_channel = 30;

// A subscription made through the reflected surface. The subscriber remembers it, so that its
// destruction cannot leave its pointer behind in the set of an item it forgot to leave
// (scripts are not trusted to unsubscribe).
struct WatchNode;
struct WatchAccess;

struct Subscription {
    ItemRef watched;
    int channel;
};
void note_subscription(ContextItem* handler, ContextItem* watched, int channel);
void forget_subscription(ContextItem* handler, ContextItem* watched, int channel);

// Items constructed on this thread so far (see ContextItem::made_on_this_thread).
extern constinit thread_local std::uint64_t items_made_on_this_thread;
} // namespace detail

class ContextItem {
public:
    // Handler kinds of an item.
    static constexpr int linkage_changed_kind = 0;
    static constexpr int erase_kind = 1;

    using HandlerSet = std::unordered_set<ContextItem*>;
    using HandlerMap = std::unordered_map<int, HandlerSet>;

    explicit ContextItem(std::string name);
    ContextItem(const ContextItem&) = delete;
    ContextItem& operator=(const ContextItem&) = delete;

    // Checks that the item is in no folder, has no link record and no subscribers left.
    // Derived destructors inherit noexcept(false); nothing is thrown while unwinding.
    virtual ~ContextItem() noexcept(false) = 0;

    const std::string& name() const noexcept { return name_; }
    Folder* folder() const noexcept { return folder_; }

    // Items made on this thread so far, for callers that charge others for the items their
    // calls make (a script's reflected calls).
    // Inline: a script reads it around every native call it makes.
    static std::uint64_t made_on_this_thread() noexcept { return detail::items_made_on_this_thread; }

    // Whether the folder is one of the folders above the item (the item itself never counts).
    bool is_under(const Folder* folder) const;
    bool is_folder() const;
    bool is_file() const;
    bool is_link() const;

    // Names from below `ancestor` down to the item, the topmost first; "/" stands for the root.
    // An ancestor that is not above the item is treated as the top of the tree.
    std::vector<std::string> path(const Folder* ancestor = nullptr) const;

    // For a folder or file: the links pointing at it; for a link: the links sharing its target.
    // Null when there is no record.
    const std::unordered_set<Link*>* linkage() const;

    void register_on_erase(ContextItem* handler);
    void unregister_on_erase(ContextItem* handler);
    void register_on_linkage_changed(ContextItem* handler);
    void unregister_on_linkage_changed(ContextItem* handler);

    // Subscribers of one kind of this item (empty when none), as a snapshot.
    std::vector<ContextItem*> registered_handlers(int kind) const;

    // Tells the erase subscribers; called by Folder::erase.
    void notify_erase();

    // The reflected-function table, built by register_functions on first use.
    Reflection::FunctionTable& functions();
    void register_function(const Reflection::Function& function);
    std::size_t unregister_function(const std::string& name);
    void clear_functions();

    // A weak reference that reads null once this item is destroyed.
    ItemRef ref() const;
    // Whether values handed out by "clone" or "extract" own this detached item.
    bool held_by_values() const noexcept { return anchor_ && anchor_->held && !folder_; }

    // Life cycle, told by the folder.
    virtual void initialize();
    virtual void initialize_clone();
    virtual void release();
    virtual void on_erase(ContextItem* item);
    // A new detached item of the same kind and name that the caller owns; null leaves the item
    // (and everything below it) out of copies.
    virtual ContextItem* clone() = 0;
    virtual void on_clone_integrated(ContextItem* source);

    // Subscriber side of folder, file and link notifications.
    virtual void on_folder_inserted(Folder* folder, Folder* item);
    virtual void on_file_inserted(Folder* folder, File* item);
    virtual void on_link_inserted(Folder* folder, Link* item);
    virtual void on_folder_erase(Folder* folder, Folder* item);
    virtual void on_file_erase(Folder* folder, File* item);
    virtual void on_link_erase(Folder* folder, Link* item);
    virtual void on_content_changed(File* file);
    virtual void on_target_changed(Link* link);
    virtual void on_linkage_changed(Link* link, ContextItem* item);

    // Adds this class's reflected functions; overrides call their base first.
    virtual void register_functions();

protected:
    void register_handler(int kind, ContextItem* handler);
    void unregister_handler(int kind, ContextItem* handler);

    // For destructors of watched items: lets go, silently, of the subscribers that came through
    // the reflected surface (scripts are not trusted to unsubscribe); native ones stay and fail
    // the destructor's check. `channel` names the set (see detail::item_channel and the rest).
    void drop_reflected_watchers(std::unique_ptr<std::unordered_set<ContextItem*>>& set, int channel);
    void drop_reflected_watchers(std::unique_ptr<HandlerMap>& map, int first_channel);

private:
    friend class Folder;
    friend class Link;
    friend void discard_detached(ContextItem* item) noexcept;
    friend struct detail::WatchAccess;
    friend void detail::note_subscription(ContextItem* handler, ContextItem* watched, int channel);
    friend void detail::forget_subscription(ContextItem* handler, ContextItem* watched, int channel);
    void leave_reflected_subscriptions() noexcept;
    // Drops this subscriber's record of a reflected subscription; false when there is none.
    bool forget_watched(const ContextItem* watched, int channel) noexcept;

    std::string name_;
    Folder* folder_ = nullptr;
    detail::Linkage* linkage_ = nullptr;
    std::unique_ptr<HandlerMap> handlers_;
    std::unique_ptr<Reflection::FunctionTable> functions_;
    mutable std::shared_ptr<detail::ItemAnchor> anchor_;
    std::unique_ptr<std::vector<detail::Subscription>> subscriptions_;
    // The first of the item's watches (see com/watch.hpp).
    detail::WatchNode* watches_ = nullptr;
    // Set while the folder erases or extracts the item, so that subscribers cannot start a
    // second removal of it.
    bool leaving_ = false;
};

// Makes "com::Folder", "com::File", "com::Link" and "com::DynamicLink" constructible by type name.
void __com__reflection__detail__context_register_constructors();

// The root folder of the running program; null outside a run.
Folder* root();
// Used by the run loop (and tests) to publish or clear the root folder.
void set_root(Folder* folder);

} // namespace com
