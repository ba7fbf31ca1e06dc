/*
 * Drives one button processor at a time with scripted presses, releases and timed rounds and
 * compares the phase events of each step. The fixture puts the processor on a fresh float state
 * and a Recorder on that state. press, release and tick perform one step and return just the
 * events it caused, so the order of calls in a test is the script itself. Time passes in tick
 * alone; writes take none.
 */
#include <memory>

#include "input_fixture.hpp"
#include "osi/input/button_processors.hpp"
#include "utils/assumptions.hpp"

using namespace input_test;
using osi::ButtonBehavior;
using osi::InputPhase;

namespace {

// A float state driven by one button processor; inputs are a script of writes and rounds.
struct ButtonProcessors : InputTest {
    TestState<float>* state = nullptr;
    std::unique_ptr<Recorder<float>> record;

    // Replaces the state of an earlier call, so a loop can try several behaviours that each start
    // without held input or old events. The processor lives in the state's folder, so the returned
    // pointer is no longer valid after the next use.
    template <typename P, typename... Args>
    P* use(Args&&... args)
    {
        if (state)
            world->erase(state);
        record.reset();
        state = world->push_back<TestState<float>>(std::string("button"), osi::InputState<float>::Descriptors{});
        auto* processor = state->processors_folder()->push_back<P>(std::forward<Args>(args)...);
        state->add_processor(processor);
        record = std::make_unique<Recorder<float>>(state);
        return processor;
    }
    Words press() { return write(1.0f); }
    Words release() { return write(0.0f); }
    // Taking the record empties it, so an unchecked step does not spill its events into the next
    // expectation.
    Words write(float v)
    {
        state->write(v);
        return record->take();
    }
    // 0.125 is exact in binary, so four ticks add up to exactly 0.5 and limits can be tested on
    // the very tick that reaches them.
    Words tick(float dt = 0.125f)
    {
        round(dt, state);
        return record->take();
    }
};

} // namespace

TEST_F(ButtonProcessors, PressPointFallsBackOnTheThreshold)
{
    osi::ButtonProcessor fallback("b", ButtonBehavior::Hold);
    // The threshold itself counts as pressed, while NaN fails the comparison and counts as
    // released.
    EXPECT_TRUE(fallback.is_pressed(0.5f));
    EXPECT_FALSE(fallback.is_pressed(0.49f));
    EXPECT_FALSE(fallback.is_pressed(std::numeric_limits<float>::quiet_NaN()));
    // Its own press point of 0.8 takes precedence, so 0.5 no longer presses.
    osi::ButtonProcessor own("b", ButtonBehavior::Hold, 0.8f);
    EXPECT_FALSE(own.is_pressed(0.5f));
}

TEST_F(ButtonProcessors, EdgesGiveTheSequenceOfTheirBehaviour)
{
    struct Row {
        ButtonBehavior behavior;
        Words on_press;
        // Phase while the button stays down. Only Hold remains in Performed; the press behaviours
        // perform for a moment and drop back to Started.
        InputPhase held;
        Words on_release;
    };
    const std::vector<Row> table{
        {ButtonBehavior::PressOnly, {"started", "performed"}, InputPhase::Started, {}},
        {ButtonBehavior::ReleaseOnly, {"started"}, InputPhase::Started, {"performed"}},
        {ButtonBehavior::PressAndRelease, {"started", "performed"}, InputPhase::Started, {"performed"}},
        {ButtonBehavior::Hold, {"started", "performed"}, InputPhase::Performed, {}}};
    for (const Row& row : table) {
        use<osi::ButtonProcessor>(std::string("b"), row.behavior);
        const auto what = static_cast<int>(row.behavior);
        EXPECT_EQ(press(), row.on_press) << what;
        EXPECT_EQ(state->phase(), row.held) << what;
        // A second write of 1 is no edge, so it must not start or perform again; the same goes for
        // a round that passes while held.
        EXPECT_EQ(press(), Words{}) << what;
        EXPECT_EQ(tick(), Words{}) << what;
        EXPECT_EQ(release(), row.on_release) << what;
        EXPECT_EQ(state->phase(), InputPhase::Waiting) << what;
    }
}

TEST_F(ButtonProcessors, HoldPerformsWhenTheHoldTimeIsReached)
{
    struct Row {
        ButtonBehavior behavior;
        Words at_hold_time;
        // Events of a release after the hold time. ReleaseOnly is silent when the time is reached
        // and performs here instead.
        Words late_release;
    };
    const std::vector<Row> table{{ButtonBehavior::PressOnly, {"performed"}, {}},
                                 {ButtonBehavior::ReleaseOnly, {}, {"performed"}},
                                 {ButtonBehavior::PressAndRelease, {"performed"}, {"performed"}},
                                 {ButtonBehavior::Hold, {"performed"}, {}}};
    for (const Row& row : table) {
        const auto what = static_cast<int>(row.behavior);
        use<osi::HoldProcessor>(std::string("h"), 0.5f, row.behavior, 0.0f);
        EXPECT_EQ(press(), Words{"started"}) << what;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tick(), Words{}) << what;      // 0.125, 0.25, 0.375
        EXPECT_EQ(tick(), row.at_hold_time) << what; // 0.5
        EXPECT_EQ(tick(), Words{}) << what;
        EXPECT_EQ(release(), row.late_release) << what;
        EXPECT_EQ(state->phase(), InputPhase::Waiting) << what;

        // Released too early.
        press();
        // Same processor, second press: three ticks make 0.375, short of 0.5, so the release
        // cancels under every behaviour. Time left over from the first press would have made it
        // perform.
        tick();
        tick();
        tick();
        EXPECT_EQ(release(), Words{"canceled"}) << what;
    }
}

TEST_F(ButtonProcessors, HoldTimeFollowsTheSettingDuringAPress)
{
    // A hold time of 0 selects the setting, 0.4 s here, and does not mean an immediate perform.
    auto* hold = use<osi::HoldProcessor>(std::string("h"), 0.0f, ButtonBehavior::Hold, 0.0f);
    EXPECT_FLOAT_EQ(hold->hold_time(), 0.4f);
    press();
    tick(0.25f);
    call(settings, "set",
         {std::make_shared<com::Reflection::ValueOBJECT>(
             com::Reflection::ValueOBJECT::payload_type{{"min_hold_time", com::Reflection::make_value(0.3f)}})});
    EXPECT_EQ(tick(0.25f), Words{"performed"});
}

TEST_F(ButtonProcessors, TapPerformsOnAQuickRelease)
{
    use<osi::TapProcessor>(std::string("t"), 0.25f, 0.0f);
    // No time passes between this press and the release, so the tap is well within 0.25 s.
    EXPECT_EQ(press(), Words{"started"});
    EXPECT_EQ(release(), Words{"performed"});
    EXPECT_EQ(state->phase(), InputPhase::Waiting);

    press();
    EXPECT_EQ(tick(), Words{});
    // The second tick reaches 0.25 exactly, and reaching the limit already cancels. The release
    // that follows then has nothing left to end.
    EXPECT_EQ(tick(), Words{"canceled"});
    EXPECT_EQ(release(), Words{});
    EXPECT_EQ(release(), Words{}); // a release it never saw the press of
}

TEST_F(ButtonProcessors, MultiPressCountsPressesWithinTheDuration)
{
    // Zeros select the defaults: two presses and the 0.4 s from the settings.
    auto* multi = use<osi::MultiPressProcessor>(std::string("m"), 0, 0.0f, ButtonBehavior::PressOnly, 0.0f);
    EXPECT_EQ(multi->press_count(), 2);
    EXPECT_FLOAT_EQ(multi->max_duration(), 0.4f);
    EXPECT_EQ(press(), Words{"started"});
    // A release between presses keeps the sequence open and gives no event.
    EXPECT_EQ(release(), Words{});
    // Two ticks make 0.25, below 0.4, so the next press still counts as the second.
    tick();
    tick();
    EXPECT_EQ(press(), Words{"performed"});
    EXPECT_EQ(release(), Words{});
    EXPECT_EQ(state->phase(), InputPhase::Waiting);

    // A single press times out when the summed rounds reach 0.4 s.
    press();
    release();
    EXPECT_EQ(tick(), Words{});
    EXPECT_EQ(tick(), Words{});
    EXPECT_EQ(tick(), Words{});
    // Three ticks made 0.375, still below 0.4; this one brings 0.5 and cancels.
    EXPECT_EQ(tick(0.125f), Words{"canceled"});
    // The timed-out press is forgotten. Had it been counted, this would be the second press and
    // would perform.
    EXPECT_EQ(press(), Words{"started"}); // a new sequence
}

TEST_F(ButtonProcessors, MultiPressGoesOnUntilItsCount)
{
    use<osi::MultiPressProcessor>(std::string("m"), 3, 1.0f, ButtonBehavior::PressAndRelease, 0.0f);
    press();
    release();
    press();
    // PressAndRelease applies to the final press alone, so the releases of presses one and two are
    // silent.
    EXPECT_EQ(release(), Words{});
    EXPECT_EQ(press(), Words{"performed"});
    EXPECT_EQ(release(), Words{"performed"});
    EXPECT_EQ(state->phase(), InputPhase::Waiting);
}

TEST_F(ButtonProcessors, ResetEndsATimedPress)
{
    use<osi::HoldProcessor>(std::string("h"), 0.5f, ButtonBehavior::Hold, 0.0f);
    press();
    tick();
    // Arrives 0.125 s into a 0.5 s hold, so the press is canceled.
    state->reset();
    EXPECT_EQ(record->take(), Words{"canceled"});
    EXPECT_EQ(state->phase(), InputPhase::Waiting);
    // Four more ticks would bring a surviving timer to 0.625, past the hold time, and it would
    // perform.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tick(), Words{}); // the reset stopped the timing
}

TEST(ButtonBehaviorWords, AreExact)
{
    EXPECT_EQ(osi::ButtonProcessorBase::string_to_behavior("press_only"), ButtonBehavior::PressOnly);
    EXPECT_EQ(osi::ButtonProcessorBase::string_to_behavior("release_only"), ButtonBehavior::ReleaseOnly);
    EXPECT_EQ(osi::ButtonProcessorBase::string_to_behavior("press_and_release"), ButtonBehavior::PressAndRelease);
    EXPECT_EQ(osi::ButtonProcessorBase::string_to_behavior("hold"), ButtonBehavior::Hold);
    // An unknown word breaks an invariant here, whereas the conditional binding throws
    // std::invalid_argument. The text is searched and not compared whole, so the message may hold
    // more around it.
    try {
        osi::ButtonProcessorBase::string_to_behavior("Hold");
        ADD_FAILURE();
    } catch (const invariant_failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("Unreachable location reached."), std::string::npos);
    }
}
