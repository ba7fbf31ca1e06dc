/*
 * Appends numbers, sizes, texts and paths to a byte vector that the writer reaches through a
 * pointer. Multi-byte numbers go out low byte first, and texts and paths start with a compact
 * size. The try_ forms check the limits before they write, so a refusal leaves the buffer
 * unchanged; text and path build on them and throw an Error instead.
 */
#include "net/wire/writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "net/refusal.hpp"
#include "utils/assumptions.hpp"

namespace net::wire {

void Writer::u16(std::uint16_t value)
{
    bytes_->push_back(static_cast<std::uint8_t>(value));
    bytes_->push_back(static_cast<std::uint8_t>(value >> 8));
}

void Writer::u32(std::uint32_t value)
{
    const std::size_t at = bytes_->size();
    bytes_->resize(at + 4);
    // Taken after the resize, which may move the storage.
    std::uint8_t* out = bytes_->data() + at;
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

void Writer::f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }

void Writer::f64(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
}

// The size picks the form, and the top bits of the first byte mark it: 300 becomes 0x81 0x2C, and
// 65536 becomes 0xC0 0x01 0x00 0x00.
void Writer::compact_size(std::size_t size)
{
    if (size > max_compact_size)
        throw Error(Refusal::over_limit, fmt::format("[wire] Size {} does not fit a compact size", size));
    if (size < 0x80) {
        u8(static_cast<std::uint8_t>(size));
    } else if (size < 0x4000) {
        u8(static_cast<std::uint8_t>((size >> 8) | 0x80));
        u8(static_cast<std::uint8_t>(size & 0xFF));
    } else {
        // The high half goes first, the low half little-endian.
        u8(static_cast<std::uint8_t>((size >> 24) | 0xC0));
        u8(static_cast<std::uint8_t>((size >> 16) & 0xFF));
        u16(static_cast<std::uint16_t>(size & 0xFFFF));
    }
}

bool Writer::try_text(std::string_view text)
{
    if (!text_fits(text))
        return false;
    compact_size(text.size());
    raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return true;
}

void Writer::text(std::string_view text)
{
    if (!try_text(text))
        throw Error(Refusal::over_limit,
                    fmt::format("[wire] Text of {} bytes is longer than the {} bytes a message can carry", text.size(),
                                max_text_bytes));
}

bool Writer::try_path(const std::vector<std::string>& names)
{
    if (!path_fits(names))
        return false;
    compact_size(names.size());
    for (const std::string& name : names)
        try_text(name);
    return true;
}

void Writer::path(const std::vector<std::string>& names)
{
    if (try_path(names))
        return;
    if (names.size() > max_path_names)
        throw Error(Refusal::over_limit,
                    fmt::format("[wire] Path of {} names is deeper than the {} names a message can carry", names.size(),
                                max_path_names));
    // The number of names is within its limit at this point, so a name must be too long. The list
    // is therefore not empty and longest can be dereferenced.
    const auto longest =
        std::max_element(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    throw Error(Refusal::over_limit,
                fmt::format("[wire] Path name of {} bytes is longer than the {} bytes a message can carry",
                            longest->size(), max_text_bytes));
}

void Writer::raw(const std::uint8_t* data, std::size_t size)
{
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size == 0)
        return;
    const std::size_t at = bytes_->size();
    bytes_->resize(at + size);
    std::memcpy(bytes_->data() + at, data, size);
}

// Overwrites two bytes that are already in the buffer, low byte first like u16, and does not
// change its size.
void Writer::patch_u16(std::size_t offset, std::uint16_t value)
{
    ASSUMPTION(offset + 2 <= bytes_->size());
    (*bytes_)[offset] = static_cast<std::uint8_t>(value);
    (*bytes_)[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

bool path_fits(const std::vector<std::string>& names) noexcept
{
    return names.size() <= max_path_names &&
        std::all_of(names.begin(), names.end(), [](const std::string& name) { return text_fits(name); });
}

} // namespace net::wire
