// Buttons and the check box, driven by pushed SDL events over real rounds.

#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/widgets/buttons.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

// Each case builds its widgets under one Listener, which writes what reaches it into log as text
// such as "clicked box". A case then checks the widget's own state, the drawn pixel and the log
// side by side. SetUp runs the base one first, because the scene and layer that the parent goes
// into come from there.
class Buttons : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        parent = ui->insert_element<Listener>("parent", scene, layer, glm::ivec2(1000, 700), &log);
        place(parent, {500, 380});
    }

    Log log;
    Listener* parent = nullptr;
};

TEST_F(Buttons, ACheckBoxTogglesOnEveryPressAndShowsItsPressedLookWhileChecked)
{
    gfx::CheckBox* box = gfx::ui_generators()->create_ui_check_box("box", {100, 100}, parent, scene, layer);
    box->create_background_object(colour("red", {1, 0, 0}), colour("green", {0, 1, 0}), colour("blue", {0, 0, 1}));
    // Placement is relative to the parent's centre at (500, 380), so the offset (-200, -80) puts
    // the box's centre on window pixel (300, 300), the one look() reads.
    place(box, {300 - 500, 300 - 380});
    ui->insert_objects(parent, false);
    present();
    const glm::ivec2 at = pixel_at(box);
    // Draws the scene again before reading, so the pixel shows the state after the latest event
    // and not an earlier frame.
    const auto look = [&] {
        draw(ui, scene);
        return window_pixel(300, 300);
    };

    EXPECT_FALSE(box->is_checked());
    push_motion(at);
    round();
    EXPECT_EQ(look(), glm::u8vec4(255, 0, 0, 255)) << "hovering does not change the look";
    click(at);
    EXPECT_TRUE(box->is_checked());
    EXPECT_EQ(look(), glm::u8vec4(0, 0, 255, 255)) << "checked: the pressed material";
    // Pressed, then released outside: entering the pressed state is what toggles.
    push_button(true);
    round();
    // The box covers 250 to 350 in x, so x = 1000 is outside it and the release below happens off
    // the box.
    push_motion({1000, 20});
    round();
    push_button(false);
    round();
    EXPECT_FALSE(box->is_checked());
    EXPECT_EQ(look(), glm::u8vec4(255, 0, 0, 255));
    // One click comes from the full click and one from the press released outside. Hovering adds
    // none.
    EXPECT_EQ(std::count(log.begin(), log.end(), "clicked box"), 2);
}

TEST_F(Buttons, SetCheckedWithTheSameValueStillClicks)
{
    gfx::CheckBox* box = gfx::ui_generators()->create_ui_check_box("box", {100, 100}, parent, scene, layer);
    // A new box is unchecked, so neither call changes the value, yet each must report a click to
    // the parent.
    box->set_checked(false);
    box->set_checked(false);
    EXPECT_EQ(log, (Log{"clicked box", "clicked box"}));
    EXPECT_TRUE(box->is_interactive());
}

TEST_F(Buttons, TheCaptionComesWithTheFontsAndIsReusedOnASecondLoad)
{
    gfx::Button* plain = gfx::ui_generators()->create_ui_button("ok", {200, 60}, parent, scene, layer, "\\b{OK}");
    gfx::Button* empty = gfx::ui_generators()->create_ui_button("blank", {200, 60}, parent, scene, layer, "");
    EXPECT_EQ(plain->get_caption(), nullptr) << "no fonts requested, no caption";
    // The button gets its objects before its fonts are requested. The has_objects check on the
    // caption below depends on this order.
    ui->insert_objects(parent, false);
    plain->request_fonts_to_load("OpenSans", 24, false, false);
    empty->request_fonts_to_load("OpenSans", 24, false, false);
    ASSERT_TRUE(wait_for_fonts(plain));
    ASSERT_TRUE(wait_for_fonts(empty));
    auto* caption = dynamic_cast<gfx::StaticText*>(plain->get_caption());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->get_text(), "\\b{OK}");
    // The caption loads fonts of its own, so waiting for the button is not enough before its bold
    // and italic descriptions are read.
    ASSERT_TRUE(wait_for_fonts(caption));
    EXPECT_NE(caption->get_bold_font_props(), nullptr);
    EXPECT_NE(caption->get_italic_font_props(), nullptr);
    EXPECT_TRUE(ui->has_objects(caption)) << "drawn at once: the button already had its objects";
    // An empty text still gets a caption element, one whose text is empty.
    ASSERT_NE(empty->get_caption(), nullptr);
    EXPECT_EQ(dynamic_cast<gfx::StaticText*>(empty->get_caption())->get_text(), "");

    plain->request_fonts_to_load("OpenSans", 24, false, false);
    ASSERT_TRUE(wait_for_fonts(plain));
    EXPECT_EQ(plain->get_caption(), caption);
    // The same pointer and a single subfolder together show that the second load neither replaced
    // the caption nor added another beside it.
    EXPECT_EQ(plain->get_foreground()->subfolders().size(), 1u);
}

} // namespace
