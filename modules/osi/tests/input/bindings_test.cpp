/*
 * Tests three kinds of binding: the simple one that adopts its control's contexts, the composite
 * that subtracts negative controls from positive ones, and the conditional that lets a control
 * through once its conditions are met. Tests push buttons and a binding into world, write to the
 * buttons and read phase, value or recorded events; the reactions happen inside the writes, with
 * no timed rounds. Ordered conditionals print their progress to stdout, and the exact text is part
 * of what is checked.
 */
#include <stdexcept>

#include "input_fixture.hpp"
#include "osi/input/input_binding.hpp"
#include "osi/input/input_binding_composite.hpp"
#include "osi/input/input_binding_conditional.hpp"
#include "osi/input/input_control.hpp"

using namespace input_test;
using osi::InputPhase;
using Behavior = osi::InputBindingConditionalBehavior;

namespace {

struct Bindings : InputTest {
    osi::ButtonControl* key(const std::string& name) { return world->push_back<osi::ButtonControl>(name); }
    template <typename B, typename... Args>
    B* bind(Args&&... args)
    {
        return world->push_back<B>(std::forward<Args>(args)...);
    }
    using FloatDescriptors = osi::InputState<float>::Descriptors;
};

} // namespace

TEST_F(Bindings, SimpleBindingTakesOverTheControlsContexts)
{
    auto* key_a = key("a");
    auto* binding = bind<osi::InputBinding<float>>(std::string("b"), key_a, FloatDescriptors{});
    Recorder<float> record(binding);
    // The binding shares the control's default processor and does not make one of its own.
    EXPECT_EQ(binding->default_processor(), key_a->default_processor());
    key_a->write(1.0f);
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
    EXPECT_EQ(binding->phase(), InputPhase::Performed);
    EXPECT_EQ(binding->value(), 1.0f);
    EXPECT_EQ(binding->raw_value(), 0.0f); // adopting leaves the raw value alone
    key_a->write(0.0f);
    EXPECT_EQ(binding->phase(), InputPhase::Waiting);
}

TEST_F(Bindings, FloatCompositeIsPositiveMinusNegative)
{
    auto* a = key("a");
    auto* d = key("d");
    // The negative control comes first: a = 1 with d = 0 gives 0 - 1 = -1.
    auto* composite = bind<osi::InputBindingComposite<float>>(std::string("c"), a, d, FloatDescriptors{});
    Recorder<float> record(composite);
    // Unlike the simple binding, a composite keeps a default processor in its own folder.
    EXPECT_EQ(composite->processors_folder()->find("default_value_processor"), composite->default_processor());
    struct Row {
        float a, d, value;
    };
    int changes = 0;
    // The rows form a path, not independent cases: each starts from the buttons the previous one
    // left. From (0,1) to (1,1) only a is written, so the value must be recomputed from one
    // changed part and one that kept its state.
    for (const Row& row : {Row{0, 1, 1}, Row{1, 1, 0}, Row{1, 0, -1}, Row{0, 0, 0}}) {
        if (a->value() != row.a)
            a->write(row.a);
        if (d->value() != row.d)
            d->write(row.d);
        ++changes;
        EXPECT_EQ(composite->value(), row.value) << row.a << "," << row.d;
    }
    // A lower bound, because the composite may announce more than once for a change.
    EXPECT_GE(record.actuated, changes);
}

TEST_F(Bindings, Vec3CompositeTakesOneDifferencePerAxis)
{
    auto *a = key("a"), *d = key("d"), *q = key("q"), *e = key("e"), *w = key("w"), *s = key("s");
    // The controls go in as negative and positive pairs for x, y and z. Pressing d, q and w gives
    // x = 1 - 0, y = 0 - 1 and z = 0 - 1.
    auto* composite = bind<osi::InputBindingComposite<glm::vec3>>(std::string("c"), a, d, q, e, w, s,
                                                                  osi::InputState<glm::vec3>::Descriptors{});
    for (auto* k : {d, q, w})
        k->write(1.0f);
    EXPECT_EQ(composite->value(), glm::vec3(1, -1, -1));
    // Pressing the partners brings every axis to 1 - 1 = 0 and not to the last value written.
    for (auto* k : {a, e, s})
        k->write(1.0f);
    EXPECT_EQ(composite->value(), glm::vec3(0));
    d->write(0.0f);
    EXPECT_EQ(composite->value(), glm::vec3(-1, 0, 0));
}

TEST_F(Bindings, OneControlAsBothPartsStaysAtZeroAndCountsTwice)
{
    auto* k = key("k");
    auto* composite = bind<osi::InputBindingComposite<float>>(std::string("c"), k, k, FloatDescriptors{});
    auto* spy = composite->processors_folder()->push_back<Scripted<float>>(std::string("spy"));
    // Leaves the context as it is, so the spy counts calls without changing the result.
    spy->act = [](auto&) {};
    composite->add_processor(spy);
    k->write(1.0f);
    // The composite listens to k once for each part, so one write arrives twice. Both parts read
    // the same control, so the value is 1 - 1 = 0.
    EXPECT_EQ(spy->calls, 2);
    EXPECT_EQ(composite->value(), 0.0f);
}

namespace {

// Runs f and returns what it printed.
template <typename F>
std::string printed(F&& f)
{
    // googletest allows one stdout capture at a time, so f must not call printed itself. An
    // exception out of f would skip the closing call and leave the capture open.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST_F(Bindings, ConditionalWithoutConditionsNeverForwards)
{
    auto* k = key("k");
    for (Behavior behavior : {Behavior::Ordered, Behavior::ConditionsUnordered, Behavior::Unordered}) {
        // Bindings of earlier passes stay in world, so the behaviour's number keeps their names
        // apart. An empty condition list does not count as met under any of the three behaviours.
        auto* binding = bind<osi::InputBindingConditional<float>>("b" + std::to_string(int(behavior)),
                                                                  std::vector<osi::InputReadPhaseState*>{}, k, behavior,
                                                                  FloatDescriptors{});
        k->write(1.0f);
        k->write(0.0f);
        EXPECT_EQ(binding->phase(), InputPhase::Waiting);
        EXPECT_EQ(binding->value(), 0.0f);
    }
}

TEST_F(Bindings, OrderedConditionsMustComeInListOrder)
{
    auto *a = key("a"), *b = key("b"), *k = key("k");
    auto* binding = bind<osi::InputBindingConditional<float>>(
        std::string("c"), std::vector<osi::InputReadPhaseState*>{a, b}, k, Behavior::Ordered, FloatDescriptors{});
    // The index is 0 and waits for a, so b's press out of turn changes nothing and prints nothing.
    EXPECT_EQ(printed([&] { b->write(1.0f); }), "");
    EXPECT_EQ(printed([&] { a->write(1.0f); }), "index progressed to: 1\n");
    // b is still held, but progress comes from a change into progress and not from a state that
    // was there before, so the index stays at 1.
    EXPECT_FALSE(binding->conditions_met());
    // b sits at position 1, so losing it sets the index to 1. The message appears even though the
    // index was 1 already.
    EXPECT_EQ(printed([&] { b->write(0.0f); }), "index reset to: 1\n");
    EXPECT_EQ(printed([&] { b->write(1.0f); }), "index progressed to: 2\n");
    // Index 2 equals the number of conditions, which is what opens the way for k.
    EXPECT_TRUE(binding->conditions_met());
    k->write(1.0f);
    EXPECT_EQ(binding->phase(), InputPhase::Performed);
}

TEST_F(Bindings, OrderedResetGoesBackToTheFirstPositionOfTheLostCondition)
{
    auto *a = key("a"), *b = key("b"), *c = key("c"), *k = key("k");
    auto* binding = bind<osi::InputBindingConditional<float>>(
        std::string("abc"), std::vector<osi::InputReadPhaseState*>{a, b, c}, k, Behavior::Ordered, FloatDescriptors{});
    a->write(1.0f);
    b->write(1.0f);
    ASSERT_EQ(binding->index(), 2);
    // Losing c steps back to c's own position, 2, so a and b need not be pressed again.
    EXPECT_EQ(printed([&] {
                  c->write(1.0f);
                  c->write(0.0f);
              }),
              "index progressed to: 3\nindex reset to: 2\n");
    EXPECT_EQ(binding->index(), 2);
    // Losing a goes back to 0 although b is still held; b would have to be pressed anew after a.
    EXPECT_EQ(printed([&] { a->write(0.0f); }), "index reset to: 0\n");
}

TEST_F(Bindings, AConditionListedTwiceIsPassedByTwoChangesIntoProgress)
{
    auto *a = key("a"), *k = key("k");
    // The list has two entries for one button, so the index must reach 2 before k counts.
    auto* binding = bind<osi::InputBindingConditional<float>>(
        std::string("c"), std::vector<osi::InputReadPhaseState*>{a, a}, k, Behavior::Ordered, FloatDescriptors{});
    // A press of a hold button goes Started, then Performed.
    EXPECT_EQ(printed([&] { a->write(1.0f); }), "index progressed to: 1\nindex progressed to: 2\n");
    EXPECT_TRUE(binding->conditions_met());
}

TEST_F(Bindings, AControlHeldBeforeTheConditionsDependsOnTheBehaviour)
{
    for (Behavior behavior : {Behavior::Ordered, Behavior::ConditionsUnordered, Behavior::Unordered}) {
        // Buttons and binding get fresh names in each pass, so nothing held in one pass leaks into
        // the next.
        const std::string tag = std::to_string(int(behavior));
        auto *ctrl = key("ctrl" + tag), *k = key("k" + tag);
        auto* binding = bind<osi::InputBindingConditional<float>>(
            "c" + tag, std::vector<osi::InputReadPhaseState*>{ctrl}, k, behavior, FloatDescriptors{});
        Recorder<float> record(binding);
        // k goes down before its condition. Unordered accepts this and starts once ctrl arrives;
        // the other two need a new press of k.
        k->write(1.0f);
        // Called for its side effect: it keeps the progress message of the ordered pass out of the
        // test output, and the returned text is dropped.
        printed([&] { ctrl->write(1.0f); });
        if (behavior == Behavior::Unordered) {
            EXPECT_EQ(record.take(), (Words{"started", "performed"}));
            continue;
        }
        EXPECT_EQ(record.take(), Words{}) << tag;
        k->write(0.0f); // its release is swallowed
        EXPECT_EQ(record.take(), Words{}) << tag;
        k->write(1.0f); // the next press goes through
        EXPECT_EQ(record.take(), (Words{"started", "performed"})) << tag;
    }
}

TEST_F(Bindings, LosingAConditionReleasesTheBindingOnce)
{
    auto *ctrl = key("ctrl"), *k = key("k");
    auto* binding =
        bind<osi::InputBindingConditional<float>>(std::string("c"), std::vector<osi::InputReadPhaseState*>{ctrl}, k,
                                                  Behavior::ConditionsUnordered, FloatDescriptors{});
    Recorder<float> record(binding);
    ctrl->write(1.0f);
    k->write(1.0f);
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
    // Losing ctrl ends the binding while k is still down, so the value falls to 0 although the
    // control reads 1.
    ctrl->write(0.0f);
    EXPECT_EQ(binding->phase(), InputPhase::Waiting);
    EXPECT_EQ(binding->value(), 0.0f);
    k->write(0.0f);
    k->write(1.0f);
    // Covers everything since ctrl was let go: the forced release, k's own release and a press
    // without the condition all leave no event.
    EXPECT_EQ(record.take(), Words{});
    EXPECT_EQ(binding->phase(), InputPhase::Waiting);
}

TEST(ConditionalBehaviorWords, AreExact)
{
    using B = osi::InputBindingConditional<float>;
    EXPECT_EQ(B::string_to_behavior("ordered"), Behavior::Ordered);
    EXPECT_EQ(B::string_to_behavior("conditions_unordered"), Behavior::ConditionsUnordered);
    EXPECT_EQ(osi::InputBindingConditional<glm::vec2>::string_to_behavior("unordered"), Behavior::Unordered);
    // Caught by hand because the message is checked too; the ADD_FAILURE reports the case where
    // nothing is thrown.
    try {
        B::string_to_behavior("Ordered");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid behavior string: Ordered");
    }
}
