// Font descriptions, their loading and call-backs, and the text material over the atlas.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/cursor_props.hpp"
#include "gfx/detail/text_layout.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/ui/font_loader.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_testing::UiTest;

// Notes in a shared log when its fonts arrived.
struct FontWatcher : gfx::UiElement {
    // The log is borrowed, not owned, and its pointer is kept as given, so the vector has to
    // outlive any font call-back that can still reach this element.
    FontWatcher(std::string name, com::Folder* scene, std::vector<std::string>* log_)
        : gfx::UiElement(std::move(name), scene), log(log_)
    {
    }
    // Appends the element's name, so the log holds the order of the call-backs, and a second
    // call-back to one element would show as a second entry.
    void on_fonts_loaded() override { log->push_back(name()); }
    std::vector<std::string>* log;
};

// A glyph entry is a pair of character code and values. The advance is a fraction on purpose: the
// first test expects 12.7 to be kept as 12. The glyph fits the atlas of good_fields, since 3 + 10
// = 13 is within 100 and its height 9 is within 10.
const std::string glyph_a = R"([65, {"advance": 12.7, "bearing": [1, 8], "offset_x": 3, "size": [10, 9]}])";

// Glues the text together unchecked, so a faulty piece reaches the parser as written. The fields
// come without braces and must not be empty, as a comma follows them; empty glyphs give an empty
// array, which is valid JSON.
std::string description(const std::string& fields, const std::string& glyphs)
{
    return "{" + fields + R"(, "character_props": [)" + glyphs + "]}";
}

// num_glyphs stays 1 even where a test passes four entries and expects them all to be read, so the
// count need not match the list.
const std::string good_fields =
    R"("atlas_width": 100, "atlas_height": 10, "font_size": 48, "max_height": 8, "num_glyphs": 1)";

TEST(FontDescription, AReadDescriptionKeepsTheFilesValuesAndAnswersForEveryPrintableCode)
{
    // The requested size 24 differs from the file's 48 to keep the two apart: the request goes
    // into the name, Test-Regular_24, while font_size comes from the description.
    gfx::FontProps props("Test-Regular", 24);
    // Code 67 is listed twice with advances 5 and 7, and the later entry wins. The assertion ends
    // the test on a failed read, because the lookups with at() below would throw on missing
    // glyphs.
    ASSERT_TRUE(props.parse(description(good_fields, glyph_a + R"(, [66, {"advance": -0.5, "bearing": [0, 0],
        "offset_x": 0, "size": [1, 1]}], [67, {"advance": 5, "bearing": [0, 0], "offset_x": 0, "size": [2, 2]}],
        [67, {"advance": 7, "bearing": [0, 0], "offset_x": 0, "size": [3, 3]}])")));
    EXPECT_EQ(props.status, gfx::FontProps::PARSED);
    EXPECT_EQ(props.name(), "Test-Regular_24");
    EXPECT_EQ(props.font_size, 48u);
    EXPECT_EQ(props.max_height, 8u);
    EXPECT_EQ(props.atlas_width, 100.0f);
    EXPECT_EQ(props.character_props.at(65).advance, 12);
    EXPECT_EQ(props.character_props.at(65).bearing, glm::vec2(1, 8));
    // Conversion cuts towards zero: -0.5 becomes 0, where rounding down would have given -1.
    EXPECT_EQ(props.character_props.at(66).advance, 0);
    EXPECT_EQ(props.character_props.at(67).advance, 7);
    // Code 33 is not in the description, yet the lookup yields a glyph of zero size instead of
    // null. Callers get null only for codes out of range, such as 200 below, while 127 still
    // counts as inside.
    ASSERT_NE(props.find_glyph(33), nullptr);
    EXPECT_EQ(props.find_glyph(33)->size, glm::vec2(0.0f));
    EXPECT_NE(props.find_glyph(127), nullptr);
    EXPECT_EQ(props.find_glyph(65)->offset_x, 3);
    EXPECT_EQ(props.find_glyph(200), nullptr);
}

TEST(FontDescription, AFaultyDescriptionLeavesTheFontWithoutGlyphsAndSaysWhy)
{
    struct Case {
        const char* fault;
        std::string text;
    };
    // Each text breaks one rule. The missing key is max_height; 48.0 is refused because font_size
    // takes integers only, although an advance may be a fraction; 1e20 is a valid JSON number but
    // too large for a 32-bit integer; and 5000 nested arrays have to end in a refusal rather than
    // exhaust the stack.
    const std::vector<Case> cases{
        {"empty", ""},
        {"not JSON", "{"},
        {"missing key",
         R"({"atlas_width": 1, "atlas_height": 1, "font_size": 48, "num_glyphs": 0, "character_props": []})"},
        {"fraction where an integer goes",
         description(R"("atlas_width": 1, "atlas_height": 1, "font_size": 48.0, "max_height": 1, "num_glyphs": 0)",
                     "")},
        {"negative count",
         description(R"("atlas_width": 1, "atlas_height": 1, "font_size": -4, "max_height": 1, "num_glyphs": 0)", "")},
        {"word for a number",
         description(R"("atlas_width": "wide", "atlas_height": 1, "font_size": 4, "max_height": 1, "num_glyphs": 0)",
                     "")},
        {"short glyph entry", description(good_fields, "[65]")},
        {"glyph key missing", description(good_fields, R"([65, {"advance": 1, "bearing": [0, 0], "size": [1, 1]}])")},
        {"advance beyond 32 bits",
         description(good_fields, R"([65, {"advance": 1e20, "bearing": [0, 0], "offset_x": 0, "size": [1, 1]}])")},
        {"nested too deeply", std::string(5000, '[') + std::string(5000, ']')},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that a status or message left by the case before cannot
        // satisfy the checks.
        gfx::FontProps props("Broken-Regular", 48);
        EXPECT_FALSE(props.parse(c.text)) << c.fault;
        EXPECT_EQ(props.status, gfx::FontProps::INVALID_JSON) << c.fault;
        EXPECT_FALSE(props.error_message.empty()) << c.fault;
    }
    // A failed read does not undo the values it already took: atlas_width is still 7 after the
    // parse stops at max_height. Callers therefore have to go by the status, not by whether the
    // fields are filled. character_props is absent as well, but the message names max_height,
    // which is looked for first.
    gfx::FontProps partial("Broken-Regular", 48);
    partial.parse(R"({"atlas_width": 7, "atlas_height": 1, "font_size": 48, "num_glyphs": 0})");
    EXPECT_EQ(partial.atlas_width, 7.0f);
    EXPECT_NE(partial.error_message.find("max_height"), std::string::npos);
}

// Every printable code laid out with the font, wrapping: counts the texture coordinates that are
// not finite or lie outside the atlas, and the corners that are not finite.
std::size_t faults_in_layout(const gfx::FontProps& font)
{
    std::string text;
    // The counter is an int because a signed char cannot go past 127, so the condition would hold
    // for ever. Both ends are included, which makes 96 characters.
    for (int code = 32; code <= 127; ++code)
        text += static_cast<char>(code);
    gfx::CursorProps cursor;
    const gfx::detail::TextMesh mesh = gfx::detail::lay_out_text(
        text, font, cursor, glm::vec2(0.23f / 1280.0f, 0.13f / 720.0f), 300, glm::vec3(255.0f), true);
    // Each character gives six texture coordinates, two triangles for its quad, even when its
    // glyph is missing or has no size. A layout that skipped such characters would fail here.
    EXPECT_EQ(mesh.texcoords.size(), 6 * text.size());
    // Each bad coordinate pair or corner adds one, even if both its components are bad. The
    // finiteness tests are needed beside the range tests, because comparisons with NaN are false
    // and would let it through.
    std::size_t faults = 0;
    for (const glm::vec2& uv : mesh.texcoords)
        faults +=
            !std::isfinite(uv.x) || !std::isfinite(uv.y) || uv.x < 0.0f || uv.x > 1.0f || uv.y < 0.0f || uv.y > 1.0f;
    for (const glm::vec3& corner : mesh.positions)
        faults += !std::isfinite(corner.x) || !std::isfinite(corner.y);
    return faults;
}

// An atlas of 1e-38 x 1e-38 pixels divided the glyphs' texture coordinates to infinity.
TEST(FontDescription, AnAtlasBelowOnePixelIsRefusedAndItsTextStaysFinite)
{
    // With glyph_a the right edge would be (3 + 10) / 1e-38 = 1.3e39, beyond the largest float of
    // about 3.4e38, and so infinite.
    gfx::FontProps props("Tiny-Regular", 48);
    const std::string tiny = R"("atlas_width": 1e-38, "atlas_height": 1e-38, "font_size": 48, "max_height": 8, )"
                             R"("num_glyphs": 1)";
    EXPECT_FALSE(props.parse(description(tiny, glyph_a)));
    EXPECT_EQ(props.status, gfx::FontProps::INVALID_JSON);
    EXPECT_EQ(props.error_message,
              "font description Tiny-Regular_48: atlas_width 1e-38 is not within 1 to "
              "16777216 pixels");
    EXPECT_EQ(props.atlas_width, 0.0f) << "a refused side is not kept";
    // The refused font is laid out all the same. Its atlas width is still 0, and an unguarded
    // division by it would give NaN or infinity and be counted.
    EXPECT_EQ(faults_in_layout(props), 0u);
}

TEST(FontDescription, AtlasAndGlyphValuesReadUpToTheirBoundsAndAreRefusedPastThem)
{
    // Numbers are passed as text so that the parser sees the exact spelling, such as 0.99999994 or
    // 1e-38, with no formatting in between.
    const auto fields = [](const std::string& width, const std::string& height) {
        return R"("atlas_width": )" + width + R"(, "atlas_height": )" + height +
            R"(, "font_size": 48, "max_height": 8, "num_glyphs": 1)";
    };
    const auto glyph = [](const std::string& offset_x, const std::string& size, const std::string& bearing,
                          const std::string& advance) {
        return R"([65, {"advance": )" + advance + R"(, "bearing": )" + bearing + R"(, "offset_x": )" + offset_x +
            R"(, "size": )" + size + "}]";
    };
    // One pixel at the origin fits even the smallest atlas allowed, so in the cases using it the
    // atlas fields alone decide the outcome.
    const std::string plain = glyph("0", "[1, 1]", "[0, 0]", "1");
    const std::string atlas = fields("100", "10");
    struct Case {
        const char* what;
        std::string fields;
        std::string glyph;
        const char* refusal; // a word of the message; null when the description reads
    };
    // The values sit right at the bounds. 0.99999994 is the float just below 1, and 16777218 is
    // the next float after 2^24, since 16777217 would round back to 16777216 and pass. For the
    // right edge, 90 + 10 = 100 fits the atlas width of 100, while 91 + 10 = 101 and 90 + 10.5 =
    // 100.5 do not.
    const std::vector<Case> cases{
        {"atlas of one pixel", fields("1", "1"), plain, nullptr},
        {"atlas just under a pixel wide", fields("0.99999994", "1"), plain, "atlas_width"},
        {"atlas 1e-38 high", fields("1", "1e-38"), plain, "atlas_height"},
        {"atlas of no width", fields("0", "1"), plain, "atlas_width"},
        {"atlas of negative height", fields("1", "-1"), plain, "atlas_height"},
        {"atlas 2^24 wide and high", fields("16777216", "16777216"), plain, nullptr},
        {"atlas past 2^24 wide", fields("16777218", "1"), plain, "atlas_width"},
        {"atlas past 2^24 high", fields("1", "16777218"), plain, "atlas_height"},
        {"glyph up to the atlas's right and bottom edges", atlas, glyph("90", "[10, 10]", "[0, 0]", "1"), nullptr},
        {"glyph a pixel past the right edge", atlas, glyph("91", "[10, 1]", "[0, 0]", "1"), "glyph 65 reaches past"},
        {"glyph a fraction past the right edge", atlas, glyph("90", "[10.5, 1]", "[0, 0]", "1"), "reaches past"},
        {"glyph a pixel taller than the atlas", atlas, glyph("0", "[1, 11]", "[0, 0]", "1"), "reaches past"},
        {"glyph of no size", atlas, glyph("0", "[0, 0]", "[0, 0]", "0"), nullptr},
        {"glyph of negative width", atlas, glyph("2", "[-1, 1]", "[0, 0]", "1"), "negative"},
        {"glyph of negative height", atlas, glyph("0", "[1, -1]", "[0, 0]", "1"), "negative"},
        {"glyph left of the atlas", atlas, glyph("-1", "[1, 1]", "[0, 0]", "1"), "negative"},
        {"bearings at 2^24 either way", atlas, glyph("0", "[1, 1]", "[16777216, -16777216]", "1"), nullptr},
        {"bearing past 2^24", atlas, glyph("0", "[1, 1]", "[16777218, 0]", "1"), "bearing"},
        {"bearing past -2^24", atlas, glyph("0", "[1, 1]", "[0, -16777218]", "1"), "bearing"},
        {"advance at 2^24", atlas, glyph("0", "[1, 1]", "[0, 0]", "16777216"), nullptr},
        {"advance at -2^24", atlas, glyph("0", "[1, 1]", "[0, 0]", "-16777216"), nullptr},
        {"advance past 2^24", atlas, glyph("0", "[1, 1]", "[0, 0]", "16777218"), "advance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::FontProps props("Bounds-Regular", 48);
        const bool read = props.parse(description(c.fields, c.glyph));
        EXPECT_EQ(read, c.refusal == nullptr) << props.error_message;
        if (c.refusal) {
            EXPECT_EQ(props.status, gfx::FontProps::INVALID_JSON);
            EXPECT_TRUE(props.error_message.starts_with("font description Bounds-Regular_48: ")) << props.error_message;
            EXPECT_NE(props.error_message.find(c.refusal), std::string::npos) << props.error_message;
            EXPECT_TRUE(props.character_props.empty());
        }
        // Runs for accepted and refused descriptions alike: whatever the parser lets through, and
        // whatever a refusal leaves behind, has to give finite coordinates inside the atlas.
        EXPECT_EQ(faults_in_layout(props), 0u);
    }
}

class FontLoading : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        make_scene("fonts");
    }
    // The tree owns the element, so the pointer is valid until it is erased. Insertion hands back
    // an existing element of the same class and name, so each watcher in a test needs its own
    // name.
    FontWatcher* watcher(const std::string& name) { return ui().insert_element<FontWatcher>(name, scene, layer, &log); }
    std::vector<std::string> log;
};

TEST_F(FontLoading, ElementsAskingBeforeTheFontArrivesAreCalledBackInRequestOrder)
{
    // Loaded fonts stay for the module's life and serve later requests at once: the case needs
    // a process that loaded none yet, as CTest gives each case.
    if (gfx::font_loader()->get_font_props("OpenSans-Regular", 48) != nullptr)
        GTEST_SKIP() << "an earlier case of this process loaded the fonts";
    FontWatcher* first = watcher("first");
    FontWatcher* second = watcher("second");
    // The third argument makes first wait for the bold font too, while second needs only the
    // regular one. That is why second is logged before first below, although it asked later.
    first->request_fonts_to_load("OpenSans", 48, true, false);
    second->request_fonts_to_load("OpenSans", 48, false, false);
    EXPECT_TRUE(log.empty());
    // An element with a request still pending may not ask again. Once its fonts have arrived it
    // may, as the end of this test shows.
    EXPECT_THROW(first->request_fonts_to_load("OpenSans", 48, false, false), assumption_failure);
    EXPECT_EQ(first->get_regular_font_props(), nullptr);
    // The loader hands out the properties while the font is still loading, so that they can be
    // waited on, whereas the element's own getter stays null until then. The pointer remains the
    // same after loading.
    const gfx::FontProps* regular = gfx::font_loader()->get_font_props("OpenSans-Regular", 48);
    const gfx::FontProps* bold = gfx::font_loader()->get_font_props("OpenSans-Bold", 48);
    wait_for(*regular);
    wait_for(*bold);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
    EXPECT_TRUE(gfx::font_loader()->is_font_loaded("OpenSans-Regular", 48));
    EXPECT_EQ(regular->character_props.size(), 95u);
    EXPECT_EQ(regular->font_size, 48u);
    EXPECT_GT(regular->max_height, 0u);
    EXPECT_EQ(second->get_regular_font_props(), regular);

    // Loaded now: the element hears of it inside the request, and may ask again.
    watcher("third")->request_fonts_to_load("OpenSans", 48, false, false);
    EXPECT_EQ(log.back(), "third");
    second->request_fonts_to_load("OpenSans", 48, false, false);
    EXPECT_EQ(log.back(), "second");
}

TEST_F(FontLoading, AnElementDestroyedWhileWaitingIsNotCalledBack)
{
    FontWatcher* gone = watcher("gone");
    FontWatcher* stays = watcher("stays");
    gone->request_fonts_to_load("OpenSans", 24, false, false);
    stays->request_fonts_to_load("OpenSans", 24, false, false);
    // The erasure comes after the request and before the wait, so the font arrives when gone no
    // longer exists. This needs size 24 not to be loaded yet, or gone would be called inside its
    // request. The entry of stays proves that the call-backs did run.
    ui().erase_element(gone);
    wait_for(*gfx::font_loader()->get_font_props("OpenSans-Regular", 24));
    EXPECT_EQ(log, std::vector<std::string>{"stays"});
}

TEST_F(FontLoading, AMissingDescriptionEndsTheWaitWithoutGlyphs)
{
    FontWatcher* asking = watcher("asking");
    asking->request_fonts_to_load("Nowhere", 48, false, false);
    const gfx::FontProps* props = gfx::font_loader()->get_font_props("Nowhere-Regular", 48);
    ASSERT_NE(props, nullptr);
    wait_for(*props);
    // A description that cannot be found ends in the same status as one that cannot be read. The
    // call-back still comes, so on_fonts_loaded means the wait is over, not that glyphs exist;
    // is_font_loaded tells the two apart.
    EXPECT_EQ(props->status, gfx::FontProps::INVALID_JSON);
    EXPECT_TRUE(props->character_props.empty());
    EXPECT_EQ(log, std::vector<std::string>{"asking"});
    EXPECT_FALSE(gfx::font_loader()->is_font_loaded("Nowhere-Regular", 48));
}

TEST_F(FontLoading, EachFontHasOneTextMaterialOverItsAtlas)
{
    // The material is asked for without a font request or a wait, so it has to be available before
    // the atlas arrives. Asking again returns the same object.
    gfx::Material* material = gfx::font_loader()->get_font_material("OpenSans-Regular", 48);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(
        material,
        gfx::material_system()->get_materials_folder()->locate({"font_materials", "OpenSans-Regular_48_material"}));
    EXPECT_EQ(gfx::font_loader()->get_font_material("OpenSans-Regular", 48), material);
    EXPECT_NE(gfx::font_loader()->get_font_material("OpenSans-Bold", 48), material);
    EXPECT_EQ(material->get_shader(),
              gfx::shader_system()->get_shaders_folder()->locate({"text_shaders", "OpenSans-Regular_48_shader"}));
}

} // namespace

namespace {

// Unlike the other cases this one never waits, so the watcher and the log go away with the request
// still open, and the arriving font must not call back into them.
TEST_F(FontLoading, AFontStillLoadingWhenTheRunEndsLeavesCleanly)
{
    // The environment shuts down right after: the handles are still on their way.
    watcher("late")->request_fonts_to_load("OpenSans", 24, true, true);
    EXPECT_TRUE(log.empty());
}

} // namespace
