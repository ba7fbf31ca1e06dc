// Checked accessor reads over a parsed model.

#include "utils/gltf/accessor.hpp"

#include <cstring>
#include <limits>

#include <fmt/format.h>
#include "utils/gltf/tinygltf.hpp"

namespace utils::gltf {

// Follows the chain from accessor to view to buffer, checking each index before it is used and
// each range against the one around it. `out` is written only after the last check, so a failed
// call leaves it as it was.
bool accessor_elements(const tinygltf::Model& model, int index, std::size_t element_size, Elements& out,
                       std::string& error)
{
    if (index < 0 || std::size_t(index) >= model.accessors.size()) {
        error = fmt::format("accessor {} does not exist", index);
        return false;
    }
    const tinygltf::Accessor& acc = model.accessors[std::size_t(index)];
    if (acc.sparse.isSparse) {
        error = fmt::format("accessor {} is sparse", index);
        return false;
    }
    if (acc.bufferView < 0 || std::size_t(acc.bufferView) >= model.bufferViews.size()) {
        error = fmt::format("accessor {} names no valid buffer view", index);
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[std::size_t(acc.bufferView)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= model.buffers.size()) {
        error = fmt::format("buffer view {} names no valid buffer", acc.bufferView);
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[std::size_t(view.buffer)].data;
    // The length is compared with what remains after the offset, because adding the two could
    // wrap. In a buffer of 100 bytes, a view at offset 40 may hold at most 60. The first test
    // keeps the subtraction from going below zero.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
        error = fmt::format("buffer view {} lies outside its buffer", acc.bufferView);
        return false;
    }
    if (acc.byteOffset > view.byteLength) {
        error = fmt::format("accessor {} starts outside its buffer view", index);
        return false;
    }
    // A view stride of 0 means tightly packed elements.
    const std::size_t stride = view.byteStride == 0 ? element_size : view.byteStride;
    // An element size of 0 is what an unknown component or element type yields, so such accessors
    // end here too.
    if (stride < element_size || element_size == 0) {
        error = fmt::format("accessor {} has a stride below its element size", index);
        return false;
    }
    const std::size_t available = view.byteLength - acc.byteOffset;
    // The last element needs only its own size, not a full stride: 3 elements of 12 bytes at
    // stride 16 need 2 * 16 + 12 = 44 bytes, not 48. The product is taken in 128 bits because a
    // huge stride could overflow 64. An empty accessor skips this test, as count - 1 would wrap.
    if (acc.count > std::size_t(std::numeric_limits<std::int32_t>::max()) ||
        (acc.count > 0 && (unsigned __int128)(acc.count - 1) * stride + element_size > available)) {
        error = fmt::format("accessor {} reads past its buffer view", index);
        return false;
    }
    // Points into the model's own buffer without copying, so the elements are usable only while
    // the model lives and that buffer's data is not resized.
    out.data = data.data() + view.byteOffset + acc.byteOffset;
    out.count = acc.count;
    out.stride = stride;
    return true;
}

std::size_t component_size(int component_type)
{
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    case TINYGLTF_COMPONENT_TYPE_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

std::size_t component_count(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
        return 4;
    case TINYGLTF_TYPE_MAT3:
        return 9;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

bool typed_elements(const tinygltf::Model& model, int index, int component_type, int type, Elements& out,
                    std::string& error)
{
    // Repeated from accessor_elements because the accessor is read here before that call.
    if (index < 0 || std::size_t(index) >= model.accessors.size()) {
        error = fmt::format("accessor {} does not exist", index);
        return false;
    }
    const tinygltf::Accessor& acc = model.accessors[std::size_t(index)];
    if (acc.componentType != component_type || acc.type != type) {
        error = fmt::format("accessor {} has component type {} and type {} where {} and {} are needed", index,
                            acc.componentType, acc.type, component_type, type);
        return false;
    }
    // FLOAT and VEC3 give 4 * 3 = 12 bytes; an unknown type makes the product 0, which
    // accessor_elements refuses.
    return accessor_elements(model, index, component_size(component_type) * component_count(type), out, error);
}

std::size_t index_size(int component_type)
{
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return 4;
    default:
        return 0;
    }
}

// Does no range check: `k` must be below elements.count, and `element_size` must be a nonzero
// result of index_size, since everything other than 1 or 2 is read as four bytes.
std::uint32_t index_at(const Elements& elements, std::size_t element_size, std::size_t k)
{
    const std::uint8_t* p = elements.at(k);
    if (element_size == 1)
        return *p;
    if (element_size == 2) {
        std::uint16_t v16;
        // Copied rather than read through a cast pointer, since offset and stride may leave the
        // index unaligned.
        std::memcpy(&v16, p, 2);
        return v16;
    }
    std::uint32_t v32;
    std::memcpy(&v32, p, 4);
    return v32;
}

bool is_triangle_list(const tinygltf::Primitive& primitive)
{
    // A primitive whose mode was never set holds -1, and glTF's default mode is triangles.
    return primitive.mode == -1 || primitive.mode == TINYGLTF_MODE_TRIANGLES;
}

std::string skipped_primitive_note(const std::string& mesh_name, std::size_t mesh_index, int mode)
{
    // The position in this table is the glTF mode number, so the order must stay.
    static constexpr const char* mode_names[] = {"points",    "lines",          "line loop",   "line strip",
                                                 "triangles", "triangle strip", "triangle fan"};
    const std::string mesh =
        mesh_name.empty() ? fmt::format("mesh {}", mesh_index) : fmt::format("mesh '{}'", mesh_name);
    // The range test guards the table: -1 or 7 becomes "unknown", while mode 5 reads "triangle
    // strip".
    const char* name = mode >= 0 && mode < 7 ? mode_names[mode] : "unknown";
    return fmt::format("{}: a primitive of mode {} ({}) is no triangle list; skipped", mesh, mode, name);
}

} // namespace utils::gltf
