// The script log's pattern: a static text without parent, a vertical slider as its child, one
// insert_objects on the text; dragging the slider scrolls the text.

#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/widgets/interval.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

// The window's pixels inside the box from (x, y) of the given size, counted from the lower left.
std::vector<std::uint8_t> region(int x, int y, int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::size_t lit(const std::vector<std::uint8_t>& pixels)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        count += pixels[i] > 128 ? 1 : 0;
    return count;
}

class ScriptLog : public UiTest {
protected:
    // The log's pattern: the fonts asked for before the one insert_objects on the text.
    void make_log()
    {
        std::string lines;
        for (int i = 0; i < 40; ++i)
            lines += "line " + std::to_string(i) + (i % 3 == 0 ? " with a longer tail of words" : "") + "\n";
        gfx::UiGenerators* g = gfx::ui_generators();
        text = g->create_ui_static_text("log", {600, 300}, nullptr, scene, layer, lines, false);
        place(text, {500, 400});
        slider = g->create_ui_slider("log_slider", {20, 300}, gfx::Alignment::VERTICAL, text, scene, layer, 1.0f);
        gfx::UiElement::set_anchor(slider->get_transform(), 0.0f, 1.0f, 0.0f, 0.0f);
        text->request_fonts_to_load("OpenSans", 24, true, true);
        ui->insert_objects(text, false);
        ASSERT_TRUE(wait_for_fonts(text));
        present();
        ASSERT_EQ(ui->get_object(slider)->folder()->name(), "foreground") << "inside the text's collection";
    }

    // The upper lines' pixels once something is drawn there (the atlas images arrive a few
    // rounds after the descriptions), or after the time is up.
    std::vector<std::uint8_t> upper_lines()
    {
        std::vector<std::uint8_t> top;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            round();
            draw(ui, scene);
            top = region(220, 260, 540, 280);
        } while (lit(top) == 0 && std::chrono::steady_clock::now() < deadline);
        return top;
    }

    gfx::StaticText* text = nullptr;
    gfx::Slider* slider = nullptr;
};

// Fonts another element loaded serve the log at once, before its objects are inserted: the
// text's pieces, made first, are drawn all the same.
TEST_F(ScriptLog, ATextWhoseFontsCameBeforeItsObjectsIsDrawn)
{
    gfx::StaticText* first =
        gfx::ui_generators()->create_ui_static_text("first", {100, 40}, nullptr, scene, layer, "x", false);
    first->request_fonts_to_load("OpenSans", 24, true, true);
    ASSERT_TRUE(wait_for_fonts(first));
    make_log();
    EXPECT_GT(lit(upper_lines()), 100u);
}

TEST_F(ScriptLog, DraggingTheSliderScrollsTheText)
{
    make_log();
    if (HasFatalFailure())
        return;
    const std::vector<std::uint8_t> top = upper_lines();
    ASSERT_GT(lit(top), 100u) << "the first lines are drawn";

    // Press at the slider's bottom end: the value becomes 0 and the text shows its end.
    push_motion(pixel_at(slider, 0.5f, 0.01f));
    round();
    ASSERT_EQ(ui->get_hovered(), slider);
    push_button(true);
    round();
    push_button(false);
    round();
    EXPECT_LT(slider->get_value(), 0.02f);
    draw(ui, scene);
    const std::vector<std::uint8_t> bottom = region(220, 260, 540, 280);
    EXPECT_GT(lit(bottom), 100u);
    EXPECT_NE(top, bottom);

    // Back to the top by dragging: the first picture returns.
    push_button(true);
    round();
    push_motion(pixel_at(slider, 0.5f, 1.0f) - glm::ivec2(0, 5));
    round();
    push_button(false);
    round();
    EXPECT_EQ(slider->get_value(), 1.0f);
    draw(ui, scene);
    EXPECT_EQ(region(220, 260, 540, 280), top);
}

} // namespace
