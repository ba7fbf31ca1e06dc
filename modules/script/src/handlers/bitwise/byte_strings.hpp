#pragma once
// Byte strings as unsigned little-endian numbers: byte 0 is the least significant.

#include <cstdint>
#include <vector>

namespace scr::detail {

using Bytes = std::vector<std::uint8_t>;

enum class ByteOp { AND, OR, XOR };

/// Byte-wise combination; the result is as long as the longer string (b on a tie), and the
/// shorter one reads as 0 beyond its end.
Bytes combine_bytes(ByteOp op, const Bytes& a, const Bytes& b);

/// Every byte complemented.
Bytes complement_bytes(const Bytes& a);

/// Largest byte string a shift may produce; a script picks the count, so without a cap one
/// instruction could ask for 256 MiB.
inline constexpr std::size_t max_shifted_bytes = std::size_t{16} << 20;

/// `a` shifted left by `count` bits; nothing is trimmed. Throws MathError for a negative
/// count or a result above max_shifted_bytes.
Bytes shift_bytes_left(const Bytes& a, std::int32_t count);

/// `a` shifted right by `count` bits; one zero top byte is dropped. Throws MathError for a
/// negative count.
Bytes shift_bytes_right(const Bytes& a, std::int32_t count);

} // namespace scr::detail
