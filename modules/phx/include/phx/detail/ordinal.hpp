#pragma once

// A stable place among the items of one kind, for every order the step depends on (pairs,
// manifolds, rows), so that a world built the same way steps to the same bits whatever the
// allocator hands out. `rank` is kept by a copy, so a copied world orders its items as its
// source does; `serial` is always new and only separates a copy from its source in one world.

#include <atomic>
#include <cstdint>
#include <tuple>

namespace phx::detail {

class Ordinal {
public:
    Ordinal() : rank_(next()), serial_(rank_) {}

    // The copy takes the source's rank and keeps its own serial.
    void follow(const Ordinal& source) { rank_ = source.rank_; }

    std::uint64_t rank() const noexcept { return rank_; }
    std::uint64_t serial() const noexcept { return serial_; }

    friend bool operator<(const Ordinal& a, const Ordinal& b)
    {
        return std::tie(a.rank_, a.serial_) < std::tie(b.rank_, b.serial_);
    }
    friend bool operator==(const Ordinal& a, const Ordinal& b) = default;

private:
    static std::uint64_t next()
    {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }

    std::uint64_t rank_;
    std::uint64_t serial_;
};

} // namespace phx::detail
