#pragma once

// The narrow phase: for one pair that the broad phase reported, whether the shapes touch and
// where, the distance between them, and ray casts against single colliders. The cached form
// keeps per pair what its last successful query ended with, so the next step starts there.

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "com/library.hpp"
#include "math/geometry/queries.hpp"
#include "math/geometry/ray.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/collision_info.hpp"
#include "phx/coll/colliders_pair.hpp"
#include "phx/coll/detail/erase_watch.hpp"
#include "phx/coll/raycast.hpp"
#include "phx/names.hpp"

namespace phx::coll {

// Index of a narrow detector in the collision system's table.
enum class NarrowKind : int { GJK = 0, VCLIP = 1, BRUTE = 2 };

class NarrowDetector : public com::Library {
public:
    // The item name is the detector name followed by ".lib".
    NarrowDetector(const std::string& detector_name, NarrowKind kind)
        : com::Library(detector_name + names::lib_suffix), kind_(kind)
    {
    }
    ~NarrowDetector() noexcept(false) override = default;

    NarrowKind kind() const noexcept { return kind_; }

    // True when the pair collides as this detector judges it; info receives the pair and its
    // contacts.
    virtual bool collision_query(Collider* a, Collider* b, CollisionInfo& info) = 0;
    // Adds the ray's hits on the collider to the result; true when the result holds any hit.
    virtual bool raycast(const geometry::Ray& ray, Collider* collider, RayCastResult& result) = 0;
    virtual bool distance_query(Collider* a, Collider* b, geometry::ClosestPoints& out) = 0;
    virtual void clear_cache() = 0;

private:
    NarrowKind kind_;
};

// T is what a pair's last query ended with. (a, b) and (b, a) share one entry; an entry goes
// when its query fails, when the cache is cleared, and when either collider is erased.
template <typename T>
class NarrowDetectorCached : public NarrowDetector {
public:
    using NarrowDetector::NarrowDetector;
    ~NarrowDetectorCached() noexcept(false) override { watch_.release(); }

    bool collision_query(Collider* a, Collider* b, CollisionInfo& info) override
    {
        reset();
        std::optional<T> to_cache;
        if (!collision_query_cached(a, b, info, to_cache, cached(a, b))) {
            erase_entry(a, b);
            return false;
        }
        if (to_cache)
            store(a, b, std::move(*to_cache));
        return true;
    }

    bool distance_query(Collider* a, Collider* b, geometry::ClosestPoints& out) override
    {
        reset();
        return distance_query_cached(a, b, out, cached(a, b));
    }

    void clear_cache() override
    {
        cache_.clear();
        watch_.release();
    }

    // The real queries; `cached` is a copy of the pair's entry, empty when there is none.
    virtual bool collision_query_cached(Collider* a, Collider* b, CollisionInfo& info, std::optional<T>& to_cache,
                                        std::optional<T> cached) = 0;
    virtual bool distance_query_cached(Collider* a, Collider* b, geometry::ClosestPoints& out,
                                       std::optional<T> cached) = 0;
    // Clears the per-query state of the detector.
    virtual void reset() = 0;

    std::optional<T> cached(Collider* a, Collider* b) const
    {
        auto it = cache_.find(CollidersPair(a, b));
        if (it == cache_.end())
            return std::nullopt;
        return it->second;
    }

    void store(Collider* a, Collider* b, T value)
    {
        const CollidersPair key(a, b);
        auto [it, inserted] = cache_.insert_or_assign(key, std::move(value));
        if (inserted) {
            watch_.add(static_cast<com::ContextItem*>(key.first));
            watch_.add(static_cast<com::ContextItem*>(key.second));
        }
    }

    void erase_entry(Collider* a, Collider* b)
    {
        const CollidersPair key(a, b);
        if (cache_.erase(key) == 0)
            return;
        watch_.remove(static_cast<com::ContextItem*>(key.first));
        watch_.remove(static_cast<com::ContextItem*>(key.second));
    }

    std::size_t cache_size() const { return cache_.size(); }

    void release() override
    {
        clear_cache();
        NarrowDetector::release();
    }

    // A collider went: its entries go with it.
    void on_erase(com::ContextItem* item) override
    {
        if (!watch_.watches(item))
            return;
        for (auto it = cache_.begin(); it != cache_.end();) {
            const bool holds = static_cast<com::ContextItem*>(it->first.first) == item ||
                static_cast<com::ContextItem*>(it->first.second) == item;
            if (holds) {
                Collider* other =
                    static_cast<com::ContextItem*>(it->first.first) == item ? it->first.second : it->first.first;
                if (static_cast<com::ContextItem*>(other) != item)
                    watch_.remove(other);
                it = cache_.erase(it);
            } else {
                ++it;
            }
        }
        watch_.forget(item);
    }

private:
    std::unordered_map<CollidersPair, T> cache_;
    detail::EraseWatch watch_{this};
};

} // namespace phx::coll
