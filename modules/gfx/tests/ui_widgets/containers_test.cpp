// List boxes and tab bars: item slots, scrolling, stretching, tabs in a row and their contents.

#include <functional>

#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/widgets/buttons.hpp"
#include "gfx/ui/widgets/interval.hpp"
#include "gfx/ui/widgets/list_box.hpp"
#include "gfx/ui/widgets/tab_bar.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

// Runs the call and returns true if it throws an assumption_failure whose text names the given
// function. A call that returns normally gives false, and an exception of another type passes
// through to the test. The cases below use it to tell which check of a list box or tab bar refused
// an argument, while the two fixtures build the widgets and the tests compare positions in metres
// worked out from pixel sizes.
bool fails_check(const std::function<void()>& call, const std::string& function)
{
    try {
        call();
    } catch (const assumption_failure& failure) {
        // The opening brace and the text after the closing one pin both ends of the name, so a
        // longer name that merely contains the function does not match. The lambda number inside
        // the name tells apart the checks of one function.
        return std::string(failure.what()).find("{" + function + "} : Assumption failure.") != std::string::npos;
    }
    return false;
}

// Turns a length in pixels into metres through the UI system's own conversion, so expected
// positions can be written as pixel sums.
float metres_y(int pixels) { return gfx::ui_system()->pixels_to_meters({0, pixels}).y; }
float metres_x(int pixels) { return gfx::ui_system()->pixels_to_meters({pixels, 0}).x; }

class Containers : public UiTest {
protected:
    // The box is 200 pixels high and an item 50, so four items fit and any further ones can be
    // reached by scrolling.
    gfx::ListBox* list_box()
    {
        gfx::ListBox* list =
            gfx::ui_generators()->create_ui_list_box("list", {300, 200}, nullptr, scene, layer, {300, 50});
        place(list, {500, 400});
        return list;
    }
    // Returns the y of each item's frame origin in item order, so two results taken at different
    // times can be compared index by index. The values are measured from the list's centre.
    static std::vector<float> heights(gfx::ListBox* list)
    {
        std::vector<float> ys;
        for (gfx::UiElement* item : list->get_items())
            ys.push_back(item->get_frame()->origin().y);
        return ys;
    }
};

TEST_F(Containers, ListItemsStackFromTheTopAndScrollByTheContentBeyondTheBox)
{
    gfx::ListBox* list = list_box();
    for (int i = 0; i < 6; ++i)
        list->insert_item();
    gfx::Slider* slider = list->insert_slider({20, 200});
    ui->insert_objects(list, false);
    present();
    const std::vector<gfx::UiElement*> items = list->get_items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0]->name(), "list_item_0");
    EXPECT_EQ(items[1]->name(), "list_item_1");
    // Six items of 50 pixels make 300, which is 100 more than the box shows.
    EXPECT_EQ(list->get_content_height(), 300u);
    const std::vector<float> top = heights(list);
    // The top edge is 100 pixels above the list's centre and an item's centre lies 25 below its
    // own top, which gives 75.
    EXPECT_NEAR(top[0], metres_y(75), 1e-6f);
    for (std::size_t i = 1; i < top.size(); ++i)
        EXPECT_NEAR(top[i - 1] - top[i], metres_y(50), 1e-6f);

    // An interval inside an item does not scroll the list.
    gfx::Slider* inner = gfx::ui_generators()->create_ui_slider("inner", {50, 10}, gfx::Alignment::HORIZONTAL, items[2],
                                                                scene, layer, 1.0f);
    // Zero is the value that scrolls the list to its end when its own slider takes it, so a list
    // that listened to this inner slider would visibly move.
    inner->set_value(0.0f);
    EXPECT_EQ(heights(list), top);

    // Zero is the far end of the scroll: the items rise by 300 - 200 = 100 pixels. The last item's
    // centre goes from 75 - 250 = -175 to -75, and its lower edge then meets the box's at -100.
    slider->set_value(0.0f);
    const std::vector<float> bottom = heights(list);
    for (std::size_t i = 0; i < top.size(); ++i)
        EXPECT_NEAR(bottom[i] - top[i], metres_y(100), 1e-6f) << i;

    // A new rectangle stretches the items to the list's width and keeps the scroll.
    list->set_rect({-metres_x(200), -metres_y(100), 0.0f}, {metres_x(200), metres_y(100), 0.0f});
    for (gfx::UiElement* item : list->get_items()) {
        // An item's rectangle is measured from its own centre, so the new width of 400 gives a
        // maximum of 200. The item height stays 50, hence 25 on the next line.
        EXPECT_NEAR(item->get_rect().max.x, metres_x(200), 1e-6f);
        EXPECT_NEAR(item->get_rect().max.y, metres_y(25), 1e-6f);
    }
    // The new rectangle is still 200 pixels high, so the overflow of 100 and the item positions
    // stay as they were.
    EXPECT_EQ(heights(list), bottom);
}

TEST_F(Containers, AnErasedItemIsDroppedAndAStrangerIsRefused)
{
    gfx::ListBox* list = list_box();
    for (int i = 0; i < 3; ++i)
        list->insert_item();
    ui->insert_objects(list, false);
    // The erasure goes through the UI system and not the list, so the list has to drop the item
    // from its own records. Two items of 50 pixels then leave a content height of 100.
    ui->erase_element(list->get_items()[1]);
    ASSERT_EQ(list->get_items().size(), 2u);
    EXPECT_EQ(list->get_content_height(), 100u);
    // Setting the same rectangle again makes the list lay out its items, which would reach the
    // erased one if it were still held.
    EXPECT_NO_THROW(list->set_rect(list->get_rect().min, list->get_rect().max));
    // The stranger shares the list's scene and layer, so what sets it apart is that it is not one
    // of the list's items.
    auto* stranger = ui->insert_element<gfx::UiElement>("stranger", scene, layer, glm::ivec2(10, 10));
    EXPECT_TRUE(fails_check(
        [&] {
            list->on_element_pressed(stranger, {0.0f, 0.0f});
        },
        "gfx::ListBox::on_element_pressed::<lambda_1>::operator ()"));
}

// Sets up a bar of 600 x 300 pixels with three tabs of 100 x 40 and two contents. The third tab is
// left without content on purpose of the cases that press it. The contents are made as children of
// the bar before they are assigned, since the bar refuses an element that is not its child.
class Tabs : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        bar = gfx::ui_generators()->create_ui_tab_bar("bar", {600, 300}, nullptr, scene, layer, {100, 40});
        place(bar, {500, 400});
        for (const char* text : {"one", "two", "three"})
            tabs.push_back(bar->insert_tab(text, scene, layer, "OpenSans", 24));
        for (const char* name : {"first", "second"}) {
            auto* content = ui->insert_child_element<gfx::UiElement>(name, bar, scene, layer, glm::ivec2(200, 100));
            content->create_background_object(ui->get_rect_material());
            contents.push_back(content);
        }
        bar->assign_content_to_tab(contents[0], tabs[0]);
        bar->assign_content_to_tab(contents[1], tabs[1]);
        ui->insert_objects(bar, false);
        present();
    }

    gfx::TabBar* bar = nullptr;
    std::vector<gfx::Button*> tabs;
    std::vector<gfx::UiElement*> contents;
};

TEST_F(Tabs, TabsStandInARowAlongTheTopEdge)
{
    ASSERT_EQ(bar->get_tabs().size(), 3u);
    EXPECT_EQ(tabs[0]->name(), "bar_one");
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const glm::vec3 origin = tabs[i]->get_frame()->origin();
        // The bar's left edge is at -300 and a tab's centre 50 further in, so the centres are at
        // -250, -150 and -50.
        EXPECT_NEAR(origin.x, metres_x(-300 + 50 + 100 * static_cast<int>(i)), 1e-5f) << i;
        // The bar's top edge is at 150 and half a tab's height is 20, so the centres lie at 130.
        EXPECT_NEAR(origin.y, metres_y(150 - 20), 1e-5f) << i;
    }
}

TEST_F(Tabs, PressingATabShowsItsContentInFrontAndHidesTheOthers)
{
    click(pixel_at(tabs[1]));
    EXPECT_EQ(bar->get_active_tab(), tabs[1]);
    EXPECT_TRUE(ui->has_objects(contents[1]));
    EXPECT_FALSE(ui->has_objects(contents[0]));
    click(pixel_at(tabs[0]));
    EXPECT_TRUE(ui->has_objects(contents[0]));
    EXPECT_FALSE(ui->has_objects(contents[1]));
    // Shown again at the front: drawn before the tabs.
    com::Folder* side = ui->get_object(bar)->find<com::Folder>("foreground");
    EXPECT_EQ(side->subfolders().front()->name(), "first");
    click(pixel_at(tabs[0]));
    EXPECT_TRUE(ui->has_objects(contents[0])) << "pressing the active tab keeps its content";
    // The third tab has no content: pressing it hides what was shown and leaves the shown content
    // null.
    click(pixel_at(tabs[2]));
    EXPECT_FALSE(ui->has_objects(contents[0]));
    EXPECT_FALSE(ui->has_objects(contents[1]));
    EXPECT_EQ(bar->get_shown_content(), nullptr);
}

TEST_F(Tabs, ChecksRefuseStrangersAndErasedEntriesAreForgotten)
{
    // The foreign tab is a real tab of another bar, so the checks below have to test membership of
    // this bar and not merely the element's type.
    auto* other = gfx::ui_generators()->create_ui_tab_bar("other", {200, 100}, nullptr, scene, layer, {50, 20});
    gfx::Button* foreign_tab = other->insert_tab("x", scene, layer, "OpenSans", 24);
    auto* loose = ui->insert_element<gfx::UiElement>("loose", scene, layer, glm::ivec2(10, 10));
    EXPECT_TRUE(fails_check([&] { bar->assign_content_to_tab(contents[0], foreign_tab); },
                            "gfx::TabBar::assign_content_to_tab::<lambda_1>::operator ()"));
    // The tab is valid here, so the first check passes and the second one refuses the content. It
    // covers both null and an element that is not the bar's child.
    EXPECT_TRUE(fails_check([&] { bar->assign_content_to_tab(nullptr, tabs[0]); },
                            "gfx::TabBar::assign_content_to_tab::<lambda_2>::operator ()"));
    EXPECT_TRUE(fails_check([&] { bar->assign_content_to_tab(loose, tabs[0]); },
                            "gfx::TabBar::assign_content_to_tab::<lambda_2>::operator ()"));
    EXPECT_TRUE(fails_check(
        [&] {
            bar->on_element_pressed(loose, {0.0f, 0.0f});
        },
        "gfx::TabBar::on_element_pressed::<lambda_1>::operator ()"));
    EXPECT_TRUE(
        fails_check([&] { bar->on_tab_changed(foreign_tab); }, "gfx::TabBar::on_tab_changed::<lambda_1>::operator ()"));
    EXPECT_TRUE(
        fails_check([&] { bar->set_active_tab(foreign_tab); }, "gfx::TabBar::set_active_tab::<lambda_1>::operator ()"));
    EXPECT_EQ(bar->get_content(tabs[0]), contents[0]) << "a failed check changes nothing";

    // Erases one half of each pair: the first tab loses its content and the second content loses
    // its tab. The bar must forget both erased entries while the first tab goes on working.
    ui->erase_element(contents[0]);
    ui->erase_element(tabs[1]);
    EXPECT_EQ(bar->get_tabs().size(), 2u);
    EXPECT_EQ(bar->get_content(tabs[0]), nullptr);
    // The first tab can still become active, now with nothing to show.
    click(pixel_at(tabs[0]));
    EXPECT_EQ(bar->get_active_tab(), tabs[0]);
    EXPECT_EQ(bar->get_shown_content(), nullptr);
}

} // namespace
