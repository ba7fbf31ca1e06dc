/*
 * Checks how controls are composed: a button or axis brings its own default processor, an axis
 * passes its value on to a positive and a negative half, and a vector passes its parts on to axes
 * and reads them back. The tests place a control in the fixture's world, write to it and then look
 * at its children, its folders or the phases a Recorder has noted. Processors scripted to log
 * their calls show the order in which an update runs through such a tree. Integer and touch
 * controls are also read through reflection, where values can change their type.
 */
#include "input_fixture.hpp"
#include "osi/input/button_processors.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/value_processors.hpp"
#include "osi/input/vector_controls.hpp"

using namespace input_test;
using osi::InputPhase;

namespace {

// Lists the names in folder order, so a comparison also fixes the order in which a control creates
// its children.
Words names(const com::Folder* folder)
{
    Words out;
    for (const auto* item : folder->items())
        out.push_back(item->name());
    return out;
}

// The scripted processors write to this through a captured reference, so it has to outlive every
// update they take part in.
struct UpdateLog {
    Words order;
};

} // namespace

using Controls = InputTest;

TEST_F(Controls, RootControlsCreateTheirDefaultProcessor)
{
    auto* button = world->push_back<osi::ButtonControl>(std::string("button"));
    auto* axis = world->push_back<osi::AxisControl>(std::string("axis"));
    EXPECT_EQ(names(button->processors_folder()), Words{"default_button_processor"});
    EXPECT_TRUE(dynamic_cast<osi::ButtonProcessor*>(button->default_processor()));
    EXPECT_EQ(names(axis->processors_folder()), Words{"default_value_processor"});
    // The positive half has only the clamp in its folder and borrows the default from its axis, as
    // the next line shows.
    EXPECT_EQ(names(axis->positive()->processors_folder()), Words{"clamp_processor"});
    EXPECT_EQ(axis->positive()->default_processor(), axis->default_processor());
    // The common parts of a control come first and the two halves last. A new child item of a
    // control changes this list.
    EXPECT_EQ(names(axis),
              (Words{"on_phase_changed", "processors", "started", "performed", "canceled", "on_actuated", "positive",
                     "negative"}));

    auto* vector = world->push_back<osi::Vector2Control>(std::string("vector"));
    // A child of a child uses its root's default processor.
    EXPECT_EQ(vector->x()->positive()->default_processor(), vector->x()->default_processor());
    // Although it sits inside a vector, an axis keeps a default processor in its own folder, so
    // for its halves the axis is the root.
    EXPECT_EQ(vector->x()->default_processor()->folder(), vector->x()->processors_folder());
    // The second argument makes button the parent: the child creates no processor and shares the
    // one its parent has.
    auto* child_button = world->push_back<osi::ButtonControl>(std::string("child"), button);
    EXPECT_TRUE(child_button->processors_folder()->empty());
    EXPECT_EQ(child_button->default_processor(), button->default_processor());
}

TEST_F(Controls, AxesSplitTheirValueIntoPositiveAndNegative)
{
    auto* axis = world->push_back<osi::AxisControl>(std::string("axis"));
    Recorder<float> record(axis);
    struct Row {
        float written, positive, negative;
        // A running total over the rows, not a count for the single write.
        int actuated;
    };
    // Each half shows the value only on its own side of zero and otherwise rests at 0; the
    // negative half keeps the sign, so -0.25 stays -0.25. The third row repeats the second, and
    // the total stays at 2 because an unchanged value is not announced.
    for (const Row& row : {Row{0.75f, 0.75f, 0.0f, 1}, Row{-0.25f, 0.0f, -0.25f, 2}, Row{-0.25f, 0.0f, -0.25f, 2}}) {
        axis->write(row.written);
        EXPECT_EQ(axis->value(), row.written);
        EXPECT_EQ(axis->positive()->value(), row.positive) << row.written;
        EXPECT_EQ(axis->negative()->value(), row.negative) << row.written;
        EXPECT_EQ(record.actuated, row.actuated) << row.written;
    }
}

TEST_F(Controls, VectorsWriteTheirAxesAndReadThemBack)
{
    auto* v2 = world->push_back<osi::Vector2Control>(std::string("v2"), glm::vec2(0.0f));
    v2->write({0.3f, -0.7f});
    EXPECT_EQ(v2->x()->value(), 0.3f);
    EXPECT_EQ(v2->y()->value(), -0.7f);
    EXPECT_EQ(v2->value(), glm::vec2(0.3f, -0.7f));
    // With x at 0.3 its negative half stays at 0, while y at -0.7 passes through to its own: the
    // split also works below a vector.
    EXPECT_EQ(v2->x()->negative()->value(), 0.0f);
    EXPECT_EQ(v2->y()->negative()->value(), -0.7f);

    auto* v3 = world->push_back<osi::Vector3Control>(std::string("v3"));
    // What an axis's own processors do is what the vector reports.
    v3->y()->add_processor(osi::InputProcessorDescriptor<float>::create<osi::ScaleProcessor<float>>(10.0f, "ten"));
    // Only y is scaled, so its 2 becomes 20 while 1 and 3 pass unchanged. The vector thus reads
    // its axes' processed values and not the ones written to it.
    v3->write({1, 2, 3});
    EXPECT_EQ(v3->x()->value(), 1.0f);
    EXPECT_EQ(v3->z()->value(), 3.0f);
    EXPECT_EQ(v3->value(), glm::vec3(1, 20, 3));
}

TEST_F(Controls, UpdatesAndResetsRunChildrenFirst)
{
    auto* vector = world->push_back<osi::Vector2Control>(std::string("vector"), glm::vec2(0.0f));
    UpdateLog log;
    // A listed processor of each state notes the update contexts it sees.
    const auto watch = [&log](osi::InputState<float>* state, std::string name) {
        // Placing the spy in the folder gives it an owner, but only add_processor puts it on the
        // list that is run.
        state->add_processor(
            state->processors_folder()->push_back<Scripted<float>>(std::string("spy"), [&log, name](auto& c) {
                if (c.is_update)
                    log.order.push_back(name);
            }));
    };
    // Every spy sits on a state of its own, so the order in the log comes from the update and not
    // from the order of attaching.
    std::vector<std::pair<osi::InputState<float>*, std::string>> watched{
        {vector->x()->positive(), "x.positive"}, {vector->x()->negative(), "x.negative"}, {vector->x(), "x"},
        {vector->y()->positive(), "y.positive"}, {vector->y()->negative(), "y.negative"}, {vector->y(), "y"}};
    for (auto& [state, name] : watched)
        watch(state, name);
    // The vector's values are vec2, so its spy needs another type and cannot go through watch.
    auto* spy = vector->processors_folder()->push_back<Scripted<glm::vec2>>(std::string("spy"), [&log](auto& c) {
        if (c.is_update)
            log.order.push_back("vector");
    });
    vector->add_processor(spy);
    // Only the vector is handed to the round; the six other entries can appear only because it
    // updates its children, each half before its axis and each axis before the vector.
    round(0.1f, vector);
    EXPECT_EQ(log.order, (Words{"x.positive", "x.negative", "x", "y.positive", "y.negative", "y", "vector"}));

    vector->write({0.5f, 0.0f});
    // Resetting the vector must reach the halves as well, two levels down.
    vector->reset();
    EXPECT_EQ(vector->x()->value(), 0.0f);
    EXPECT_EQ(vector->x()->positive()->value(), 0.0f);
    EXPECT_EQ(vector->value(), glm::vec2(0.0f));
}

TEST_F(Controls, IntegerAndTouchControls)
{
    auto* integer = world->push_back<osi::IntegerControl>(std::string("int"), 0);
    Recorder<int> ints(integer);
    integer->write(4);
    // A single write away from the resting 0 brings both phases at once.
    EXPECT_EQ(ints.take(), (Words{"started", "performed"}));
    EXPECT_EQ(value_cast<com::Reflection::ValueINT>(call(integer, "value"))->value, 4);

    auto* touch = world->push_back<osi::InputControl<osi::TouchState>>(std::string("touch"), osi::TouchState{});
    Recorder<osi::TouchState> touches(touch);
    osi::TouchState a;
    a.pressed = true;
    // The id is 4294967301, more than 32 bits can hold. The reflected value below is 5, the low 32
    // bits, so large ids are not unique on that side.
    a.touch_id = (std::uint64_t{1} << 32) + 5;
    touch->write(a);
    osi::TouchState b = a;
    // The second write counts as a change only if the comparison looks at finger_id too; otherwise
    // actuated would stay at 1.
    b.finger_id = 1; // differs only in the finger
    EXPECT_FALSE(a == b);
    touch->write(b);
    EXPECT_EQ(touches.actuated, 2);
    const auto object = call(touch, "value");
    const auto& members = value_cast<com::Reflection::ValueOBJECT>(object)->value;
    EXPECT_EQ(members.size(), 6u);
    EXPECT_EQ(value_cast<com::Reflection::ValueUINT>(members.at("touch_id"))->value, 5u);
    EXPECT_EQ(value_cast<com::Reflection::ValueUINT>(members.at("finger_id"))->value, 1u);
    EXPECT_TRUE(value_cast<com::Reflection::ValueBOOL>(members.at("pressed"))->value);
}

TEST_F(Controls, MovingAControlKeepsWhatItBuilt)
{
    auto* other = world->push_back<com::Folder>(std::string("other"));
    auto* axis = world->push_back<osi::AxisControl>(std::string("axis"));
    // The axis gets a new parent after it has built its children. It must neither create a second
    // default processor nor lose the link to its halves.
    other->move_back(axis);
    EXPECT_EQ(names(axis->processors_folder()), Words{"default_value_processor"});
    axis->write(-1.0f);
    EXPECT_EQ(axis->negative()->value(), -1.0f);
}
