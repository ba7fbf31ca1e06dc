/*
 * Routes the byte-string operations to the byte helpers and bounds the length of their results.
 * Callers ask longest_result first, reserve that much memory, and then run apply_bits or
 * apply_shift, so the bound must not fall below what a helper can return.
 */
#include "handlers/bitwise/bit_operations.hpp"

#include <algorithm>

#include "utils/assumptions.hpp"

namespace scr::detail {

Bytes apply_bits(BitOp op, const Bytes& a, const Bytes& b)
{
    switch (op) {
    case BitOp::AND:
        return combine_bytes(ByteOp::AND, a, b);
    case BitOp::OR:
        return combine_bytes(ByteOp::OR, a, b);
    case BitOp::XOR:
        return combine_bytes(ByteOp::XOR, a, b);
    case BitOp::NOT:
        return complement_bytes(a);
    default:
        UNREACHABLE();
    }
}

Bytes apply_shift(BitOp op, const Bytes& a, std::int32_t count)
{
    // Every operation other than SHIFT_LEFT goes right, so callers test is_shift first.
    return op == BitOp::SHIFT_LEFT ? shift_bytes_left(a, count) : shift_bytes_right(a, count);
}

std::uint64_t longest_result(BitOp op, const Bytes& a, const Bytes& b, std::int32_t count)
{
    switch (op) {
    case BitOp::AND:
    case BitOp::OR:
    case BitOp::XOR:
        return std::max(a.size(), b.size());
    // Three bytes shifted by 12 are bounded by 3 + 1 + 1 = 5: one whole zero byte and one possible
    // carry byte. A count below zero gets the plain length, since the shift then throws.
    case BitOp::SHIFT_LEFT:
        // A longer result is refused by the shift itself.
        return count > 0
            ? std::min<std::uint64_t>(a.size() + static_cast<std::uint64_t>(count) / 8 + 1, max_shifted_bytes)
            : a.size();
    default:
        return a.size();
    }
}

} // namespace scr::detail
