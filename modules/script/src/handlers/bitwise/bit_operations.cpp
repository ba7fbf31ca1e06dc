#include "handlers/bitwise/bit_operations.hpp"

#include "utils/assumptions.hpp"

namespace scr::detail {

Bytes apply_bits(BitOp op, const Bytes& a, const Bytes& b)
{
    switch (op) {
    case BitOp::AND: return combine_bytes(ByteOp::AND, a, b);
    case BitOp::OR: return combine_bytes(ByteOp::OR, a, b);
    case BitOp::XOR: return combine_bytes(ByteOp::XOR, a, b);
    case BitOp::NOT: return complement_bytes(a);
    default: UNREACHABLE();
    }
}

Bytes apply_shift(BitOp op, const Bytes& a, std::int32_t count)
{
    return op == BitOp::SHIFT_LEFT ? shift_bytes_left(a, count) : shift_bytes_right(a, count);
}

}  // namespace scr::detail
