#pragma once

// The glyph metrics of one font at one size, as its description file gives them. The item is
// named after the font and size; the metrics start empty ("not parsed") until the description
// is read into them.

#include <cstdint>
#include <map>
#include <string>

#include <glm/vec2.hpp>

#include "com/file.hpp"

namespace gfx {

class FontProps : public com::File {
public:
    struct CharacterProps {
        glm::vec2 size{0.0f};      // glyph width and height in atlas pixels
        glm::vec2 bearing{0.0f};   // x and y
        std::int32_t offset_x = 0; // left edge of the glyph in the atlas row
        std::int32_t advance = 0;  // horizontal pen advance in pixels
    };

    enum Status : std::int32_t { PARSED = 0, NOT_PARSED = 1, INVALID_JSON = 2 };

    FontProps(std::string font_name, std::uint64_t font_size);
    ~FontProps() noexcept(false) override;

    // Font name, "_", size in decimal: "OpenSans-Regular_48".
    static std::string item_name(const std::string& font_name, std::uint64_t font_size);

    bool is_loaded() const noexcept { return status == PARSED; }

    std::int32_t status = NOT_PARSED;
    std::string font_name;
    std::uint64_t font_size;
    std::uint64_t num_glyphs = 0;
    std::uint64_t max_height = 0;
    float atlas_width = 0.0f;
    float atlas_height = 0.0f;
    float min_advance = 10.0f;
    std::map<std::uint32_t, CharacterProps> character_props;
};

} // namespace gfx
