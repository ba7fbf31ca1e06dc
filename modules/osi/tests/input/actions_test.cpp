/*
 * Tests how an action chooses which of its bindings drives it, and how an action set creates,
 * lists, updates and disables its actions. A write to a button reaches the binding that listens to
 * it and then the action, which takes over phase and value according to which binding is active.
 * Recorder collects the action's events, and take returns those since the last take, so the point
 * where a recorder is attached decides what a test sees. Updates run inside round, which supplies
 * the time step.
 */
#include <cstring>
#include <functional>

#include "input_fixture.hpp"
#include "osi/input/binding_descriptors.hpp"
#include "osi/input/input_action.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/value_processors.hpp"
#include "utils/assumptions.hpp"

using namespace input_test;
using osi::InputPhase;

namespace {

using FloatBinding = osi::InputBindingDescriptor<float>;
using FloatBindings = std::vector<osi::InputBindingDescriptorBase<float>>;
using FloatProcessors = std::vector<osi::InputProcessorDescriptor<float>>;
using FloatProcessor = osi::InputProcessorDescriptor<float>;

// The pointers do not own anything: world holds the set and both buttons.
struct Actions : InputTest {
    osi::InputActionSet* set = nullptr;
    osi::ButtonControl* ka = nullptr;
    osi::ButtonControl* kb = nullptr;
    void SetUp() override
    {
        // Comes before the pushes below because world belongs to the base fixture.
        InputTest::SetUp();
        set = world->push_back<osi::InputActionSet>(std::string("default"));
        ka = world->push_back<osi::ButtonControl>(std::string("ka"));
        kb = world->push_back<osi::ButtonControl>(std::string("kb"));
    }
    // Binding 0 listens to ka and binding 1 to kb; tests rely on that order, since the first one
    // starts as the active binding. The processors go to b alone, which lets a test change how b
    // reports while a stays a plain button.
    osi::InputAction<float>* two_keys(FloatProcessors b_processors = {})
    {
        return set->add_action_float("act", {FloatBinding("a", ka), FloatBinding("b", kb, std::move(b_processors))},
                                     {});
    }
    static osi::InputBindingBase<float>* binding(osi::InputAction<float>* action, std::size_t i)
    {
        return action->bindings().at(i);
    }
};

// Keeps folder order, so comparing the result also pins the order in which the children were
// created.
Words names(const com::Folder* folder)
{
    Words out;
    for (const auto* item : folder->items())
        out.push_back(item->name());
    return out;
}

} // namespace

TEST_F(Actions, TheFirstBindingIsActiveBeforeAnyInput)
{
    auto* action = two_keys();
    EXPECT_EQ(action->active_binding(), binding(action, 0));
    EXPECT_EQ(names(action->bindings_folder()), (Words{"a_binding", "b_binding"}));
    EXPECT_EQ(set->actions(), std::vector<osi::InputReadPhaseState*>{action});
    EXPECT_EQ(action->folder(), set);
}

TEST_F(Actions, AnActiveBindingInProgressCannotBeTakenOver)
{
    auto* action = two_keys();
    Recorder<float> record(action);
    ka->write(1.0f);
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
    // 0.7 is enough for b's own binding to reach Performed, so the action's silence comes from its
    // choice of binding and not from a press that failed to register.
    kb->write(0.7f);
    EXPECT_EQ(binding(action, 1)->phase(), InputPhase::Performed);
    EXPECT_EQ(action->active_binding(), binding(action, 0));
    EXPECT_EQ(record.take(), Words{});
    EXPECT_EQ(action->value(), 1.0f);
}

TEST_F(Actions, AnIdleBindingTakesOverOnlyWhileInProgress)
{
    // b's pass-through announces value changes without ever leaving Waiting.
    auto* action = two_keys({FloatProcessor::create<osi::PassThroughProcessor<float>>("pass")});
    // b's value changes but its phase does not, so b does not count as in progress. The idle a
    // keeps the action, whose value stays 0 instead of becoming 0.7.
    kb->write(0.7f);
    EXPECT_EQ(action->active_binding(), binding(action, 0));
    EXPECT_EQ(action->value(), 0.0f);

    auto* second = set->add_action_float("second", {FloatBinding("a", ka), FloatBinding("b", kb)}, {});
    Recorder<float> record(second);
    // kb still stands at 0.7 from the write above, so it is released first to give the new binding
    // a complete press.
    kb->write(0.0f);
    kb->write(1.0f);
    EXPECT_EQ(second->active_binding(), binding(second, 1));
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
}

TEST_F(Actions, AnEndingActiveBindingHandsOverWithoutReplay)
{
    auto* action = two_keys();
    // a is pressed first and holds the action; b then reaches its own press without becoming
    // active.
    ka->write(1.0f);
    kb->write(1.0f);
    // Attached after both presses, so the record covers just the handover and what follows.
    Recorder<float> record(action);
    // Ending a makes b active, but b's earlier started and performed are not repeated. The action
    // therefore rests in Waiting although kb is still at 1, and b needs a release and a new press
    // to drive it.
    ka->write(0.0f);
    EXPECT_EQ(action->phase(), InputPhase::Waiting); // a's end is applied
    EXPECT_EQ(action->active_binding(), binding(action, 1));
    EXPECT_EQ(record.take(), Words{});
    kb->write(0.0f);
    kb->write(1.0f);
    EXPECT_EQ(record.take(), (Words{"started", "performed"}));
}

TEST_F(Actions, TheFirstBindingToAnnounceBecomesActiveWhenThereIsNone)
{
    auto* action = set->add_action_float("bare", {}, {});
    EXPECT_EQ(action->active_binding(), nullptr);
    // Built outside the set and without a descriptor. Adding it moves it from world into the
    // action's bindings folder but does not make it active; that waits for its first announcement.
    auto* loose = world->push_back<osi::InputBinding<float>>(std::string("loose"), kb, FloatProcessors{});
    action->add_binding(loose);
    EXPECT_EQ(loose->folder(), action->bindings_folder());
    EXPECT_EQ(action->active_binding(), nullptr);
    kb->write(1.0f);
    EXPECT_EQ(action->active_binding(), loose);
    EXPECT_TRUE(action->is_performed());
}

TEST_F(Actions, WithoutBindingsTheEmptyDefaultProcessorIsMadeOnce)
{
    auto* action = set->add_action_float("bare", {}, {});
    using namespace com::Reflection;
    // A missing active binding is reflected as an item value that holds null, so the cast succeeds
    // and the null is inside.
    EXPECT_EQ(value_cast<ValueITEM>(call(action, "active_binding"))->item(), nullptr);
    EXPECT_TRUE(value_cast<ValueARRAY>(call(action, "bindings"))->value.empty());
    auto* fallback = action->default_processor();
    EXPECT_EQ(fallback->name(), "empty_action_default_processor");
    // An update of an action with no bindings must use the fallback already made and not create
    // another.
    round(0.1f, [action] { action->update(); });
    EXPECT_EQ(action->default_processor(), fallback);
    // The fallback lives in the processors folder but is not listed in processors(), hence one
    // folder entry beside an empty list.
    EXPECT_EQ(action->processors_folder()->size(), 1u);
    EXPECT_TRUE(action->processors().empty());
}

TEST_F(Actions, SetsUpdateEveryActionWhateverTheFlags)
{
    // The spies keep a reference to this local while they live in the set, so they must not run
    // after the test body ends.
    Words order;
    const auto spy = [&order](const char* name) {
        return FloatProcessor::create<Scripted<float>>(name, [&order, name](osi::InputContext<float>& c) {
            // Contexts that do not come from an update are ignored, which leaves one entry per spy
            // and round.
            if (c.is_update)
                order.push_back(name);
        });
    };
    set->add_action_float("first", {}, {spy("first")});
    auto* second = set->add_action_float("second", {FloatBinding("a", ka, {spy("second.binding")})}, {spy("second")});
    // Disabling the set reaches its actions too, as the reflected flag of second shows, yet the
    // update below still visits all of them.
    set->set_enabled(false);
    using namespace com::Reflection;
    EXPECT_FALSE(value_cast<ValueBOOL>(call(set, "enabled"))->value);
    EXPECT_FALSE(value_cast<ValueBOOL>(call(second, "enabled"))->value);
    round(0.1f, [this] { set->update(); });
    // Actions run in the order they were added, and a binding's processors run before those of its
    // action.
    EXPECT_EQ(order, (Words{"first", "second.binding", "second"}));
    call(set, "set_enabled", {make_value(true)});
    EXPECT_TRUE(second->is_enabled());
}

TEST_F(Actions, DescriptorsNameTheirBindingsAndCanBeReused)
{
    const osi::InputBindingDescriptorBase<float> simple = FloatBinding("pad", ka);
    auto* kc = world->push_back<osi::ButtonControl>(std::string("kc"));
    const osi::InputBindingDescriptorBase<float> composite = osi::InputBindingCompositeDescriptor<float>("pad", kb, kc);
    // A writable buffer, so the text can be changed after the descriptor exists. "other!" has six
    // characters like "scaled" and fits the seven bytes.
    char name[] = "scaled";
    const auto scale = FloatProcessor::create<osi::ScaleProcessor<float>>(2.0f, name);
    std::strcpy(name, "other!");
    // The same binding and processor descriptors go into both actions, and each action must build
    // its own objects from them.
    auto* one = set->add_action_float("one", {simple, composite}, {scale});
    auto* two = set->add_action_float("two", {simple}, {scale});
    EXPECT_EQ(names(one->bindings_folder()), (Words{"pad_binding", "pad_composite_binding"}));
    EXPECT_EQ(names(two->bindings_folder()), Words{"pad_binding"});
    EXPECT_NE(binding(one, 0), binding(two, 0));
    EXPECT_EQ(names(one->processors_folder()), Words{"scaled"}); // the name was copied
    // One press of ka drives both actions, and each applies its own scaling: 1.0 * 2.0 = 2.0.
    ka->write(1.0f);
    EXPECT_FLOAT_EQ(one->value(), 2.0f);
    EXPECT_FLOAT_EQ(two->value(), 2.0f);

    const osi::InputBindingDescriptorBase<float> conditional =
        osi::InputBindingConditionalDescriptor<float>("mod", {ka}, kb, osi::InputBindingConditionalBehavior::Unordered);
    auto* three = set->add_action_float("three", {conditional}, {});
    EXPECT_EQ(names(three->bindings_folder()), Words{"mod_conditional_binding"});
    ka->write(0.0f); // held conditions count from their next change
    ka->write(1.0f);
    kb->write(1.0f);
    EXPECT_TRUE(three->in_progress());
}

TEST_F(Actions, AnEmptyDescriptorFailsAndNothingIsListed)
{
    // A descriptor carries a callable that builds the object when the action is added; a
    // default-made one has none, so calling it throws.
    EXPECT_THROW(set->add_action_float("broken", {osi::InputBindingDescriptorBase<float>{}}, {}),
                 std::bad_function_call);
    EXPECT_THROW(set->add_action_float("broken", {}, {FloatProcessor{}}), std::bad_function_call);
    // The list of actions and the set's folder are separate records, so a half-built action must
    // be absent from both.
    EXPECT_TRUE(set->actions().empty());
    EXPECT_TRUE(set->empty());
    set->add_action_float("same", {}, {});
    // A duplicate name fails as a broken assumption, and the action that already holds the name
    // stays.
    EXPECT_THROW(set->add_action_float("same", {}, {}), assumption_failure);
    EXPECT_EQ(set->actions().size(), 1u);
}

TEST_F(Actions, AContextOfAnotherStateIsRefused)
{
    auto* action = two_keys();
    // ka feeds binding a, but this context names the control itself as its state and not one of
    // the action's bindings.
    osi::InputContext<float> foreign(ka, 1.0f);
    EXPECT_THROW(action->on_binding_actuated(foreign), assumption_failure);
    // Still 0, so the refusal comes before the context's 1.0 is applied.
    EXPECT_EQ(action->value(), 0.0f);
}

TEST_F(Actions, ReflectedAddActionFailsCleanlyOnABadDescriptor)
{
    using namespace com::Reflection;
    for (const char* function : {"add_action_float", "add_action_vec2", "add_action_vec3"}) {
        // A string stands where a processor descriptor belongs. The binding list in the call is
        // empty, so the failure comes from this third argument.
        const auto not_a_descriptor = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{make_value("scripted")});
        EXPECT_THROW(call(set, function, {make_value("scripted"), std::make_shared<ValueARRAY>(), not_a_descriptor}),
                     TypeError)
            << function;
    }
    EXPECT_TRUE(set->empty());
    EXPECT_TRUE(set->actions().empty());
}
