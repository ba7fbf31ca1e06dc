// Static text: markup, text objects from the font, alignment, scrolling, and drawing.

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gl_testing/environment.hpp"
#include "lfs/index.hpp"
#include "lfs/resource_handle.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "ui_fixture.hpp"

namespace {

using Segment = gfx::StaticText::Segment;
using ui_testing::UiTest;

// Colours in markup run from 0 to 255 per channel, not 0 to 1; this is the one a segment gets when
// no colour is given.
const glm::vec3 white(255.0f);

TEST(Markup, LinesBecomeSegmentsOfColourAndStyle)
{
    struct Case {
        const char* name;
        std::string line;
        std::vector<Segment> segments;
    };
    // One backslash turns markup on for the whole line: in the first case i{slanted} is styled
    // without a backslash of its own, while a line with none keeps its braces as text. Whatever
    // does not form a complete group stays in the output unchanged, backslash included.
    const std::vector<Case> cases{
        {"the example",
         "\\b{Bold} plain \\c[255,0,0]{red} i{slanted}",
         {{"Bold", white, gfx::StaticText::BOLD},
          {" plain ", white, gfx::StaticText::REGULAR},
          {"red", {255, 0, 0}, gfx::StaticText::REGULAR},
          {" ", white, gfx::StaticText::REGULAR},
          {"slanted", white, gfx::StaticText::ITALIC}}},
        {"empty", "", {}},
        {"no backslash: braces are text", "b{not bold} {x}", {{"b{not bold} {x}", white, gfx::StaticText::REGULAR}}},
        {"colour beyond 255 kept", "\\c[300,0,0]b{hot}", {{"hot", {300, 0, 0}, gfx::StaticText::BOLD}}},
        {"colour beyond 32 bits saturates",
         "\\c[99999999999,1,2]{x}",
         {{"x", {static_cast<float>(INT_MAX), 1, 2}, gfx::StaticText::REGULAR}}},
        {"u is italic", "\\u{under}", {{"under", white, gfx::StaticText::ITALIC}}},
        {"a lone backslash", "left \\ right", {{"left \\ right", white, gfx::StaticText::REGULAR}}},
        {"unclosed braces", "\\b{open", {{"\\b{open", white, gfx::StaticText::REGULAR}}},
    };
    // Segments are compared by text, colour and style together, so the pieces must also be split
    // at the same places.
    for (const Case& c : cases)
        EXPECT_EQ(gfx::StaticText::parse_markup(c.line), c.segments) << c.name;
}

TEST(Markup, AVeryLongLineIsParsedWithoutExhaustingTheStack)
{
    // A matcher that recursed once per character would go 100000 levels deep on this line.
    const std::string body(100000, 'x');
    const auto plain = gfx::StaticText::parse_markup("\\" + body);
    ASSERT_EQ(plain.size(), 1u);
    // The lone backslash opens no group and is kept as text, which gives 100001 characters.
    EXPECT_EQ(plain[0].text.size(), body.size() + 1);
    const auto bold = gfx::StaticText::parse_markup("\\b{" + body + "}");
    ASSERT_EQ(bold.size(), 1u);
    EXPECT_EQ(bold[0].text, body);
    EXPECT_EQ(bold[0].style, gfx::StaticText::BOLD);
}

class TextTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        make_scene("texts");
    }

    // Builds a text element centred in the 1024 by 768 window and waits until its font is parsed,
    // so that callers can look at finished text objects. It uses the current scene and layer
    // members, so a scene must have been made first.
    gfx::StaticText* text(const std::string& name, glm::ivec2 size, const std::string& content, bool wrap = false,
                          bool bold = false)
    {
        auto* made = ui().insert_element<gfx::StaticText>(name, scene, layer, size, content, wrap);
        made->get_frame()->set_origin(glm::vec3(metres({512, 384}), 0.0f));
        ui().insert_objects(made, false);
        // The layout needs the glyph measures, which exist only after the font is requested and
        // parsed; hence the wait below before the element is returned.
        made->request_fonts_to_load("OpenSans", 48, bold, false);
        // Props are null for a style that has not been requested, and such a style is skipped.
        // When bold was loaded by an earlier test, it is simply found ready.
        for (const char* style : {"OpenSans-Regular", "OpenSans-Bold"})
            if (const gfx::FontProps* props = gfx::font_loader()->get_font_props(style, 48))
                wait_for(*props);
        return made;
    }

    static gfx::Buffer* buffer_of(const gfx::StaticText::TextObject& object)
    {
        return ui().get_enabled_buffer(object.folder);
    }
    // A text object is listed for drawing only while its folder holds this link, so the scrolling
    // test can tell shown from hidden lines without reading pixels.
    static bool drawn(const gfx::StaticText::TextObject& object)
    {
        return object.folder->find<com::Link>("object_folder.link") != nullptr;
    }
    // The distance between two lines in metres: the font size of 48 pixels times the height of one
    // pixel.
    static float line_step() { return 48.0f * osi::get_window()->get_pixel_size_in_meters().y; }
};

TEST_F(TextTest, ALongSegmentIsSplitIntoChunksThePenContinuesAcross)
{
    gfx::StaticText* made = text("long", {800, 100}, std::string(2500, 'a'));
    ASSERT_EQ(made->get_segments().size(), 3u);
    // One object holds at most 1000 glyphs of six vertices each, so 2500 letters give 1000, 1000
    // and 500 glyphs, or 6000, 6000 and 3000 vertices.
    const std::vector<std::size_t> vertices{6000, 6000, 3000};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(made->get_segments()[i].folder->name(), "long_text_" + std::to_string(i));
        EXPECT_EQ(buffer_of(made->get_segments()[i])->get_positions()->size(), vertices[i]);
    }
    // The second chunk must begin where the first ends; a pen reset to the line start would lay it
    // over the first. The small margin allows for rounding.
    EXPECT_GT(buffer_of(made->get_segments()[1])->get_aabb().min.x,
              buffer_of(made->get_segments()[0])->get_aabb().max.x - 1e-6f);
}

TEST_F(TextTest, LinesLieOneFontSizeApartAndStartAtTheLeft)
{
    // Both lines hold the same letters, so their boxes differ only by the line step and the glyph
    // shapes cancel out.
    gfx::StaticText* made = text("lines", {400, 200}, "Hx\nHx");
    ASSERT_EQ(made->get_segments().size(), 2u);
    const AABB first = buffer_of(made->get_segments()[0])->get_aabb();
    const AABB second = buffer_of(made->get_segments()[1])->get_aabb();
    EXPECT_NEAR(first.max.y - second.max.y, line_step(), 1e-6f);
    EXPECT_FLOAT_EQ(first.min.x, second.min.x);
}

TEST_F(TextTest, TextIsAlignedInsideAWiderRectangle)
{
    gfx::StaticText* made = text("aligned", {600, 300}, "Hello");
    const AABB rect = made->get_rect();
    const AABB box = made->get_text_box();
    const float width = box.max.x - box.min.x;
    // The text counts as at least one full line high, because the glyph box of "Hello" alone is
    // lower than the line it stands on.
    const float height = std::max(box.max.y - box.min.y, line_step());
    struct Case {
        std::int32_t horizontal, vertical;
        glm::vec2 origin;
    };
    // A segment's origin is the top left corner of the text, measured from the element's centre.
    // Centring therefore puts it half a width to the left and half a height up: text 0.10 wide
    // starts at x = -0.05.
    const std::vector<Case> cases{
        {gfx::StaticText::LEFT, gfx::StaticText::TOP, {rect.min.x, rect.max.y}},
        {gfx::StaticText::CENTRE, gfx::StaticText::MIDDLE, {-width / 2.0f, height / 2.0f}},
        {gfx::StaticText::RIGHT, gfx::StaticText::BOTTOM, {rect.max.x - width, rect.min.y + height}},
    };
    for (const Case& c : cases) {
        // Each setter must lay the text out again at once, as the origin is read with no update in
        // between. The same element goes through all cases, so nothing may be left over from the
        // previous alignment.
        made->set_horizontal_alignment(c.horizontal);
        made->set_vertical_alignment(c.vertical);
        ASSERT_EQ(made->get_segments().size(), 1u);
        const glm::vec3 origin = made->get_segments()[0].frame->origin();
        EXPECT_NEAR(origin.x, c.origin.x, 1e-6f) << c.horizontal;
        EXPECT_NEAR(origin.y, c.origin.y, 1e-6f) << c.vertical;
    }
    // 5 matches none of the alignment values and must be refused, not treated as a default.
    EXPECT_THROW(made->set_horizontal_alignment(5), invariant_failure);
}

TEST_F(TextTest, ScrollingShowsTheTopOrTheBottomAndDrawsOnlyWhatIsInside)
{
    // Twelve lines of 48 pixels need 576 pixels, far more than the 120 of the element, so the
    // first and last lines can never show together. The newline after the last line adds no
    // thirteenth object.
    std::string lines;
    for (int i = 0; i < 12; ++i)
        lines += "line " + std::to_string(i) + "\n";
    gfx::StaticText* made = text("log", {600, 120}, lines);
    const auto& objects = made->get_segments();
    ASSERT_EQ(objects.size(), 12u);
    // Before any scrolling the text stands at its top.
    EXPECT_TRUE(drawn(objects.front()));
    EXPECT_FALSE(drawn(objects.back()));
    // The argument is the position from the bottom: 0 shows the end of the text and 1 its
    // beginning.
    made->scroll_text(0.0f);
    EXPECT_FALSE(drawn(objects.front()));
    EXPECT_TRUE(drawn(objects.back()));
    made->scroll_text(1.0f);
    EXPECT_TRUE(drawn(objects.front()));
    EXPECT_FALSE(drawn(objects.back()));
}

TEST_F(TextTest, WrappedGlyphsContinueOnTheNextLineOfTheSameObject)
{
    gfx::StaticText* made = text("wrapped", {120, 300}, std::string(30, 'W'), true);
    // Only a newline in the text starts a new object; wrapping moves the pen down within the same
    // one.
    ASSERT_EQ(made->get_segments().size(), 1u);
    const AABB box = buffer_of(made->get_segments()[0])->get_aabb();
    // The box may not be wider than the element's 120 pixels, and thirty wide letters then need
    // more than two lines.
    EXPECT_LE(box.max.x - box.min.x, metres({120, 0}).x + 1e-6f);
    EXPECT_GT(box.max.y - box.min.y, 2.0f * line_step());
}

TEST_F(TextTest, OutsideTextNeverStopsTheBuild)
{
    // Control bytes only: nothing to lay out, no object. Bold without the bold font: regular
    // (an earlier case of the same process may have loaded the bold font, which then serves).
    const bool bold_loaded = gfx::font_loader()->get_font_props("OpenSans-Bold", 48) != nullptr;
    // The first line yields no object, so index 0 is the bold line and index 1 the coloured one,
    // whose red of 4294967296 does not fit in 32 bits.
    gfx::StaticText* made = text("outside", {600, 300}, "\x01\x02\n\\b{bold}\n\\c[4294967296,0,0]{hot}");
    ASSERT_EQ(made->get_segments().size(), 2u);
    EXPECT_EQ(ui().get_enabled_material(made->get_segments()[0].folder),
              bold_loaded ? made->get_bold_font_material() : made->get_regular_font_material());
    // The parser itself keeps control bytes, as one segment; they drop out only when glyphs are
    // laid out.
    EXPECT_TRUE(gfx::StaticText::parse_markup("\x01\x02").size() == 1u);
    // The text box is the union of the boxes of all objects, so the skipped first line adds
    // nothing to it.
    EXPECT_EQ(
        made->get_text_box(),
        AABB::merged(buffer_of(made->get_segments()[0])->get_aabb(), buffer_of(made->get_segments()[1])->get_aabb()));
}

TEST_F(TextTest, SameNamedTextsOfTwoScenesKeepTheirOwnBuffers)
{
    gfx::StaticText* here = text("caption", {300, 100}, "here");
    com::Folder* first_scene = scene;
    // make_scene moves the scene and layer members to the new scene, so the second "caption" lands
    // there although the call looks the same.
    make_scene("other_texts");
    gfx::StaticText* there = text("caption", {300, 100}, "there");
    ASSERT_EQ(here->get_segments().size(), 1u);
    ASSERT_EQ(there->get_segments().size(), 1u);
    EXPECT_NE(buffer_of(here->get_segments()[0]), buffer_of(there->get_segments()[0]));
    there->set_text("changed");
    // "here" still has 4 glyphs of 6 vertices, 24 in all. Had the two texts shared a buffer,
    // "changed" would have left 42.
    EXPECT_EQ(buffer_of(here->get_segments()[0])->get_positions()->size(), 4u * 6u);
    EXPECT_NE(first_scene, scene);
}

TEST_F(TextTest, AnEmptyTextHasNoObjectsAndAnEmptyBox)
{
    gfx::StaticText* made = text("empty", {300, 100}, "");
    EXPECT_TRUE(made->get_segments().empty());
    // With nothing to merge, the box must equal a default-made AABB, not a point or a zero-sized
    // box at the origin.
    EXPECT_EQ(made->get_text_box(), AABB());
}

TEST_F(TextTest, TextIsDrawnInsideItsBoxTheRightWayUpInItsColour)
{
    clear_window();
    gfx::StaticText* made = text("title", {300, 120}, "\\c[255,0,0]{T}");
    const auto* atlas = dynamic_cast<lfs::ResourceHandle*>(
        lfs::get_data_folder()->locate({"vorn", "texture", "font", "OpenSans-Regular_48_font_atlas.png"}));
    ASSERT_NE(atlas, nullptr);
    // The glyph shapes come from the atlas image, which loads separately from the font's measures;
    // presenting before it is there would not show the letter.
    ASSERT_TRUE(gl_testing::run_updaters_until_loaded(*atlas));
    ui().present_scene(scene, true, 1.0f);
    // The lit pixels: red, inside the element's box around the window centre.
    int lowest = INT_MAX, highest = -1, lit = 0;
    std::vector<int> per_row(768, 0);
    const std::vector<glm::u8vec4> pixels = window_pixels();
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const glm::u8vec4 p = pixels[static_cast<std::size_t>(y) * 1024 + x];
            // Dim pixels at the smoothed glyph edges are left out, so only clearly red ones are
            // judged.
            if (p.r < 128)
                continue;
            ++lit;
            EXPECT_LT(std::max(p.g, p.b), 40) << x << "," << y;
            // The 300 by 120 element around (512, 384) covers x 362 to 661 and y 324 to 443.
            EXPECT_TRUE(x >= 512 - 150 && x < 512 + 150 && y >= 384 - 60 && y < 384 + 60) << x << "," << y;
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
            ++per_row[y];
        }
    // This has to stop the test when nothing is lit: highest would still be -1 and the row lookups
    // below would leave the vector.
    ASSERT_GT(lit, 20);
    // A T: its bar is at the top, its stem alone at the bottom.
    const int bar = per_row[highest] + per_row[highest - 1];
    // Row 0 is the bottom of the window, so an upright T has its wide bar at the highest rows.
    // Drawn upside down, the two sums would change places.
    const int stem = per_row[lowest] + per_row[lowest + 1];
    EXPECT_GT(bar, 2 * stem);
    EXPECT_NE(made, nullptr);
}

} // namespace

namespace {

TEST_F(TextTest, ATextErasedAndMadeAgainInItsPlaceLaysItselfOutAnew)
{
    // The erased element had the same name, scene and layer, so anything of it left behind would
    // be found by the new one.
    ui().erase_element(text("again", {300, 100}, "first"));
    gfx::StaticText* made = text("again", {300, 100}, "second!");
    ASSERT_EQ(made->get_segments().size(), 1u);
    // "second!" has 7 glyphs, 42 vertices; a kept buffer of "first" would show 30.
    EXPECT_EQ(buffer_of(made->get_segments()[0])->get_positions()->size(), 7u * 6u);
}

} // namespace
