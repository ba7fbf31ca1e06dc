#pragma once

// The checked way into a glTF model from outside bytes, shared by every reader of GLB and glTF
// files: the GLB container is checked, the JSON nesting bounded, file access refused or confined,
// and images never decoded before or while tinygltf parses.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tinygltf {
class Model;
}

namespace utils::gltf {

struct ReadOptions {
    // Off: images and textures are dropped and an external image URI refuses the file (what mesh
    // readers want). On: images stay with their URIs, still never decoded.
    bool keep_images = false;
    // Directory below which a JSON model's external buffers are read; empty refuses them all.
    // A GLB reads no file whatever this says.
    std::string buffer_directory;
    // Largest external buffer file read.
    std::size_t max_buffer_file_size = std::size_t(256) << 20;
};

// glTF itself nests about six levels; extras may hold more, but nothing a model needs goes near
// this. Deeper documents are refused before any recursive code walks them.
inline constexpr std::size_t max_json_depth = 64;

// Parse untrusted GLB, respectively glTF JSON, bytes into `model`. False with a reason in
// `error`; parser warnings (if any) are appended to `warnings` when it is given.
bool parse_glb(const std::uint8_t* bytes, std::size_t size, tinygltf::Model& model, std::string& error,
               const ReadOptions& options = {}, std::string* warnings = nullptr);
bool parse_json(const std::uint8_t* bytes, std::size_t size, tinygltf::Model& model, std::string& error,
                const ReadOptions& options = {}, std::string* warnings = nullptr);

// Whether a relative URI is made of plain names only: no empty, "." or ".." part, no scheme,
// no absolute start and no character outside letters, digits, '_', '-' and '.'.
bool is_plain_relative_uri(const std::string& uri);

} // namespace utils::gltf
