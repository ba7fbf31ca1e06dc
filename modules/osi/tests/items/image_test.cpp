/*
 * Encodes small PNG images in memory and checks the way back: first the raw decoder, then the
 * conversion to an SDL surface for icons. The pixel formula in png() gives each position and
 * channel its own value, so a swapped row, column or channel shows up in the comparison. Broken
 * input and images without four channels cover the failures.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "osi/detail/image.hpp"
#include "osi/run.hpp"
#include "utils/assumptions.hpp"

namespace {

// A PNG of the given size and channel count whose pixel (x, y) channel c is x*16 + y*4 + c.
std::vector<std::uint8_t> png(int width, int height, int channels)
{
    // The largest value comes from the 7 by 4 image with four channels: 6*16 + 3*4 + 3 = 111, so
    // nothing wraps in a byte.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(y * width + x) * channels + c] = static_cast<std::uint8_t>(x * 16 + y * 4 + c);
    std::vector<std::uint8_t> bytes;
    // The callback appends, so the result is right however many pieces the encoder delivers. The
    // last argument is the row stride in bytes, without padding.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &bytes, width, height, channels, pixels.data(), width * channels);
    return bytes;
}

} // namespace

TEST(ImageDecoding, KeepsTheChannelCountAndTheRowOrder)
{
    for (int channels : {1, 2, 3, 4}) {
        const auto bytes = png(5, 3, channels);
        int w = 0, h = 0, c = 0;
        // The caller owns the decoded pixels and must hand them back through free_image().
        std::uint8_t* pixels =
            osi::detail::load_image_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(c, channels);
        EXPECT_EQ(pixels[0], 0);                                   // top-left first
        // Pixel 2*5 + 4 = 14 is the last of 15, and its first channel is 72.
        EXPECT_EQ(pixels[(2 * 5 + 4) * channels], 4 * 16 + 2 * 4); // bottom-right last
        osi::detail::free_image(pixels);
    }
    const auto bytes = png(5, 3, 4);
    int w, h, c;
    // Truncated, empty and junk input each give a null pointer, so there is nothing to free.
    EXPECT_EQ(osi::detail::load_image_from_memory(bytes.data(), static_cast<int>(bytes.size() / 2), &w, &h, &c),
              nullptr);
    EXPECT_EQ(osi::detail::load_image_from_memory(bytes.data(), 0, &w, &h, &c), nullptr);
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(osi::detail::load_image_from_memory(junk, sizeof junk, &w, &h, &c), nullptr);
}

TEST(IconSurface, CopiesEveryRowOfAnRgbaImage)
{
    sdl3::SDL_Surface* surface = osi::png_bytes_to_sdl_surface(png(7, 4, 4));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->w, 7);
    EXPECT_EQ(surface->h, 4);
    // SDL requires the lock before direct pixel access on some surfaces.
    ASSERT_TRUE(sdl3::SDL_LockSurface(surface));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            // Rows are stepped by pitch, as SDL may pad a row beyond width * 4 bytes.
            const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(p[c], x * 16 + y * 4 + c) << x << "," << y;
        }
    sdl3::SDL_UnlockSurface(surface);
    sdl3::SDL_DestroySurface(surface);
}

TEST(IconSurface, RefusesWhatIsNoRgbaPng)
{
    try {
        osi::png_bytes_to_sdl_surface({});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "osi::run: Decoding png image from bytes has failed.");
    }
    EXPECT_THROW(osi::png_bytes_to_sdl_surface({1, 2, 3}), std::runtime_error);
    // This image decodes well but has three channels, so it breaks an invariant instead of raising
    // the decoding error; the grey one below does the same.
    EXPECT_THROW(osi::png_bytes_to_sdl_surface(png(4, 4, 3)), invariant_failure);
    EXPECT_THROW(osi::png_bytes_to_sdl_surface(png(4, 4, 1)), invariant_failure);
}
