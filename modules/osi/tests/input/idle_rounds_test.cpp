// Rounds that bring no new input: whatever acts on time passing, or on input gathered before
// the round, must still act in them; everything else stays silent.

#include <functional>
#include <memory>

#include "input_fixture.hpp"
#include "osi/input/button_processors.hpp"
#include "osi/input/composite_controls.hpp"
#include "osi/input/input_control.hpp"

using namespace input_test;
using osi::ButtonBehavior;
using osi::InputPhase;

namespace {

// Runs rounds in which nothing is written and reports what happened in each one separately. The
// step of 0.125 s is exact in binary, so adding it up reaches limits such as 0.5 without rounding.
struct IdleRounds : InputTest {
    // The words of each of `count` idle rounds of 0.125 s, with whether Performed was set in it.
    template <typename S, typename T>
    std::vector<Words> idle(S* state, Recorder<T>& record, int count, std::vector<bool>* performed = nullptr)
    {
        std::vector<Words> rounds;
        for (int i = 0; i < count; ++i) {
            // The state is updated inside the round, and the flag is read there too because it
            // speaks of the current round only.
            round(0.125f, [&] {
                state->update();
                if (performed)
                    performed->push_back(state->performed_in_round());
            });
            // Taking the words empties the recorder, so each entry holds just those of its own
            // round; a silent round gives an empty entry.
            rounds.push_back(record.take());
        }
        return rounds;
    }
};

TEST_F(IdleRounds, TimedButtonProcessorsActWhileNothingIsWritten)
{
    using Add = std::function<void(osi::ButtonControl*)>;
    // Each maker returns a different processor type. The wrapper turns them all into the one
    // function type of the table, creating the processor in the button's folder and then listing
    // it.
    const auto with = [](auto make) -> Add {
        return [make](osi::ButtonControl* button) { button->add_processor(make(button->processors_folder())); };
    };
    struct Row {
        const char* name;
        Add add;
        bool release_at_once; // press and release before the idle rounds
        std::vector<Words> rounds;
    };
    // The limits divided by 0.125 give the rounds: holding for 0.5 s performs in the 4th, a tap
    // held for 0.25 s is canceled in the 2nd, and the second press awaited within 0.375 s has
    // failed to come by the 3rd.
    const std::vector<Row> table{
        {"hold",
         with([](com::Folder* f) {
             return f->push_back<osi::HoldProcessor>(std::string("h"), 0.5f, ButtonBehavior::Hold, 0.0f);
         }),
         false,
         {{}, {}, {}, {"performed"}, {}}},
        {"tap",
         with([](com::Folder* f) { return f->push_back<osi::TapProcessor>(std::string("t"), 0.25f, 0.0f); }),
         false,
         {{}, {"canceled"}, {}, {}, {}}},
        {"multi press",
         with([](com::Folder* f) {
             return f->push_back<osi::MultiPressProcessor>(std::string("m"), 2, 0.375f, ButtonBehavior::PressOnly,
                                                           0.0f);
         }),
         true,
         {{}, {}, {"canceled"}, {}, {}}},
    };
    for (const Row& row : table) {
        auto* button = world->push_back<osi::ButtonControl>(std::string(row.name));
        row.add(button);
        Recorder<float> record(button);

        // Before a press there is nothing to time, so a processor that counts idle time from its
        // creation would fail here.
        EXPECT_EQ(idle(button, record, 3), std::vector<Words>(3)) << row.name << ": before any press";
        EXPECT_TRUE(button->round_phases().empty()) << row.name;

        button->write(1.0f);
        if (row.release_at_once)
            button->write(0.0f);
        // One word is expected even when the release follows at once: a multi press waits for the
        // next press and does not end with the first release.
        EXPECT_EQ(record.take(), Words{"started"}) << row.name;
        std::vector<bool> performed;
        EXPECT_EQ(idle(button, record, 5, &performed), row.rounds) << row.name;
        // The flag must be set in exactly the rounds that report "performed", so it neither
        // lingers nor appears early.
        for (std::size_t i = 0; i < row.rounds.size(); ++i)
            EXPECT_EQ(performed[i], row.rounds[i] == Words{"performed"}) << row.name << " round " << i;
        // Each row takes its button away again, so the next one starts without it.
        world->erase(button);
    }
}

TEST_F(IdleRounds, APressHeldThroughIdleRoundsStaysPerformedInItsRoundOnly)
{
    auto* button = world->push_back<osi::ButtonControl>(std::string("key"));
    Recorder<float> record(button);
    round(0.125f, [&] {
        // Writing and updating in the same round is what sets the flag; the idle rounds after it
        // only update.
        button->write(1.0f);
        button->update();
        EXPECT_TRUE(button->performed_in_round());
    });
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
    std::vector<bool> performed;
    EXPECT_EQ(idle(button, record, 2, &performed), std::vector<Words>(2));
    EXPECT_EQ(performed, (std::vector<bool>{false, false}));
    // The phase stays Performed as long as the button is held, while the flag marks only the round
    // that got there.
    EXPECT_EQ(button->phase(), InputPhase::Performed);
    EXPECT_EQ(button->value(), 1.0f);
}

TEST_F(IdleRounds, ATouchMotionIsAnnouncedByItsDeltaInTheNextRoundOfTheTouch)
{
    auto* touch = world->push_back<osi::TouchControl>(std::string("touch"), osi::TouchState{});
    Recorder<glm::vec2> delta(touch->delta());
    osi::TouchState moved;
    moved.pressed = true;
    moved.position = {0.5f, 0.5f};
    moved.delta = {0.25f, 0.0f};
    touch->write(moved);
    // Drops whatever the write itself announced, so that the rounds below are judged alone.
    delta.take();

    // Only the touch is updated: its children are updated through it.
    EXPECT_EQ(idle(touch, delta, 2), (std::vector<Words>{{"started", "performed"}, {"canceled"}}));
    EXPECT_EQ(touch->delta()->value(), glm::vec2(0.0f));
    // The count must be above 0, or the later comparison would also hold for a recorder that never
    // noticed anything.
    const int actuated = delta.actuated;
    EXPECT_GT(actuated, 0);
    EXPECT_EQ(idle(touch, delta, 3), std::vector<Words>(3));
    EXPECT_EQ(delta.actuated, actuated) << "a delta at rest stays silent";
    // Only the motion fades after its round; the touch keeps its position and stays pressed.
    EXPECT_EQ(touch->position()->value(), glm::vec2(0.5f, 0.5f));
    EXPECT_TRUE(touch->value().pressed);
}

TEST_F(IdleRounds, AProcessorThatCannotTellIsRunInEveryRound)
{
    auto* button = world->push_back<osi::ButtonControl>(std::string("key"));
    // Without a function the scripted processor only counts its calls. It gives no sign of whether
    // an idle round matters to it, so it may not be skipped: four rounds, four calls.
    auto* scripted = button->processors_folder()->push_back<Scripted<float>>(std::string("s"));
    button->add_processor(scripted);
    Recorder<float> record(button);
    idle(button, record, 4);
    EXPECT_EQ(scripted->calls, 4);
}

} // namespace
