// GLB parsing for navigation meshes. The only translation unit of the module that holds the
// tinygltf implementation.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nav/mesh_data.hpp"

namespace nav {

namespace {

// Copies through memcpy, so p may have any alignment. The value is taken in the host's byte order,
// which matches GLB's little-endian fields on a little-endian host. The caller must have checked
// that four bytes are readable at p.
std::uint32_t read_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Appends the four bytes in the host's byte order, mirroring read_u32, so a length read and
// written back keeps its layout.
void write_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

bool is_data_uri(const std::string& uri) { return uri.rfind("data:", 0) == 0; }

// Every file access of tinygltf is refused: a GLB names no file we read.
bool refuse_exists(const std::string&, void*) { return false; }
std::string keep_path(const std::string& path, void*) { return path; }
// The message lands in the err string of the load call; read_glb_triangles strips the trailing
// newline before reporting it.
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) *err += "external URI refused: " + path + "\n";
    return false;
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writing refused\n";
    return false;
}

// Checks the container, refuses external URIs and drops the images (never decoded) before the
// bytes reach tinygltf. Returns the cleaned GLB or an error.
bool sanitise(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out, std::string& error) {
    // 20 bytes are the 12-byte file header plus the 8-byte header of the first chunk. Testing the
    // size first keeps the memcmp and every fixed-offset read below inside the input.
    if (size < 20 || std::memcmp(bytes, "glTF", 4) != 0) {
        error = "not a GLB file";
        return false;
    }
    const std::uint32_t version = read_u32(bytes + 4), total = read_u32(bytes + 8);
    if (version != 2) {
        error = fmt::format("unsupported GLB version {}", version);
        return false;
    }
    // The declared total may be smaller than size; the surplus is then ignored. With size 100 and
    // total 80, only the first 80 bytes count.
    if (total > size || total < 20) {
        error = "GLB length does not match its data";
        return false;
    }
    const std::uint32_t json_len = read_u32(bytes + 12), json_type = read_u32(bytes + 16);
    // total is at least 20 here, so the subtraction cannot wrap, and json_len is compared without
    // being added to anything. For total 100, a json_len of 81 is refused because only 80 bytes
    // follow the headers.
    if (json_type != 0x4E4F534Au || json_len > total - 20) {
        error = "GLB has no valid JSON chunk";
        return false;
    }
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next test catches.
    nlohmann::json doc = nlohmann::json::parse(bytes + 20, bytes + 20 + json_len, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "GLB JSON chunk does not parse";
        return false;
    }
    // A missing key, a non-array value or an entry without a uri passes, since a buffer without
    // one takes its bytes from the binary chunk. Images are checked too although they are dropped
    // below, so an external image still fails the whole file.
    for (const char* key : {"buffers", "images"}) {
        const auto it = doc.find(key);
        if (it == doc.end() || !it->is_array()) continue;
        for (const auto& entry : *it) {
            if (!entry.is_object()) continue;
            const auto uri = entry.find("uri");
            if (uri == entry.end()) continue;
            if (!uri->is_string() || !is_data_uri(uri->get<std::string>())) {
                error = fmt::format("external URI refused: {}", uri->is_string() ? uri->get<std::string>() : uri->dump());
                return false;
            }
        }
    }
    // Textures refer to images by index, so they have to go together with them.
    doc.erase("images");
    doc.erase("textures");
    // The JSON chunk must end on a 4-byte boundary and is padded with spaces, which JSON ignores:
    // 45 characters become 48, and the written chunk length includes the padding.
    std::string text = doc.dump();
    while (text.size() % 4 != 0) text.push_back(' ');
    // Everything after the original JSON chunk, chunk headers included, is carried over unchanged.
    // With total 200, json_len 100 and a new text of 60 bytes, rest is 80 and new_total is 160.
    const std::size_t rest = std::size_t(total) - 20 - json_len;
    const std::size_t new_total = 20 + text.size() + rest;
    // The header stores the length in 32 bits, and the loader call later casts the size to
    // unsigned int; this bound keeps both exact.
    if (new_total > std::numeric_limits<std::uint32_t>::max()) {
        error = "GLB too large";
        return false;
    }
    out.clear();
    out.reserve(new_total);
    // Only the magic and the version are copied as they are; both lengths are written anew because
    // the JSON changed size.
    out.insert(out.end(), bytes, bytes + 8);
    write_u32(out, std::uint32_t(new_total));
    write_u32(out, std::uint32_t(text.size()));
    write_u32(out, 0x4E4F534Au);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), bytes + 20 + json_len, bytes + total);
    return true;
}

// Borrows memory from the model's buffer, so it is valid only while the model lives and its
// buffers are not resized. A stride of 0 means the view declares none, and the caller picks the
// element size.
struct Range {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes from data to the end of the view
    std::size_t stride = 0;
};

// The bytes an accessor reads, checked against its view and buffer.
bool accessor_view(const tinygltf::Model& model, int index, Range& range, std::string& error) {
    if (index < 0 || std::size_t(index) >= model.accessors.size()) {
        error = fmt::format("accessor {} does not exist", index);
        return false;
    }
    const tinygltf::Accessor& acc = model.accessors[std::size_t(index)];
    // A sparse accessor replaces some elements from a second table, so reading its base view alone
    // would give wrong values.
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
    // Subtracting after the offset check avoids a sum that could wrap. With 100 bytes of data,
    // offset 60 and length 50, 50 exceeds the remaining 40 and the view is refused.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
        error = fmt::format("buffer view {} lies outside its buffer", acc.bufferView);
        return false;
    }
    // An offset equal to the length is allowed and leaves size 0, which fits() then accepts only
    // for an accessor of zero elements.
    if (acc.byteOffset > view.byteLength) {
        error = fmt::format("accessor {} starts outside its buffer view", index);
        return false;
    }
    range.data = data.data() + view.byteOffset + acc.byteOffset;
    range.size = view.byteLength - acc.byteOffset;
    range.stride = view.byteStride;
    return true;
}

// Bytes that `count` elements of `element` bytes at `stride` span.
bool fits(std::size_t count, std::size_t element, std::size_t stride, std::size_t available) {
    // Nothing is read for an empty accessor, and count - 1 below would wrap.
    if (count == 0) return true;
    if (count > std::size_t(std::numeric_limits<std::int32_t>::max())) return false;
    // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at
    // stride 16 need 2 * 16 + 12 = 44. The 128-bit product cannot wrap however large the stride
    // is.
    const unsigned __int128 need = (unsigned __int128)(count - 1) * stride + element;
    return need <= available;
}

} // namespace

// Cleans the bytes with sanitise, lets tinygltf parse the result, then appends each triangle
// primitive's positions and rebased indices. Any failure goes through fail, so the caller never
// sees half a mesh: both arrays are empty and error holds the reason.
bool read_glb_triangles(const std::uint8_t* bytes, std::size_t size, std::vector<float>& vertices,
                        std::vector<std::int32_t>& indices, std::string& error) {
    vertices.clear();
    indices.clear();
    auto fail = [&](std::string text) {
        vertices.clear();
        indices.clear();
        error = std::move(text);
        return false;
    };
    std::vector<std::uint8_t> clean;
    std::string reason;
    if (!sanitise(bytes, size, clean, reason)) return fail(reason);

    tinygltf::TinyGLTF loader;
    // Must be set before loading, as tinygltf would otherwise use its own file access. Data URIs
    // are decoded in memory and do not need these callbacks.
    loader.SetFsCallbacks({&refuse_exists, &keep_path, &refuse_read, &refuse_write, nullptr});
    tinygltf::Model model;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, clean.data(), static_cast<unsigned int>(clean.size()), "",
                                     tinygltf::REQUIRE_VERSION)) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
        return fail(err.empty() ? "parse failed" : err);
    }

    // Meshes are walked directly, not through the scene's nodes, so node transforms are not
    // applied and positions stay in mesh space.
    for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
        for (const tinygltf::Primitive& prim : model.meshes[mi].primitives) {
            // Only triangle lists; points, lines, strips and fans are not navigation geometry.
            if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            const auto pos = prim.attributes.find("POSITION");
            if (pos == prim.attributes.end()) continue;
            Range r;
            if (!accessor_view(model, pos->second, r, reason)) return fail(reason);
            const tinygltf::Accessor& acc = model.accessors[std::size_t(pos->second)];
            if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.type != TINYGLTF_TYPE_VEC3)
                return fail(fmt::format("POSITION accessor {} is not a float VEC3", pos->second));
            // Without a declared stride the positions are packed: three 4-byte floats, 12 bytes.
            const std::size_t stride = r.stride == 0 ? 12 : r.stride;
            if (stride < 12) return fail(fmt::format("POSITION accessor {} has a stride below 12", pos->second));
            if (!fits(acc.count, 12, stride, r.size))
                return fail(fmt::format("POSITION accessor {} reads past its buffer view", pos->second));
            // Index of this primitive's first vertex in the shared array; the limit below keeps
            // every rebased index within int32.
            const std::size_t base = vertices.size() / 3;
            if (base + acc.count > std::size_t(std::numeric_limits<std::int32_t>::max()))
                return fail("too many vertices");
            vertices.resize(vertices.size() + acc.count * 3);
            for (std::size_t v = 0; v < acc.count; ++v)
                std::memcpy(&vertices[(base + v) * 3], r.data + v * stride, 12);

            // The vertices are already appended at this point, but a primitive without indices
            // adds no triangles.
            if (prim.indices < 0) continue;
            Range ir;
            if (!accessor_view(model, prim.indices, ir, reason)) return fail(reason);
            const tinygltf::Accessor& iacc = model.accessors[std::size_t(prim.indices)];
            std::size_t element = 0;
            switch (iacc.componentType) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: element = 1; break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: element = 2; break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: element = 4; break;
            default: break;
            }
            // Index data of another component type contributes no triangles.
            if (element == 0) continue;
            // Indices are packed, so the element size serves as the stride as well.
            if (!fits(iacc.count, element, element, ir.size))
                return fail(fmt::format("index accessor {} reads past its buffer view", prim.indices));
            indices.reserve(indices.size() + iacc.count);
            for (std::size_t k = 0; k < iacc.count; ++k) {
                const std::uint8_t* p = ir.data + k * element;
                std::uint32_t value = 0;
                if (element == 1) {
                    value = *p;
                } else if (element == 2) {
                    std::uint16_t v16;
                    std::memcpy(&v16, p, 2);
                    value = v16;
                } else {
                    std::memcpy(&value, p, 4);
                }
                // Compared with this primitive's own vertex count, so an index cannot reach into
                // another primitive. With base 100 and 8 vertices, 7 becomes 107 and 8 fails the
                // whole read.
                if (value >= acc.count)
                    return fail(fmt::format("index {} of accessor {} is not below the vertex count {}", value,
                                            prim.indices, acc.count));
                indices.push_back(std::int32_t(base + value));
            }
        }
    }
    error.clear();
    return true;
}

} // namespace nav
