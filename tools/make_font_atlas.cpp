// Renders the font atlases and their descriptions from Debian's Open Sans (fonts-open-sans):
// for each style and size one horizontal strip of the glyphs of codes 33 to 127 (127 empty),
// white with the coverage in alpha, a gap between glyphs so that linear filtering does not
// bleed, each glyph upside down from the top row (the first image row is v = 0, the glyph's
// bottom), and a JSON description of the metrics in atlas pixels. The output is deterministic.
//
// Usage: make_font_atlas [data root] [font folder]
//   by default "data" and /usr/share/fonts/truetype/open-sans.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#define STB_TRUETYPE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

constexpr int first_code = 33;
constexpr int last_code = 127; // DEL: present, empty
constexpr int gap = 2;         // transparent columns around every glyph

const std::vector<std::string> styles = {"Regular", "Bold", "Italic"};
const std::vector<int> sizes = {48, 24};

struct Glyph {
    int code = 0;
    int width = 0;
    int height = 0;
    int bearing_x = 0;
    int rise = 0; // pixels above the baseline
    int advance = 0;
    int offset_x = 0;
    std::vector<std::uint8_t> coverage; // rows from the top, as rendered
};

std::vector<std::uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Glyph render_glyph(const stbtt_fontinfo& font, float scale, int code)
{
    Glyph glyph;
    glyph.code = code;
    int advance_units = 0;
    int left_bearing_units = 0;
    stbtt_GetCodepointHMetrics(&font, code, &advance_units, &left_bearing_units);
    glyph.advance = static_cast<int>(std::lround(advance_units * scale));
    if (code == last_code)
        return glyph;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&font, code, scale, scale, &x0, &y0, &x1, &y1);
    glyph.width = std::max(x1 - x0, 0);
    glyph.height = std::max(y1 - y0, 0);
    glyph.bearing_x = x0;
    glyph.rise = -y0;
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * glyph.height, 0);
    if (!glyph.coverage.empty())
        stbtt_MakeCodepointBitmap(&font, glyph.coverage.data(), glyph.width, glyph.height, glyph.width, scale, scale,
                                  code);
    return glyph;
}

struct Atlas {
    int width = gap;
    int height = 1;
    int max_rise = 0;
    std::vector<Glyph> glyphs;
};

Atlas lay_out(const stbtt_fontinfo& font, int size)
{
    // Ascent plus descent is the size, so lines one size apart do not overlap.
    const float scale = stbtt_ScaleForPixelHeight(&font, static_cast<float>(size));
    Atlas atlas;
    for (int code = first_code; code <= last_code; ++code) {
        Glyph glyph = render_glyph(font, scale, code);
        glyph.offset_x = atlas.width;
        atlas.width += glyph.width + gap;
        atlas.height = std::max(atlas.height, glyph.height);
        atlas.max_rise = std::max(atlas.max_rise, glyph.rise);
        atlas.glyphs.push_back(std::move(glyph));
    }
    return atlas;
}

std::vector<std::uint8_t> rgba_strip(const Atlas& atlas)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(atlas.width) * atlas.height * 4, 0);
    for (const Glyph& glyph : atlas.glyphs) {
        for (int row = 0; row < glyph.height; ++row) {
            // Upside down: the glyph's bottom row becomes the image's first row.
            const int image_row = glyph.height - 1 - row;
            for (int column = 0; column < glyph.width; ++column) {
                const std::size_t at =
                    (static_cast<std::size_t>(image_row) * atlas.width + glyph.offset_x + column) * 4;
                pixels[at + 0] = pixels[at + 1] = pixels[at + 2] = 255;
                pixels[at + 3] = glyph.coverage[static_cast<std::size_t>(row) * glyph.width + column];
            }
        }
    }
    return pixels;
}

nlohmann::ordered_json describe(const Atlas& atlas, int size)
{
    nlohmann::ordered_json glyphs = nlohmann::ordered_json::array();
    for (const Glyph& glyph : atlas.glyphs)
        glyphs.push_back({glyph.code,
                          {{"advance", glyph.advance},
                           {"bearing", {glyph.bearing_x, glyph.rise}},
                           {"offset_x", glyph.offset_x},
                           {"size", {glyph.width, glyph.height}}}});
    nlohmann::ordered_json description;
    description["atlas_width"] = atlas.width;
    description["atlas_height"] = atlas.height;
    description["font_size"] = size;
    description["max_height"] = atlas.max_rise;
    description["num_glyphs"] = atlas.glyphs.size();
    description["character_props"] = glyphs;
    return description;
}

void write_font(const fs::path& data_root, const std::string& font_name, const std::vector<std::uint8_t>& ttf, int size)
{
    stbtt_fontinfo font;
    if (stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)) == 0)
        throw std::runtime_error("not a TrueType font: " + font_name);
    const Atlas atlas = lay_out(font, size);
    const std::string item = fmt::format("{}_{}", font_name, size);

    const fs::path texture_folder = data_root / "vorn" / "texture" / "font";
    const fs::path font_folder = data_root / "vorn" / "font";
    fs::create_directories(texture_folder);
    fs::create_directories(font_folder);
    const std::vector<std::uint8_t> pixels = rgba_strip(atlas);
    const fs::path image = texture_folder / (item + "_font_atlas.png");
    if (stbi_write_png(image.string().c_str(), atlas.width, atlas.height, 4, pixels.data(), atlas.width * 4) == 0)
        throw std::runtime_error("cannot write " + image.string());
    std::ofstream(font_folder / (item + "_properties.json")) << describe(atlas, size).dump(1) << '\n';
    fmt::print("{}: {} x {} pixels, {} glyphs\n", item, atlas.width, atlas.height, atlas.glyphs.size());
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path data_root = argc > 1 ? argv[1] : "data";
    const fs::path font_folder = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/open-sans";
    try {
        for (const std::string& style : styles) {
            const std::string font_name = "OpenSans-" + style;
            const std::vector<std::uint8_t> ttf = read_file(font_folder / (font_name + ".ttf"));
            for (const int size : sizes)
                write_font(data_root, font_name, ttf, size);
        }
    } catch (const std::exception& error) {
        fmt::print(stderr, "make_font_atlas: {}\n", error.what());
        return 1;
    }
    return 0;
}
