#pragma once

// The value processors: they clamp, dead-zone, difference, invert, normalise, repeat or scale
// values, pass them on, or drive phases from plain value changes.

#include <cstdint>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "osi/input/input_processor.hpp"
#include "osi/input/touch_state.hpp"

namespace osi {

// Clamps a float, or the length of a vector, to [minimum, maximum].
template <typename T>
class ClampProcessor : public InputProcessor<T> {
public:
    explicit ClampProcessor(glm::vec2 range, std::string name = "clamp_processor")
        : InputProcessor<T>(std::move(name)), range_(range)
    {
    }
    bool controls_phase() const override { return false; }
    void process(InputContext<T>& context) override;
    // Acts on written values only.
    bool idle_update_is_noop(const InputReadState<T>&) const override { return true; }
    glm::vec2 range() const noexcept { return range_; }

private:
    glm::vec2 range_;
};

// Maps vector lengths from [lower, upper] onto [0, upper]; below lower gives zero. A range
// of (0, 0) stands for the settings' range.
template <typename T>
class DeadzoneProcessor : public InputProcessor<T> {
public:
    // A range of its own must be finite with 0 <= lower < upper.
    explicit DeadzoneProcessor(std::string name = "deadzone_processor", glm::vec2 range = glm::vec2(0.0f));
    bool controls_phase() const override { return false; }
    void process(InputContext<T>& context) override;
    // Acts on written values only.
    bool idle_update_is_noop(const InputReadState<T>&) const override { return true; }
    // The range in force now.
    glm::vec2 range() const;

private:
    glm::vec2 range_;
};

enum class DeltaProcessorBehaviour : std::int32_t {
    DeltaOnInput = 0,       // each input is a delta; the deltas of a round add up
    AccumulatedOnInput = 1, // each input is the delta so far; the last of a round counts
    ValueOnInput = 2,       // each input is an absolute value; deltas come from successive values
};

// Gathers the inputs of a round into one delta that the state holds for that round.
template <typename T>
class DeltaProcessor : public InputProcessor<T> {
public:
    explicit DeltaProcessor(std::string name = "delta_processor",
                            DeltaProcessorBehaviour mode = DeltaProcessorBehaviour::DeltaOnInput)
        : InputProcessor<T>(std::move(name)), mode_(mode)
    {
    }
    // Unknown words give DeltaOnInput.
    static DeltaProcessorBehaviour string_to_mode(const std::string& text);
    bool controls_phase() const override { return true; }
    void process(InputContext<T>& context) override;
    bool idle_update_is_noop(const InputReadState<T>& state) const override;
    void reset() override;

private:
    T accumulated_{};
    DeltaProcessorBehaviour mode_;
    bool has_last_ = false;
    T last_{};
};

template <typename T>
class InvertProcessor : public InputProcessor<T> {
public:
    explicit InvertProcessor(std::string name = "invert_processor") : InputProcessor<T>(std::move(name)) {}
    bool controls_phase() const override { return false; }
    void process(InputContext<T>& context) override;
    // Acts on written values only.
    bool idle_update_is_noop(const InputReadState<T>&) const override { return true; }
};

template <typename T>
class NormalizeProcessor : public InputProcessor<T> {
public:
    explicit NormalizeProcessor(std::string name) : InputProcessor<T>(std::move(name)) {}
    bool controls_phase() const override { return false; }
    void process(InputContext<T>& context) override;
    // Acts on written values only.
    bool idle_update_is_noop(const InputReadState<T>&) const override { return true; }
};

// Takes the phase decision away from the default processor and requests none.
template <typename T>
class PassThroughProcessor : public InputProcessor<T> {
public:
    explicit PassThroughProcessor(std::string name) : InputProcessor<T>(std::move(name)) {}
    bool controls_phase() const override { return true; }
    bool idle_update_is_noop(const InputReadState<T>&) const override { return true; }
};

// Performs once per round while the last written value is not at rest, optionally scaled by
// the round's length.
template <typename T>
class RepeatProcessor : public InputProcessor<T> {
public:
    explicit RepeatProcessor(std::string name, bool scale_by_dt = true)
        : InputProcessor<T>(std::move(name)), scale_by_dt_(scale_by_dt)
    {
    }
    bool controls_phase() const override { return true; }
    void process(InputContext<T>& context) override;
    bool idle_update_is_noop(const InputReadState<T>& state) const override;
    void reset() override { last_ = T{}; }
    bool scale_by_dt() const noexcept { return scale_by_dt_; }

private:
    T last_{};
    bool scale_by_dt_;
};

template <typename T>
class ScaleProcessor : public InputProcessor<T> {
public:
    ScaleProcessor(float factor, std::string name) : InputProcessor<T>(std::move(name)), factor_(factor) {}
    bool controls_phase() const override { return false; }
    void process(InputContext<T>& context) override;
    // Acts on written values only.
    bool idle_update_is_noop(const InputReadState<T>&) const override { return true; }

private:
    float factor_;
};

// Leaving rest starts and performs, each change while active performs, rest cancels.
template <typename T>
class ValueProcessor : public InputProcessor<T> {
public:
    explicit ValueProcessor(std::string name) : InputProcessor<T>(std::move(name)) {}
    bool controls_phase() const override { return true; }
    void process(InputContext<T>& context) override;
    bool idle_update_is_noop(const InputReadState<T>& state) const override;
};

#define VORN_EXTERN_(T)                                                                                                \
    extern template class ClampProcessor<T>;                                                                           \
    extern template class DeltaProcessor<T>;                                                                           \
    extern template class InvertProcessor<T>;                                                                          \
    extern template class PassThroughProcessor<T>;                                                                     \
    extern template class RepeatProcessor<T>;                                                                          \
    extern template class ScaleProcessor<T>;
VORN_EXTERN_(float)
VORN_EXTERN_(glm::vec2)
VORN_EXTERN_(glm::vec3)
#undef VORN_EXTERN_
extern template class DeadzoneProcessor<glm::vec2>;
extern template class DeadzoneProcessor<glm::vec3>;
extern template class NormalizeProcessor<glm::vec2>;
extern template class NormalizeProcessor<glm::vec3>;
extern template class ValueProcessor<float>;
extern template class ValueProcessor<glm::vec2>;
extern template class ValueProcessor<glm::vec3>;
extern template class ValueProcessor<int>;
extern template class ValueProcessor<TouchState>;

} // namespace osi
