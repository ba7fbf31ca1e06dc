// Font descriptions from outside: the bytes are read as a description, then a text (every byte
// value, and the input itself) is laid out with the font. A refused description is fine; an
// exception out of the layout of a read font, a sanitizer report, a mesh whose arrays do not
// match the bytes drawn, or a corner or texture coordinate that is not finite is a finding.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gfx/cursor_props.hpp"
#include "gfx/detail/text_layout.hpp"
#include "gfx/font_props.hpp"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::size_t drawn_bytes(std::string_view text)
{
    std::size_t count = 0;
    for (const char ch : text)
        count += static_cast<unsigned char>(ch) >= 32 && static_cast<unsigned char>(ch) <= 127;
    return count;
}

void lay_out(const gfx::FontProps& font, std::string_view text, bool wrap)
{
    gfx::CursorProps pen;
    const glm::vec2 pixel(0.23f / 1280.0f, 0.13f / 720.0f);
    const gfx::detail::TextMesh mesh =
        gfx::detail::lay_out_text(text, font, pen, pixel, 300, glm::vec3(255.0f, 128.0f, 0.0f), wrap);
    require(mesh.positions.size() == 6 * drawn_bytes(text));
    require(mesh.texcoords.size() == mesh.positions.size() && mesh.colors.size() == mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        require(std::isfinite(mesh.positions[i].x) && std::isfinite(mesh.positions[i].y) &&
                std::isfinite(mesh.texcoords[i].x) && std::isfinite(mesh.texcoords[i].y));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    gfx::FontProps font("Fuzz-Regular", 48);
    const bool read = font.parse(input);
    require(read == (font.status == gfx::FontProps::PARSED));
    require(read || (font.character_props.empty() && !font.error_message.empty()));

    std::string every_byte(256, '\0');
    for (std::size_t i = 0; i < every_byte.size(); ++i)
        every_byte[i] = static_cast<char>(i);
    lay_out(font, every_byte, true);
    lay_out(font, input.substr(0, 2048), false);
    return 0;
}
