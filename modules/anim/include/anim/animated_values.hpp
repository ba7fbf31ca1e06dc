#pragma once

// What one apply produces: per value type, a map from a target's reflected setter to the value
// it is to receive. The maps keep their storage when cleared, so a warm player allocates nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/reflection/function.hpp"

namespace anim {

using Setter = const com::Reflection::Function*;

namespace detail {

// What a lookup without assignment yields: false, 0, the zero vector, the all-zero quaternion.
template <typename T> T zero_value() { return T(0); }
template <> inline glm::vec3 zero_value<glm::vec3>() { return glm::vec3(0.0f); }
template <> inline glm::quat zero_value<glm::quat>() { return glm::quat(0.0f, 0.0f, 0.0f, 0.0f); }

// An open-addressing map from setter to value, iterated in insertion order. A lookup by
// operator[] inserts zero_value.
template <typename T> class SetterMap {
public:
    using Entry = std::pair<Setter, T>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    const T* find(Setter key) const noexcept
    {
        const std::int32_t at = slot_of(key);
        return at < 0 ? nullptr : &entries_[std::size_t(at)].second;
    }
    bool contains(Setter key) const noexcept { return slot_of(key) >= 0; }

    T& operator[](Setter key)
    {
        if (const std::int32_t at = slot_of(key); at >= 0)
            return entries_[std::size_t(at)].second;
        if ((entries_.size() + 1) * 2 > slots_.size())
            grow();
        entries_.emplace_back(key, zero_value<T>());
        place(key, std::int32_t(entries_.size() - 1));
        return entries_.back().second;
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
            (*this)[entry.first] = entry.second;
    }

private:
    static std::size_t hash(Setter key) noexcept { return std::hash<Setter>{}(key) * 0x9E3779B97F4A7C15ull; }

    std::int32_t slot_of(Setter key) const noexcept
    {
        if (slots_.empty())
            return -1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const std::int32_t at = slots_[i];
            if (at < 0)
                return -1;
            if (entries_[std::size_t(at)].first == key)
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
        for (std::size_t k = 0; k < entries_.size(); ++k)
            place(entries_[k].first, std::int32_t(k));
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
    template <typename T> detail::SetterMap<T>& of();
    template <typename T> const detail::SetterMap<T>& of() const { return const_cast<AnimatedValues*>(this)->of<T>(); }

    void clear() noexcept
    {
        bools.clear();
        floats.clear();
        vec3s.clear();
        quats.clear();
    }
    void assign(const AnimatedValues& other)
    {
        bools.assign(other.bools);
        floats.assign(other.floats);
        vec3s.assign(other.vec3s);
        quats.assign(other.quats);
    }
};

template <> inline detail::SetterMap<bool>& AnimatedValues::of<bool>() { return bools; }
template <> inline detail::SetterMap<float>& AnimatedValues::of<float>() { return floats; }
template <> inline detail::SetterMap<glm::vec3>& AnimatedValues::of<glm::vec3>() { return vec3s; }
template <> inline detail::SetterMap<glm::quat>& AnimatedValues::of<glm::quat>() { return quats; }

} // namespace anim
