#pragma once

// Hits of ray casts against colliders: every hit in ascending ray parameter, and per collider
// its closest and furthest hit.

#include <map>
#include <set>
#include <utility>

#include <glm/glm.hpp>

#include "math/geometry/ray.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

class Collider;

struct RayCastHit {
    Collider* collider = nullptr;
    glm::vec3 point{0.0f};
    // 0 at the ray's origin, 1 at its end.
    float t = 0.0f;
    glm::vec3 normal{0.0f};

    bool operator<(const RayCastHit& other) const { return t < other.t; }
};

class RayCastResult {
public:
    using Hits = std::multiset<RayCastHit>;
    using Entry = std::pair<Hits::const_iterator, Hits::const_iterator>;

    RayCastResult() = default;
    RayCastResult(Collider* collider, const geometry::RayHits& hits) { add(collider, hits); }
    // The per-collider entries point into the result's own hits, so a copy rebuilds them.
    RayCastResult(const RayCastResult& other) { add(other); }
    RayCastResult& operator=(const RayCastResult& other)
    {
        if (this != &other) {
            RayCastResult copy(other);
            swap(copy);
        }
        return *this;
    }
    // Moving a multiset keeps its nodes, so the entries stay valid.
    RayCastResult(RayCastResult&&) noexcept = default;
    RayCastResult& operator=(RayCastResult&&) noexcept = default;

    void swap(RayCastResult& other) noexcept
    {
        hits_.swap(other.hits_);
        by_collider_.swap(other.by_collider_);
    }

    void add(const RayCastHit& hit)
    {
        // A multiset places a hit after those of equal t.
        auto it = hits_.insert(hit);
        auto [entry, created] = by_collider_.try_emplace(hit.collider, it, it);
        if (created)
            return;
        if (it->t < entry->second.first->t)
            entry->second.first = it;
        if (it->t > entry->second.second->t)
            entry->second.second = it;
    }

    void add(Collider* collider, const geometry::RayHits& hits)
    {
        for (const geometry::RayHit& hit : hits)
            add(RayCastHit{collider, hit.point, hit.parameter, hit.normal});
    }

    void add(const RayCastResult& other)
    {
        for (const RayCastHit& hit : other.hits_)
            add(hit);
    }

    // Without a collider the closest of all hits; a hit must exist.
    RayCastHit closest(const Collider* collider = nullptr) const
    {
        ASSUMPTION(collider == nullptr ? !hits_.empty() : by_collider_.count(const_cast<Collider*>(collider)) > 0);
        if (collider == nullptr)
            return *hits_.begin();
        return *by_collider_.at(const_cast<Collider*>(collider)).first;
    }

    RayCastHit furthest(const Collider* collider = nullptr) const
    {
        ASSUMPTION(collider == nullptr ? !hits_.empty() : by_collider_.count(const_cast<Collider*>(collider)) > 0);
        if (collider == nullptr)
            return *hits_.rbegin();
        return *by_collider_.at(const_cast<Collider*>(collider)).second;
    }

    std::set<Collider*> colliders() const
    {
        std::set<Collider*> result;
        for (const auto& [collider, entry] : by_collider_)
            result.insert(collider);
        return result;
    }

    const Hits& hits() const { return hits_; }
    const std::map<Collider*, Entry>& by_collider() const { return by_collider_; }
    bool empty() const { return hits_.empty(); }
    void clear()
    {
        by_collider_.clear();
        hits_.clear();
    }

private:
    Hits hits_;
    std::map<Collider*, Entry> by_collider_;
};

} // namespace phx::coll
