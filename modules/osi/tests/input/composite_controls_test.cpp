// Delta, stick, d-pad and touch controls and the trees of child controls they keep.

#include <cstdint>

#include "input_fixture.hpp"
#include "osi/input/composite_controls.hpp"

using namespace input_test;

namespace {

// Names are returned in folder order, so the expected lists below also fix the order in which
// controls create their children and processors.
struct CompositeControls : InputTest {
    Words children_of(com::Folder* folder) const
    {
        Words names;
        for (com::ContextItem* item : folder->items())
            names.push_back(item->name());
        return names;
    }
    Words processors_of(osi::InputState<float>* state) const { return children_of(state->processors_folder()); }
};

TEST_F(CompositeControls, StickDirectionsFollowTheWrittenValue)
{
    // A dead zone that lets lengths up to 1 pass unchanged.
    call(settings, "set",
         {std::make_shared<com::Reflection::ValueOBJECT>(com::Reflection::ValueOBJECT::payload_type{
             {"deadzone_range", com::Reflection::make_value(glm::vec2(0.0f, 1.0f))}})});
    auto* stick = world->push_back<osi::StickControl>(std::string("stick"), glm::vec2(0.0f));
    struct Case {
        glm::vec2 written;
        float up, down, left, right;
    };
    // Positive y is up and negative x is left. A direction that points the other way reads 0 and
    // not a negative number, and a diagonal drives two directions at once.
    for (const Case& c : {Case{{0.0f, 0.8f}, 0.8f, 0.0f, 0.0f, 0.0f}, Case{{-0.6f, 0.0f}, 0.0f, 0.0f, 0.6f, 0.0f},
                          Case{{0.5f, -0.5f}, 0.0f, 0.5f, 0.0f, 0.5f}}) {
        // The same stick takes all the cases, so directions from the previous write must return to
        // 0: up falls from 0.8 to 0 in the second case.
        stick->write(c.written);
        EXPECT_NEAR(stick->up()->value(), c.up, 1e-6f);
        EXPECT_NEAR(stick->down()->value(), c.down, 1e-6f);
        EXPECT_NEAR(stick->left()->value(), c.left, 1e-6f);
        EXPECT_NEAR(stick->right()->value(), c.right, 1e-6f);
    }
}

TEST_F(CompositeControls, StickHeldFullyUpUnderTheDefaultDeadZoneDrivesDown)
{
    auto* stick = world->push_back<osi::StickControl>(std::string("stick"), glm::vec2(0.0f));
    // The lowest signed 16-bit reading divided by the highest is about -1.00003, slightly past
    // full deflection. The default dead zone brings it to -0.95, and negative y drives down
    // because no axis is flipped on the way.
    stick->write(glm::vec2(0.0f, -32768.0f / 32767.0f));
    EXPECT_NEAR(stick->value().y, -0.95f, 1e-6f);
    EXPECT_NEAR(stick->down()->value(), 0.95f, 1e-6f);
    EXPECT_EQ(stick->up()->value(), 0.0f);
}

TEST_F(CompositeControls, DpadIsUpMinusDownThenRightMinusLeft)
{
    // In expected, x is up - down and y is right - left, so the vertical pair comes first. Down
    // and left together give 0 - 1 in both places.
    struct Case {
        float up, down, left, right;
        glm::vec2 expected;
    };
    for (const Case& c :
         {Case{1, 0, 0, 0, {1, 0}}, Case{0, 0, 0, 1, {0, 1}}, Case{1, 1, 0, 0, {0, 0}}, Case{0, 1, 1, 0, {-1, -1}}}) {
        auto* pad = world->push_back<osi::DpadControl>(std::string("dpad"), glm::vec2(0.0f));
        pad->up()->write(c.up);
        pad->down()->write(c.down);
        pad->left()->write(c.left);
        pad->right()->write(c.right);
        EXPECT_EQ(pad->value(), c.expected);
        // Frees the name for the next pass, which pushes a new pad with all its buttons released.
        world->erase("dpad");
    }
}

TEST_F(CompositeControls, DpadButtonRewrittenWithItsValueDoesNotRewriteThePad)
{
    auto* pad = world->push_back<osi::DpadControl>(std::string("dpad"), glm::vec2(0.0f));
    pad->up()->write(1.0f);
    // Attached after the first press, so the count covers just the repeated write, which must stop
    // at the button.
    Recorder<glm::vec2> recorder(pad);
    pad->up()->write(1.0f);
    EXPECT_EQ(recorder.actuated, 0);
}

TEST_F(CompositeControls, DeltaControlsCarryTheirProcessorsAndChildren)
{
    auto* delta = world->push_back<osi::DeltaControl>(std::string("delta"), glm::vec2(0.0f));
    EXPECT_EQ(children_of(delta->processors_folder()), (Words{"default_value_processor", "delta_processor"}));
    EXPECT_EQ(processors_of(delta->x()), (Words{"default_value_processor", "delta_processor"}));
    // Inversion comes before clamping: a y of -2 turns into 2 and survives. Clamped first, it
    // would already be 0, which is what up gives for the same motion.
    EXPECT_EQ(processors_of(delta->down()), (Words{"invert_processor", "clamp_processor", "delta_processor"}));
    EXPECT_EQ(processors_of(delta->up()), (Words{"clamp_processor", "delta_processor"}));

    auto* stick = world->push_back<osi::StickControl>(std::string("stick"), glm::vec2(0.0f));
    // The phase events, the processors folder and on_actuated sit in the same folder ahead of the
    // axes and directions, so code that walks the children meets more than controls.
    EXPECT_EQ(children_of(stick),
              (Words{"on_phase_changed", "processors", "started", "performed", "canceled", "on_actuated", "x", "y",
                     "up", "down", "left", "right"}));
    EXPECT_EQ(children_of(stick->processors_folder()), (Words{"default_value_processor", "deadzone_processor"}));
}

TEST_F(CompositeControls, DeltaMotionOfARoundIsAnnouncedAtTheUpdate)
{
    auto* delta = world->push_back<osi::DeltaControl>(std::string("delta"), glm::vec2(0.0f));
    round(0.01f, [&] {
        // Writes within one round add up instead of replacing each other: (3, -2) + (1, 0) = (4,
        // -2).
        delta->write(glm::vec2(3.0f, -2.0f));
        delta->write(glm::vec2(1.0f, 0.0f));
        delta->update();
    });
    // The sum is read after this second round. The next round without a write brings the value
    // back to 0, so motion does not linger.
    round(0.01f, delta);
    EXPECT_EQ(delta->value(), glm::vec2(4.0f, -2.0f));
    EXPECT_EQ(delta->right()->value(), 4.0f);
    EXPECT_EQ(delta->down()->value(), 2.0f);
    EXPECT_EQ(delta->up()->value(), 0.0f);
    round(0.01f, delta);
    EXPECT_EQ(delta->value(), glm::vec2(0.0f)) << "no motion in this round";
}

TEST_F(CompositeControls, TouchValueIsAssembledFromItsChildren)
{
    auto* touch = world->push_back<osi::TouchControl>(std::string("touch"), osi::TouchState{});
    // Exactly 0.5 does not press a touch, unlike the button processors, where 0.5 already counts.
    touch->press()->write(0.5f);
    EXPECT_FALSE(touch->value().pressed);
    touch->press()->write(0.51f);
    EXPECT_TRUE(touch->value().pressed);

    // The other direction: writing a whole record spreads its fields over the child controls.
    osi::TouchState record;
    record.pressed = true;
    record.position = {0.25f, 0.75f};
    // 2^32 + 7 needs more than 32 bits. The child control keeps the low part, 7, and the touch
    // value is assembled from the children, so it reports 7 as well.
    record.finger_id = (std::uint64_t{1} << 32) + 7;
    touch->write(record);
    EXPECT_EQ(touch->finger_id()->value(), 7);
    EXPECT_EQ(touch->value().finger_id, 7u);
    EXPECT_EQ(touch->position()->value(), glm::vec2(0.25f, 0.75f));
    // The pressed flag reaches the press button as a full 1.0.
    EXPECT_EQ(touch->press()->value(), 1.0f);
}

} // namespace
