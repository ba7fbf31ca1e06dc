#pragma once

// The item that owns other items: an ordered list of uniquely named children with a name
// index, typed creation, moves, copies and subscriptions to insertions and erasures.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "com/context_item.hpp"

namespace com {

class Folder : public ContextItem {
public:
    // Folder handler kinds.
    static constexpr int folder_inserted_kind = 0;
    static constexpr int file_inserted_kind = 1;
    static constexpr int link_inserted_kind = 2;
    static constexpr int folder_erase_kind = 3;
    static constexpr int file_erase_kind = 4;
    static constexpr int link_erase_kind = 5;

    using Items = std::list<ContextItem*>;
    // Puts a new child into the list and the index at its position.
    using Placement = std::function<void(ContextItem*)>;

    explicit Folder(std::string name);
    // Checks that no child and no subscriber is left.
    ~Folder() noexcept(false) override;

    // Queries.
    const Items& items() const noexcept { return items_; }
    bool empty() const noexcept { return items_.empty(); }
    std::size_t size() const noexcept { return items_.size(); }
    bool contains(std::string_view name) const;
    ContextItem* find(std::string_view name) const;
    template <typename T>
    T* find(std::string_view name) const
    {
        return dynamic_cast<T*>(find(name));
    }
    // Resolves names from here: "/" the topmost folder, "." stays, ".." the parent. Null when
    // the path leads nowhere; links are not followed.
    ContextItem* locate(const std::vector<std::string>& path) const;
    const std::vector<Folder*>& subfolders();
    const std::vector<File*>& files();
    const std::vector<Link*>& links();
    std::string generate_unique_name(const std::string& base, const std::string& extension);

    // Placements for insert and emplace.
    Placement placement_front();
    Placement placement_back();
    Placement placement_before(const std::string& sibling);
    Placement placement_after(const std::string& sibling);

    // Takes ownership of a detached item and places it: initialize, then the insertion
    // subscribers. A refused item (null, in a folder, name taken, missing sibling, this folder
    // or one above it) throws before anything changes and stays the caller's.
    void insert(ContextItem* item, const Placement& placement);
    // As insert, but a refused item is cleaned up and destroyed before the failure passes on.
    void insert_owned(std::unique_ptr<ContextItem> item, const Placement& placement);
    void push_front(ContextItem* item);
    void push_back(ContextItem* item);
    void insert_before(ContextItem* item, const std::string& sibling);
    void insert_after(const std::string& sibling, ContextItem* item);

    // Typed creation: builds a T from the arguments (forwarded unchanged) and inserts it; the
    // result is never null. A refused item is cleaned up and destroyed before the failure
    // passes on, also when its constructor already made children.
    template <typename T, typename... Args>
    T* emplace(const Placement& placement, Args&&... args)
    {
        auto item = std::make_unique<T>(std::forward<Args>(args)...);
        T* result = item.get();
        insert_owned(std::unique_ptr<ContextItem>(std::move(item)), placement);
        return result;
    }
    template <typename T, typename... Args>
    T* push_front(Args&&... args)
    {
        return emplace<T>(placement_front(), std::forward<Args>(args)...);
    }
    template <typename T, typename... Args>
    T* push_back(Args&&... args)
    {
        return emplace<T>(placement_back(), std::forward<Args>(args)...);
    }
    template <typename T, typename... Args>
    T* insert_before(const std::string& sibling, Args&&... args)
    {
        return emplace<T>(placement_before(sibling), std::forward<Args>(args)...);
    }
    template <typename T, typename... Args>
    T* insert_after(const std::string& sibling, Args&&... args)
    {
        return emplace<T>(placement_after(sibling), std::forward<Args>(args)...);
    }

    // Walk the path, creating missing folders last (or first) in their parent. An empty name
    // is refused before anything is made; null when the path leads through a file or a link.
    Folder* push_back_folders(const std::vector<std::string>& path);
    Folder* push_front_folders(const std::vector<std::string>& path);

    // Moves an item (from wherever it is) here. Everything is checked first: a refused move
    // changes nothing. Should an erase subscriber of the old folder change this one so that
    // the item no longer fits, the item goes back to where it stood and the failure passes on.
    void move_front(ContextItem* item);
    void move_back(ContextItem* item);
    void move_before(ContextItem* item, const std::string& sibling);
    void move_after(const std::string& sibling, ContextItem* item);

    // Copies an item with its subtree here under a new name; returns the top copy (null when
    // the item's kind is not copied).
    ContextItem* copy_front(ContextItem* item, const std::string& new_name);
    ContextItem* copy_back(ContextItem* item, const std::string& new_name);
    ContextItem* copy_before(ContextItem* item, const std::string& sibling, const std::string& new_name);
    ContextItem* copy_after(const std::string& sibling, ContextItem* item, const std::string& new_name);

    // Takes a child out without releasing it; the caller owns it. Null when absent.
    ContextItem* extract(std::string_view name);
    // Erases and destroys a child (a subtree bottom-up); nothing happens when absent or when
    // the child is already being erased or extracted. A subfolder holding a child that is being
    // taken out right now (by a subscriber's caller) is refused.
    void erase(std::string_view name);
    void erase(ContextItem* item);
    // Erases every child that is not already on its way out.
    void clear();

    void register_on_folder_inserted(ContextItem* handler);
    void register_on_file_inserted(ContextItem* handler);
    void register_on_link_inserted(ContextItem* handler);
    void register_on_folder_erase(ContextItem* handler);
    void register_on_file_erase(ContextItem* handler);
    void register_on_link_erase(ContextItem* handler);
    void unregister_on_folder_inserted(ContextItem* handler);
    void unregister_on_file_inserted(ContextItem* handler);
    void unregister_on_link_inserted(ContextItem* handler);
    void unregister_on_folder_erase(ContextItem* handler);
    void unregister_on_file_erase(ContextItem* handler);
    void unregister_on_link_erase(ContextItem* handler);
    // Subscribers of one folder kind, as a snapshot.
    std::vector<ContextItem*> registered_folder_handlers(int kind) const;

    // Tells the subscribers of the item's kind that it was inserted or is leaving.
    void call_handler(ContextItem* item, bool inserted);

    ContextItem* clone() override;
    void register_functions() override;

protected:
    void register_folder_handler(int kind, ContextItem* handler);
    void unregister_folder_handler(int kind, ContextItem* handler);

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    using Index = std::unordered_map<std::string, Items::iterator, NameHash, std::equal_to<>>;
    using Sources = std::vector<ContextItem*>;

    void place_front(ContextItem* item);
    void place_back(ContextItem* item);
    void place_before(ContextItem* item, const std::string& sibling);
    void place_after(const std::string& sibling, ContextItem* item);
    void place_at(Items::iterator position, ContextItem* item);
    void check_insertable(const ContextItem* item) const;
    void place_checked(ContextItem* item, const Placement& placement);
    void integrate(ContextItem* item);
    void forget(ContextItem* item) noexcept;
    bool still_holds(const ContextItem* child, const std::string& name, std::size_t generation) const;
    // The last steps of erasing an emptied child: subscribers, links, release, destruction.
    // False when a subscriber took the child away first.
    bool finish_erase(ContextItem* child, const std::string& saved, std::size_t& generation);
    void check_sibling(const std::string& sibling, const ContextItem* item) const;
    void delete_cache(const ContextItem* item);
    void unlist(Items::iterator position);
    void move(ContextItem* item, const Placement& placement, const std::string* sibling);
    static void restore(ContextItem* item, const ItemRef& old_folder, const std::string& next_name) noexcept;
    ContextItem* copy_top(ContextItem* item, const Placement& placement, const std::string* sibling,
                          const std::string& new_name);
    // The silent first pass of a copy: the whole subtree placed, nothing initialised yet.
    ContextItem* copy_subtree(ContextItem* item, const Placement& placement, const std::string& new_name,
                              Sources& sources, Sources& clones);
    // One item's copy placed here under the name; null when its clone gives none.
    ContextItem* copy_one(ContextItem* item, const Placement& placement, const std::string& new_name, Sources& sources,
                          Sources& clones);
    // Whether placing the item here would put a folder into itself or below itself.
    bool would_hold_itself(const ContextItem* item) const;
    void notify_clone_integration(const Sources& sources, const Sources& clones);
    Folder* insert_folders(const std::vector<std::string>& path, bool front);

    friend class ContextItem;
    friend void discard_detached(ContextItem* item) noexcept;

    Items items_;
    Index index_;
    std::unique_ptr<HandlerMap> folder_handlers_;
    std::unique_ptr<std::vector<Folder*>> subfolders_;
    std::unique_ptr<std::vector<File*>> files_;
    std::unique_ptr<std::vector<Link*>> links_;
    std::size_t unique_name_counter_ = 0;
    // Grows with every change of the list; tells whether subscribers changed the folder.
    std::size_t generation_ = 0;
};

// Erases the folder when empty, then each parent that became empty, never the stop folder.
// The stop folder must be the folder or one above it (or null for the top of the tree).
void erase_empty_folders(Folder* folder, Folder* stop);

// Destroys a detached item that never made it into the tree: empties a folder bottom-up,
// detaches links, drops subscriptions, and swallows the destructor's checks.
void discard_detached(ContextItem* item) noexcept;

} // namespace com
