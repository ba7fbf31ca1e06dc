#pragma once

// Vector controls: one axis control per component. A written vector goes into the axes, and
// the vector reads its value back from them.

#include <array>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "osi/input/input_control.hpp"

namespace osi {

namespace detail {

template <typename V>
class VectorControl : public InputControl<V> {
public:
    using InputControl<V>::InputControl;
    void initialize() override;
    V value() const override;
    void process_context(InputContext<V>& incoming) override;

protected:
    AxisControl* axis(int i) const noexcept { return axes_[static_cast<std::size_t>(i)]; }

private:
    std::array<AxisControl*, V::length()> axes_{};
    std::array<com::ItemRef, V::length()> axis_refs_{};
};

extern template class VectorControl<glm::vec2>;
extern template class VectorControl<glm::vec3>;

} // namespace detail

class Vector2Control : public detail::VectorControl<glm::vec2> {
public:
    using detail::VectorControl<glm::vec2>::VectorControl;
    AxisControl* x() const noexcept { return axis(0); }
    AxisControl* y() const noexcept { return axis(1); }
};

class Vector3Control : public detail::VectorControl<glm::vec3> {
public:
    using detail::VectorControl<glm::vec3>::VectorControl;
    AxisControl* x() const noexcept { return axis(0); }
    AxisControl* y() const noexcept { return axis(1); }
    AxisControl* z() const noexcept { return axis(2); }
};

} // namespace osi
