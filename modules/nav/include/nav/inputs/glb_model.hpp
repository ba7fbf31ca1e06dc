#pragma once

// The checked way into a GLB's glTF model, shared by every reader of GLB meshes: the container
// is checked, external URIs refused and images dropped before tinygltf sees the bytes, and each
// accessor's elements are checked against its view and buffer before anyone reads them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tinygltf {
class Model;
}

namespace nav {

// Parses untrusted GLB bytes into `model`. Returns false with a reason in `error`.
bool parse_glb_model(const std::uint8_t* bytes, std::size_t size, tinygltf::Model& model, std::string& error);

// Where the elements of one accessor lie: `count` elements, `stride` bytes apart from `data`.
struct GlbElements {
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;
    std::size_t stride = 0;
};

// The elements of accessor `index`, each `element_size` bytes, at the view's stride or packed
// when the view gives none. False with a reason when the accessor, its view or its buffer does
// not exist, the accessor is sparse, the stride is shorter than an element, or any element
// would lie outside the view or the buffer.
bool glb_accessor_elements(const tinygltf::Model& model, int index, std::size_t element_size, GlbElements& out,
                           std::string& error);

// Bytes per index of an index accessor's component type: 1, 2 or 4 for the unsigned types,
// 0 for any other type (such indices are not read).
std::size_t glb_index_size(int component_type);
// Index `k` of checked index elements of that size.
std::uint32_t glb_index_at(const GlbElements& elements, std::size_t element_size, std::size_t k);

} // namespace nav
