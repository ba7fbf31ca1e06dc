/*
 * Builds control hierarchies and moves values through them. A control made with a parent
 * subscribes to the parent's actuation and writes the value into itself, and it borrows the
 * parent's default processor instead of owning one. A vector control splits an incoming value over
 * its axis controls and reads its own value back from them. Because initialize may run again on
 * the same control, it checks for what it has already built.
 */
#include "osi/input/input_control.hpp"

#include <limits>

#include "osi/input/button_processors.hpp"
#include "osi/input/value_processors.hpp"
#include "osi/input/vector_controls.hpp"

namespace osi {

template <typename T>
InputControl<T>::InputControl(std::string name, const T& initial, const Descriptors& processors)
    : InputState<T>(std::move(name), initial, processors)
{
}

template <typename T>
InputControl<T>::InputControl(std::string name, const Descriptors& processors)
    : InputState<T>(std::move(name), T{}, processors)
{
}

// The parent must not be null: it is dereferenced here. Values that arrive through the
// subscription go through write, so this control's own processors run on them.
template <typename T>
InputControl<T>::InputControl(std::string name, InputControl* parent, const Descriptors& processors)
    : InputState<T>(std::move(name), T{}, processors),
      parent_(parent),
      parent_ref_(parent->ref()),
      parent_subscription_(parent->on_actuated(), [this](InputContext<T> context) { this->write(context.value); })
{
}

template <typename T>
void InputControl<T>::initialize()
{
    InputState<T>::initialize();
    // A control moved to another folder is initialised again and keeps what it has.
    if (parent_ || own_default_processor())
        return;
    set_default_processor(
        this->processors_folder()->template push_back<ValueProcessor<T>>(std::string("default_value_processor")));
}

template <typename T>
InputProcessor<T>* InputControl<T>::default_processor()
{
    if (parent_) {
        // A parent holding this control in its folder is alive; elsewhere ask its reference.
        const bool parent_alive = this->folder() == parent_ || parent_ref_;
        return parent_alive ? parent_->default_processor() : nullptr;
    }
    return own_default_processor();
}

template <typename T>
void InputControl<T>::update()
{
    if (for_each_child([](InputControlBase* child) { child->update(); }))
        InputState<T>::update();
}

template <typename T>
void InputControl<T>::reset()
{
    if (for_each_child([](InputControlBase* child) { child->reset(); }))
        InputState<T>::reset();
}

void ButtonControl::initialize()
{
    InputControl<float>::initialize();
    if (parent() || dynamic_cast<ButtonProcessor*>(own_default_processor()))
        return;
    // On a first run the base call has created a plain value processor as the default; it is
    // erased so that the button processor takes its place rather than joining it in the folder.
    if (InputProcessor<float>* value_default = own_default_processor())
        processors_folder()->erase(value_default->name());
    set_default_processor(processors_folder()->push_back<ButtonProcessor>(std::string("default_button_processor"),
                                                                          ButtonBehavior::Hold, 0.0f));
}

void AxisControl::initialize()
{
    InputControl<float>::initialize();
    if (positive_)
        return;
    // The two halves of the axis: with -0.4 written, the clamp to 0..largest leaves 0 in positive,
    // and the clamp to -largest..0 leaves -0.4 in negative.
    constexpr float largest = std::numeric_limits<float>::max();
    using Clamp = ClampProcessor<float>;
    positive_ = add_child<InputControl<float>>(
        std::string("positive"), this,
        Descriptors{InputProcessorDescriptor<float>::create<Clamp>(glm::vec2(0.0f, largest))});
    negative_ = add_child<InputControl<float>>(
        std::string("negative"), this,
        Descriptors{InputProcessorDescriptor<float>::create<Clamp>(glm::vec2(-largest, 0.0f))});
}

namespace detail {

namespace {
constexpr const char* axis_names[] = {"x", "y", "z"};
}

template <typename V>
void VectorControl<V>::initialize()
{
    InputControl<V>::initialize();
    if (axes_[0])
        return;
    for (int i = 0; i < V::length(); ++i) {
        axes_[static_cast<std::size_t>(i)] = this->template add_child<AxisControl>(std::string(axis_names[i]));
        axis_refs_[static_cast<std::size_t>(i)] = axes_[static_cast<std::size_t>(i)]->ref();
    }
}

template <typename V>
V VectorControl<V>::value() const
{
    // Reads the axes rather than the stored vector, so processing done on an axis shows in the
    // result. An axis that is gone counts as 0.
    V out(0.0f);
    for (int i = 0; i < V::length(); ++i)
        if (axis_refs_[static_cast<std::size_t>(i)])
            out[i] = axes_[static_cast<std::size_t>(i)]->value();
    return out;
}

template <typename V>
void VectorControl<V>::process_context(InputContext<V>& incoming)
{
    // Writing an axis fires its events, and a subscriber may erase this control, so the reference
    // is tested after each write before members are touched again.
    const com::ItemRef alive = this->ref();
    for (int i = 0; i < V::length(); ++i) {
        if (axis_refs_[static_cast<std::size_t>(i)])
            axes_[static_cast<std::size_t>(i)]->write(incoming.value[i]);
        if (!alive)
            return;
    }
    // The vector's own events come last, when value() already returns the new axes.
    InputControl<V>::process_context(incoming);
}

template class VectorControl<glm::vec2>;
template class VectorControl<glm::vec3>;

} // namespace detail

template class InputControl<float>;
template class InputControl<glm::vec2>;
template class InputControl<glm::vec3>;
template class InputControl<int>;
template class InputControl<TouchState>;

} // namespace osi
