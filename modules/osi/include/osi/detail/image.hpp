#pragma once

// Image decoding from memory, kept here so that the run loop can decode the window icon.

#include <cstdint>

namespace osi::detail {

// Decodes an image keeping its own channel count; null when the bytes are not an image.
std::uint8_t* load_image_from_memory(const std::uint8_t* bytes, int length, int* width, int* height, int* channels);
void free_image(std::uint8_t* pixels);

} // namespace osi::detail
