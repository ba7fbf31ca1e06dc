// The one translation unit that holds the image decoder.

#include "osi/detail/image.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
// clang has no such warning and would warn about the unknown name instead.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace osi::detail {

std::uint8_t* load_image_from_memory(const std::uint8_t* bytes, int length, int* width, int* height, int* channels)
{
    if (!bytes || length <= 0)
        return nullptr;
    return stbi_load_from_memory(bytes, length, width, height, channels, 0);
}

void free_image(std::uint8_t* pixels) { stbi_image_free(pixels); }

} // namespace osi::detail
