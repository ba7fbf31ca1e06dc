#pragma once
// The six bitwise operations over ints and byte strings, shared by the typed and the run-time
// typed instructions.

#include <cstdint>

#include "handlers/bitwise/byte_strings.hpp"

namespace scr::detail {

enum class BitOp { AND, OR, XOR, NOT, SHIFT_LEFT, SHIFT_RIGHT };

inline constexpr bool is_shift(BitOp op) { return op == BitOp::SHIFT_LEFT || op == BitOp::SHIFT_RIGHT; }

// Shifts take the count modulo 32; the right shift copies the sign bit in.
inline std::int32_t apply_bits(BitOp op, std::int32_t a, std::int32_t b)
{
    const auto ua = static_cast<std::uint32_t>(a);
    switch (op) {
    case BitOp::AND:
        return a & b;
    case BitOp::OR:
        return a | b;
    case BitOp::XOR:
        return a ^ b;
    case BitOp::NOT:
        return ~a;
    case BitOp::SHIFT_LEFT:
        return static_cast<std::int32_t>(ua << (static_cast<std::uint32_t>(b) & 31u));
    case BitOp::SHIFT_RIGHT:
        return a >> (static_cast<std::uint32_t>(b) & 31u);
    }
    return 0;
}

/// Combinations and complement; `b` is ignored by NOT.
Bytes apply_bits(BitOp op, const Bytes& a, const Bytes& b);

/// The shifts of a byte string by an int count.
Bytes apply_shift(BitOp op, const Bytes& a, std::int32_t count);

/// The most bytes the operation on `a` and `b` (or by `count`) can give, known before it runs.
std::uint64_t longest_result(BitOp op, const Bytes& a, const Bytes& b, std::int32_t count);

} // namespace scr::detail
