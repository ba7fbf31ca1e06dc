/*
 * Tests how an input state turns writes, updates and processor requests into phases and events. A
 * write or update passes a context through the listed processors, and the default processor gets
 * its turn when none of them controls the phase. The requested phases are then applied in order,
 * either announced by events or silently. Most tests give a scripted processor its behaviour and
 * compare what a recorder heard with the state's own phase, value and history of the round. Time
 * matters in some of them, and it advances only when a round is finished.
 */
#include <cmath>
#include <limits>

#include "com/reflection/bind.hpp"
#include "input_fixture.hpp"
#include "osi/input/value_processors.hpp"

using namespace input_test;
using osi::InputPhase;

namespace {

// The state has no listed processors, and its default processor is scripted. A test changes the
// behaviour by assigning act, and can tell from the call count whether the default was consulted.
struct States : InputTest {
    TestState<float>* state = nullptr;
    Scripted<float>* fallback = nullptr;
    void SetUp() override
    {
        InputTest::SetUp();
        state = world->push_back<TestState<float>>(std::string("state"), osi::InputState<float>::Descriptors{});
        // A default processor that requests nothing unless a test says so.
        fallback = world->push_back<Scripted<float>>(std::string("fallback"));
        // The state only points to its default processor here; both are owned by the world folder.
        state->fallback = fallback;
    }
};

// Receives reflected calls.
struct Listener : com::File {
    using com::File::File;
    // The base registers its own functions first, and "got" is added to them. A test subscribes
    // this item by that name, and each payload is kept for inspection.
    void register_functions() override
    {
        com::File::register_functions();
        register_function(
            com::Reflection::bind("got", [this](com::Reflection::ValuePtr value) { received.push_back(value); }));
    }
    std::vector<com::Reflection::ValuePtr> received;
};

} // namespace

TEST(InputPhaseNames, NameEveryPhaseAndNothingElse)
{
    // Six is one past the last named phase and -1 lies before the first, so both must give the
    // fallback name.
    const std::vector<std::pair<int, std::string>> table{{0, "waiting"},  {1, "started"},  {2, "performed"},
                                                         {3, "canceled"}, {4, "disabled"}, {5, "none"},
                                                         {6, "unknown"},  {-1, "unknown"}};
    for (const auto& [value, name] : table)
        EXPECT_EQ(osi::to_string(static_cast<InputPhase>(value)), name) << value;
}

TEST_F(States, SettingTheSamePhaseIsRecordedButNotAnnounced)
{
    Recorder<float> record(state);
    // The state already starts in Waiting, so this is no change: the history of the round grows by
    // one entry while the event stays quiet.
    state->set_phase(InputPhase::Waiting);
    EXPECT_EQ(record.phase_changes, 0);
    EXPECT_EQ(state->round_phases(), std::vector<InputPhase>{InputPhase::Waiting});
}

TEST_F(States, PerformedInRoundHoldsForThatRoundOnly)
{
    state->set_phase(InputPhase::Performed);
    // The performed phase is no longer current but still belongs to this round, which is the
    // difference between the two queries below.
    state->set_phase(InputPhase::Waiting);
    EXPECT_TRUE(state->performed_in_round());
    EXPECT_FALSE(state->is_performed());
    // A round in which the state does not change (input skips idle updates) has no phases.
    timer()->finish_round();
    // The old history is still stored, because nothing has touched the state since, but it belongs
    // to a finished round and no longer counts.
    EXPECT_FALSE(state->performed_in_round());
    EXPECT_EQ(state->round_phases(), (std::vector<InputPhase>{InputPhase::Performed, InputPhase::Waiting}));
    state->sync_round();
    EXPECT_FALSE(state->performed_in_round());
}

TEST_F(States, AnnouncedEntriesFireTheirEventsAndSilentOnesOnlyChangeThePhase)
{
    Recorder<float> record(state);
    // The flag means silent. The first two entries fire their events, while the last one changes
    // the phase without a word.
    auto* listed = state->processors_folder()->push_back<Scripted<float>>(std::string("listed"), [](auto& c) {
        c.push_phase(InputPhase::Started, false);
        c.push_phase(InputPhase::Performed, false);
        c.push_phase(InputPhase::Started, true);
    });
    state->add_processor(listed);
    state->write(0.0f);
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
    EXPECT_EQ(state->phase(), InputPhase::Started);
    // The phase goes from waiting to started, performed and back to started. The silent step is
    // counted as well, so silence covers the phase's own event but not the change event. The state
    // also actuates once, although the written value equals the old one.
    EXPECT_EQ(record.phase_changes, 3);
    EXPECT_EQ(record.actuated, 1);
    EXPECT_EQ(fallback->calls, 0); // the listed processor controlled the phase
}

TEST_F(States, ContextOperationsPushWhatTheySay)
{
    // A context made without a time step counts as a write and not as an update.
    osi::InputContext<float> context(state, 1.0f);
    // None means that no phase is requested, so it adds no entry. That is why start() with None
    // adds just one entry below, and perform() with Waiting adds two: the announced Performed and
    // a silent Waiting.
    context.push_phase(InputPhase::None, false);
    EXPECT_TRUE(context.phases.empty());
    context.start(InputPhase::None);
    ASSERT_EQ(context.phases.size(), 1u);
    context.perform(InputPhase::Waiting);
    ASSERT_EQ(context.phases.size(), 3u);
    EXPECT_EQ(context.phases[1].phase, InputPhase::Performed);
    EXPECT_FALSE(context.phases[1].silent);
    EXPECT_EQ(context.phases[2].phase, InputPhase::Waiting);
    EXPECT_TRUE(context.phases[2].silent);
    EXPECT_FALSE(context.is_update);

    // Finishing one round of 0.25 moves the clock to 0.25, which start() then records as the start
    // time.
    timer()->set_dt(0.25f);
    timer()->finish_round();
    osi::InputContext<float> update(state, 2.0f, 0.1f);
    EXPECT_TRUE(update.is_update);
    EXPECT_FLOAT_EQ(update.dt, 0.1f);
    update.start(InputPhase::None);
    EXPECT_DOUBLE_EQ(update.start_time, 0.25);
    // Attaching as a non-update sets the time step to zero and takes the start time from the
    // state, which is still 0, in place of the 0.25 noted by start().
    update.attach(state, false);
    EXPECT_EQ(update.dt, 0.0f);
    EXPECT_EQ(update.phases.size(), 1u); // attaching keeps the phases
    EXPECT_DOUBLE_EQ(update.start_time, 0.0);
}

TEST_F(States, AnUpdateThatChangesNothingFiresNothing)
{
    Recorder<float> record(state);
    round(0.1f, state);
    EXPECT_TRUE(record.take().empty());
    EXPECT_EQ(record.actuated, 0);
    EXPECT_EQ(record.phase_changes, 0);
    // The default processor is still consulted on an idle update; it just requests nothing.
    EXPECT_EQ(fallback->calls, 1);
}

TEST_F(States, OnlyChangedValuesActuateAndNanAlwaysCounts)
{
    Recorder<float> record(state);
    state->write(1.0f);
    state->write(1.0f);
    EXPECT_EQ(record.actuated, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN never equals itself, so the second write of it also counts as a change: one actuation
    // for the 1 and two for the NaNs.
    state->write(nan);
    state->write(nan);
    EXPECT_EQ(record.actuated, 3);
    EXPECT_TRUE(std::isnan(state->raw_value()));
}

TEST_F(States, ResetCancelsAnInteractionInProgressOnly)
{
    Recorder<float> record(state);
    // The state is waiting at zero, so there is nothing to cancel and no event.
    state->reset();
    EXPECT_TRUE(record.take().empty());
    EXPECT_EQ(record.actuated, 0);

    // Starts only from waiting and only for a non-zero value, so the write of 0.5 begins an
    // interaction that stays open.
    fallback->act = [](auto& c) {
        if (c.state->phase() == InputPhase::Waiting && c.value != 0.0f)
            c.start(InputPhase::None);
    };
    state->write(0.5f);
    ASSERT_EQ(state->phase(), InputPhase::Started);
    // With the behaviour removed, the cancellation can come only from reset() itself. Taking the
    // record drops the earlier "started".
    fallback->act = {};
    record.take();
    state->reset();
    EXPECT_EQ(record.take(), Words{"canceled"});
    EXPECT_EQ(state->phase(), InputPhase::Waiting);
    EXPECT_EQ(state->value(), 0.0f);
}

TEST_F(States, ProcessorsRunInDescriptorOrderAndExistingOnesStayWhereTheyAre)
{
    using D = osi::InputProcessorDescriptor<float>;
    auto* built = world->push_back<TestState<float>>(
        std::string("built"),
        std::vector<D>{D::create<osi::ScaleProcessor<float>>(2.0f, "double"),
                       D::create<osi::ClampProcessor<float>>(glm::vec2(0.0f, 3.0f))});
    built->fallback = fallback;
    // This processor already has a folder, and adding it to the state only lists it there. So the
    // state has three processors while its own folder holds the two built from descriptors.
    auto* outside = world->push_back<osi::InvertProcessor<float>>();
    built->add_processor(outside);
    const auto processors = built->processors();
    ASSERT_EQ(processors.size(), 3u);
    EXPECT_EQ(processors[0]->name(), "double");
    EXPECT_EQ(processors[1]->name(), "clamp_processor");
    EXPECT_EQ(outside->folder(), world);
    EXPECT_EQ(built->processors_folder()->size(), 2u);
    built->write(2.5f); // 5, clamped to 3, inverted
    EXPECT_FLOAT_EQ(built->value(), -3.0f);
    // The raw value is what was written, before any processor touched it.
    EXPECT_FLOAT_EQ(built->raw_value(), 2.5f);
}

TEST_F(States, ChildrenComeInTheirOrder)
{
    std::vector<std::string> names;
    for (const auto* item : state->items())
        names.push_back(item->name());
    EXPECT_EQ(names, (Words{"on_phase_changed", "processors", "started", "performed", "canceled", "on_actuated"}));
}

TEST_F(States, ReflectedFunctionsAndPayloads)
{
    using namespace com::Reflection;
    // The helper reads a slot of an argument list, so each single result is wrapped in a list of
    // one.
    EXPECT_EQ(slot_value<ValueSTRING>({call(state, "phase")}, 0), "waiting");
    const ValuePtr value = call(state, "value");
    ASSERT_EQ(value->type(), Type::FLOAT);
    EXPECT_EQ(slot_value<ValueFLOAT>({value}, 0), 0.0f);
    EXPECT_FALSE(slot_value<ValueBOOL>({call(state, "in_progress")}, 0));
    EXPECT_EQ(value_cast<ValueITEM>(call(state, "performed"))->item(), state->performed());

    auto* listener = world->push_back<Listener>(std::string("listener"));
    call(state->performed(), "subscribe", {make_item_value(listener), make_value("got")});
    call(state->on_actuated(), "subscribe", {make_item_value(listener), make_value("got")});
    call(state->on_phase_changed(), "subscribe", {make_item_value(listener), make_value("got")});
    // The clock is moved to 1.5 first, so that the start time in the payload differs from its
    // default of zero.
    timer()->set_dt(1.5f);
    timer()->finish_round();
    state->add_processor(state->processors_folder()->push_back<Scripted<float>>(std::string("p"), [](auto& c) {
        // Start and perform happen at the same moment, hence a start time of 1.5 and a duration of
        // 0.
        c.start(InputPhase::None);
        c.perform(InputPhase::Started);
    }));
    state->write(0.75f);
    // Only "performed" has a converter: one OBJECT with value, start time and duration.
    ASSERT_EQ(listener->received.size(), 1u);
    const auto& members = value_cast<ValueOBJECT>(listener->received[0])->value;
    EXPECT_EQ(members.size(), 3u);
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(members.at("value"))->value, 0.75f);
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(members.at("start_time"))->value, 1.5f);
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(members.at("duration"))->value, 0.0f);
}

TEST_F(States, TheDefaultProcessorWorksOnACopyOfTheIncomingContext)
{
    // The clock stands at 2, so a start time leaking from the default processor's copy would show
    // as 2 instead of 0.
    timer()->set_dt(2.0f);
    timer()->finish_round();
    Recorder<float> record(state);
    fallback->act = [](auto& c) { c.start(InputPhase::None); };
    state->write(0.0f); // value unchanged: only the default processor requests a phase
    // The events are read directly, because take() would also clear the contexts that are examined
    // next.
    EXPECT_EQ(record.events, Words{"started"});
    ASSERT_EQ(record.contexts.size(), 1u);
    // The events see the incoming context: no phases, the state's previous start time.
    EXPECT_TRUE(record.contexts[0].phases.empty());
    EXPECT_DOUBLE_EQ(record.contexts[0].start_time, 0.0);
    EXPECT_EQ(state->phase(), InputPhase::Started);
    EXPECT_EQ(record.actuated, 0);
    // The phase requested on the copy reaches the state, but the start time noted there does not.
    EXPECT_DOUBLE_EQ(state->start_time(), 0.0);
}
