#pragma once

// A binding that combines float parts into one value: per axis, positive part minus negative.

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "osi/input/detail/item_list.hpp"
#include "osi/input/detail/value_traits.hpp"
#include "osi/input/input_binding.hpp"
#include "osi/input/value_processors.hpp"

namespace osi {

template <typename T>
class InputBindingCompositeBase : public InputBindingBase<T> {
public:
    using Descriptors = typename InputState<T>::Descriptors;
    InputBindingCompositeBase(std::string name, const Descriptors& processors)
        : InputBindingBase<T>(std::move(name), processors)
    {
    }
    // Creates "default_value_processor".
    void initialize() override;
    InputProcessor<T>* default_processor() override { return default_value_processor_.get(); }

private:
    detail::ProcessorHandle<InputProcessor<T>> default_value_processor_;
};

template <typename T>
class InputBindingComposite : public InputBindingCompositeBase<T> {
public:
    using Descriptors = typename InputState<T>::Descriptors;
    using Part = InputControl<float>;
    static constexpr std::size_t part_count = 2 * detail::axis_count_v<T>;
    // Negative and positive part of each axis, x first.
    using Parts = std::array<Part*, part_count>;

    InputBindingComposite(std::string name, const Parts& parts, const Descriptors& processors);
    // The per-size forms are member templates so that an explicit instantiation of the class
    // does not instantiate the forms whose size does not match (clang does, for plain members).
    // Their parameters are not deduced: any control pointer (or null) converts as before.
    template <typename P>
    using Arg = std::type_identity_t<P>*;
    template <typename P = Part>
    requires(part_count == 2)
        InputBindingComposite(std::string name, Arg<P> negative, Arg<P> positive, const Descriptors& processors)
        : InputBindingComposite(std::move(name), Parts{negative, positive}, processors)
    {
    }
    template <typename P = Part>
    requires(part_count == 4) InputBindingComposite(std::string name, Arg<P> negative_x, Arg<P> positive_x,
                                                    Arg<P> negative_y, Arg<P> positive_y, const Descriptors& processors)
        : InputBindingComposite(std::move(name), Parts{negative_x, positive_x, negative_y, positive_y}, processors)
    {
    }
    template <typename P = Part>
    requires(part_count == 6)
        InputBindingComposite(std::string name, Arg<P> negative_x, Arg<P> positive_x, Arg<P> negative_y,
                              Arg<P> positive_y, Arg<P> negative_z, Arg<P> positive_z, const Descriptors& processors)
        : InputBindingComposite(std::move(name),
                                Parts{negative_x, positive_x, negative_y, positive_y, negative_z, positive_z},
                                processors)
    {
    }

    // The value the parts give now; a part that is gone counts as 0.
    T combined() const;

private:
    void on_part_actuated();

    Parts parts_;
    std::array<com::ItemRef, part_count> part_refs_;
    std::vector<detail::Subscription> subscriptions_;
};

#define VORN_EXTERN_(T)                                                                                                \
    extern template class InputBindingCompositeBase<T>;                                                                \
    extern template class InputBindingComposite<T>;
VORN_INPUT_ACTION_TYPES_(VORN_EXTERN_)
#undef VORN_EXTERN_

} // namespace osi
