#pragma once

// The persistent candidate pairs of an incremental broad phase: each pair once, and for every
// collider its partners, so that dropping a collider's pairs costs its own pairs only.

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "phx/coll/collider.hpp"
#include "phx/coll/colliders_pair.hpp"

namespace phx::coll::detail {

class PairSet {
public:
    // A pair is refused when both colliders have this many partners already: a pile of colliders
    // in one spot then costs work and memory in proportion to its size, not to its square, while
    // a ground under any number of bodies keeps them all (each of those has few partners). A grid
    // of touching boxes has 26 neighbours each, well inside it.
    static constexpr std::size_t max_partners = 32;

    // False when the pair was there already or is refused.
    bool add(Collider* a, Collider* b)
    {
        if (refuses(a, b))
            return false;
        if (!pairs_.insert(CollidersPair(a, b)).second)
            return false;
        partners_[a].push_back(b);
        partners_[b].push_back(a);
        return true;
    }

    bool remove(Collider* a, Collider* b)
    {
        if (pairs_.erase(CollidersPair(a, b)) == 0)
            return false;
        unlink(a, b);
        unlink(b, a);
        return true;
    }

    void remove_all(Collider* collider)
    {
        auto it = partners_.find(collider);
        if (it == partners_.end())
            return;
        std::vector<Collider*> partners = std::move(it->second);
        partners_.erase(it);
        for (Collider* other : partners) {
            pairs_.erase(CollidersPair(collider, other));
            if (other != collider)
                unlink(other, collider);
        }
    }

    void clear()
    {
        pairs_.clear();
        partners_.clear();
    }

    bool is_full(Collider* collider) const
    {
        auto it = partners_.find(collider);
        return it != partners_.end() && it->second.size() >= max_partners;
    }

    bool refuses(Collider* a, Collider* b) const { return is_full(a) && is_full(b); }

    // Every pair with at least one collider not at rest, each once: a world at rest costs a walk
    // over its colliders, not over its pairs.
    template <typename Visit>
    void for_each_unresting(Visit&& visit) const
    {
        for (const auto& [collider, partners] : partners_) {
            if (collider->is_resting())
                continue;
            // A pair of two such colliders is met from both sides: taken from one, by address
            // (the caller orders the pairs).
            for (Collider* other : partners)
                if (other->is_resting() || collider < other)
                    visit(CollidersPair(collider, other));
        }
    }

    bool contains(Collider* a, Collider* b) const { return pairs_.count(CollidersPair(a, b)) > 0; }
    std::size_t size() const { return pairs_.size(); }
    const std::unordered_set<CollidersPair>& pairs() const { return pairs_; }

private:
    void unlink(Collider* from, Collider* partner)
    {
        auto it = partners_.find(from);
        if (it == partners_.end())
            return;
        std::vector<Collider*>& list = it->second;
        auto at = std::find(list.begin(), list.end(), partner);
        if (at != list.end()) {
            *at = list.back();
            list.pop_back();
        }
        if (list.empty())
            partners_.erase(it);
    }

    std::unordered_set<CollidersPair> pairs_;
    std::unordered_map<Collider*, std::vector<Collider*>> partners_;
};

} // namespace phx::coll::detail
