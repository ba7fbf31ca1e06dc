// Items that scripts erase while the states around them live on: nothing may reach them.
// These tests mean something under AddressSanitizer.

#include "input_fixture.hpp"
#include "osi/input/binding_descriptors.hpp"
#include "osi/input/input_action.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/value_processors.hpp"
#include "osi/input/vector_controls.hpp"

using namespace input_test;
using osi::InputPhase;

namespace {

using FloatBinding = osi::InputBindingDescriptor<float>;

// One action with three bindings over two controls. Each binding follows the key, and two of them
// use the modifier as well, so erasing one item still leaves others that react to the same writes.
struct Lifetime : InputTest {
    osi::InputActionSet* set = nullptr;
    osi::ButtonControl* key = nullptr;
    osi::ButtonControl* modifier = nullptr;
    osi::InputAction<float>* action = nullptr;

    void SetUp() override
    {
        InputTest::SetUp();
        set = world->push_back<osi::InputActionSet>(std::string("set"));
        key = world->push_back<osi::ButtonControl>(std::string("key"));
        modifier = world->push_back<osi::ButtonControl>(std::string("modifier"));
        // The tree names a binding after its descriptor plus a suffix for its kind: "simple"
        // becomes "simple_binding" and "pair" becomes "pair_composite_binding". Tests that erase
        // by name depend on this.
        action = set->add_action_float(
            "action",
            {FloatBinding("simple", key), osi::InputBindingCompositeDescriptor<float>("pair", modifier, key),
             osi::InputBindingConditionalDescriptor<float>("conditional", {modifier}, key,
                                                           osi::InputBindingConditionalBehavior::Unordered)},
            {osi::InputProcessorDescriptor<float>::create<osi::ScaleProcessor<float>>(2.0f, "scale")});
    }
    // Presses and releases both keys over two rounds.
    void play()
    {
        // Both routes to an item are exercised: a write reaches the bindings at once, and the
        // updates then run through the controls and the set.
        for (float v : {1.0f, 0.0f}) {
            modifier->write(v);
            key->write(v);
            round(0.1f, [this] {
                key->update();
                modifier->update();
                set->update();
            });
        }
    }
};

} // namespace

TEST_F(Lifetime, AnErasedActionIsNeverReached)
{
    set->erase(action);
    EXPECT_TRUE(set->actions().empty());
    play();
}

TEST_F(Lifetime, AnErasedBindingIsNeverReached)
{
    // The bindings go one at a time with a full play after each, so the remaining ones keep
    // working beside the gap. After the last, the action falls back to its default processor for
    // the empty case.
    for (const char* name : {"simple_binding", "pair_composite_binding", "conditional_conditional_binding"}) {
        action->bindings_folder()->erase(std::string(name));
        play();
    }
    EXPECT_TRUE(action->bindings().empty());
    EXPECT_EQ(action->active_binding(), nullptr);
    EXPECT_EQ(action->default_processor()->name(), "empty_action_default_processor");
}

TEST_F(Lifetime, AnExtractedBindingIsNoLongerFollowed)
{
    // Extracting differs from erasing: the item leaves the folder alive and belongs to the caller,
    // who has to discard it.
    com::ContextItem* taken = action->bindings_folder()->extract("simple_binding");
    ASSERT_TRUE(taken);
    Recorder<float> record(action);
    key->write(1.0f);
    // The remaining bindings follow the key too: only they may reach the action.
    for (auto* binding : action->bindings())
        EXPECT_NE(binding, taken);
    EXPECT_NE(action->active_binding(), taken);
    // From here on the item is gone, so the play that follows would touch freed memory if a
    // control still notified it.
    com::discard_detached(taken);
    play();
}

TEST_F(Lifetime, AnErasedListedProcessorIsNeverCalled)
{
    action->processors_folder()->erase(std::string("scale"));
    EXPECT_TRUE(action->processors().empty());
    play();
    // The erased processor doubled the value, so a written 1 has to come out as 1 and not as 2.
    key->write(1.0f);
    EXPECT_FLOAT_EQ(action->value(), 1.0f);
}

TEST_F(Lifetime, AnErasedDefaultProcessorIsNotUsed)
{
    key->processors_folder()->erase(std::string("default_button_processor"));
    EXPECT_EQ(key->default_processor(), nullptr);
    play();
    EXPECT_EQ(key->phase(), InputPhase::Waiting);
}

TEST_F(Lifetime, AnErasedSetIsNeverReached)
{
    // The loop below stands in for play(), which would call update on the set that was just
    // erased.
    world->erase(set);
    for (float v : {1.0f, 0.0f}) {
        modifier->write(v);
        key->write(v);
        round(0.1f, [this] { key->update(); });
    }
}

TEST_F(Lifetime, ErasedControlsAndConditionsLeaveTheirBindingsQuiet)
{
    // The conditional and the pair both lose a control here, while the simple binding keeps its
    // key. The loop is written out because play() writes to the modifier.
    world->erase(modifier);
    modifier = nullptr;
    for (float v : {1.0f, 0.0f}) {
        key->write(v);
        round(0.1f, [this] {
            key->update();
            set->update();
        });
    }
    // Now no binding has a control left, yet all three stay in the action: losing a control does
    // not remove a binding.
    world->erase(key);
    round(0.1f, [this] { set->update(); });
    EXPECT_EQ(action->bindings().size(), 3u);
}

TEST_F(Lifetime, AnErasedChildControlIsNotUpdated)
{
    auto* vector = world->push_back<osi::Vector2Control>(std::string("vector"), glm::vec2(0.0f));
    // One erasure is two levels down and the other is a direct child. The vector is still written
    // and reset as a whole, and only x remains in its children.
    vector->x()->erase(std::string("positive"));
    vector->erase(std::string("y"));
    vector->write({1.0f, 1.0f});
    round(0.1f, vector);
    vector->reset();
    EXPECT_EQ(vector->value(), glm::vec2(0.0f));
    EXPECT_EQ(vector->children().size(), 1u);
}

TEST_F(Lifetime, AnActionErasingItselfFromItsOwnPerformed)
{
    int calls = 0;
    // The handler destroys the action whose event is being fired, so the write has to return
    // through that action's own dispatch without using it again. The other two bindings must not
    // raise a second call.
    osi::detail::Subscription erase_self(action->performed(), [this, &calls](const osi::InputContext<float>&) {
        ++calls;
        set->erase(action);
    });
    key->write(1.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(set->find("action"), nullptr);
    play();
}

TEST_F(Lifetime, AControlErasingItsOwnerFromItsEvents)
{
    auto* axis = world->push_back<osi::AxisControl>(std::string("axis"));
    // The event belongs to a child of the axis, and the handler erases the axis with that child
    // while the axis is still inside its write. No round is needed, as the event fires during the
    // write.
    osi::detail::Subscription erase_owner(
        axis->positive()->started(), [this](const osi::InputContext<float>&) { world->erase(std::string("axis")); });
    axis->write(1.0f);
    EXPECT_EQ(world->find("axis"), nullptr);
}
