#pragma once

// The first byte of every network message, and the framing of one transport packet:
//
//   offset 0  u16 message_count
//          2  u32 length of message 1, then its bytes
//          .. u32 length of message 2, then its bytes, ... (nothing after the last)

#include <cstddef>
#include <cstdint>

namespace net {

enum class MessageType : std::uint8_t {
    rpc = 1,
    replication = 2,
    prediction = 3,
    path_ids = 4,
    path_id_table = 5,
    name_ids = 6,
    name_id_table = 7,
    welcome = 8,
    ready = 9,
};

inline constexpr std::size_t packet_header_bytes = 2;
inline constexpr std::size_t message_length_bytes = 4;
inline constexpr std::size_t max_messages_per_packet = 0xFFFF;

} // namespace net
