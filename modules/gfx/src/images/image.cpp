/*
 * Passes image decoding and the release of pixels straight on to the osi layer, adding no checks.
 */
#include "gfx/image.hpp"

#include "osi/detail/image.hpp"

namespace gfx {

std::uint8_t* load_image_from_memory(const std::uint8_t* bytes, int length, int* width, int* height, int* channels)
{
    return osi::detail::load_image_from_memory(bytes, length, width, height, channels);
}

void free_image(std::uint8_t* pixels) { osi::detail::free_image(pixels); }

} // namespace gfx
