// Text as textured quads: one quad per printable byte, placed by the font's glyph metrics.

#include <algorithm>
#include <stdexcept>

#include "generator_steps.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/cursor_props.hpp"
#include "gfx/detail/text_layout.hpp"
#include "gfx/font_props.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// 32 to 127 taken as a signed character: control bytes and every byte from 128 on are skipped.
bool is_printable(char ch) { return static_cast<signed char>(ch) >= 32; }

// A font whose description is not read yet has no atlas size; its empty quads sample (0, 0)
// instead of carrying 0 / 0 into the mesh.
float atlas_fraction(float pixels, float atlas_extent) { return atlas_extent > 0.0f ? pixels / atlas_extent : 0.0f; }

// Glyph metrics are in atlas pixels; the layout works in metres of the window's pixel size.
struct TextLayout {
    const FontProps& font;
    glm::vec2 pixel;   // one pixel in metres
    float min_advance; // metres
    float width_limit; // metres
    glm::vec3 colour;  // 0 to 1
    bool wrap;
    detail::TextMesh mesh;

    // A font without glyphs (its description not read yet) and the space get empty quads.
    const FontProps::CharacterProps& glyph(char ch) const
    {
        static const FontProps::CharacterProps none{};
        if (font.character_props.empty() || ch == ' ')
            return none;
        const FontProps::CharacterProps* found = font.find_glyph(static_cast<std::uint32_t>(ch));
        if (found == nullptr)
            throw std::out_of_range("invalid map<K, T> key");
        return *found;
    }

    void place(char ch, CursorProps& cursor)
    {
        const FontProps::CharacterProps& g = glyph(ch);
        const float advance = std::max(min_advance, static_cast<float>(g.advance) * pixel.x);
        if (wrap && cursor.cursorX + advance > width_limit) {
            cursor.cursorY -= static_cast<float>(font.font_size) * pixel.y;
            cursor.cursorX = 0.0f;
        }
        const glm::vec2 uv_lo(atlas_fraction(static_cast<float>(g.offset_x), font.atlas_width), 0.0f);
        const glm::vec2 uv_hi(uv_lo.x + atlas_fraction(g.size.x, font.atlas_width),
                              atlas_fraction(g.size.y, font.atlas_height));
        // The glyph's bottom lies (size.y - bearing.y) below the pen line; the whole line sits
        // max_height below the cursor.
        const float drop = static_cast<float>(font.max_height) * pixel.y;
        const glm::vec2 lo(cursor.cursorX + g.bearing.x * pixel.x,
                           cursor.cursorY - (g.size.y * pixel.y - g.bearing.y * pixel.y) - drop);
        const glm::vec2 hi(lo.x + g.size.x * pixel.x, lo.y + g.size.y * pixel.y);
        add_corner({lo.x, lo.y}, {uv_lo.x, uv_lo.y});
        add_corner({hi.x, lo.y}, {uv_hi.x, uv_lo.y});
        add_corner({hi.x, hi.y}, {uv_hi.x, uv_hi.y});
        add_corner({lo.x, lo.y}, {uv_lo.x, uv_lo.y});
        add_corner({hi.x, hi.y}, {uv_hi.x, uv_hi.y});
        add_corner({lo.x, hi.y}, {uv_lo.x, uv_hi.y});
        cursor.prevCursorX = cursor.cursorX;
        cursor.cursorX += advance;
    }

    void add_corner(const glm::vec2& xy, const glm::vec2& uv)
    {
        mesh.positions.emplace_back(xy, 0.0f);
        mesh.texcoords.push_back(uv);
        mesh.colors.push_back(colour);
    }
};

} // namespace

detail::TextMesh detail::lay_out_text(std::string_view text, const FontProps& font, CursorProps& cursor,
                                      glm::vec2 pixel, std::uint64_t width, glm::vec3 colour, bool wrap)
{
    TextLayout layout{font,
                      pixel,
                      static_cast<float>(font.font_size) / 4.8f * pixel.x,
                      static_cast<float>(width) * pixel.x,
                      colour / 255.0f,
                      wrap,
                      {}};
    layout.mesh.positions.reserve(6 * text.size());
    layout.mesh.texcoords.reserve(6 * text.size());
    layout.mesh.colors.reserve(6 * text.size());
    for (const char ch : text)
        if (is_printable(ch))
            layout.place(ch, cursor);
    return std::move(layout.mesh);
}

Buffer* BufferGenerators::create_text_buffer(const std::string& text, const FontProps& font, CursorProps& cursor,
                                             std::uint64_t width, const std::string& name, glm::vec3 colour, bool wrap)
{
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    Buffer* buffer = detail::request_buffer(name.empty() ? text : name, Buffer::TRIANGLES, text_path());
    const detail::TextMesh mesh =
        detail::lay_out_text(text, font, cursor, window->get_pixel_size_in_meters(), width, colour, wrap);
    // The font's load status is left alone: it belongs to the font loader.
    buffer->insert_positions(mesh.positions);
    buffer->insert_texcoords(mesh.texcoords);
    buffer->insert_colors(mesh.colors);
    return buffer;
}

} // namespace gfx
