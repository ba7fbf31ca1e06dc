/*
 * Builds input controls that are made of child controls, and moves values between the two. Delta
 * and stick controls split their x and y axes into four one-way children; the dpad works the other
 * way and is written from its buttons; a touch spreads its fields over children and composes its
 * value from them again. Each initialize() runs the base first, then returns early if the children
 * exist, so that a repeated call adds no second set.
 */
#include "osi/input/composite_controls.hpp"

#include <cstdint>
#include <limits>

#include "osi/input/value_processors.hpp"

namespace osi {

namespace {

using FloatDescriptor = InputProcessorDescriptor<float>;
using FloatDescriptors = std::vector<FloatDescriptor>;

FloatDescriptor clamp_at_zero()
{
    return FloatDescriptor::create<ClampProcessor<float>>(glm::vec2(0.0f, std::numeric_limits<float>::max()));
}
FloatDescriptor invert() { return FloatDescriptor::create<InvertProcessor<float>>(); }
FloatDescriptor accumulated_delta()
{
    return FloatDescriptor::create<DeltaProcessor<float>>(std::string("delta_processor"),
                                                          DeltaProcessorBehaviour::AccumulatedOnInput);
}

// The four direction children of a vector control: the positive and the negated negative part
// of y, then of x.
struct DirectionRecipes {
    FloatDescriptors up, down, left, right;
};

// The axes are the parents: up and down hang under y, left and right under x. The child pointers
// come in by reference, so filling them also sets the up_ that initialize() tests.
template <typename Child, typename Owner, typename Add>
void add_directions(Owner* owner, const DirectionRecipes& recipes, Child*& up, Child*& down, Child*& left,
                    Child*& right, Add add)
{
    up = add(std::string("up"), owner->y(), recipes.up);
    down = add(std::string("down"), owner->y(), recipes.down);
    left = add(std::string("left"), owner->x(), recipes.left);
    right = add(std::string("right"), owner->x(), recipes.right);
}

// Keeps the low 32 bits, so a larger id loses its upper half: 2^32 + 5 becomes 5.
std::int32_t low_bits(std::uint64_t id) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(id)); }
// Goes through uint32 to avoid sign extension: -1 comes back as 4294967295, not as 2^64 - 1.
std::uint64_t widened(std::int32_t id) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)); }

} // namespace

void DeltaControl::initialize()
{
    Vector2Control::initialize();
    if (up_)
        return;
    add_processor(InputProcessorDescriptor<glm::vec2>::create<DeltaProcessor<glm::vec2>>(
        std::string("delta_processor"), DeltaProcessorBehaviour::DeltaOnInput));
    x()->add_processor(accumulated_delta());
    y()->add_processor(accumulated_delta());
    // Inverting comes before the clamp, since clamping first would wipe out the negative half: y =
    // -3 becomes 3 for down and 0 for up.
    const DirectionRecipes recipes{{clamp_at_zero(), accumulated_delta()},
                                   {invert(), clamp_at_zero(), accumulated_delta()},
                                   {invert(), clamp_at_zero(), accumulated_delta()},
                                   {clamp_at_zero(), accumulated_delta()}};
    add_directions<AxisControl>(this, recipes, up_, down_, left_, right_,
                                [this](std::string name, AxisControl* parent, const FloatDescriptors& processors) {
                                    return add_child<AxisControl>(std::move(name), parent, processors);
                                });
}

void StickControl::initialize()
{
    Vector2Control::initialize();
    if (up_)
        return;
    add_processor(InputProcessorDescriptor<glm::vec2>::create<DeadzoneProcessor<glm::vec2>>(
        std::string("deadzone_processor"), glm::vec2(0.0f)));
    const DirectionRecipes recipes{
        {clamp_at_zero()}, {invert(), clamp_at_zero()}, {invert(), clamp_at_zero()}, {clamp_at_zero()}};
    add_directions<ButtonControl>(this, recipes, up_, down_, left_, right_,
                                  [this](std::string name, AxisControl* parent, const FloatDescriptors& processors) {
                                      return add_child<ButtonControl>(std::move(name), parent, processors);
                                  });
}

void DpadControl::initialize()
{
    Vector2Control::initialize();
    if (up_)
        return;
    // No axis is passed as parent: these buttons are the source of the vector, not derived from
    // it.
    up_ = add_child<ButtonControl>(std::string("up"));
    down_ = add_child<ButtonControl>(std::string("down"));
    left_ = add_child<ButtonControl>(std::string("left"));
    right_ = add_child<ButtonControl>(std::string("right"));
    // The callbacks capture this, so the subscriptions are kept in a member of the same control. A
    // change of one button makes the vector be worked out from all four.
    for (ButtonControl* button : {up_, down_, left_, right_})
        button_subscriptions_.emplace_back(button->on_actuated(),
                                           [this](InputContext<float>) { write_from_buttons(); });
}

void DpadControl::write_from_buttons()
{
    write(glm::vec2(up_->value() - down_->value(), right_->value() - left_->value()));
}

void TouchControl::initialize()
{
    InputControl<TouchState>::initialize();
    if (position_)
        return;
    // Children start from the stored state, so a touch set before initialization isn't lost.
    const TouchState v = InputReadState<TouchState>::value();
    position_ = add_child<Vector2Control>(std::string("position"), v.position);
    delta_ = add_child<DeltaControl>(std::string("delta"), v.delta);
    press_ = add_child<ButtonControl>(std::string("press"), v.pressed ? 1.0f : 0.0f);
    pressure_ = add_child<AxisControl>(std::string("pressure"), v.pressure);
    touch_id_ = add_child<IntegerControl>(std::string("touch_id"), low_bits(v.touch_id));
    finger_id_ = add_child<IntegerControl>(std::string("finger_id"), low_bits(v.finger_id));
    child_refs_ = {position_->ref(), delta_->ref(),    press_->ref(),
                   pressure_->ref(), touch_id_->ref(), finger_id_->ref()};
}

// The raw child pointers may be used only after this returns true. Before initialize() the pointer
// test makes it false; later, one removed child is enough.
bool TouchControl::children_alive() const noexcept
{
    for (const com::ItemRef& child : child_refs_)
        if (!child)
            return false;
    return position_ != nullptr;
}

TouchState TouchControl::value() const
{
    if (!children_alive())
        return InputReadState<TouchState>::value();
    TouchState out;
    // The press child is written as 0 or 1, so the midpoint tells them apart.
    out.pressed = press_->value() > 0.5f;
    out.position = position_->value();
    out.delta = delta_->value();
    out.pressure = pressure_->value();
    out.touch_id = widened(touch_id_->value());
    out.finger_id = widened(finger_id_->value());
    return out;
}

void TouchControl::process_context(InputContext<TouchState>& incoming)
{
    if (children_alive()) {
        // A write can lead to the removal of this control. The reference lives on the stack and is
        // tested before each further member access; incoming belongs to the caller and stays
        // readable.
        const com::ItemRef alive = ref();
        const TouchState& t = incoming.value;
        position_->write(t.position);
        if (alive)
            delta_->write(t.delta);
        if (alive)
            press_->write(t.pressed ? 1.0f : 0.0f);
        if (alive)
            pressure_->write(t.pressure);
        if (alive)
            touch_id_->write(low_bits(t.touch_id));
        if (alive)
            finger_id_->write(low_bits(t.finger_id));
        if (!alive)
            return;
    }
    // Runs last, so that live children already hold the new touch when value() is asked.
    InputControl<TouchState>::process_context(incoming);
}

} // namespace osi
