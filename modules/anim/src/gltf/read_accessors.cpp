// Checked reads of accessor data for the importer, through the shared checked reader.

#include <cstring>

#include <fmt/format.h>
#include "utils/gltf/tinygltf.hpp"

#include "planning.hpp"
#include "utils/gltf/accessor.hpp"

namespace anim::detail {

namespace {

// The reads below all pass through here: the accessor must have the component and element type
// asked for. refuse doesn't return, so a caller only gets elements that passed the check.
utils::gltf::Elements elements_of(const tinygltf::Model& model, int accessor, int component, int type,
                                  const std::string& what)
{
    utils::gltf::Elements elements;
    std::string error;
    if (!utils::gltf::typed_elements(model, accessor, component, type, elements, error))
        refuse(what + ": " + error);
    return elements;
}

// `count` floats of each element, copied out of the (possibly unaligned) bytes.
template <typename V, std::size_t count>
std::vector<V> read_floats(const tinygltf::Model& model, int accessor, int type, const std::string& what)
{
    // Only float components are asked for; the integer forms of weights, joints and indices have
    // readers of their own.
    const utils::gltf::Elements elements = elements_of(model, accessor, TINYGLTF_COMPONENT_TYPE_FLOAT, type, what);
    std::vector<V> out(elements.count);
    for (std::size_t i = 0; i < elements.count; ++i) {
        float f[count];
        // The first copy goes through bytes because a float pointer into them might be misaligned.
        // The second fills V as packed floats, so V has to start with `count` of them, as a
        // glm::vec3 does with its 12 bytes.
        std::memcpy(f, elements.at(i), sizeof f);
        std::memcpy(&out[i], f, sizeof f);
    }
    return out;
}

// Callers look at the component type before elements_of has checked anything, so the accessor
// index needs its own range check here.
int component_type_of(const tinygltf::Model& model, int accessor, const std::string& what)
{
    if (accessor < 0 || std::size_t(accessor) >= model.accessors.size())
        refuse(fmt::format("{}: accessor {} does not exist", what, accessor));
    return model.accessors[std::size_t(accessor)].componentType;
}

// Component k of an element of unsigned bytes or shorts.
std::uint32_t unsigned_component(const std::uint8_t* element, std::size_t size, std::size_t k)
{
    // A size other than 1 is read as two bytes, so callers must let only bytes and shorts through.
    // Component 3 of a short element comes from bytes 6 and 7.
    if (size == 1)
        return element[k];
    std::uint16_t v;
    std::memcpy(&v, element + 2 * k, 2);
    return v;
}

} // namespace

std::vector<float> read_scalars(const tinygltf::Model& model, int accessor, const std::string& what)
{
    return read_floats<float, 1>(model, accessor, TINYGLTF_TYPE_SCALAR, what);
}

std::vector<glm::vec2> read_vec2s(const tinygltf::Model& model, int accessor, const std::string& what)
{
    return read_floats<glm::vec2, 2>(model, accessor, TINYGLTF_TYPE_VEC2, what);
}

std::vector<glm::vec3> read_vec3s(const tinygltf::Model& model, int accessor, const std::string& what)
{
    return read_floats<glm::vec3, 3>(model, accessor, TINYGLTF_TYPE_VEC3, what);
}

std::vector<glm::vec4> read_vec4s(const tinygltf::Model& model, int accessor, const std::string& what)
{
    return read_floats<glm::vec4, 4>(model, accessor, TINYGLTF_TYPE_VEC4, what);
}

std::vector<glm::mat4> read_mat4s(const tinygltf::Model& model, int accessor, const std::string& what)
{
    // glTF's matrices are column-major, as glm's are.
    return read_floats<glm::mat4, 16>(model, accessor, TINYGLTF_TYPE_MAT4, what);
}

// The stored component type picks the path: floats are returned as they are, while integers are
// scaled to 0..1. Neither path makes the four weights sum to 1.
std::vector<glm::vec4> read_weights(const tinygltf::Model& model, int accessor, const std::string& what)
{
    const int component = component_type_of(model, accessor, what);
    if (component == TINYGLTF_COMPONENT_TYPE_FLOAT)
        return read_vec4s(model, accessor, what);
    if (component != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && component != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
        refuse(fmt::format("{}: accessor {} holds no float, byte or short weights", what, accessor));
    // Without the normalised flag the integers would stand for themselves, and dividing them by
    // the full range would change their meaning.
    if (!model.accessors[std::size_t(accessor)].normalized)
        refuse(fmt::format("{}: accessor {} of integer weights is not normalised", what, accessor));
    const utils::gltf::Elements elements = elements_of(model, accessor, component, TINYGLTF_TYPE_VEC4, what);
    const std::size_t size = utils::gltf::component_size(component);
    // The divisor is the largest value of the type, so a byte of 255 gives 1.0 and one of 51 gives
    // 0.2.
    const float scale = size == 1 ? 255.0f : 65535.0f;
    std::vector<glm::vec4> out(elements.count);
    for (std::size_t i = 0; i < elements.count; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            out[i][int(k)] = float(unsigned_component(elements.at(i), size, k)) / scale;
    return out;
}

// The values stay whole numbers, since they index the skin's joints. Their range isn't checked
// here, as the reader doesn't know the skin; plan_primitive compares them with the joint count.
std::vector<glm::uvec4> read_joints(const tinygltf::Model& model, int accessor, const std::string& what)
{
    const int component = component_type_of(model, accessor, what);
    if (component != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && component != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
        refuse(fmt::format("{}: accessor {} holds no byte or short joint indices", what, accessor));
    const utils::gltf::Elements elements = elements_of(model, accessor, component, TINYGLTF_TYPE_VEC4, what);
    const std::size_t size = utils::gltf::component_size(component);
    std::vector<glm::uvec4> out(elements.count);
    for (std::size_t i = 0; i < elements.count; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            out[i][int(k)] = unsigned_component(elements.at(i), size, k);
    return out;
}

std::vector<std::uint32_t> read_indices(const tinygltf::Model& model, int accessor, const std::string& what)
{
    const int component = component_type_of(model, accessor, what);
    // A size of 0 means the component type can't hold indices, which is how floats and signed
    // types are turned away before the elements are read.
    const std::size_t size = utils::gltf::index_size(component);
    if (size == 0)
        refuse(fmt::format("{}: accessor {} holds no unsigned indices", what, accessor));
    const utils::gltf::Elements elements = elements_of(model, accessor, component, TINYGLTF_TYPE_SCALAR, what);
    std::vector<std::uint32_t> out(elements.count);
    // `size` tells index_at how wide each stored index is. The comparison with the vertex count is
    // left to plan_primitive.
    for (std::size_t k = 0; k < elements.count; ++k)
        out[k] = utils::gltf::index_at(elements, size, k);
    return out;
}

} // namespace anim::detail
