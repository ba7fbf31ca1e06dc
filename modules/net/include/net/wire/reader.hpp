#pragma once

// Reads the network byte form from a received message. Peer bytes are hostile: every read is
// bounds-checked, and the first fault (a read past the end, a size above its field's limit)
// is kept as the reader's refusal, after which every read yields zero and moves nothing.
// Callers look at `error()` (or `refusal()`) before acting on what they read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/refusal.hpp"
#include "net/wire/writer.hpp"

namespace net::wire {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32();
    double f64();
    // A size above `limit` is an error (and reads as 0).
    std::size_t compact_size(std::size_t limit = max_compact_size);
    // At most max_text_bytes bytes; an error gives the empty text.
    std::string text();
    // At most max_path_names names; an error gives the empty path.
    std::vector<std::string> path();
    // The next `size` bytes, or an empty view (and the error) when fewer are left.
    std::span<const std::uint8_t> bytes(std::size_t size);

    // The first fault met, none while every read so far was whole.
    Refusal refusal() const noexcept { return refusal_; }
    bool error() const noexcept { return refusal_ != Refusal::none; }
    bool ok() const noexcept { return refusal_ == Refusal::none; }
    std::size_t position() const noexcept { return position_; }
    std::size_t remaining() const noexcept { return error() ? 0 : bytes_.size() - position_; }
    bool at_end() const noexcept { return remaining() == 0; }
    // Refuses the rest of the message (for checks of the caller's own); the first fault stays.
    void fail(Refusal why = Refusal::over_limit) noexcept;

private:
    // Whether `size` more bytes can be read; fails the reader otherwise.
    bool take(std::size_t size) noexcept;

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    Refusal refusal_ = Refusal::none;
};

} // namespace net::wire
