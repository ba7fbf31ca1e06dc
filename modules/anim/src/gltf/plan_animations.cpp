// The animations of an import: one track per translation or rotation channel on a node that has
// a frame, with checked key times and values.

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include "math/finite.hpp"
#include "utils/gltf/tinygltf.hpp"

#include "planning.hpp"

namespace anim::detail {

namespace {

// Turns the animations of a parsed model into named tracks of keyframes. plan_animations checks a
// channel's sampler, path and node before passing it to plan_track, which takes the keys from a
// Samplers cache, charges the ReadBudget and then builds the keyframes. The cache fills through
// read_sampler, so key times and outputs are checked on first use. Malformed data throws through
// refuse, while a well-formed channel that cannot be played is skipped and reported in the notes.
// `nodes` and `frames` must come from a finished plan_nodes, because track names and paths are
// derived from them.
enum class Sampling { LINEAR, STEP, CUBIC };

Sampling sampling_of(const std::string& interpolation, const std::string& what)
{
    // An absent interpolation counts as linear. The match is exact, and since refuse throws, the
    // function needs no return after its last line.
    if (interpolation.empty() || interpolation == "LINEAR")
        return Sampling::LINEAR;
    if (interpolation == "STEP")
        return Sampling::STEP;
    if (interpolation == "CUBICSPLINE")
        return Sampling::CUBIC;
    refuse(fmt::format("{} has the unknown interpolation '{}'", what, interpolation));
}

// Finite and strictly ascending: the sampler's binary search needs both, and a segment of zero
// length would divide by zero.
std::vector<float> key_times(const tinygltf::Model& model, int accessor, const std::string& what)
{
    std::vector<float> times = read_scalars(model, accessor, what + " input");
    if (times.empty())
        refuse(what + " has no keys");
    // The first key only has to be finite, so it may be negative. Equal neighbours fail too: times
    // 0, 0.5, 0.5 are refused at key 2.
    for (std::size_t k = 0; k < times.size(); ++k)
        if (!std::isfinite(times[k]) || (k > 0 && !(times[k] > times[k - 1])))
            refuse(fmt::format("{} key time {} is not finite and later than the one before", what, k));
    return times;
}

// glTF keeps x, y, z, w; frames want unit quaternions.
glm::quat unit_rotation(const glm::vec4& v, const std::string& what)
{
    // The bound of 1e6 keeps the length below finite: four squares of that size sum to 4e12, well
    // within float range.
    if (!geometry::finite(glm::vec3(v)) || !std::isfinite(v.w) || std::abs(v.x) > 1e6f || std::abs(v.y) > 1e6f ||
        std::abs(v.z) > 1e6f || std::abs(v.w) > 1e6f)
        refuse(what + " holds a rotation that is not finite");
    const float length = glm::length(v);
    // Too short a vector has no dependable direction, and dividing by a length of zero would
    // spread NaN into the quaternion.
    if (!(length > 1e-6f))
        refuse(what + " holds a zero rotation");
    // The constructor takes w first, so the stored order has to be turned: (0, 0, 0, 2) becomes
    // quat(1, 0, 0, 0), the identity.
    return glm::quat(v.w / length, v.x / length, v.y / length, v.z / length);
}

// CUBIC ends up linear here: key_value keeps the spline's values without their tangents, so
// straight segments join them. The caller owns the new interpolator.
template <typename T>
std::unique_ptr<Interpolator<T>> interpolator_for(Sampling sampling)
{
    if (sampling == Sampling::STEP)
        return std::make_unique<StepInterpolator<T>>();
    return std::make_unique<LinearInterpolator<T>>();
}

// The value of key k: one output per key, or for cubic splines the middle of each
// (in-tangent, value, out-tangent) triple.
template <typename V>
const V& key_value(const std::vector<V>& values, std::size_t k, Sampling sampling)
{
    // For cubic key 2 this reads index 7, between the in-tangent at 6 and the out-tangent at 8.
    // Nothing is bounds-checked, so require_outputs has to pass first. The reference lives only as
    // long as `values`.
    return sampling == Sampling::CUBIC ? values[3 * k + 1] : values[k];
}

template <typename V>
void require_outputs(const std::vector<V>& values, std::size_t keys, Sampling sampling, const std::string& what)
{
    // Four cubic keys need exactly 12 outputs, four linear or step keys exactly 4. Surplus values
    // are refused just like missing ones.
    const std::size_t needed = sampling == Sampling::CUBIC ? 3 * keys : keys;
    if (values.size() != needed)
        refuse(fmt::format("{} has {} output values for {} keys", what, values.size(), keys));
}

// Gathered leaf first and turned once: inserting at the front would cost the square of the depth.
std::vector<std::string> frame_path(const std::vector<PlannedNode>& nodes, int node)
{
    std::vector<std::string> path{"frame"};
    // `node` indexes the planned nodes, not the model's. For "knee" below "hip" the loop gathers
    // frame, knee, hip, which the reversal turns into hip, knee, frame.
    for (; node != -1; node = nodes[std::size_t(node)].parent)
        path.push_back(nodes[std::size_t(node)].folder_name);
    std::reverse(path.begin(), path.end());
    return path;
}

// One sampler's keys, read and checked once however many channels use it.
struct SampledKeys {
    Sampling sampling = Sampling::LINEAR;
    std::vector<float> times;
    // Only one of the two value lists is filled, depending on how the sampler was read, and it
    // then holds one entry for each time.
    std::vector<glm::vec3> translations;
    std::vector<glm::quat> rotations;
};

// The interpolation and the times are read first because together they fix how many outputs must
// exist. `rotation` decides whether the output accessor is read as four or as three components.
SampledKeys read_sampler(const tinygltf::Model& model, const tinygltf::AnimationSampler& sampler, bool rotation,
                         const std::string& what)
{
    SampledKeys keys;
    keys.sampling = sampling_of(sampler.interpolation, what);
    keys.times = key_times(model, sampler.input, what);
    const std::size_t count = keys.times.size();
    if (rotation) {
        const std::vector<glm::vec4> values = read_vec4s(model, sampler.output, what + " output");
        require_outputs(values, count, keys.sampling, what);
        keys.rotations.reserve(count);
        for (std::size_t k = 0; k < count; ++k)
            keys.rotations.push_back(unit_rotation(key_value(values, k, keys.sampling), what));
    } else {
        const std::vector<glm::vec3> values = read_vec3s(model, sampler.output, what + " output");
        require_outputs(values, count, keys.sampling, what);
        keys.translations.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            const glm::vec3& value = key_value(values, k, keys.sampling);
            if (!geometry::finite(value))
                refuse(what + " holds a translation that is not finite");
            keys.translations.push_back(value);
        }
    }
    return keys;
}

// `values` must be as long as the key times, which read_sampler ensures for the list it fills. A
// keyframe receives an interpolator of its own, so none is shared between tracks.
template <typename T>
std::vector<Keyframe<T>> keyframes(const SampledKeys& keys, const std::vector<T>& values)
{
    std::vector<Keyframe<T>> out;
    out.reserve(keys.times.size());
    for (std::size_t k = 0; k < keys.times.size(); ++k)
        out.emplace_back(keys.times[k], values[k], interpolator_for<T>(keys.sampling));
    return out;
}

// What the keys of one track take in the plan and in the tree: the key and its interpolator.
template <typename T>
constexpr std::size_t key_bytes = sizeof(Keyframe<T>) + sizeof(LinearInterpolator<T>) + 16;

// The samplers of one animation, each read on first use.
class Samplers {
public:
    Samplers(const tinygltf::Model& model, const tinygltf::Animation& animation) : model_(model), animation_(animation)
    {
    }

    // `sampler` must already be in range. The returned reference stays valid while further
    // samplers are read, since an unordered_map does not move its elements when it grows. Errors
    // carry the `what` of the first channel that asked.
    const SampledKeys& keys(int sampler, bool rotation, const std::string& what)
    {
        // The flag belongs to the key because a rotation and a translation channel may name the
        // same sampler, and the two read its output as different types.
        const auto key = std::pair(sampler, rotation);
        auto found = read_.find(key);
        if (found == read_.end())
            found = read_.emplace(key, read_sampler(model_, animation_.samplers[std::size_t(sampler)], rotation, what))
                        .first;
        return found->second;
    }

private:
    struct KeyHash {
        std::size_t operator()(const std::pair<int, bool>& k) const noexcept
        {
            // Doubling leaves the low bit for the flag: sampler 3 gives 6 as a translation and 7
            // as a rotation. Widening first keeps a large index from overflowing.
            return std::hash<long long>{}((long long)k.first * 2 + k.second);
        }
    };
    // Held by reference, so the model and the animation must outlive this object.
    const tinygltf::Model& model_;
    const tinygltf::Animation& animation_;
    std::unordered_map<std::pair<int, bool>, SampledKeys, KeyHash> read_;
};

PlannedTrack plan_track(Samplers& samplers, int sampler, bool rotation, ReadBudget& budget, const std::string& what)
{
    const SampledKeys& keys = samplers.keys(sampler, rotation, what);
    PlannedTrack track;
    track.rotation = rotation;
    if (rotation) {
        // Charged before the keyframes are allocated, and for each track: many channels may share
        // one sampler that is read once, yet each gets its own copy of the keys.
        budget.charge(keys.times.size() * key_bytes<glm::quat>);
        track.rotations = keyframes(keys, keys.rotations);
    } else {
        budget.charge(keys.times.size() * key_bytes<glm::vec3>);
        track.translations = keyframes(keys, keys.translations);
    }
    return track;
}

} // namespace

std::vector<PlannedAnimation> plan_animations(const tinygltf::Model& model, const std::string& name,
                                              const std::vector<PlannedNode>& nodes,
                                              const std::unordered_map<int, int>& frames, ReadBudget& budget,
                                              std::vector<std::string>& notes)
{
    std::vector<PlannedAnimation> animations;
    FolderNames animation_names;
    std::size_t skipped_scales = 0, skipped_weights = 0;
    for (std::size_t a = 0; a < model.animations.size(); ++a) {
        const tinygltf::Animation& animation = model.animations[a];
        PlannedAnimation planned;
        // With the model name "man", an unnamed first animation becomes "man__animation0.anim".
        planned.item_name = animation_names.unique(name + "__" + item_name_or(animation.name, "animation", a), ".anim");
        FolderNames track_names;
        // One cache for each animation, because sampler numbers count within their own animation.
        Samplers samplers(model, animation);
        for (std::size_t c = 0; c < animation.channels.size(); ++c) {
            const tinygltf::AnimationChannel& channel = animation.channels[c];
            const std::string what = fmt::format("animation {} channel {}", a, c);
            // The reference checks come before the skips below, so a scale or weights channel with
            // a bad sampler is refused too.
            if (channel.sampler < 0 || std::size_t(channel.sampler) >= animation.samplers.size())
                refuse(fmt::format("{} names sampler {}, which does not exist", what, channel.sampler));
            const std::string& path = channel.target_path;
            if (path != "translation" && path != "rotation" && path != "scale" && path != "weights")
                refuse(fmt::format("{} targets the unknown path '{}'", what, path));
            // A target of -1 means no node and passes. For a translation or rotation it then finds
            // no entry in `frames` and is skipped with a note.
            if (channel.target_node != -1 &&
                (channel.target_node < 0 || std::size_t(channel.target_node) >= model.nodes.size()))
                refuse(fmt::format("{} names node {}, which does not exist", what, channel.target_node));
            if (path == "scale" || path == "weights") {
                ++(path == "scale" ? skipped_scales : skipped_weights);
                continue;
            }
            const auto frame = frames.find(channel.target_node);
            if (frame == frames.end()) {
                notes.push_back(
                    fmt::format("{}: node {} is outside every skeleton; skipped", what, channel.target_node));
                continue;
            }
            PlannedTrack track = plan_track(samplers, channel.sampler, path == "rotation", budget, what);
            const PlannedNode& node = nodes[std::size_t(frame->second)];
            // A second rotation channel on "hip" gets "hip_rotation1.track" beside
            // "hip_rotation.track".
            track.name = track_names.unique(node.folder_name + "_" + path, ".track");
            track.path = frame_path(nodes, frame->second);
            planned.tracks.push_back(std::move(track));
        }
        // An animation is kept even when its channels were all skipped; it then has no tracks.
        animations.push_back(std::move(planned));
    }
    // The counters run over all animations, so an import gets at most one such note.
    if (skipped_scales + skipped_weights > 0)
        notes.push_back(fmt::format("{} scale and {} weights channel(s) skipped: only translations and rotations "
                                    "are animated",
                                    skipped_scales, skipped_weights));
    return animations;
}

} // namespace anim::detail
