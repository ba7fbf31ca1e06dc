/*
 * Decodes little-endian numbers, sizes, texts and paths from a span of bytes. Every read passes
 * through take, which checks the remaining length before the position moves. The first refusal
 * sticks: later reads give zero or empty results, so a caller may read a whole group and check for
 * an error once.
 */
#include "net/wire/reader.hpp"

#include <bit>

namespace net::wire {

void Reader::fail(Refusal why) noexcept
{
    if (refusal_ == Refusal::none)
        refusal_ = why;
}

bool Reader::take(std::size_t size) noexcept
{
    if (error())
        return false;
    // Compared by subtraction, because position_ + size could overflow; position_ never exceeds
    // the span's size.
    if (size > bytes_.size() - position_) {
        refusal_ = Refusal::cut_short;
        return false;
    }
    return true;
}

std::uint8_t Reader::u8()
{
    if (!take(1))
        return 0;
    return bytes_[position_++];
}

std::uint16_t Reader::u16()
{
    if (!take(2))
        return 0;
    const std::uint8_t* in = bytes_.data() + position_;
    position_ += 2;
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

std::uint32_t Reader::u32()
{
    if (!take(4))
        return 0;
    const std::uint8_t* in = bytes_.data() + position_;
    position_ += 4;
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
        (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

float Reader::f32() { return std::bit_cast<float>(u32()); }

double Reader::f64()
{
    // Separate statements fix the order, low half first.
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    if (error())
        return 0.0;
    return std::bit_cast<double>(low | (high << 32));
}

// The top bits of the first byte select 1, 2 or 4 bytes: 0x81 0x2C is (1 << 8) | 0x2C = 300.
std::size_t Reader::compact_size(std::size_t limit)
{
    const std::uint8_t first = u8();
    std::size_t size = first;
    if (first >= 0xC0) {
        const std::size_t second = u8();
        const std::size_t low = u16();
        size = (static_cast<std::size_t>(first & 0x3F) << 24) | (second << 16) | low;
    } else if (first >= 0x80) {
        size = (static_cast<std::size_t>(first & 0x7F) << 8) | u8();
    }
    if (error())
        return 0;
    if (size > limit) {
        refusal_ = Refusal::over_limit;
        return 0;
    }
    return size;
}

std::string Reader::text()
{
    const std::size_t size = compact_size(max_text_bytes);
    const auto view = bytes(size);
    if (error())
        return {};
    return std::string(reinterpret_cast<const char*>(view.data()), view.size());
}

std::vector<std::string> Reader::path()
{
    const std::size_t count = compact_size(max_path_names);
    std::vector<std::string> names;
    // The limit in compact_size bounds this reservation, whatever count the input claims.
    names.reserve(count);
    for (std::size_t i = 0; i < count && !error(); ++i)
        names.push_back(text());
    if (error())
        return {};
    return names;
}

// The view points into the reader's input and is valid only as long as that is.
std::span<const std::uint8_t> Reader::bytes(std::size_t size)
{
    if (!take(size))
        return {};
    const auto view = bytes_.subspan(position_, size);
    position_ += size;
    return view;
}

} // namespace net::wire
