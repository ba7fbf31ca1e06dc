#pragma once

// The persistent candidate pairs of an incremental broad phase: each pair once, and for every
// collider its partners, so that dropping a collider's pairs costs its own pairs only.

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "phx/coll/colliders_pair.hpp"

namespace phx::coll::detail {

class PairSet {
public:
    // False when the pair was there already.
    bool add(Collider* a, Collider* b)
    {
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

}  // namespace phx::coll::detail
