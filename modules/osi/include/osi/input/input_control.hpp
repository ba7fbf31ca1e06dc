#pragma once

// Controls: the states a device owns and writes. A control creates its own default processor,
// may mirror a parent control, and updates and resets its child controls before itself.

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "osi/input/detail/item_list.hpp"
#include "osi/input/detail/subscription.hpp"
#include "osi/input/input_state.hpp"

namespace osi {

class InputControlBase {
public:
    virtual ~InputControlBase() noexcept(false) = default;
    virtual void update() = 0;
    virtual void reset() = 0;
};

template <typename T>
class InputControl : public InputState<T>, public InputControlBase {
public:
    using Descriptors = typename InputState<T>::Descriptors;

    // A root control.
    InputControl(std::string name, const T& initial, const Descriptors& processors = {});
    InputControl(std::string name, const Descriptors& processors = {});
    // A child control that writes every value its parent announces into itself.
    InputControl(std::string name, InputControl* parent, const Descriptors& processors = {});

    void initialize() override;
    // The root's default processor for every control of a chain.
    InputProcessor<T>* default_processor() override;
    void update() override;
    void reset() override;

    InputControl* parent() const noexcept { return parent_; }
    std::vector<InputControlBase*> children() const { return children_.items(); }

protected:
    // Creates a child control last in this control's folder and lists it.
    template <typename C, typename... Args>
    C* add_child(Args&&... args)
    {
        C* child = this->template push_back<C>(std::forward<Args>(args)...);
        children_.add(child, child);
        return child;
    }
    void set_default_processor(InputProcessor<T>* processor) { default_processor_.reset(processor); }
    InputProcessor<T>* own_default_processor() const { return default_processor_.get(); }
    // Runs f over the children, then tells whether this control still lives.
    template <typename F>
    bool for_each_child(F&& f)
    {
        if (children_.empty())
            return true;
        const com::ItemRef alive = this->ref();
        children_.for_each([&](InputControlBase* child) {
            if (alive)
                f(child);
        });
        return static_cast<bool>(alive);
    }

private:
    InputControl* parent_ = nullptr;
    com::ItemRef parent_ref_;
    detail::ProcessorHandle<InputProcessor<T>> default_processor_;
    detail::ItemList<InputControlBase> children_;
    detail::Subscription parent_subscription_;
};

class ButtonControl : public InputControl<float> {
public:
    using InputControl<float>::InputControl;
    // A root button decides its phases with "default_button_processor".
    void initialize() override;
};

// Splits every value it announces into "positive" and "negative".
class AxisControl : public InputControl<float> {
public:
    using InputControl<float>::InputControl;
    void initialize() override;
    InputControl<float>* positive() const noexcept { return positive_; }
    InputControl<float>* negative() const noexcept { return negative_; }

private:
    InputControl<float>* positive_ = nullptr;
    InputControl<float>* negative_ = nullptr;
};

class IntegerControl : public InputControl<int> {
public:
    using InputControl<int>::InputControl;
};

extern template class InputControl<float>;
extern template class InputControl<glm::vec2>;
extern template class InputControl<glm::vec3>;
extern template class InputControl<int>;
extern template class InputControl<TouchState>;

} // namespace osi
