// Writes the window icon of the program: a 64 x 64 RGBA PNG, a rounded tile with a "V".
// Usage: make_icon [output path], by default data/vorn/icon/vorn_icon.png.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr int size = 64;

float segment_distance(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Signed distance to a square of half side `half` with corners rounded by `radius`.
float rounded_square(float px, float py, float half, float radius)
{
    const float qx = std::abs(px) - half + radius, qy = std::abs(py) - half + radius;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path out = argc > 1 ? argv[1] : "data/vorn/icon/vorn_icon.png";
    std::vector<std::uint8_t> pixels(size * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float c = size / 2.0f;
            const float tile = rounded_square(px - c, py - c, 30.0f, 10.0f);
            const float tile_alpha = std::clamp(0.5f - tile, 0.0f, 1.0f);
            // Background: deep blue to teal from top to bottom.
            const float t = py / size;
            float r = 20 + 10 * t, g = 40 + 110 * t, b = 110 + 40 * t;
            // The letter: two strokes meeting at the bottom.
            const float stroke =
                std::min(segment_distance(px, py, 17, 16, 32, 49), segment_distance(px, py, 47, 16, 32, 49));
            const float ink = std::clamp(4.5f - stroke, 0.0f, 1.0f);
            r = r + (245 - r) * ink;
            g = g + (240 - g) * ink;
            b = b + (225 - b) * ink;
            std::uint8_t* p = &pixels[(y * size + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(r));
            p[1] = static_cast<std::uint8_t>(std::lround(g));
            p[2] = static_cast<std::uint8_t>(std::lround(b));
            p[3] = static_cast<std::uint8_t>(std::lround(255 * tile_alpha));
        }
    if (out.has_parent_path())
        std::filesystem::create_directories(out.parent_path());
    if (!stbi_write_png(out.string().c_str(), size, size, 4, pixels.data(), size * 4)) {
        fmt::print(stderr, "make_icon: cannot write {}\n", out.string());
        return 1;
    }
    fmt::print("make_icon: wrote {} ({} x {}, RGBA)\n", out.string(), size, size);
    return 0;
}
