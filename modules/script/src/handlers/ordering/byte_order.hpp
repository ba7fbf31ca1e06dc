#pragma once
// The order of strings and byte strings: byte by byte as unsigned numbers up to the shorter
// length, the first differing byte deciding; a prefix comes before the longer value.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/interpreter.hpp"

namespace scr::detail {

inline std::strong_ordering byte_order(const unsigned char* a, std::size_t size_a, const unsigned char* b,
                                       std::size_t size_b)
{
    const std::size_t shared = std::min(size_a, size_b);
    // memcmp compares as unsigned char, which is the order wanted.
    const int decided = shared == 0 ? 0 : std::memcmp(a, b, shared);
    if (decided != 0)
        return decided < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return size_a <=> size_b;
}

// Long texts are compared byte by byte: the bytes visited are charged to the budget.
inline void charge_bytes(std::size_t a, std::size_t b)
{
    if (Interpreter* running = Interpreter::running())
        running->charge(a < b ? a : b);
}

inline std::strong_ordering order_of(const std::string& a, const std::string& b)
{
    charge_bytes(a.size(), b.size());
    return byte_order(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                      reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

inline std::strong_ordering order_of(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    charge_bytes(a.size(), b.size());
    return byte_order(a.data(), a.size(), b.data(), b.size());
}

/// IEEE order: a NaN on either side is unordered, so every relation below is false for it.
inline std::partial_ordering order_of(float a, float b) { return a <=> b; }

inline std::strong_ordering order_of(std::int32_t a, std::int32_t b) { return a <=> b; }

enum class Relation { less, less_equal, greater, greater_equal };

template <Relation R>
constexpr bool holds(std::partial_ordering order)
{
    if constexpr (R == Relation::less)
        return std::is_lt(order);
    else if constexpr (R == Relation::less_equal)
        return std::is_lteq(order);
    else if constexpr (R == Relation::greater)
        return std::is_gt(order);
    else
        return std::is_gteq(order);
}

} // namespace scr::detail
