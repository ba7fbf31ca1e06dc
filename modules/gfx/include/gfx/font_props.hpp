#pragma once

// The glyph metrics of one font at one size, as its description file gives them. The item is
// named after the font and size; it asks the resource loader for the description when it
// enters the tree and reads it once the bytes arrive. Descriptions are outside input: a file
// that does not read as a whole leaves the font without glyphs (status 2) and says why.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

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
    // Codes up to here are also kept in a table for the layout's per-glyph lookup.
    static constexpr std::uint32_t dense_codes = 128;
    // Printable codes every read description answers for (missing ones get an empty glyph).
    static constexpr std::uint32_t first_printable = 33;
    static constexpr std::uint32_t last_printable = 127;

    FontProps(std::string font_name, std::uint64_t font_size);
    ~FontProps() noexcept(false) override;

    // Font name, "_", size in decimal: "OpenSans-Regular_48".
    static std::string item_name(const std::string& font_name, std::uint64_t font_size);
    // Item name + "_properties.json", below "vorn" / "font".
    static std::string file_name(const std::string& font_name, std::uint64_t font_size);

    bool is_loaded() const noexcept { return status == PARSED; }

    void initialize() override;
    void on_content_changed(com::File* file) override;
    com::ContextItem* clone() override { return nullptr; }

    // Reads a description text into the metrics; false (status 2, error_message) when it is not
    // valid JSON, a key is missing or does not convert, or a value lies out of its bounds: atlas
    // sides from 1 to 2^24 pixels, each glyph's rectangle (offset_x and size) inside the atlas,
    // its bearings and advance within 2^24 pixels either way, so that everything the layout
    // derives from them is finite. The top-level values read before the fault stay; the glyphs
    // are dropped.
    bool parse(std::string_view text);

    // The glyph of a code, null when the font has none. Codes below dense_codes that parse
    // read come from a table; others, and glyphs put into character_props by hand, from the map.
    const CharacterProps* find_glyph(std::uint32_t code) const
    {
        if (code < dense_codes && dense_present[code])
            return &dense[code];
        const auto found = character_props.find(code);
        return found == character_props.end() ? nullptr : &found->second;
    }

    std::int32_t status = NOT_PARSED;
    std::string font_name;
    std::uint64_t font_size;
    std::uint64_t num_glyphs = 0;
    std::uint64_t max_height = 0;
    float atlas_width = 0.0f;
    float atlas_height = 0.0f;
    float min_advance = 10.0f;
    std::map<std::uint32_t, CharacterProps> character_props;
    // Why the description could not be read; empty otherwise.
    std::string error_message;

private:
    void store_glyph(std::uint32_t code, const CharacterProps& glyph);
    void fill_missing_printables();
    void fail(std::string message);

    std::array<CharacterProps, dense_codes> dense{};
    std::array<bool, dense_codes> dense_present{};
};

} // namespace gfx
