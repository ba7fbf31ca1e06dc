/*
 * Sums a tree of mixers and sources into one block of samples. A mixer renders its child mixers
 * and its sources one after the other into a scratch buffer of its own and adds each to the
 * output, then runs its effects and applies its gain. Children take the same steps, so their
 * effects and gain are already in what the parent adds. The folders holding these items are made
 * in initialize and forgotten in release, and the code that walks them copes with their absence.
 */
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>

#include "audio/detail/bounds.hpp"

namespace audio {

Mixer::Mixer(std::string name) : com::Folder(std::move(name)) {}

Mixer::~Mixer() noexcept(false)
{
    // The folders go in reverse order of creation; after release the pointers are null and nothing
    // is erased here.
    for (com::Folder* folder : {children_, effects_, sources_})
        if (folder)
            erase(folder);
}

void Mixer::initialize()
{
    com::Folder::initialize();
    sources_ = push_back<com::Folder>(sources_name);
    effects_ = push_back<com::Folder>(effects_name);
    children_ = push_back<com::Folder>(children_name);
}

void Mixer::release()
{
    sources_ = nullptr;
    effects_ = nullptr;
    children_ = nullptr;
    com::Folder::release();
}

Mixer* Mixer::add_child(const std::string& name) { return children_ ? children_->push_back<Mixer>(name) : nullptr; }

Mixer* Mixer::child(const std::string& name) const { return children_ ? children_->find<Mixer>(name) : nullptr; }

void Mixer::erase_child(Mixer* mixer)
{
    if (mixer && children_)
        children_->erase(mixer);
}

void Mixer::set_gain(float value) { gain_ = detail::within(value, 0.0f, 1.0f); }
void Mixer::set_pitch(float value) { pitch_ = detail::within(value, 0.5f, 2.0f); }

void Mixer::mix(std::span<float> out, unsigned frames, unsigned rate, unsigned channels)
{
    if (!enabled_) {
        // A disabled mixer must still write: its parent adds the scratch buffer afterwards, which
        // would otherwise hold the previous child's samples.
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    if (frames == 0)
        return;
    if (pitch_ != 1.0f) {
        // At pitch 2.0 a block of 512 frames renders 1024 and squeezes them into 512, an octave
        // up; at 0.5 it renders 256 and stretches them. At least one frame is rendered so that the
        // resampler has input.
        const long pitched = std::lround(static_cast<float>(frames) * pitch_);
        const unsigned rendered = static_cast<unsigned>(std::max(1L, pitched));
        const std::size_t samples = static_cast<std::size_t>(rendered) * channels;
        if (resample_buffer_.size() < samples)
            resample_buffer_.resize(samples);
        render(resample_buffer_, rendered, rate, channels);
        detail::resample_linear(resample_buffer_, rendered, out, frames, channels);
    } else {
        render(out, frames, rate, channels);
    }
    // Effects run after resampling, so they see the caller's frame count whatever the pitch.
    apply_effects(out, frames, rate);
    if (gain_ != 1.0f)
        for (float& sample : out.first(static_cast<std::size_t>(frames) * channels))
            sample *= gain_;
}

void Mixer::add_scratch(std::span<float> out, std::size_t samples) const
{
    for (std::size_t i = 0; i < samples; ++i)
        out[i] += scratch_[i];
}

void Mixer::render(std::span<float> out, unsigned frames, unsigned rate, unsigned channels)
{
    const std::size_t samples = static_cast<std::size_t>(frames) * channels;
    // The buffer only grows; a shorter block uses its front, and add_scratch reads no further than
    // that.
    if (scratch_.size() < samples)
        scratch_.resize(samples);
    std::fill_n(out.begin(), samples, 0.0f);
    // Children first, then sources, each in folder order.
    if (children_)
        for (com::Folder* folder : children_->subfolders())
            if (auto* child = dynamic_cast<Mixer*>(folder)) {
                child->mix(scratch_, frames, rate, channels);
                add_scratch(out, samples);
            }
    if (sources_)
        for (com::Folder* folder : sources_->subfolders())
            if (auto* source = dynamic_cast<SourceNode*>(folder)) {
                source->render(scratch_, frames, rate, channels);
                add_scratch(out, samples);
            }
}

void Mixer::apply_effects(std::span<float> out, unsigned frames, unsigned rate)
{
    if (!effects_)
        return;
    for (com::File* file : effects_->files())
        if (auto* effect = dynamic_cast<Process*>(file))
            effect->process(out, frames, rate);
}

namespace detail {

// Both indices stop at the last input frame, which is held when stretching. Two frames into four
// give a ratio of 0.5 and read at 0, 0.5, 1 and 1.5; the last blends frame 1 with itself.
void resample_linear(std::span<const float> in, unsigned in_frames, std::span<float> out, unsigned out_frames,
                     unsigned channels)
{
    if (in_frames == 0 || out_frames == 0)
        return;
    const float ratio = static_cast<float>(in_frames) / static_cast<float>(out_frames);
    for (unsigned i = 0; i < out_frames; ++i) {
        const float x = static_cast<float>(i) * ratio;
        const unsigned i0 = std::min(static_cast<unsigned>(x), in_frames - 1);
        const unsigned i1 = std::min(i0 + 1, in_frames - 1);
        const float f = x - static_cast<float>(i0);
        for (unsigned j = 0; j < channels; ++j)
            out[channels * i + j] = in[channels * i0 + j] * (1.0f - f) + in[channels * i1 + j] * f;
    }
}

} // namespace detail

} // namespace audio
