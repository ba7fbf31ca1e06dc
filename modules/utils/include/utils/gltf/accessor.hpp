#pragma once

// Checked reading of accessor data: nothing is read until the accessor, its view and its buffer
// are known to hold every element asked for.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tinygltf {
class Model;
struct Primitive;
} // namespace tinygltf

namespace utils::gltf {

// Where the elements of one accessor lie: `count` elements, `stride` bytes apart from `data`.
struct Elements {
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;
    std::size_t stride = 0;

    const std::uint8_t* at(std::size_t i) const noexcept { return data + i * stride; }
};

// The elements of accessor `index`, each `element_size` bytes, at the view's stride or packed
// when the view gives none. False with a reason when the accessor, its view or its buffer does
// not exist, the accessor is sparse, the stride is shorter than an element, or any element
// would lie outside the view or the buffer.
bool accessor_elements(const tinygltf::Model& model, int index, std::size_t element_size, Elements& out,
                       std::string& error);

// As accessor_elements for an accessor that must have this component type and element type
// (TINYGLTF_COMPONENT_TYPE_* and TINYGLTF_TYPE_*); the element size follows from the two.
bool typed_elements(const tinygltf::Model& model, int index, int component_type, int type, Elements& out,
                    std::string& error);

// Bytes of one component of the type (1, 2, 4 or 8), 0 for an unknown type.
std::size_t component_size(int component_type);
// Components of an element type (1 for SCALAR to 16 for MAT4), 0 for an unknown type.
std::size_t component_count(int type);

// Bytes per index of an index accessor's component type: 1, 2 or 4 for the unsigned types,
// 0 for any other type.
std::size_t index_size(int component_type);
// Index `k` of checked index elements of that size.
std::uint32_t index_at(const Elements& elements, std::size_t element_size, std::size_t k);

// Whether a primitive is a triangle list (mode 4 or no mode given); points, lines, strips and
// fans are not.
bool is_triangle_list(const tinygltf::Primitive& primitive);
// The one line that tells a skipped primitive: its mesh (name, or number when unnamed) and mode.
std::string skipped_primitive_note(const std::string& mesh_name, std::size_t mesh_index, int mode);

} // namespace utils::gltf
