#pragma once

// The glTF model importer: the bytes of one model (JSON text or the GLB container) become shader
// graphs and materials, mesh buffers and render objects, skeleton folders, node frames,
// animations with their tracks and one player that plays the first animation.
//
// A model file is outside input: it is parsed through the shared checked reader and then read
// and checked whole before the first item is made, so a refused file leaves nothing behind.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace com {
class Folder;
class Frame;
} // namespace com

namespace gfx {
class Material;
}

namespace anim {
class Animation;
}

namespace utils {

// A refused model: the text is "[anim] load_gltf: <reason>".
struct GltfImportError : std::runtime_error {
    explicit GltfImportError(const std::string& reason);
};

struct GltfImport {
    // The model's folder in "anim/skeletons" (holding one folder per skin); null without skins.
    com::Folder* skeletons = nullptr;
    // The model's folder in "anim/instances": root of its node frames and of its player.
    com::Folder* instance = nullptr;
    // The render object of the first primitive of the first mesh; null without meshes.
    com::Folder* objects = nullptr;
    // The animation the player plays; null without animations.
    anim::Animation* animation = nullptr;
};

// `file_name` only gives the form: "glb" after the last dot (exactly) is the binary container,
// anything else JSON text, whose external buffers are read below "data/models". `material`, when
// given, draws every primitive; `frame`, when given, places the model (otherwise a new frame is
// made in the first skin folder, or in the instance folder without one). A non-empty `skeletons`
// list keeps the model's skins from being imported.
GltfImport load_gltf(const std::vector<std::uint8_t>& bytes, const std::string& file_name, const std::string& name,
                     gfx::Material* material, com::Frame* frame, const std::vector<com::Folder*>& skeletons);

} // namespace utils
