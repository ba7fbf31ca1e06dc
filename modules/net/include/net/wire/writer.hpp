#pragma once

// Appends the network byte form to a message under construction: fixed-width little-endian
// values, compact sizes, texts and item paths. Nothing is padded or aligned.
//
// Compact size: below 128 one byte; below 16384 two bytes, (size >> 8) | 0x80 then size & 0xFF;
// below 2^30 four bytes, (size >> 24) | 0xC0, (size >> 16) & 0xFF, then the low 16 bits as a
// little-endian u16.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net::wire {

// Longest text and deepest item path the form can carry.
inline constexpr std::size_t max_text_bytes = 250;
inline constexpr std::size_t max_path_names = 16;
// Largest count the compact size can hold.
inline constexpr std::size_t max_compact_size = (std::size_t{1} << 30) - 1;

class Writer {
public:
    // Appends to `bytes`, which the caller owns and keeps alive.
    explicit Writer(std::vector<std::uint8_t>& bytes) : bytes_(&bytes) {}

    void u8(std::uint8_t value) { bytes_->push_back(value); }
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void f32(float value);
    void f64(double value);
    // Throws net::Error (over_limit) above max_compact_size, before writing.
    void compact_size(std::size_t size);
    // Throw net::Error (over_limit) before writing anything when the text is longer than
    // max_text_bytes or the path has more than max_path_names names (or a longer name): the
    // form cannot carry them, and cutting them would change what the peer reads.
    void text(std::string_view text);
    void path(const std::vector<std::string>& names);
    // The same, but false (and nothing written) where those throw.
    bool try_text(std::string_view text);
    bool try_path(const std::vector<std::string>& names);
    void raw(const std::uint8_t* data, std::size_t size);

    // Overwrites two bytes written earlier (a count known only at the end).
    void patch_u16(std::size_t offset, std::uint16_t value);

    std::size_t size() const noexcept { return bytes_->size(); }
    std::vector<std::uint8_t>& bytes() noexcept { return *bytes_; }

private:
    std::vector<std::uint8_t>* bytes_;
};

// Whether the writer would accept the text or the path (used to refuse early, without a throw).
inline bool text_fits(std::string_view text) noexcept { return text.size() <= max_text_bytes; }
bool path_fits(const std::vector<std::string>& names) noexcept;

} // namespace net::wire
