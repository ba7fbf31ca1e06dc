// The line text edit: typing through pushed text events, the editing keys through press_key,
// caret placement by pointer, sideways scrolling, the empty-text cycle and early input.

#include "gfx/buffer.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/widgets/line_text_edit.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

// Exercises a single-line text edit by building real elements in the fixture's scene and comparing
// text, caret and drawn state after each input. Input comes in two ways: pushed SDL events that
// travel through rounds to the focused element, and direct handler calls that need neither focus
// nor a round. The caret is the index of the byte to its left, so -1 stands before the first byte
// and 2 is the end of "abc". Glyphs depend on fonts that arrive during later rounds, so most cases
// wait for them before looking at the text object.
class TextEdit : public UiTest {
protected:
    // Inserts the element before its fonts are requested, so the text is built by their arrival.
    // Pass with_fonts as false to get the element back with no request made.
    gfx::LineTextEdit* edit(const std::string& text, glm::ivec2 size = {400, 60}, bool with_fonts = true)
    {
        gfx::LineTextEdit* made =
            gfx::ui_generators()->create_ui_line_text_edit("edit", size, nullptr, scene, layer, text);
        place(made, {500, 400});
        ui->insert_objects(made, false);
        present();
        if (with_fonts) {
            made->request_fonts_to_load("OpenSans", 48, false, false);
            // An ASSERT_ macro returns without a value and cannot be used in a function that
            // returns a pointer; a timeout is therefore recorded and the case goes on.
            EXPECT_TRUE(wait_for_fonts(made));
        }
        return made;
    }

    // A text object may exist without standing in any folder, so both conditions are needed to
    // call the text drawn.
    static bool text_drawn(gfx::LineTextEdit* target)
    {
        return target->get_text_object() != nullptr && target->get_object_folder(target->get_text_object()) != nullptr;
    }

    // Needs a text object that is already built, since the frame is dereferenced without a check.
    static float text_origin_x(gfx::LineTextEdit* target)
    {
        return target->get_ui_object_frame(target->get_text_object())->origin().x;
    }
};

TEST_F(TextEdit, TypedTextLandsAtTheCaretAndIsDrawnFromABufferNamedAfterTheObjectPath)
{
    gfx::LineTextEdit* target = edit("");
    click(pixel_at(target));
    ASSERT_EQ(ui->get_focused(), target);
    // The event holds only the pointer, so the string must live until round() polls it; a literal
    // does.
    push_text("ab");
    round();
    EXPECT_EQ(target->get_text(), "ab");
    EXPECT_EQ(target->get_caret(), 1);
    ASSERT_TRUE(text_drawn(target));
    // The expected name contains the scene "widgets" from SetUp and the element name "edit";
    // renaming either one changes it.
    EXPECT_EQ(ui->get_enabled_buffer(target->get_text_object())->name(), "ui.widgets.default_layer.edit_text_buffer");
    EXPECT_NE(target->get_cursor_object(), nullptr);
}

// Each row starts from a fresh "abc" with the caret at 2. Three Lefts bring it to -1, where
// Backspace has nothing to remove, while Delete takes the "a" after the caret and leaves "bc".
// Further Lefts stay at -1, and a key without a meaning here, such as Tab, changes nothing.
TEST_F(TextEdit, TheFourKeysAtBothEnds)
{
    struct Row {
        std::vector<std::string> keys;
        std::string text;
        std::int32_t caret;
    };
    const std::vector<Row> rows{
        {{"Right"}, "abc", 2},
        {{"Delete"}, "abc", 2},
        {{"Backspace"}, "ab", 1},
        {{"Left"}, "abc", 1},
        {{"Left", "Left", "Left", "Left"}, "abc", -1},
        {{"Left", "Left", "Left", "Backspace"}, "abc", -1},
        {{"Left", "Left", "Left", "Delete"}, "bc", -1},
        {{"Left", "Left", "Left", "Right"}, "abc", 0},
        {{"Tab"}, "abc", 2},
    };
    int index = 0;
    for (const Row& row : rows) {
        // The running number gives each row's element its own name in the shared layer. It is
        // raised here, so failure messages count rows from 1.
        gfx::LineTextEdit* target = gfx::ui_generators()->create_ui_line_text_edit(
            "edit" + std::to_string(index++), {400, 60}, nullptr, scene, layer, "abc");
        target->request_fonts_to_load("OpenSans", 48, false, false);
        ASSERT_TRUE(wait_for_fonts(target));
        for (const std::string& key : row.keys)
            target->on_key_pressed(key);
        EXPECT_EQ(target->get_text(), row.text) << index;
        EXPECT_EQ(target->get_caret(), row.caret) << index;
    }
}

TEST_F(TextEdit, APressRightOfTheTextPutsTheCaretAtTheEndAndOneLeftOfItKeepsIt)
{
    gfx::LineTextEdit* target = edit("abc");
    // The focus gained here is what routes press_key to this element. The click lands right of the
    // short text and leaves the caret at 2, so two Lefts reach 0.
    click(pixel_at(target, 0.5f));
    ASSERT_EQ(ui->get_focused(), target);
    ui->press_key("Left");
    ui->press_key("Left");
    ASSERT_EQ(target->get_caret(), 0);
    click(pixel_at(target, 0.9f));
    EXPECT_EQ(target->get_caret(), 2);
    ui->press_key("Left");
    const glm::ivec2 left_of_box = pixel_at(target, -0.1f);
    const glm::vec2 size = window_size();
    // The handler is called directly because a pushed press outside the box would not hit the
    // element. The arithmetic undoes pixel_at: x runs from -1 to 1 across the window, and y is
    // flipped because window pixels count downwards.
    target->on_pressed({left_of_box.x / size.x * 2.0f - 1.0f, 1.0f - left_of_box.y / size.y * 2.0f});
    EXPECT_EQ(target->get_caret(), 1);
}

TEST_F(TextEdit, AWideTextScrollsWithTheCaretAndANarrowOneStaysLeftAligned)
{
    gfx::LineTextEdit* narrow = edit("ab");
    EXPECT_FLOAT_EQ(text_origin_x(narrow), narrow->get_rect().min.x);
    // The next edit() call uses the same name and the same place, so the first element has to go.
    ui->erase_element(narrow);

    gfx::LineTextEdit* target = edit("", {100, 60});
    click(pixel_at(target));
    push_text("abcdefghijklmnop");
    round();
    const AABB rect = target->get_rect();
    const float at_end = text_origin_x(target);
    EXPECT_LT(at_end, rect.min.x) << "scrolled left to keep the caret in the box";
    // The pen's cursorX is the width of the laid-out text, so the sum is its right end, which must
    // not pass the box; the small term absorbs float rounding.
    EXPECT_LE(at_end + target->get_pen().cursorX, rect.max.x + 1e-5f);
    // Sixteen letters put the caret at 15, so sixteen Lefts end exactly at -1.
    for (int i = 0; i < 16; ++i)
        ui->press_key("Left");
    EXPECT_EQ(target->get_caret(), -1);
    EXPECT_FLOAT_EQ(text_origin_x(target), rect.min.x) << "back at the start";
}

TEST_F(TextEdit, TheEmptyTextCycle)
{
    gfx::LineTextEdit* target = edit("a");
    ASSERT_TRUE(text_drawn(target));
    target->on_key_pressed("Backspace");
    EXPECT_EQ(target->get_text(), "");
    EXPECT_EQ(target->get_caret(), -1);
    EXPECT_FALSE(text_drawn(target));
    // An emptied edit must also lose its enabled buffer, or the old glyph could still be drawn.
    EXPECT_EQ(ui->get_enabled_buffer(target->get_text_object()), nullptr);
    EXPECT_NO_THROW(ui->insert_objects(target, false)) << "an emptied edit can be drawn again";
    target->on_text_entered("b");
    EXPECT_EQ(target->get_text(), "b");
    EXPECT_EQ(target->get_caret(), 0);
    EXPECT_TRUE(text_drawn(target));
    // Typing after the empty state must put the text object back into the foreground folder, not
    // merely create it.
    EXPECT_EQ(target->get_text_object()->folder(), target->get_foreground());
}

TEST_F(TextEdit, InputBeforeTheFontsChangesOnlyTheTextAndTheArrivalDrawsIt)
{
    // Loaded fonts stay for the module's life and serve every later request at once: the case
    // needs a process that loaded none yet, as CTest gives each case.
    if (gfx::font_loader()->get_font_props("OpenSans-Regular", 48) != nullptr)
        GTEST_SKIP() << "an earlier case of this process loaded the fonts";
    gfx::LineTextEdit* target = edit("xy", {400, 60}, false);
    // The caret starts at 1: "z" gives "xyz" with caret 2, Left moves it to 1, and Backspace
    // removes the "y", leaving "xz" with caret 0.
    target->on_text_entered("z");
    target->on_key_pressed("Left");
    target->on_key_pressed("Backspace");
    EXPECT_EQ(target->get_text(), "xz");
    EXPECT_EQ(target->get_caret(), 0);
    EXPECT_EQ(target->get_text_object(), nullptr);
    target->request_fonts_to_load("OpenSans", 48, false, false);
    ASSERT_TRUE(wait_for_fonts(target));
    EXPECT_TRUE(text_drawn(target));
    EXPECT_EQ(target->get_caret(), 0);
    // Inserting after index 0 shows that the arrival of the fonts kept the caret instead of moving
    // it to the end.
    target->on_text_entered("y");
    EXPECT_EQ(target->get_text(), "xyz");
}

// Fonts loaded for another element serve one that never asked: its text, never built, is built
// by the first key at the caret.
TEST_F(TextEdit, TypingIntoATextWhoseFontsCameForAnotherBuildsIt)
{
    edit("loads the fonts");
    gfx::LineTextEdit* target =
        gfx::ui_generators()->create_ui_line_text_edit("late", {400, 60}, nullptr, scene, layer, "xy");
    place(target, {500, 200});
    ui->insert_objects(target, false);
    present();
    // Presenting alone does not build the text, although the fonts are already loaded.
    ASSERT_EQ(target->get_text_object(), nullptr);
    target->on_text_entered("z");
    EXPECT_EQ(target->get_text(), "xyz");
    EXPECT_EQ(target->get_caret(), 2);
    EXPECT_TRUE(text_drawn(target));
}

TEST_F(TextEdit, ATextWithoutPrintableBytesIsDrawnAsNothingAndEditingGoesOn)
{
    gfx::LineTextEdit* target = edit("");
    // These two bytes form one UTF-8 character outside ASCII; they are kept in the text though
    // nothing is drawn for them.
    EXPECT_NO_THROW(target->on_text_entered("\xc3\xa9"));
    EXPECT_EQ(target->get_text(), "\xc3\xa9");
    EXPECT_FALSE(text_drawn(target));
    EXPECT_NO_THROW(present());
    target->on_text_entered("a");
    // The literal is split because a hex escape takes every hex digit that follows, and "a" is
    // one.
    EXPECT_EQ(target->get_text(),
              "\xc3\xa9"
              "a");
    EXPECT_TRUE(text_drawn(target));
    target->on_key_pressed("Backspace");
    EXPECT_FALSE(text_drawn(target));
    // The caret counts bytes: it was 2 after the "a", and removing that leaves it on the second
    // byte of the character.
    EXPECT_EQ(target->get_caret(), 1);
}

} // namespace
