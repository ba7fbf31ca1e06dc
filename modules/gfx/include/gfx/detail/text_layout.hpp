#pragma once

// The glyph layout behind text buffers, apart from the buffer it fills: one textured quad
// (six corners) per byte from 32 to 127, placed by the font's glyph metrics in metres of the
// given pixel size. A byte the font has no glyph for throws std::out_of_range; a font without
// glyphs (not read, or read and refused) and the space give empty quads.

#include <cstdint>
#include <string_view>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gfx/buffer.hpp"

namespace gfx {

class FontProps;
struct CursorProps;

namespace detail {

struct TextMesh {
    Buffer::Vec3s positions;
    Buffer::Vec2s texcoords;
    Buffer::Vec3s colors;
};

// `pixel` is one window pixel in metres, `width` the wrap limit in pixels, `colour` on the
// scale 0 to 255. The cursor moves along.
TextMesh lay_out_text(std::string_view text, const FontProps& font, CursorProps& cursor, glm::vec2 pixel,
                      std::uint64_t width, glm::vec3 colour, bool wrap);

} // namespace detail
} // namespace gfx
