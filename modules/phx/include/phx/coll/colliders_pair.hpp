#pragma once

// An unordered pair of colliders, stored with the collider of the lower ordinal first so that
// (a, b) and (b, a) are one value and the first is the same in every run.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace phx::coll {

class Collider;

struct CollidersPair {
    Collider* first = nullptr;
    Collider* second = nullptr;

    CollidersPair() = default;
    CollidersPair(Collider* a, Collider* b);

    bool contains(const Collider* collider) const { return first == collider || second == collider; }
    bool operator==(const CollidersPair&) const = default;
};

// The order of pairs in every run: by the ordinals of first, then of second.
bool precedes(const CollidersPair& a, const CollidersPair& b);

struct CollidersPairHash {
    std::size_t operator()(const CollidersPair& pair) const noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t>(pair.first);
        const auto b = reinterpret_cast<std::uintptr_t>(pair.second);
        // Addresses are aligned; mixing keeps neighbouring pairs apart.
        std::uint64_t h = a * 0x9E3779B97F4A7C15ull;
        h ^= b + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

} // namespace phx::coll

template <>
struct std::hash<phx::coll::CollidersPair> : phx::coll::CollidersPairHash {
};
