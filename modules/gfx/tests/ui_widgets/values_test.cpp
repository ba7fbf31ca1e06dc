// Sliders and progress bars: values from pushed pointer events, the thumb and the fill read back.

#include <cmath>

#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/widgets/interval.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

// Checks sliders and progress bars from both sides: pointer events go in and values come out, then
// values go in and window pixels come out. Sliders hang under a listening parent that fills the
// shared log, while the progress bars have no parent. Pointer cases need a presented scene first,
// because pixel_at works from the box on screen. Positions given to place count from the lower
// left, whereas pushed motions count down from the top.
class Values : public UiTest {
protected:
    void SetUp() override
    {
        // The base goes first, as it creates the ui, scene and layer used below.
        UiTest::SetUp();
        parent = ui->insert_element<Listener>("parent", scene, layer, glm::ivec2(1000, 700), &log);
        place(parent, {500, 380});
    }

    gfx::Slider* slider(gfx::Alignment alignment, glm::ivec2 size, glm::ivec2 centre)
    {
        gfx::Slider* made =
            gfx::ui_generators()->create_ui_slider("slider", size, alignment, parent, scene, layer, 0.3f);
        // A child's frame is relative to its parent, whose centre is at (500, 380); a slider
        // wanted at (500, 300) is placed at (0, -80).
        place(made, centre - glm::ivec2(500, 380));
        // Inserting the parent brings the slider along as its child.
        ui->insert_objects(parent, false);
        present();
        return made;
    }

    // Presses at a fraction of the slider's box and reads the value.
    float press_at(gfx::Slider* target, float fx, float fy)
    {
        push_motion(pixel_at(target, fx, fy));
        // The motion needs a round of its own, because a press goes to the element hovered before
        // that round's move.
        round();
        push_button(true);
        round();
        // Read while the button is still down; the release that follows lets the next call start
        // with a new press.
        const float value = target->get_value();
        push_button(false);
        round();
        return value;
    }

    // The parent keeps a pointer to this log. TearDown erases the scene before the fixture's
    // members are destroyed, so the log outlives its user.
    Log log;
    Listener* parent = nullptr;
};

TEST_F(Values, AHorizontalSliderTakesThePointersFractionOfItsWidth)
{
    gfx::Slider* target = slider(gfx::Alignment::HORIZONTAL, {400, 40}, {500, 300});
    // pixel_at truncates to whole pixels, so on a track of 400 pixels the value may be off by
    // 1/400 = 0.0025.
    const float one_pixel = 1.0f / 400.0f;
    EXPECT_NEAR(press_at(target, 0.0f, 0.5f), 0.0f, one_pixel);
    EXPECT_NEAR(press_at(target, 0.5f, 0.5f), 0.5f, one_pixel);
    // The fraction stays just below 1 to keep the pointer inside the box, whose right edge is at x
    // 700.
    EXPECT_NEAR(press_at(target, 0.999f, 0.5f), 1.0f, one_pixel);

    // Dragged beyond either end, the value stays at the end.
    push_motion(pixel_at(target, 0.5f, 0.5f));
    round();
    push_button(true);
    round();
    push_motion({1020, 300});
    round();
    EXPECT_EQ(target->get_value(), 1.0f);
    push_motion({2, 300});
    round();
    EXPECT_EQ(target->get_value(), 0.0f);
    push_button(false);
    round();

    // Moving over it without a press changes nothing.
    push_motion(pixel_at(target, 0.7f, 0.5f));
    round();
    EXPECT_EQ(target->get_value(), 0.0f);
}

// Pixels count downwards but the value counts upwards: a press a quarter of the way up must read
// 0.25, where counting from the top would give 0.75.
TEST_F(Values, AVerticalSliderCountsFromItsBottom)
{
    gfx::Slider* target = slider(gfx::Alignment::VERTICAL, {40, 400}, {500, 400});
    const float one_pixel = 1.0f / 400.0f;
    EXPECT_NEAR(press_at(target, 0.5f, 0.001f), 0.0f, one_pixel);
    EXPECT_NEAR(press_at(target, 0.5f, 0.25f), 0.25f, one_pixel);
    EXPECT_NEAR(press_at(target, 0.5f, 1.0f), 1.0f, one_pixel);
}

TEST_F(Values, TheParentHearsPressedDraggedThenTheValueAlsoWhenUnchanged)
{
    gfx::Slider* target = slider(gfx::Alignment::HORIZONTAL, {400, 40}, {500, 300});
    log.clear();
    push_motion(pixel_at(target, 0.5f, 0.5f));
    round();
    push_button(true);
    round();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "pressed slider");
    EXPECT_EQ(log[1], "dragged slider");
    // Searching backwards from position 0 tests for a prefix, which leaves the remaining digits of
    // the printed value open.
    EXPECT_EQ(log[2].rfind("value slider 0.5", 0), 0u) << log[2];
    log.clear();
    target->set_value(target->get_value());
    EXPECT_EQ(log.size(), 1u);
}

// The first box has zero width, which would divide by zero. The second is inverted, from 0.3 to
// 0.1, and would give (0.25 - 0.3) / -0.2 = 0.25. In both cases the initial 0.3 must survive
// exactly.
TEST_F(Values, ASliderWithoutExtentOnScreenKeepsItsValue)
{
    gfx::Slider* target = slider(gfx::Alignment::HORIZONTAL, {400, 40}, {500, 300});
    ui->set_state(target, gfx::State::PRESSED);
    for (const AABB& box :
         {AABB({0.2f, 0.0f, 0.0f}, {0.2f, 0.1f, 0.0f}), AABB({0.3f, 0.0f, 0.0f}, {0.1f, 0.1f, 0.0f})}) {
        target->get_transform()->set_aabb(box);
        target->on_dragged({0.25f, 0.05f});
        EXPECT_EQ(target->get_value(), 0.3f);
    }
}

TEST_F(Values, TheThumbStandsAtTheValue)
{
    gfx::Slider* target = slider(gfx::Alignment::HORIZONTAL, {400, 40}, {500, 300});
    target->set_value(0.75f);
    draw(ui, scene);
    // The track runs from x 300 to 700: the thumb's centre is at 600, a tenth of the track wide.
    EXPECT_EQ(window_pixel(600, 300), glm::u8vec4(255, 255, 255, 255));
    // At 0.75 the centre is 300 + 0.75 * 400 = 600 and at 0.25 it is 400, so checking both pixels
    // each time shows that the thumb moved and was not drawn twice.
    EXPECT_EQ(window_pixel(400, 300), glm::u8vec4(0, 0, 0, 255));
    target->set_value(0.25f);
    draw(ui, scene);
    EXPECT_EQ(window_pixel(400, 300), glm::u8vec4(255, 255, 255, 255));
    EXPECT_EQ(window_pixel(600, 300), glm::u8vec4(0, 0, 0, 255));
}

TEST_F(Values, AProgressBarFillsFromItsLeftEdgeAndIsNotHit)
{
    // Lies exactly under the bar to catch the pointer later; its log may be null because Probe
    // checks before writing.
    Probe* below = ui->insert_element<Probe>("below", scene, layer, glm::ivec2(400, 40), nullptr);
    place(below, {500, 300});
    gfx::ProgressBar* bar = gfx::ui_generators()->create_ui_progress_bar("bar", {400, 40}, nullptr, scene, layer, 0.0f);
    place(bar, {500, 300});
    ui->insert_objects(below, false);
    ui->insert_objects(bar, false);
    present();
    // Empty: a fill too thin to see, but a frame with an inverse.
    EXPECT_GT(ui->get_frame(bar->get_fill())->scale().x, 0.0f);
    draw(ui, scene);
    EXPECT_EQ(window_pixel(320, 300), glm::u8vec4(0, 0, 0, 255));

    bar->set_value(0.5f);
    draw(ui, scene);
    const glm::u8vec4 fill = window_pixel(450, 300);
    EXPECT_GT(fill.r, 100);
    // Half of the bar fills x 300 to 500, so 310 and 450 must share one colour while 550 stays
    // black.
    EXPECT_EQ(fill, window_pixel(310, 300));
    EXPECT_EQ(window_pixel(550, 300), glm::u8vec4(0, 0, 0, 255)) << "no fill past the centre";

    // This is x 420, inside the visible fill, so the fill must let the pointer through as well.
    push_motion(pixel_at(bar, 0.3f, 0.5f));
    round();
    EXPECT_EQ(ui->get_hovered(), below);
}

TEST_F(Values, AProgressBarOfNoSizeTakesValues)
{
    gfx::ProgressBar* bar = gfx::ui_generators()->create_ui_progress_bar("flat", {0, 0}, nullptr, scene, layer, 0.5f);
    ui->insert_objects(bar, false);
    EXPECT_NO_THROW(bar->set_value(0.7f));
    EXPECT_NO_THROW(present());
    // Rules out both infinity and NaN, which a division by the zero width could leave in the
    // frame.
    EXPECT_TRUE(std::isfinite(ui->get_frame(bar->get_fill())->scale().x));
}

} // namespace
