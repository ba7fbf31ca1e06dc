#pragma once

// What one apply produces: per value type, a map from a target's reflected setter to the value
// it is to receive. The maps keep their storage when cleared, so a warm player allocates nothing.
//
// A setter is keyed together with a weak reference to its item: a setter address alone may be
// reused by an item made after the first one was erased, and an entry whose item is gone must
// never be called. Such entries match no key and drop_expired removes them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/item_ref.hpp"
#include "com/reflection/function.hpp"

namespace anim {

using Setter = const com::Reflection::Function*;

// One target's setter and the item that owns it.
struct SetterKey {
    Setter setter = nullptr;
    com::ItemRef target;

    bool live() const noexcept { return !target.expired(); }
    // Keys of a gone item are equal to nothing, not even to themselves.
    bool same(const SetterKey& other) const noexcept
    {
        return setter == other.setter && live() && target.get() == other.target.get();
    }
};

namespace detail {

// What a lookup without assignment yields: false, 0, the zero vector, the all-zero quaternion.
template <typename T>
T zero_value()
{
    return T(0);
}
template <>
inline glm::vec3 zero_value<glm::vec3>()
{
    return glm::vec3(0.0f);
}
template <>
inline glm::quat zero_value<glm::quat>()
{
    return glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
}

// An open-addressing map from setter key to value, iterated in insertion order. A lookup by
// operator[] inserts zero_value.
template <typename T>
class SetterMap {
public:
    struct Entry {
        SetterKey key;
        T value;
    };
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    const T* find(const SetterKey& key) const noexcept
    {
        const std::int32_t at = slot_of(key);
        return at < 0 ? nullptr : &entries_[std::size_t(at)].value;
    }
    bool contains(const SetterKey& key) const noexcept { return slot_of(key) >= 0; }

    T& operator[](const SetterKey& key)
    {
        if (const std::int32_t at = slot_of(key); at >= 0)
            return entries_[std::size_t(at)].value;
        if ((entries_.size() + 1) * 2 > slots_.size())
            grow();
        entries_.push_back(Entry{key, zero_value<T>()});
        place(key.setter, std::int32_t(entries_.size() - 1));
        return entries_.back().value;
    }

    // Removes the entries whose item is gone; the others keep their order.
    void drop_expired()
    {
        const auto gone =
            std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.key.live(); });
        if (gone == entries_.end())
            return;
        entries_.erase(gone, entries_.end());
        reindex();
    }

    void clear() noexcept
    {
        entries_.clear();
        std::fill(slots_.begin(), slots_.end(), -1);
    }

    // Replaces the content with the other map's, keeping this map's storage when it suffices.
    void assign(const SetterMap& other)
    {
        clear();
        for (const Entry& entry : other.entries_)
            if (entry.key.live())
                (*this)[entry.key] = entry.value;
    }

private:
    static std::size_t hash(Setter key) noexcept { return std::hash<Setter>{}(key)*0x9E3779B97F4A7C15ull; }

    std::int32_t slot_of(const SetterKey& key) const noexcept
    {
        if (slots_.empty() || !key.live())
            return -1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key.setter) & mask;; i = (i + 1) & mask) {
            const std::int32_t at = slots_[i];
            if (at < 0)
                return -1;
            if (entries_[std::size_t(at)].key.same(key))
                return at;
        }
    }

    void place(Setter key, std::int32_t at) noexcept
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash(key) & mask;
        while (slots_[i] >= 0)
            i = (i + 1) & mask;
        slots_[i] = at;
    }

    void grow()
    {
        slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, -1);
        reindex();
    }

    void reindex() noexcept
    {
        std::fill(slots_.begin(), slots_.end(), -1);
        for (std::size_t k = 0; k < entries_.size(); ++k)
            place(entries_[k].key.setter, std::int32_t(k));
    }

    std::vector<Entry> entries_;
    // Power-of-two table of entry numbers, -1 for a free slot; at most half full.
    std::vector<std::int32_t> slots_;
};

} // namespace detail

struct AnimatedValues {
    detail::SetterMap<bool> bools;
    detail::SetterMap<float> floats;
    detail::SetterMap<glm::vec3> vec3s;
    detail::SetterMap<glm::quat> quats;

    // The map of one value type.
    template <typename T>
    detail::SetterMap<T>& of();
    template <typename T>
    const detail::SetterMap<T>& of() const
    {
        return const_cast<AnimatedValues*>(this)->of<T>();
    }

    void clear() noexcept
    {
        bools.clear();
        floats.clear();
        vec3s.clear();
        quats.clear();
    }
    void drop_expired()
    {
        bools.drop_expired();
        floats.drop_expired();
        vec3s.drop_expired();
        quats.drop_expired();
    }
    void assign(const AnimatedValues& other)
    {
        bools.assign(other.bools);
        floats.assign(other.floats);
        vec3s.assign(other.vec3s);
        quats.assign(other.quats);
    }
};

template <>
inline detail::SetterMap<bool>& AnimatedValues::of<bool>()
{
    return bools;
}
template <>
inline detail::SetterMap<float>& AnimatedValues::of<float>()
{
    return floats;
}
template <>
inline detail::SetterMap<glm::vec3>& AnimatedValues::of<glm::vec3>()
{
    return vec3s;
}
template <>
inline detail::SetterMap<glm::quat>& AnimatedValues::of<glm::quat>()
{
    return quats;
}

} // namespace anim
