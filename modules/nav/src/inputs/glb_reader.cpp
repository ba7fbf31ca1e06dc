// GLB parsing for navigation meshes. The only translation unit of the module that holds the
// tinygltf implementation.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nav/inputs/glb_model.hpp"
#include "nav/inputs/mesh_data.hpp"

namespace nav {

namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void write_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

bool is_data_uri(const std::string& uri) { return uri.rfind("data:", 0) == 0; }

// Every file access of tinygltf is refused: a GLB names no file we read.
bool refuse_exists(const std::string&, void*) { return false; }
std::string keep_path(const std::string& path, void*) { return path; }
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) *err += "external URI refused: " + path + "\n";
    return false;
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writing refused\n";
    return false;
}

constexpr std::uint32_t json_chunk_type = 0x4E4F534Au;  // "JSON"
constexpr std::uint32_t bin_chunk_type = 0x004E4942u;   // "BIN\0"
constexpr std::size_t glb_header_size = 12;
constexpr std::size_t chunk_header_size = 8;
// glTF itself nests about six levels; extras may hold more, but nothing a mesh needs goes near
// this. Deeper documents are refused before any recursive code walks them.
constexpr std::size_t max_json_depth = 64;

struct GlbChunks {
    std::string_view json;
    const std::uint8_t* bin = nullptr;  // null when the file has no BIN chunk
    std::size_t bin_size = 0;
};

// Walks the chunk headers: a JSON chunk first, at most one BIN chunk after it, every chunk
// 4-byte aligned and inside the length the header declares, which itself lies inside the bytes.
bool split_chunks(const std::uint8_t* bytes, std::size_t size, GlbChunks& chunks, std::string& error) {
    if (size < glb_header_size + chunk_header_size || std::memcmp(bytes, "glTF", 4) != 0) {
        error = "not a GLB file";
        return false;
    }
    const std::uint32_t version = read_u32(bytes + 4), total = read_u32(bytes + 8);
    if (version != 2) {
        error = fmt::format("unsupported GLB version {}", version);
        return false;
    }
    if (total > size || total < glb_header_size + chunk_header_size) {
        error = fmt::format("GLB header declares {} bytes but the file holds {}", total, size);
        return false;
    }
    if (total % 4 != 0) {
        error = fmt::format("GLB length {} is not a multiple of 4", total);
        return false;
    }
    std::size_t at = glb_header_size;
    for (int chunk = 0; at < total; ++chunk) {
        if (total - at < chunk_header_size) {
            error = fmt::format("GLB chunk {} header is cut off at byte {}", chunk, at);
            return false;
        }
        const std::uint32_t length = read_u32(bytes + at), type = read_u32(bytes + at + 4);
        const std::size_t body = at + chunk_header_size;
        if (length > total - body) {
            error = fmt::format("GLB chunk {} claims {} bytes but only {} follow", chunk, length, total - body);
            return false;
        }
        if (length % 4 != 0) {
            error = fmt::format("GLB chunk {} length {} is not a multiple of 4", chunk, length);
            return false;
        }
        if (chunk == 0 && type == json_chunk_type) {
            chunks.json = std::string_view(reinterpret_cast<const char*>(bytes + body), length);
        } else if (chunk == 1 && type == bin_chunk_type) {
            chunks.bin = bytes + body;
            chunks.bin_size = length;
        } else {
            error = chunk == 0 ? std::string("GLB has no JSON chunk first")
                               : fmt::format("GLB chunk {} has unexpected type 0x{:08x}", chunk, type);
            return false;
        }
        at = body + length;
    }
    return true;
}

// Deepest nesting of arrays and objects in JSON text, strings skipped. For well-formed text
// this is the document's depth; malformed text is refused by the parser afterwards.
std::size_t json_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

bool refuse_external_uris(const nlohmann::json& doc, std::string& error) {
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
    return true;
}

// Every buffer without a URI is the BIN chunk: it must not claim more bytes than the chunk has.
bool check_bin_buffers(const nlohmann::json& doc, const GlbChunks& chunks, std::string& error) {
    const auto buffers = doc.find("buffers");
    if (buffers == doc.end() || !buffers->is_array()) return true;
    for (std::size_t i = 0; i < buffers->size(); ++i) {
        const nlohmann::json& buffer = (*buffers)[i];
        if (!buffer.is_object() || buffer.contains("uri")) continue;
        const auto length = buffer.find("byteLength");
        if (length == buffer.end() || !length->is_number_unsigned()) {
            error = fmt::format("buffer {} has no valid byteLength", i);
            return false;
        }
        if (chunks.bin == nullptr || length->get<std::uint64_t>() > chunks.bin_size) {
            error = fmt::format("buffer {} claims {} bytes but the BIN chunk holds {}", i, length->get<std::uint64_t>(),
                                chunks.bin_size);
            return false;
        }
    }
    return true;
}

// Checks the container, refuses external URIs and drops the images (never decoded) before the
// bytes reach tinygltf. Returns the cleaned GLB or an error.
bool sanitise(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out, std::string& error) {
    GlbChunks chunks;
    if (!split_chunks(bytes, size, chunks, error)) return false;
    if (json_depth(chunks.json) > max_json_depth) {
        error = fmt::format("GLB JSON chunk nests deeper than {} levels", max_json_depth);
        return false;
    }
    nlohmann::json doc = nlohmann::json::parse(chunks.json.begin(), chunks.json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "GLB JSON chunk does not parse";
        return false;
    }
    if (!refuse_external_uris(doc, error) || !check_bin_buffers(doc, chunks, error)) return false;
    doc.erase("images");
    doc.erase("textures");
    std::string text = doc.dump();
    while (text.size() % 4 != 0) text.push_back(' ');
    const std::size_t bin_part = chunks.bin ? chunk_header_size + chunks.bin_size : 0;
    const std::size_t new_total = glb_header_size + chunk_header_size + text.size() + bin_part;
    if (new_total > std::numeric_limits<std::uint32_t>::max()) {
        error = "GLB too large";
        return false;
    }
    out.clear();
    out.reserve(new_total);
    out.insert(out.end(), bytes, bytes + 8);
    write_u32(out, std::uint32_t(new_total));
    write_u32(out, std::uint32_t(text.size()));
    write_u32(out, json_chunk_type);
    out.insert(out.end(), text.begin(), text.end());
    if (chunks.bin) {
        write_u32(out, std::uint32_t(chunks.bin_size));
        write_u32(out, bin_chunk_type);
        out.insert(out.end(), chunks.bin, chunks.bin + chunks.bin_size);
    }
    return true;
}

} // namespace

bool parse_glb_model(const std::uint8_t* bytes, std::size_t size, tinygltf::Model& model, std::string& error) {
    std::vector<std::uint8_t> clean;
    if (!sanitise(bytes, size, clean, error)) return false;
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&refuse_exists, &keep_path, &refuse_read, &refuse_write, nullptr});
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, clean.data(), static_cast<unsigned int>(clean.size()), "",
                                     tinygltf::REQUIRE_VERSION)) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
        error = err.empty() ? "parse failed" : err;
        return false;
    }
    return true;
}

bool glb_accessor_elements(const tinygltf::Model& model, int index, std::size_t element_size, GlbElements& out,
                           std::string& error) {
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
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
        error = fmt::format("buffer view {} lies outside its buffer", acc.bufferView);
        return false;
    }
    if (acc.byteOffset > view.byteLength) {
        error = fmt::format("accessor {} starts outside its buffer view", index);
        return false;
    }
    const std::size_t stride = view.byteStride == 0 ? element_size : view.byteStride;
    if (stride < element_size) {
        error = fmt::format("accessor {} has a stride below its element size", index);
        return false;
    }
    const std::size_t available = view.byteLength - acc.byteOffset;
    if (acc.count > std::size_t(std::numeric_limits<std::int32_t>::max()) ||
        (acc.count > 0 && (unsigned __int128)(acc.count - 1) * stride + element_size > available)) {
        error = fmt::format("accessor {} reads past its buffer view", index);
        return false;
    }
    out.data = data.data() + view.byteOffset + acc.byteOffset;
    out.count = acc.count;
    out.stride = stride;
    return true;
}

std::size_t glb_index_size(int component_type) {
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return 4;
    default: return 0;
    }
}

std::uint32_t glb_index_at(const GlbElements& elements, std::size_t element_size, std::size_t k) {
    const std::uint8_t* p = elements.data + k * elements.stride;
    if (element_size == 1) return *p;
    if (element_size == 2) {
        std::uint16_t v16;
        std::memcpy(&v16, p, 2);
        return v16;
    }
    std::uint32_t v32;
    std::memcpy(&v32, p, 4);
    return v32;
}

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
    std::string reason;
    tinygltf::Model model;
    if (!parse_glb_model(bytes, size, model, reason)) return fail(reason);

    for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
        for (const tinygltf::Primitive& prim : model.meshes[mi].primitives) {
            // Only triangle lists; points, lines, strips and fans are not navigation geometry.
            if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            const auto pos = prim.attributes.find("POSITION");
            if (pos == prim.attributes.end()) continue;
            GlbElements r;
            if (!glb_accessor_elements(model, pos->second, 12, r, reason)) return fail("POSITION: " + reason);
            const tinygltf::Accessor& acc = model.accessors[std::size_t(pos->second)];
            if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.type != TINYGLTF_TYPE_VEC3)
                return fail(fmt::format("POSITION accessor {} is not a float VEC3", pos->second));
            const std::size_t base = vertices.size() / 3;
            if (base + r.count > std::size_t(std::numeric_limits<std::int32_t>::max()))
                return fail("too many vertices");
            vertices.resize(vertices.size() + r.count * 3);
            for (std::size_t v = 0; v < r.count; ++v)
                std::memcpy(&vertices[(base + v) * 3], r.data + v * r.stride, 12);

            if (prim.indices < 0) continue;
            if (std::size_t(prim.indices) >= model.accessors.size())
                return fail(fmt::format("index accessor {} does not exist", prim.indices));
            const std::size_t element = glb_index_size(model.accessors[std::size_t(prim.indices)].componentType);
            // Index data of another component type contributes no triangles.
            if (element == 0) continue;
            GlbElements ir;
            if (!glb_accessor_elements(model, prim.indices, element, ir, reason)) return fail("indices: " + reason);
            indices.reserve(indices.size() + ir.count);
            for (std::size_t k = 0; k < ir.count; ++k) {
                const std::uint32_t value = glb_index_at(ir, element, k);
                if (value >= r.count)
                    return fail(fmt::format("index {} of accessor {} is not below the vertex count {}", value,
                                            prim.indices, r.count));
                indices.push_back(std::int32_t(base + value));
            }
        }
    }
    error.clear();
    return true;
}

} // namespace nav
