#pragma once

// A cache that keeps itself filled with the T items below a watched folder that pass its
// predicate. It follows the subtree incrementally: an item inserted, erased or extracted costs
// constant work in the cache; only a folder entering or leaving is walked.
//
// While for_each runs, the cache holds still: additions (new items, items that start to pass
// the predicate) and removals decided by content changes wait until the outermost iteration
// ends. Items that leave the tree during an iteration leave the cache at once (they may be
// destroyed right after), and the running iteration skips them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "com/folder.hpp"
#include "utils/assumptions.hpp"
#include "utils/cache.hpp"

namespace utils {

namespace detail {

// A set that remembers the order of first insertion, so flushes are deterministic.
template <typename P>
class OrderedPending {
public:
    void insert(P item)
    {
        if (members_.insert(item).second)
            order_.push_back(item);
    }
    bool erase(P item) { return members_.erase(item) > 0; }
    bool contains(P item) const { return members_.count(item) > 0; }
    bool empty() const noexcept { return members_.empty(); }
    std::size_t size() const noexcept { return members_.size(); }

    // Calls apply on every member once, in insertion order, removing it first; members added
    // meanwhile are applied too.
    template <typename F>
    void drain(F&& apply)
    {
        for (std::size_t i = 0; i < order_.size(); ++i) {
            P item = order_[i];
            if (members_.erase(item))
                apply(item);
        }
        order_.clear();
    }

private:
    std::vector<P> order_;
    std::unordered_set<P> members_;
};

} // namespace detail

template <typename T>
class FileCache : public Cache<T> {
    using Store = Storage<T*>;

public:
    using Callback = typename Store::Callback;
    using Visitor = typename Store::Visitor;
    using Predicate = std::function<bool(IStorage*, T*)>;
    using ItemChanged = std::function<void(IStorage*, T*&)>;

    FileCache(std::uint64_t id, std::string name, bool notify_item_changes = false, Predicate predicate = {},
              Callback on_insert = {}, Callback on_remove = {}, ItemChanged on_item_changed = {})
        : Cache<T>(id, std::move(name), std::move(on_insert), std::move(on_remove)),
          on_item_changed_(std::move(on_item_changed)),
          predicate_(std::move(predicate)),
          notify_item_changes_(notify_item_changes)
    {
    }

    // A cache destroyed while still watching (never inserted, or extracted) lets go first.
    ~FileCache() noexcept(false) override
    {
        if (watched_)
            unwatch();
    }

    // Moves the cache to the folder: the old subtree's items leave through on_remove, the new
    // ones arrive with one announcement.
    void watch_folder(com::Folder* folder)
    {
        ASSUMPTION(folder != nullptr);
        if (watched_)
            unwatch();
        watched_ = folder;
        folder->register_on_erase(this);
        if (enter(folder))
            this->on_changed();
    }

    com::Folder* watched_folder() const noexcept { return watched_; }
    bool notify_item_changes() const noexcept { return notify_item_changes_; }
    bool iterating() const noexcept { return depth_ > 0; }
    // Additions and removals waiting for the running iteration to end.
    std::size_t pending_count() const noexcept { return pending_inserts_.size() + pending_erases_.size(); }

    void for_each(const Visitor& visitor) override
    {
        if (depth_ == snapshots_.size())
            snapshots_.emplace_back();
        std::vector<T*>& snapshot = snapshots_[depth_];
        snapshot.assign(this->items_.begin(), this->items_.end());
        ++depth_;
        try {
            for (T*& item : snapshot) {
                if (!left_.empty() && left_.count(item))
                    continue; // left the cache during this iteration, perhaps destroyed
                visitor(item);
            }
        } catch (...) {
            end_iteration();
            throw;
        }
        end_iteration();
    }

    // Every removal comes through here, so an item that leaves is also forgotten by the pending
    // sets and skipped by a running iteration.
    void erase(std::uint64_t index) override
    {
        if (!this->is_valid(index))
            return;
        T* item = this->at(index);
        pending_inserts_.erase(item);
        pending_erases_.erase(item);
        if (depth_ > 0)
            left_.insert(item);
        this->erase_impl(index);
    }

    void initialize() override {}

    void release() override
    {
        if (watched_)
            unwatch();
        drop_remaining();
    }

    FileCache* clone() override { return nullptr; }

    void on_erase(com::ContextItem* item) override
    {
        if (item != watched_ || item == nullptr)
            return;
        std::size_t before = this->size();
        unwatch();
        drop_remaining();
        if (this->size() != before)
            this->on_changed();
    }

    void on_folder_inserted(com::Folder*, com::Folder* folder) override
    {
        if (!registered_.count(folder) && enter(folder) && depth_ == 0)
            this->on_changed();
    }

    void on_file_inserted(com::Folder*, com::File* file) override
    {
        T* item = dynamic_cast<T*>(file);
        if (!item || registered_.count(file))
            return;
        subscribe_item(item);
        if (passes(item) && add(item))
            this->on_changed();
    }

    // Told on extraction as well as on erasure: an item or folder that leaves the subtree
    // leaves the cache.
    void on_folder_erase(com::Folder*, com::Folder* folder) override
    {
        if (registered_.count(folder))
            leave(folder);
    }

    void on_file_erase(com::Folder*, com::File* file) override
    {
        T* item = dynamic_cast<T*>(file);
        if (!item || !registered_.count(file))
            return;
        unsubscribe_item(item);
        remove(item);
    }

    void on_content_changed(com::File* file) override
    {
        T* item = dynamic_cast<T*>(file);
        if (!item || !registered_.count(file))
            return;
        const bool held = this->contains(item);
        const bool pass = passes(item);
        if (depth_ == 0) {
            if (held && !pass) {
                this->erase(this->stored(item).item_index(this->id()));
                this->on_changed();
            } else if (held) {
                item_changed(item);
            } else if (pass) {
                this->insert_impl(item);
                this->on_changed();
            }
            return;
        }
        const bool in = held ? !pending_erases_.contains(item) : pending_inserts_.contains(item);
        if (in && !pass) {
            if (held)
                pending_erases_.insert(item);
            else
                pending_inserts_.erase(item);
        } else if (in) {
            if (held)
                item_changed(item);
        } else if (pass) {
            if (held) {
                pending_erases_.erase(item);
                item_changed(item);
            } else {
                pending_inserts_.insert(item);
            }
        }
    }

protected:
    // Ends the watching and removes whatever is still held, telling each element.
    void clear_impl() override
    {
        ASSUMPTION(watched_ != nullptr);
        unwatch();
        drop_remaining();
    }

private:
    bool passes(T* item) { return !predicate_ || predicate_(this, item); }

    void item_changed(T* item)
    {
        if (on_item_changed_) {
            T* argument = item;
            on_item_changed_(this, argument);
        }
        if (notify_item_changes_)
            this->on_changed();
    }

    // Puts the item in at once, or after the running iteration. True when it went in now.
    bool add(T* item)
    {
        if (depth_ > 0) {
            if (!pending_erases_.erase(item) && !this->contains(item))
                pending_inserts_.insert(item);
            return false;
        }
        if (this->contains(item))
            return false;
        this->insert_impl(item);
        return true;
    }

    void remove(T* item)
    {
        pending_inserts_.erase(item);
        pending_erases_.erase(item);
        if (this->contains(item))
            this->erase(this->stored(item).item_index(this->id()));
    }

    void drop_remaining()
    {
        while (!this->items_.empty())
            this->erase(this->stored(this->items_.back()).item_index(this->id()));
        // Nothing is held, so indices may start again at 0.
        this->positions_.clear();
        this->free_indices_.clear();
    }

    void subscribe_folder(com::Folder* folder)
    {
        folder->register_on_folder_inserted(this);
        folder->register_on_file_inserted(this);
        folder->register_on_folder_erase(this);
        folder->register_on_file_erase(this);
        registered_.insert(folder);
    }

    void unsubscribe_folder(com::Folder* folder)
    {
        folder->unregister_on_folder_inserted(this);
        folder->unregister_on_file_inserted(this);
        folder->unregister_on_folder_erase(this);
        folder->unregister_on_file_erase(this);
        registered_.erase(folder);
    }

    void subscribe_item(T* item)
    {
        item->register_on_content_changed(this);
        registered_.insert(static_cast<com::ContextItem*>(item));
    }

    void unsubscribe_item(T* item)
    {
        item->unregister_on_content_changed(this);
        registered_.erase(static_cast<com::ContextItem*>(item));
    }

    // Collects the folders and T items of the subtree, breadth-first, without calling anything.
    void collect(com::Folder* top, std::vector<com::Folder*>& folders, std::vector<T*>& found, bool registered)
    {
        folders.push_back(top);
        for (std::size_t next = 0; next < folders.size(); ++next) {
            for (com::ContextItem* child : folders[next]->items()) {
                if (auto* folder = dynamic_cast<com::Folder*>(child)) {
                    if (registered_.count(folder) == std::size_t(registered))
                        folders.push_back(folder);
                } else if (T* item = dynamic_cast<T*>(child)) {
                    if (registered_.count(child) == std::size_t(registered))
                        found.push_back(item);
                }
            }
        }
    }

    // Subscribes to the subtree and adds the T items that pass. True when anything was added
    // now (the caller announces once).
    bool enter(com::Folder* top)
    {
        std::vector<com::Folder*> folders;
        std::vector<T*> found;
        collect(top, folders, found, false);
        for (com::Folder* folder : folders)
            subscribe_folder(folder);
        for (T* item : found)
            subscribe_item(item);
        // Predicates and hooks run only now; an item that left meanwhile is no longer registered.
        bool changed = false;
        for (T* item : found)
            if (registered_.count(static_cast<com::ContextItem*>(item)) && passes(item))
                changed = add(item) || changed;
        return changed;
    }

    // Unsubscribes from the subtree and removes its items (on_remove each), without announcing.
    void leave(com::Folder* top)
    {
        std::vector<com::Folder*> folders;
        std::vector<T*> found;
        collect(top, folders, found, true);
        // Items first, while their folders still report what a hook might erase.
        for (T* item : found) {
            if (!registered_.count(static_cast<com::ContextItem*>(item)))
                continue;
            unsubscribe_item(item);
            remove(item);
        }
        for (com::Folder* folder : folders)
            if (registered_.count(folder))
                unsubscribe_folder(folder);
    }

    void unwatch()
    {
        com::Folder* folder = watched_;
        watched_ = nullptr;
        folder->unregister_on_erase(this);
        leave(folder);
    }

    void end_iteration()
    {
        if (--depth_ > 0)
            return;
        left_.clear();
        for (auto& snapshot : snapshots_)
            snapshot.clear();
        flush_pending();
    }

    void flush_pending()
    {
        if (pending_inserts_.empty() && pending_erases_.empty())
            return;
        pending_erases_.drain([this](T* item) {
            if (this->contains(item))
                this->erase(this->stored(item).item_index(this->id()));
        });
        pending_inserts_.drain([this](T* item) {
            if (!this->contains(item))
                this->insert_impl(item);
        });
        this->on_changed();
    }

    ItemChanged on_item_changed_;
    Predicate predicate_;
    com::Folder* watched_ = nullptr;
    bool notify_item_changes_;
    detail::OrderedPending<T*> pending_inserts_;
    detail::OrderedPending<T*> pending_erases_;
    // Every folder and T item subscribed to.
    std::unordered_set<com::ContextItem*> registered_;
    // Items that left during the running iteration; their pointers are compared, never followed.
    std::unordered_set<T*> left_;
    std::deque<std::vector<T*>> snapshots_;
    std::size_t depth_ = 0;
};

} // namespace utils
