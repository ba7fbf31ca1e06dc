// The UI updater over real rounds: SDL events pushed through the adapter reach the input system,
// whose "ui" actions the updater hands to the dispatch.

#include "gfx/ui/ui_updater.hpp"
#include "osi/input/input_system.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

class Updater : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        probe = ui->insert_element<Probe>("probe", scene, layer, glm::ivec2(100, 100), &log);
        place(probe, {300, 300});
        ui->insert_objects(probe, false);
        present();
    }

    Log log;
    Probe* probe = nullptr;
};

TEST_F(Updater, ItsLinkStandsRightAfterTheInputUpdaterAndGoesWithIt)
{
    const auto names = [] {
        std::vector<std::string> found;
        for (const com::ContextItem* item : osi::get_updaters()->items())
            found.push_back(item->name());
        return found;
    };
    ASSERT_GE(names().size(), 2u);
    EXPECT_EQ(names()[0], "input_system_updater");
    EXPECT_EQ(names()[1], gfx::UiUpdater::link_name());
    auto* gfx_folder = com::root()->find<com::Folder>("gfx");
    gfx_folder->erase(gfx::UiUpdater::item_name());
    EXPECT_FALSE(osi::get_updaters()->contains(gfx::UiUpdater::link_name()));
    // A new updater takes up the action set that the input system kept.
    auto* again = gfx_folder->push_back<gfx::UiUpdater>();
    EXPECT_EQ(again->get_input_context()->name(), "ui");
    EXPECT_EQ(again->get_input_context()->actions().size(), 3u);
    EXPECT_EQ(names()[0], gfx::UiUpdater::link_name());
}

TEST_F(Updater, PressReleaseAndMoveOfOneRoundArriveInThatOrder)
{
    push_motion(pixel_at(probe));
    round();
    ASSERT_EQ(ui->get_hovered(), probe);
    log.clear();
    // A press, a release and a move out, all in one round, every step at the round's last
    // position: the press finds the element hovered (it came before the move), the release
    // comes before the move (nothing is dragged) and lands outside.
    push_button(true);
    push_button(false);
    push_motion({1000, 20});
    round();
    EXPECT_EQ(log,
              (Log{"probe state 3", "probe pressed in state 3", "probe state 1", "probe released outside in state 1"}));
}

TEST_F(Updater, TextGoesToTheFocusedElementOnlyWhenSomethingWasTyped)
{
    click(pixel_at(probe));
    log.clear();
    push_text("ab");
    round();
    round();
    EXPECT_EQ(log, (Log{"probe text ab"}));
}

TEST_F(Updater, NothingReachesTheUiWhileTheTimerIsPaused)
{
    osi::get_timer()->set_paused(true);
    push_motion(pixel_at(probe));
    push_button(true);
    push_text("x");
    round();
    push_button(false);
    round();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ui->get_hovered(), nullptr);
    osi::get_timer()->set_paused(false);
    push_motion(pixel_at(probe, 0.6f));
    round();
    EXPECT_EQ(ui->get_hovered(), probe);
}

TEST_F(Updater, OnlyThePointersOwnButtonPresses)
{
    push_motion(pixel_at(probe));
    round();
    log.clear();
    push_button(true, sdl3::SDL_BUTTON_RIGHT);
    round();
    push_button(false, sdl3::SDL_BUTTON_RIGHT);
    round();
    EXPECT_TRUE(log.empty());
    push_button(true);
    round();
    EXPECT_EQ(log, (Log{"probe state 3", "probe pressed in state 3"}));
    // Released again: the next case finds the pointer as this one did.
    push_button(false);
    round();
}

} // namespace
