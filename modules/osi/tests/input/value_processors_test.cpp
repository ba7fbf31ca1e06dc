/*
 * Checks the input processors in two ways. The plain transforms are called directly by check(),
 * once with a write context that must change and once with an update context that must not. The
 * delta, repeat, pass-through and value processors run inside a state instead: write() feeds it,
 * round() advances it, and a Recorder collects the phase words. take() hands out the words
 * gathered since the previous take(), so each expectation covers just the step before it.
 */
#include <functional>
#include <memory>

#include "input_fixture.hpp"
#include "osi/input/value_processors.hpp"

using namespace input_test;
using osi::InputPhase;

namespace {

struct ValueProcessors : InputTest {
    // A state running the processor as its only listed processor, with a value processor as
    // default, as a control has.
    template <typename T, typename P, typename... Args>
    TestState<T>* state_with(Args&&... args)
    {
        // The counter keeps the names apart when one test adds several states to the same world.
        auto* state = world->push_back<TestState<T>>(
            "state" + std::to_string(counter++),
            std::vector<osi::InputProcessorDescriptor<T>>{
                osi::InputProcessorDescriptor<T>::template create<P>(std::forward<Args>(args)...)});
        // The fallback lives in the state's own processors folder, so it can be set only once the
        // state exists.
        state->fallback =
            state->processors_folder()->template push_back<osi::ValueProcessor<T>>(std::string("fallback"));
        return state;
    }
    // Shared by state_with() and by the lambda that builds bare states in the last test; it starts
    // at 0 in each test, as the fixture is built anew.
    int counter = 0;
};

// One table row. It holds a factory rather than a processor, so that each row works on a fresh
// instance.
template <typename T>
struct Transform {
    std::string what;
    std::function<std::unique_ptr<osi::InputProcessor<T>>()> make;
    T input;
    T expected;
};

// Calls process() on the processor itself, so the state serves just as the context's owner and
// needs no processors of its own.
template <typename T>
void check(TestState<T>* state, const std::vector<Transform<T>>& table)
{
    for (const auto& row : table) {
        auto processor = row.make();
        osi::InputContext<T> write(state, row.input);
        processor->process(write);
        // A float has neither length() nor an index operator; the discarded branch keeps this
        // template compilable for it.
        if constexpr (std::is_same_v<T, float>)
            EXPECT_NEAR(write.value, row.expected, 1e-6f) << row.what;
        else
            for (int i = 0; i < T::length(); ++i)
                EXPECT_NEAR(write.value[i], row.expected[i], 1e-6f) << row.what;
        // None of them transforms an update context.
        osi::InputContext<T> update(state, row.input, 0.1f);
        // The third constructor argument, a time step, is what makes this an update context. The
        // value must come back exactly equal, hence no tolerance.
        processor->process(update);
        EXPECT_EQ(update.value, row.input) << row.what;
        EXPECT_FALSE(write.phase_controlled) << row.what;
    }
}

} // namespace

TEST_F(ValueProcessors, TransformFloats)
{
    using P = std::unique_ptr<osi::InputProcessor<float>>;
    auto* state = world->push_back<TestState<float>>(std::string("s"), osi::InputState<float>::Descriptors{});
    const auto clamp = [] { return P(new osi::ClampProcessor<float>(glm::vec2(0.0f, 1.0f))); };
    // The clamp range is 0 to 1: -0.5 rises to 0, 0.25 stays and 3 falls to 1.
    check<float>(state,
                 {{"clamp below", clamp, -0.5f, 0.0f},
                  {"clamp inside", clamp, 0.25f, 0.25f},
                  {"clamp above", clamp, 3.0f, 1.0f},
                  {"invert", [] { return P(new osi::InvertProcessor<float>()); }, 1.5f, -1.5f},
                  {"scale", [] { return P(new osi::ScaleProcessor<float>(2.0f, "s")); }, 1.5f, 3.0f}});
}

TEST_F(ValueProcessors, TransformVectors)
{
    using P = std::unique_ptr<osi::InputProcessor<glm::vec2>>;
    using V = glm::vec2;
    auto* state = world->push_back<TestState<V>>(std::string("s"), osi::InputState<V>::Descriptors{});
    const auto clamp = [] { return P(new osi::ClampProcessor<V>(V(0.0f, 1.0f))); };
    const auto deadzone = [] { return P(new osi::DeadzoneProcessor<V>()); };
    const auto own_deadzone = [] { return P(new osi::DeadzoneProcessor<V>("d", V(0.5f, 1.0f))); };
    // Vectors are treated by length, keeping their direction: (3, 4) has length 5 and clamps to
    // (0.6, 0.8). The deadzone rows fit upper * (length - lower) / (upper - lower), with 0.15 and
    // 0.95 as default bounds: 0.55 gives 0.95 * 0.4 / 0.8 = 0.475, and with bounds 0.5 and 1 a
    // length of 0.75 gives 0.5. The zero rows matter because a zero vector has no length to divide
    // by.
    check<V>(state,
             {{"clamp long", clamp, V(3, 4), V(0.6f, 0.8f)},
              {"clamp inside", clamp, V(0.3f, 0.4f), V(0.3f, 0.4f)},
              {"clamp zero", clamp, V(0), V(0)},
              {"deadzone below", deadzone, V(0.1f, 0), V(0)},
              {"deadzone at lower", deadzone, V(0.15f, 0), V(0)},
              {"deadzone middle", deadzone, V(0.55f, 0), V(0.475f, 0)},
              {"deadzone above", deadzone, V(2, 0), V(0.95f, 0)},
              {"deadzone own range", own_deadzone, V(0, 0.75f), V(0, 0.5f)},
              {"invert", [] { return P(new osi::InvertProcessor<V>()); }, V(1, -2), V(-1, 2)},
              {"normalize", [] { return P(new osi::NormalizeProcessor<V>("n")); }, V(3, 4), V(0.6f, 0.8f)},
              {"normalize zero", [] { return P(new osi::NormalizeProcessor<V>("n")); }, V(0), V(0)},
              {"scale", [] { return P(new osi::ScaleProcessor<V>(2.0f, "s")); }, V(1, -1), V(2, -2)}});
}

TEST_F(ValueProcessors, DeltaGathersTheInputsOfARoundByMode)
{
    using Mode = osi::DeltaProcessorBehaviour;
    // The inputs written before one round and the value the state must show after it.
    struct Case {
        Mode mode;
        std::vector<float> writes;
        float at_update;
    };
    // DeltaOnInput sums the writes, 2 + 3 = 5. AccumulatedOnInput keeps the last one, 3.
    // ValueOnInput takes the first write as its reference and sums the differences, +2 and -1,
    // which gives 1.
    for (const Case& c : {Case{Mode::DeltaOnInput, {2, 3}, 5}, Case{Mode::AccumulatedOnInput, {2, 3}, 3},
                          Case{Mode::ValueOnInput, {10, 12, 11}, 1}}) {
        auto* state = state_with<float, osi::DeltaProcessor<float>>("delta", c.mode);
        Recorder<float> record(state);
        for (float v : c.writes)
            state->write(v);
        EXPECT_EQ(state->value(), 0.0f); // writes change neither value nor phase
        EXPECT_TRUE(record.take().empty());
        round(0.1f, state);
        EXPECT_FLOAT_EQ(state->value(), c.at_update);
        EXPECT_EQ(record.take(), (Words{"started", "performed"}));
        EXPECT_EQ(state->phase(), InputPhase::Started);
        // A round without writes has gathered nothing, so the value drops back to 0 and the phase
        // ends.
        round(0.1f, state);
        EXPECT_EQ(state->value(), 0.0f);
        EXPECT_EQ(record.take(), Words{"canceled"});
        EXPECT_EQ(state->phase(), InputPhase::Waiting);
    }
    EXPECT_EQ(osi::DeltaProcessor<float>::string_to_mode("value_on_input"), Mode::ValueOnInput);
    EXPECT_EQ(osi::DeltaProcessor<glm::vec2>::string_to_mode("accumulated_on_input"), Mode::AccumulatedOnInput);
    // Names are matched by case, and one that does not match falls back to DeltaOnInput.
    EXPECT_EQ(osi::DeltaProcessor<float>::string_to_mode("VALUE_ON_INPUT"), Mode::DeltaOnInput);
}

TEST_F(ValueProcessors, DeltaResetForgetsTheReferenceValue)
{
    auto* state = state_with<float, osi::DeltaProcessor<float>>("delta", osi::DeltaProcessorBehaviour::ValueOnInput);
    state->write(10.0f);
    // After the reset 20 becomes the new reference, so the round yields 21 - 20 = 1. With 10 still
    // remembered it would yield 11.
    state->reset();
    state->write(20.0f);
    state->write(21.0f);
    round(0.1f, state);
    EXPECT_FLOAT_EQ(state->value(), 1.0f);
}

TEST_F(ValueProcessors, RepeatPerformsEveryRoundWhileHeld)
{
    // Scaling by the time step is on by default, which explains the 0.1 below: 5 * 0.02.
    EXPECT_TRUE(osi::RepeatProcessor<float>("r").scale_by_dt());
    auto* state = state_with<float, osi::RepeatProcessor<float>>("repeat");
    Recorder<float> record(state);
    state->write(5.0f);
    EXPECT_TRUE(record.take().empty());
    round(0.02f, state);
    EXPECT_FLOAT_EQ(state->value(), 0.1f);
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
    // No new write here: the held value alone makes the processor perform again.
    round(0.02f, state);
    EXPECT_EQ(record.take(), Words{"performed"});
    // Writing zero lets go; the cancel is checked after the next round.
    state->write(0.0f);
    round(0.02f, state);
    EXPECT_EQ(record.take(), Words{"canceled"});
    EXPECT_EQ(state->value(), 0.0f);
}

TEST_F(ValueProcessors, PassThroughFollowsTheValueWithoutPhases)
{
    auto* state = state_with<float, osi::PassThroughProcessor<float>>("pass");
    Recorder<float> record(state);
    // The zero in the middle counts as an actuation like the others, which makes three. The round
    // adds none and leaves the last value in place.
    for (float v : {1.0f, 0.0f, 2.0f})
        state->write(v);
    round(0.1f, state);
    EXPECT_EQ(state->phase(), InputPhase::Waiting);
    EXPECT_TRUE(record.take().empty());
    EXPECT_EQ(record.actuated, 3);
    EXPECT_EQ(state->value(), 2.0f);
}

namespace {

// The value processor's sequence over three values: leaving rest, changing, staying, resting.
template <typename T>
void value_sequence(TestState<T>* state, T first, T second, T rest)
{
    Recorder<T> record(state);
    state->write(first);
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
    EXPECT_EQ(state->phase(), InputPhase::Started);
    state->write(second);
    EXPECT_EQ(record.take(), Words{"performed"});
    // Writing an equal value again must not perform a second time.
    state->write(second);
    EXPECT_TRUE(record.take().empty());
    state->write(rest);
    EXPECT_EQ(record.take(), Words{"canceled"});
    EXPECT_EQ(state->phase(), InputPhase::Waiting);
}

} // namespace

TEST_F(ValueProcessors, ValueDrivesPhasesForEveryValueType)
{
    // The parameter exists just to deduce T; its value is unused. With an empty descriptor list
    // the fallback is the one processor these states have, which state_with() could not offer.
    const auto bare = [this]<typename T>(T) {
        auto* state = world->push_back<TestState<T>>("bare" + std::to_string(counter++),
                                                     typename osi::InputState<T>::Descriptors{});
        state->fallback = state->processors_folder()->template push_back<osi::ValueProcessor<T>>(std::string("value"));
        return state;
    };
    value_sequence<float>(bare(0.0f), 0.5f, 0.7f, 0.0f);
    value_sequence<int>(bare(0), 3, 4, 0);
    value_sequence<glm::vec3>(bare(glm::vec3(0)), glm::vec3(1, 0, 0), glm::vec3(1, 2, 0), glm::vec3(0));
    osi::TouchState pressed;
    pressed.pressed = true;
    osi::TouchState moved = pressed;
    moved.position = {3, 4};
    // The released touch keeps the position (3, 4), so it differs from a default TouchState and
    // must still count as rest: the pressed flag decides, not equality with the default.
    osi::TouchState released = moved;
    released.pressed = false;
    value_sequence<osi::TouchState>(bare(osi::TouchState{}), pressed, moved, released);
}
