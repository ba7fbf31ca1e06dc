// Hostile bytes into the reader and the value decoder: no crash, no sanitizer report, no
// exception but the decoder's documented one.

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/detail/decode_all.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    net::detail::decode_all(bytes);
    // The reader's own fields, driven by the same bytes.
    net::wire::Reader reader(bytes);
    while (reader.ok() && !reader.at_end()) {
        switch (reader.u8() % 6) {
        case 0:
            reader.text();
            break;
        case 1:
            reader.path();
            break;
        case 2:
            reader.compact_size();
            break;
        case 3:
            reader.f64();
            break;
        case 4:
            reader.bytes(reader.u16());
            break;
        default:
            reader.u32();
            break;
        }
    }
    return 0;
}
