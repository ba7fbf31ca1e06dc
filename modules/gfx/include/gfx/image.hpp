#pragma once

// Image decoding for gfx: the decoder that osi carries, so that there is only one.

#include <cstdint>

namespace gfx {

// Pixels of the image in the bytes with the channel count stored in the file (8 bits each, rows top
// first, tightly packed); null when the bytes do not decode.
std::uint8_t* load_image_from_memory(const std::uint8_t* bytes, int length, int* width, int* height, int* channels);
// Releases pixels of a successful decode, exactly once.
void free_image(std::uint8_t* pixels);

} // namespace gfx
