#include "gfx/font_props.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "lfs/resource_handle.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

using Tree = boost::property_tree::ptree;

// Raised while reading a description; turned into status 2 with its text.
struct BadDescription : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The JSON reader descends once per nesting level: deeper texts are refused before it runs.
constexpr int max_nesting = 32;

bool nesting_within_limit(std::string_view text)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (in_string) {
            if (ch == '\\')
                ++i;
            else if (ch == '"')
                in_string = false;
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > max_nesting)
                return false;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return true;
}

const Tree& child(const Tree& tree, const char* key)
{
    const auto found = tree.find(key);
    if (found == tree.not_found())
        throw BadDescription(std::string("missing key \"") + key + "\"");
    return found->second;
}

const Tree& element(const Tree& array, std::size_t index, const char* what)
{
    auto it = array.begin();
    for (std::size_t i = 0; i < index && it != array.end(); ++i)
        ++it;
    if (it == array.end())
        throw BadDescription(std::string(what) + " has too few elements");
    return it->second;
}

// A JSON integer: digits only, so 48.0, 4.8e1 and -1 are refused where a count is expected.
template <typename Unsigned>
Unsigned read_unsigned(const Tree& value, const char* what)
{
    const std::string text = value.data();
    Unsigned result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw BadDescription(std::string(what) + " is not a non-negative integer: \"" + text + "\"");
    return result;
}

float read_float(const Tree& value, const char* what)
{
    const std::string& text = value.data();
    float result = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(result))
        throw BadDescription(std::string(what) + " is not a number: \"" + text + "\"");
    return result;
}

// Truncated toward zero; a value beyond the 32-bit range does not convert.
std::int32_t read_truncated(const Tree& value, const char* what)
{
    const float number = read_float(value, what);
    const double truncated = std::trunc(static_cast<double>(number));
    if (truncated < std::numeric_limits<std::int32_t>::min() || truncated > std::numeric_limits<std::int32_t>::max())
        throw BadDescription(std::string(what) + " is out of range");
    return static_cast<std::int32_t>(truncated);
}

glm::vec2 read_pair(const Tree& value, const char* what)
{
    return glm::vec2(read_float(element(value, 0, what), what), read_float(element(value, 1, what), what));
}

// Atlas sides and glyph lengths in pixels stay within this (2^24, the last whole pixel count a
// float holds exactly): the layout's sums and quotients of them are then finite.
constexpr float max_pixels = 16777216.0f;

// The layout divides by the atlas sides: less than a pixel (1e-38, say) would make the texture
// coordinates infinite.
float read_atlas_side(const Tree& value, const char* what)
{
    const float side = read_float(value, what);
    if (side < 1.0f || side > max_pixels)
        throw BadDescription(fmt::format("{} {} is not within 1 to {} pixels", what, side, max_pixels));
    return side;
}

struct Atlas {
    float width;
    float height;
};

// The glyph's rectangle lies inside the atlas, and its bearings and advance within max_pixels.
void check_glyph(std::uint32_t code, const FontProps::CharacterProps& glyph, const Atlas& atlas)
{
    const auto refuse = [code](const std::string& why) { throw BadDescription(fmt::format("glyph {} {}", code, why)); };
    if (glyph.size.x < 0.0f || glyph.size.y < 0.0f || glyph.offset_x < 0)
        refuse(fmt::format("has a negative size ({}, {}) or offset_x {}", glyph.size.x, glyph.size.y, glyph.offset_x));
    if (static_cast<double>(glyph.offset_x) + glyph.size.x > atlas.width || glyph.size.y > atlas.height)
        refuse(fmt::format("reaches past the {} x {} atlas: offset_x {}, size ({}, {})", atlas.width, atlas.height,
                           glyph.offset_x, glyph.size.x, glyph.size.y));
    if (std::abs(glyph.bearing.x) > max_pixels || std::abs(glyph.bearing.y) > max_pixels ||
        std::abs(static_cast<float>(glyph.advance)) > max_pixels)
        refuse(fmt::format("has a bearing ({}, {}) or advance {} beyond {} pixels", glyph.bearing.x, glyph.bearing.y,
                           glyph.advance, max_pixels));
}

FontProps::CharacterProps read_glyph(const Tree& entry, std::uint32_t code, const Atlas& atlas)
{
    FontProps::CharacterProps glyph;
    glyph.advance = read_truncated(child(entry, "advance"), "advance");
    glyph.bearing = read_pair(child(entry, "bearing"), "bearing");
    glyph.offset_x = read_truncated(child(entry, "offset_x"), "offset_x");
    glyph.size = read_pair(child(entry, "size"), "size");
    check_glyph(code, glyph, atlas);
    return glyph;
}

} // namespace

FontProps::FontProps(std::string font_name_, std::uint64_t font_size_)
    : com::File(item_name(font_name_, font_size_)), font_name(std::move(font_name_)), font_size(font_size_)
{
}

FontProps::~FontProps() noexcept(false) = default;

std::string FontProps::item_name(const std::string& font_name, std::uint64_t font_size)
{
    return font_name + "_" + std::to_string(font_size);
}

std::string FontProps::file_name(const std::string& font_name, std::uint64_t font_size)
{
    return item_name(font_name, font_size) + "_properties.json";
}

void FontProps::initialize()
{
    com::File::initialize();
    lfs::ResourceHandle* handle = nullptr;
    try {
        handle = lfs::get_loader()->load(file_name(font_name, font_size), {"vorn", "font"}, false);
    } catch (const assumption_failure&) {
        // The loader refuses a file that does not open: the font is there without glyphs.
        fail("the description \"" + file_name(font_name, font_size) + "\" cannot be read");
        return;
    }
    if (handle->state == lfs::ResourceHandle::LOADED || handle->state == lfs::ResourceHandle::ERROR) {
        on_content_changed(handle);
        return;
    }
    // Recorded with the description: one destroyed before its file arrives (the run ends, say)
    // leaves the handle, and a handle destroyed first lets go of the description.
    handle->register_on_content_changed(this);
    com::detail::note_subscription(this, handle, com::detail::content_channel);
}

void FontProps::on_content_changed(com::File* file)
{
    auto* handle = dynamic_cast<lfs::ResourceHandle*>(file);
    ASSUMPTION(handle != nullptr);
    if (handle->state == lfs::ResourceHandle::LOADING)
        return;
    const std::string text(handle->data.begin(), handle->data.end());
    const std::string load_error = handle->error_message;
    const bool failed_load = handle->state != lfs::ResourceHandle::LOADED;
    const auto subscribers = handle->registered_on_content_changed();
    for (const com::ContextItem* subscriber : subscribers)
        if (subscriber == this) {
            handle->unregister_on_content_changed(this);
            com::detail::forget_subscription(this, handle, com::detail::content_channel);
        }
    handle->discardable = true;
    if (failed_load)
        fail("the description \"" + handle->name() + "\" did not load: " + load_error);
    else
        parse(text);
    notify_content_changed();
}

bool FontProps::parse(std::string_view text)
{
    try {
        if (!nesting_within_limit(text))
            throw BadDescription("nested too deeply");
        Tree tree;
        std::istringstream stream{std::string(text)};
        boost::property_tree::read_json(stream, tree);
        atlas_width = read_atlas_side(child(tree, "atlas_width"), "atlas_width");
        atlas_height = read_atlas_side(child(tree, "atlas_height"), "atlas_height");
        font_size = read_unsigned<std::uint64_t>(child(tree, "font_size"), "font_size");
        max_height = read_unsigned<std::uint64_t>(child(tree, "max_height"), "max_height");
        num_glyphs = read_unsigned<std::uint64_t>(child(tree, "num_glyphs"), "num_glyphs");
        for (const auto& [key, entry] : child(tree, "character_props")) {
            const auto code = read_unsigned<std::uint32_t>(element(entry, 0, "glyph entry"), "glyph code");
            store_glyph(code, read_glyph(element(entry, 1, "glyph entry"), code, {atlas_width, atlas_height}));
        }
    } catch (const BadDescription& error) {
        fail(std::string("font description ") + name() + ": " + error.what());
        return false;
    } catch (const boost::property_tree::ptree_error& error) {
        fail(std::string("font description ") + name() + ": " + error.what());
        return false;
    }
    fill_missing_printables();
    status = PARSED;
    error_message.clear();
    return true;
}

void FontProps::store_glyph(std::uint32_t code, const CharacterProps& glyph)
{
    character_props[code] = glyph;
    if (code < dense_codes) {
        dense[code] = glyph;
        dense_present[code] = true;
    }
}

// The layout looks every printable byte up: codes the file leaves out draw nothing.
void FontProps::fill_missing_printables()
{
    for (std::uint32_t code = first_printable; code <= last_printable; ++code)
        if (!character_props.contains(code))
            store_glyph(code, CharacterProps{});
}

void FontProps::fail(std::string message)
{
    // A refused description has no glyphs: the layout then draws nothing instead of meeting
    // half a table.
    character_props.clear();
    dense = {};
    dense_present = {};
    status = INVALID_JSON;
    error_message = std::move(message);
}

} // namespace gfx
