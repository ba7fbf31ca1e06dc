#pragma once

// Dense storages with stable indices. An element keeps, for every storage that holds it, the
// index it has there, so any storage finds it again from the element alone. Removal moves the
// last element into the gap; released indices are handed out again, the last released first.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/assumptions.hpp"

namespace utils {

// Storage id and index value meaning "none" (and, as a storage id given to a constructor,
// "use the storage's own address").
inline constexpr std::uint64_t no_index = ~std::uint64_t(0);

// Base of everything a storage holds.
class StoredItem {
public:
    StoredItem() = default;
    // Copies carry the index entries, so value storages can move elements by copying.
    StoredItem(const StoredItem&) = default;
    StoredItem& operator=(const StoredItem&) = default;
    // May throw, like the destructors of the context items that also derive from it.
    virtual ~StoredItem() noexcept(false) = default;

    // Called by storages only.
    void _on_stored(std::uint64_t storage_id, std::uint64_t index)
    {
        ASSUMPTION(find(storage_id) == indices_.end());
        indices_.emplace_back(storage_id, index);
    }

    void _on_removed(std::uint64_t storage_id)
    {
        auto it = find(storage_id);
        ASSUMPTION(it != indices_.end());
        *it = indices_.back();
        indices_.pop_back();
    }

    // The index in the given storage, or no_index when the item is not there.
    std::uint64_t item_index(std::uint64_t storage_id) const
    {
        ASSUMPTION(storage_id != no_index);
        auto it = find(storage_id);
        return it == indices_.end() ? no_index : it->second;
    }

    // The index in the item's only storage.
    std::uint64_t item_index() const
    {
        ASSUMPTION(indices_.size() == 1);
        return indices_.front().second;
    }

    std::size_t storage_count() const noexcept { return indices_.size(); }

private:
    using Entry = std::pair<std::uint64_t, std::uint64_t>;
    // An item sits in a handful of storages at most, so a short flat list beats a hash map.
    using Entries = std::vector<Entry>;

    Entries::iterator find(std::uint64_t storage_id)
    {
        auto it = indices_.begin();
        while (it != indices_.end() && it->first != storage_id)
            ++it;
        return it;
    }
    Entries::const_iterator find(std::uint64_t storage_id) const
    {
        auto it = indices_.begin();
        while (it != indices_.end() && it->first != storage_id)
            ++it;
        return it;
    }

    Entries indices_;
};

// Root of all storages; callbacks receive it and cast it to the storage they know.
class IStorage {
public:
    // no_index makes the storage's own address its id.
    explicit IStorage(std::uint64_t id)
        : id_(id == no_index ? static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)) : id)
    {
    }
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;
    // May throw: caches are also context items, whose destructors check.
    virtual ~IStorage() noexcept(false) = default;

    std::uint64_t id() const noexcept { return id_; }

private:
    std::uint64_t id_;
};

// E is a type derived from StoredItem held by value, or a pointer to such a type.
template <typename E>
class Storage : public IStorage {
public:
    using Element = E;
    using Callback = std::function<void(IStorage*, E&)>;
    using Visitor = std::function<void(E&)>;

    explicit Storage(std::uint64_t id = no_index, Callback on_insert = {}, Callback on_remove = {})
        : IStorage(id), on_insert_(std::move(on_insert)), on_remove_(std::move(on_remove))
    {
    }

    // Held items learn that they left; a storage going away must not leave entries that a later
    // storage at the same address would misread.
    ~Storage() noexcept(false) override
    {
        if constexpr (std::is_pointer_v<E>)
            for (E& element : items_)
                stored(element)._on_removed(id());
    }

    std::uint64_t insert(E element)
    {
        std::uint64_t index = insert_impl(std::move(element));
        on_changed();
        return index;
    }

    // Inserts without announcing, for callers that announce several changes at once.
    std::uint64_t insert_impl(E element)
    {
        const bool reuse = !free_indices_.empty();
        const std::uint64_t index = reuse ? free_indices_.back() : positions_.size();
        stored(element)._on_stored(id(), index);
        try {
            items_.push_back(std::move(element));
        } catch (...) {
            stored(element)._on_removed(id());
            throw;
        }
        // A reused index already reads the number of elements before the append.
        if (reuse)
            free_indices_.pop_back();
        else
            positions_.push_back(items_.size() - 1);
        if (on_insert_)
            on_insert_(this, items_.back());
        return index;
    }

    // Does not announce the removal.
    virtual void erase(std::uint64_t index) { erase_impl(index); }

    // Removes the element when this storage holds it; does nothing otherwise. A value element
    // must be the one in the array (from at or for_each), not a copy.
    void erase_item(const E& element)
    {
        if (contains(element))
            erase(stored(element).item_index(id()));
    }

    virtual void clear()
    {
        std::size_t before = items_.size();
        clear_impl();
        if (items_.size() != before)
            on_changed();
    }

    // The range is fixed when the call starts; the visitor must not insert into or remove from
    // this storage.
    virtual void for_each(const Visitor& visitor)
    {
        for (std::size_t i = 0, n = items_.size(); i < n && i < items_.size(); ++i)
            visitor(items_[i]);
    }

    virtual void on_changed() {}

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }

    bool is_valid(std::uint64_t index) const noexcept
    {
        return index < positions_.size() && positions_[index] < items_.size();
    }

    bool try_get(std::uint64_t index, E& out) const
    {
        if (!is_valid(index))
            return false;
        out = items_[positions_[index]];
        return true;
    }

    // The caller guarantees a valid index.
    E& at(std::uint64_t index) { return items_[positions_[index]]; }
    const E& at(std::uint64_t index) const { return items_[positions_[index]]; }

    bool contains(const E& element) const
    {
        std::uint64_t index = stored(element).item_index(id());
        return index != no_index && is_valid(index) && same(items_[positions_[index]], element);
    }

    // The dense array, in storage order.
    const std::vector<E>& elements() const noexcept { return items_; }

protected:
    void erase_impl(std::uint64_t index)
    {
        if (!is_valid(index))
            return;
        const std::size_t position = positions_[index];
        const std::uint64_t last_index = stored(items_.back()).item_index(id());
        INVARIANT(last_index < positions_.size() && positions_[last_index] == items_.size() - 1);
        stored(items_[position])._on_removed(id());
        // The removal completes even when the callback throws, so the storage stays whole.
        std::exception_ptr failure;
        if (on_remove_) {
            try {
                on_remove_(this, items_[position]);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (position != items_.size() - 1) {
            using std::swap;
            swap(items_[position], items_.back());
        }
        std::swap(positions_[last_index], positions_[index]);
        items_.pop_back();
        free_indices_.push_back(index);
        if (failure)
            std::rethrow_exception(failure);
    }

    // Removes every element, telling each one and calling on_remove; indices start again at 0.
    virtual void clear_impl()
    {
        std::exception_ptr failure;
        for (E& element : items_) {
            stored(element)._on_removed(id());
            if (on_remove_) {
                try {
                    on_remove_(this, element);
                } catch (...) {
                    if (!failure)
                        failure = std::current_exception();
                }
            }
        }
        items_.clear();
        positions_.clear();
        free_indices_.clear();
        if (failure)
            std::rethrow_exception(failure);
    }

    static StoredItem& stored(E& element)
    {
        if constexpr (std::is_pointer_v<E>)
            return *element;
        else
            return element;
    }
    static const StoredItem& stored(const E& element)
    {
        if constexpr (std::is_pointer_v<E>)
            return *element;
        else
            return element;
    }

    // Pointers name the same item; values must be the very element in the array (a copy
    // carries the entries of the original but is not held).
    static bool same(const E& held, const E& element)
    {
        if constexpr (std::is_pointer_v<E>)
            return held == element;
        else
            return &held == &element;
    }

    const Callback& on_insert() const noexcept { return on_insert_; }
    const Callback& on_remove() const noexcept { return on_remove_; }

    std::vector<E> items_;
    std::vector<std::uint64_t> positions_;
    std::vector<std::uint64_t> free_indices_;

private:
    Callback on_insert_;
    Callback on_remove_;
};

} // namespace utils
