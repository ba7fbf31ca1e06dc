// Text layout: quads, pen movement, wrapping and skipped bytes, with a font filled in memory;
// and the checks of the reflected form.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "com/reflection/function.hpp"
#include "gfx/cursor_props.hpp"
#include "gfx/font_props.hpp"
#include "generators_testing.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"

namespace {

using gfx::Buffer;
using gfx::CursorProps;
using gfx::FontProps;

// A parsed 48-pixel font of a few glyphs in a 512 x 64 atlas.
struct TestFont : FontProps {
    // Each glyph entry lists its size, its bearing, its x offset in the atlas and its advance, all
    // in pixels. The offsets are the running sum of the widths: A covers 0 to 20, B 20 to 38, i 38
    // to 42 and W 42 to 80, so a changed width moves the glyphs after it.
    TestFont() : FontProps("Test-Regular", 48)
    {
        status = PARSED;
        // The layout drops the pen line by this height below the cursor; it is kept different from
        // the font size 48, which is the step between lines, so that the tests can tell the two
        // apart.
        max_height = 40;
        atlas_width = 512;
        atlas_height = 64;
        character_props['A'] = {{20, 30}, {1, 25}, 0, 24};
        character_props['B'] = {{18, 30}, {2, 25}, 20, 22};
        character_props['i'] = {{4, 28}, {0, 28}, 38, 3}; // advance below the minimum of 10 pixels
        character_props['W'] = {{38, 30}, {1, 25}, 42, 40};
    }
    com::ContextItem* clone() override { return nullptr; }
};

class TextLayout : public ::testing::Test {
protected:
    // The cursor is passed by reference and carries the pen out again, so tests read their results
    // from it. An empty name makes the text the buffer's name, and a null font selects the
    // fixture's own.
    Buffer* layout(const std::string& text, CursorProps& cursor, std::uint64_t width = 100000, bool wrap = false,
                   const std::string& name = "", const FontProps* with = nullptr)
    {
        return generators_testing::generators().create_text_buffer(text, with ? *with : font, cursor, width, name,
                                                                   {255, 128, 0}, wrap);
    }

    // Cursor and vertices are in meters while glyph metrics are in pixels; the expectations
    // multiply by this to get from one to the other.
    const glm::vec2 px = osi::get_window()->get_pixel_size_in_meters();
    // Held by pointer: an item's destructor may throw, a fixture's may not.
    std::unique_ptr<TestFont> font_item = std::make_unique<TestFont>();
    // Has to stay below font_item: members are initialised in declaration order, and this one
    // dereferences the pointer.
    TestFont& font = *font_item;
    generators_testing::Scratch scratch{"text_buffers"};
};

TEST_F(TextLayout, PlacesGlyphQuadsAlongThePen)
{
    // The members are cursorX, prevCursorX and cursorY, in that order.
    CursorProps cursor{0.01f, 0.0f, -0.02f};
    Buffer* buffer = layout("AB", cursor, 100000, false, "ab");
    EXPECT_EQ(buffer->get_primitive_type(), Buffer::TRIANGLES);
    // Two glyphs of two triangles with three corners each make 12 vertices; the arrays a text does
    // not need stay empty.
    EXPECT_EQ(generators_testing::sizes(*buffer), (generators_testing::ArraySizes{0, 12, 0, 0, 12, 0, 12}));
    EXPECT_EQ(buffer->path(gfx::buffer_system()->get_buffers_folder()),
              (std::vector<std::string>{"text_buffers", "ab"}));

    // "A": its bottom 5 pixels below the pen line, the line 40 pixels below the cursor.
    const auto& p = *buffer->get_positions();
    const auto& uv = *buffer->get_texcoords();
    // In pixels below the cursor, the quad's bottom is at 40 + (30 - 25) = 45 and its top at 45 -
    // 30 = 15. The corners are compared exactly further down, so regrouping these float terms
    // could change the last bit and fail the test.
    const glm::vec2 lo(0.01f + 1 * px.x, -0.02f - (30 * px.y - 25 * px.y) - 40 * px.y);
    const glm::vec2 hi(lo.x + 20 * px.x, lo.y + 30 * px.y);
    const std::vector<glm::vec3> corners{{lo.x, lo.y, 0}, {hi.x, lo.y, 0}, {hi.x, hi.y, 0},
                                         {lo.x, lo.y, 0}, {hi.x, hi.y, 0}, {lo.x, hi.y, 0}};
    // Both triangles start at the lower left corner and share the diagonal to the upper right one.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(p[i], corners[i]) << i;
    EXPECT_EQ(uv[0], glm::vec2(0, 0));
    // The upper right corner takes the glyph's size over the atlas size, so v grows upwards
    // together with y.
    EXPECT_EQ(uv[2], glm::vec2(20.0f / 512, 30.0f / 64));
    EXPECT_EQ(uv[6], glm::vec2(20.0f / 512, 0)) << "B starts at its atlas offset";

    // prevCursorX is where the last glyph began and cursorX where the next one would: 24 pixels
    // after A, then 24 + 22 = 46 after B. B's quad starts another 2 pixels in, by its bearing.
    const float b_start = 0.01f + 24 * px.x;
    EXPECT_FLOAT_EQ(cursor.prevCursorX, b_start);
    EXPECT_FLOAT_EQ(cursor.cursorX, b_start + 22 * px.x);
    EXPECT_FLOAT_EQ(p[6].x, b_start + 2 * px.x);
    EXPECT_EQ(cursor.cursorY, -0.02f);
    // Colours come in as 0 to 255 and are stored as 0 to 1: 128 / 255 is about 0.50196, hence the
    // tolerance.
    for (const glm::vec3& c : *buffer->get_colors())
        EXPECT_NEAR(glm::distance(c, glm::vec3(1.0f, 0.50196f, 0.0f)), 0.0f, 1e-5f);
}

// The font has no entry for the space, and still the layout does not throw: it writes six vertices
// in one point on the pen line, so the vertex count stays six for each printable character.
TEST_F(TextLayout, SpacesAndNarrowGlyphsAdvanceByTheMinimum)
{
    CursorProps cursor;
    Buffer* buffer = layout(" i", cursor, 100000, false, "space");
    // The smallest advance is the font size over 4.8, here 10 pixels. The 3 pixels of "i" are
    // raised to it, so both characters together move the pen by 20.
    const float minimum = 48 / 4.8f * px.x;
    const auto& p = *buffer->get_positions();
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(p[i], glm::vec3(0.0f, -40 * px.y, 0.0f)) << i;
        EXPECT_EQ((*buffer->get_texcoords())[i], glm::vec2(0.0f)) << i;
    }
    EXPECT_FLOAT_EQ(cursor.prevCursorX, minimum);
    EXPECT_FLOAT_EQ(cursor.cursorX, 2 * minimum);
}

TEST_F(TextLayout, WrapsOnlyPastTheLimit)
{
    // Two advances of "A" fill 48 pixels exactly: the second stays, the third wraps.
    CursorProps cursor;
    // The pen stands at 24, then at 48, which is not past the limit; a third advance would reach
    // 72 and goes to the next line.
    Buffer* wrapped = layout("AAA", cursor, 48, true, "wrapped");
    const auto& p = *wrapped->get_positions();
    EXPECT_EQ(p[6].y, p[0].y);
    EXPECT_FLOAT_EQ(p[12].x, 1 * px.x);
    // A new line is one font size lower, 48 pixels, and not the 40 of max_height.
    EXPECT_FLOAT_EQ(p[12].y, p[0].y - 48 * px.y);
    EXPECT_FLOAT_EQ(cursor.cursorY, -48 * px.y);

    // A glyph wider than the limit wraps even at the start of a line, every time.
    CursorProps wide;
    // An advance of 40 exceeds 10 for both glyphs, so each drops a line first: 2 * 48 = 96 pixels
    // down, with the pen 40 pixels into the last line.
    layout("WW", wide, 10, true, "wide");
    EXPECT_FLOAT_EQ(wide.cursorY, -2 * 48 * px.y);
    EXPECT_FLOAT_EQ(wide.cursorX, 40 * px.x);

    // Without wrapping the limit does not count.
    CursorProps unwrapped;
    layout("WW", unwrapped, 10, false, "unwrapped");
    EXPECT_EQ(unwrapped.cursorY, 0.0f);
}

TEST_F(TextLayout, SkipsBytesThatAreNotPrintable)
{
    CursorProps cursor{0.5f, 0.25f, 0.125f};
    // The newline and the tab are skipped like the bytes above 127: they neither break the line
    // nor move the pen. The buffer is made before its positions are inserted, which is why it is
    // still there after the throw.
    EXPECT_THROW(layout("\n\t\x80\xff", cursor, 100000, false, "control"), assumption_failure)
        << "a text without vertices has no positions to insert";
    EXPECT_EQ(cursor.cursorX, 0.5f);
    EXPECT_EQ(cursor.prevCursorX, 0.25f);
    ASSERT_NE(scratch.find("control"), nullptr) << "the empty buffer stays";
    EXPECT_EQ(scratch.find("control")->get_positions(), nullptr);

    // Only A and B yield quads, 2 * 6 = 12 vertices.
    Buffer* mixed = layout("A\nB\x90", cursor, 100000, false, "mixed");
    EXPECT_EQ(mixed->get_positions()->size(), 12u);
}

TEST_F(TextLayout, NamesAndFailures)
{
    CursorProps cursor;
    Buffer* named = layout("AB", cursor);
    EXPECT_EQ(named->name(), "AB") << "an empty name is the text";
    // Unlike a material, a text buffer is not handed out again under a taken name; the first one
    // must come through unchanged.
    EXPECT_THROW(layout("AB", cursor), assumption_failure) << "the second one collides";
    EXPECT_EQ(named->get_positions()->size(), 12u);

    // A glyph the font lacks: the buffer stays empty, the pen keeps what came before.
    CursorProps partial;
    // A is laid out before the lookup of Z throws, so the cursor has already moved by 24 pixels,
    // while no vertices have reached the buffer.
    EXPECT_THROW(layout("AZ", partial, 100000, false, "missing"), std::out_of_range);
    EXPECT_EQ(scratch.find("missing")->get_positions(), nullptr);
    EXPECT_FLOAT_EQ(partial.cursorX, 24 * px.x);
}

TEST_F(TextLayout, AnUnparsedFontGivesEmptyQuadsAndKeepsItsStatus)
{
    struct Unparsed : FontProps {
        Unparsed() : FontProps("Unread-Regular", 24) {}
        com::ContextItem* clone() override { return nullptr; }
    } unparsed;
    CursorProps cursor;
    // Neither A nor Z is looked up in a font that is not parsed, so nothing throws; both become
    // empty quads with the minimum advance, 24 / 4.8 = 5 pixels each.
    Buffer* buffer = layout("AZ", cursor, 100000, false, "unparsed", &unparsed);
    EXPECT_EQ(buffer->get_positions()->size(), 12u);
    // A division by the zero atlas size would give NaN, which compares unequal to zero and would
    // fail here.
    for (const glm::vec2& uv : *buffer->get_texcoords())
        EXPECT_EQ(uv, glm::vec2(0.0f)) << "no 0 / 0 from the missing atlas size";
    EXPECT_FLOAT_EQ(cursor.cursorX, 2 * 24 / 4.8f * px.x);
    EXPECT_EQ(unparsed.status, FontProps::NOT_PARSED) << "the layout does not mark a font as loaded";
    EXPECT_EQ(unparsed.name(), "Unread-Regular_24");
    EXPECT_EQ(FontProps::item_name("OpenSans-Regular", 48), "OpenSans-Regular_48");
}

// The reflected call with its seven arguments; cursor members as given.
com::Reflection::Arguments text_arguments(com::ContextItem* font, com::Reflection::ValueOBJECT::payload_type cursor,
                                          std::int32_t width, const std::string& name)
{
    using com::Reflection::make_value;
    // The order is text, font, cursor, width, name, colour and wrap. Wrapping is on, so the width
    // alone decides whether "AAA" breaks.
    return {make_value(std::string("AAA")),
            com::Reflection::make_item_value(font),
            std::make_shared<com::Reflection::ValueOBJECT>(std::move(cursor)),
            make_value(width),
            make_value(name),
            make_value(glm::vec3(255.0f)),
            make_value(true)};
}

TEST_F(TextLayout, ReflectedFormChecksItsArguments)
{
    auto& generators = generators_testing::generators();
    const com::Reflection::Function& create = generators.functions().at("create_text_buffer");
    using com::Reflection::make_value;
    const com::Reflection::ValueOBJECT::payload_type cursor{
        {"cursorX", make_value(0.0f)}, {"prevCursorX", make_value(0.0f)}, {"cursorY", make_value(0.0f)}};

    // Returns the arguments after the call: slot 0 holds the result, and the passed ones follow
    // from slot 1, which puts the cursor at 3.
    const auto call = [&](com::ContextItem* font, com::Reflection::ValueOBJECT::payload_type members,
                          std::int32_t width, const std::string& name) {
        com::Reflection::Arguments arguments =
            com::Reflection::make_arguments(create, text_arguments(font, members, width, name));
        com::Reflection::invoke(create, arguments);
        return arguments;
    };
    // Catches only TypeError, so another exception fails the test by itself. All refused calls
    // share one buffer name, which lets a single lookup at the end show that none of them made a
    // buffer.
    const auto expect_type_error = [&](com::ContextItem* font, com::Reflection::ValueOBJECT::payload_type members,
                                       const std::string& text) {
        try {
            call(font, std::move(members), 0, "refused");
            ADD_FAILURE() << "accepted; expected " << text;
        } catch (const com::Reflection::TypeError& error) {
            EXPECT_EQ(std::string(error.what()), text);
        }
    };

    // An item of another class and a null item get the same message.
    expect_type_error(&generators, cursor, "Passed parameter is not a FontProps.");
    expect_type_error(nullptr, cursor, "Passed parameter is not a FontProps.");
    auto without_x = cursor;
    without_x.erase("cursorX");
    expect_type_error(&font, without_x, "cursor_props object doesn't contain float cursorX.");
    auto int_prev = cursor;
    // The right name with an integer in it is refused just like a missing member; there is no
    // conversion to float.
    int_prev["prevCursorX"] = make_value(std::int32_t(0));
    expect_type_error(&font, int_prev, "cursor_props object doesn't contain float prevCursorX.");
    auto without_y = cursor;
    without_y.erase("cursorY");
    expect_type_error(&font, without_y, "cursor_props object doesn't contain float cursorY.");
    EXPECT_EQ(scratch.find("refused"), nullptr);

    // A negative width does not limit the line; the caller's cursor stays as it was.
    com::Reflection::Arguments done = call(&font, cursor, -1, "reflected");
    auto* result = com::Reflection::value_cast<com::Reflection::ValueITEM>(done[0]);
    ASSERT_NE(result, nullptr);
    auto* buffer = dynamic_cast<Buffer*>(result->item());
    ASSERT_EQ(buffer, scratch.find("reflected"));
    const auto& p = *buffer->get_positions();
    // The third A stays on the first line although wrapping is on; with a width of 48 it would
    // have dropped.
    EXPECT_EQ(p[12].y, p[0].y);
    auto* x = com::Reflection::value_cast<com::Reflection::ValueFLOAT>(
        com::Reflection::value_cast<com::Reflection::ValueOBJECT>(done[3])->value.at("cursorX"));
    // Three advances make 72 pixels, yet the passed object still reads 0: the new pen position is
    // not written back to it.
    EXPECT_EQ(x->value, 0.0f);
}

} // namespace
