/*
 * Implements the combinations, complement and shifts on vectors of bytes, each returning a new
 * vector and leaving its inputs unchanged. The shifts split the count into whole bytes and 0 to 7
 * remaining bits, then carry those bits between neighbouring bytes.
 */
#include "handlers/bitwise/byte_strings.hpp"

#include <string>

#include "com/reflection/execution_failure.hpp"

namespace scr::detail {

namespace {

void refuse_negative(std::int32_t count)
{
    if (count < 0)
        throw com::Reflection::MathError("Can't shift bytes by a negative count " + std::to_string(count) + ".");
}

} // namespace

Bytes combine_bytes(ByteOp op, const Bytes& a, const Bytes& b)
{
    const Bytes& longer = a.size() > b.size() ? a : b;
    const Bytes& shorter = a.size() > b.size() ? b : a;
    Bytes result(longer.size());
    for (std::size_t i = 0; i < longer.size(); ++i) {
        // Missing bytes read as 0, so AND keeps the longer length: {0xFF, 0x0F} with {0x0F} gives
        // {0x0F, 0x00}.
        const std::uint8_t other = i < shorter.size() ? shorter[i] : 0;
        switch (op) {
        case ByteOp::AND:
            result[i] = longer[i] & other;
            break;
        case ByteOp::OR:
            result[i] = longer[i] | other;
            break;
        case ByteOp::XOR:
            result[i] = longer[i] ^ other;
            break;
        }
    }
    return result;
}

Bytes complement_bytes(const Bytes& a)
{
    Bytes result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        result[i] = static_cast<std::uint8_t>(~a[i]);
    return result;
}

Bytes shift_bytes_left(const Bytes& a, std::int32_t count)
{
    refuse_negative(count);
    const auto whole = static_cast<std::size_t>(count / 8);
    const int bits = count % 8;
    // Tested before anything is allocated, and counting the possible carry byte.
    if (a.size() + whole + 1 > max_shifted_bytes)
        throw com::Reflection::MathError("Shifted bytes would exceed " + std::to_string(max_shifted_bytes) + " bytes.");
    Bytes result;
    result.reserve(a.size() + whole + 1);
    result.assign(whole, 0);
    unsigned carry = 0;
    // Runs upward from the least significant byte. {0x81} by 9 starts with one zero byte, then
    // adds 0x02 and carries 1, giving {0x00, 0x02, 0x01}.
    for (const std::uint8_t w : a) {
        result.push_back(static_cast<std::uint8_t>((unsigned{w} << bits) | carry));
        carry = unsigned{w} >> (8 - bits);
    }
    if (carry != 0)
        result.push_back(static_cast<std::uint8_t>(carry));
    return result;
}

Bytes shift_bytes_right(const Bytes& a, std::int32_t count)
{
    refuse_negative(count);
    const auto whole = static_cast<std::size_t>(count / 8);
    const int bits = count % 8;
    // Also catches an empty input, so the result below has at least one byte and back() is valid.
    if (whole >= a.size())
        return {};
    Bytes result(a.begin() + static_cast<std::ptrdiff_t>(whole), a.end());
    unsigned carry = 0;
    // Runs downward, since the bits that leave a byte enter the one below it. {0x02, 0x01} by 1
    // becomes {0x81, 0x00}, and the zero top byte is then dropped.
    for (std::size_t i = result.size(); i-- > 0;) {
        const unsigned b = result[i];
        result[i] = static_cast<std::uint8_t>((b >> bits) | carry);
        carry = (b << (8 - bits)) & 0xFFu;
    }
    if (result.back() == 0)
        result.pop_back();
    return result;
}

} // namespace scr::detail
