#pragma once

// Samples a 2D texture that the node makes itself from an image file below the data root: the file
// is requested through the resource loader when the node joins its owner, and the texture is made
// as soon as the bytes are there.

#include <cstdint>
#include <string>
#include <vector>

#include "com/item_ref.hpp"
#include "gfx/shader_graph/node.hpp"

namespace lfs {
struct ResourceHandle;
}

namespace gfx {

struct ShaderGraph::TextureNode : ShaderGraph::Node {
    // The output type must be float, vec2, vec3 or vec4; an empty sampler name is derived.
    TextureNode(std::vector<std::string> image_path, DataType output_type, std::string sampler_name = {});
    // Deletes the texture.
    ~TextureNode() override;

    // Asks for the file once the owner has set `shader`: makes the texture now when the file is
    // there, else subscribes the owner to the file (once, however many of its nodes wait).
    void request_texture();
    // Makes the texture from the loaded file; the owner's subscription ends first. The GL texture
    // binding and unpack alignment are left as they were.
    void generate_texture();
    std::string sampler_name() const;
    void add_code(StageCodes& code, stage in_stage) override;
    // Binds the texture to the unit and sets the sampler; the owner's program is current.
    void activate(std::int32_t unit);

    // The file's handle while it lives; null before the request.
    lfs::ResourceHandle* get_handle() const;
    // Whether this node still waits for its file.
    bool waiting() const;

    std::uint32_t texture = 0;
    Shader* shader = nullptr;
    com::ItemRef handle;
    std::vector<std::string> path;
    std::string sampler;
};

namespace detail {
// Whether the item is among the file's content-changed subscribers.
bool subscribed_to(const com::File& file, const com::ContextItem* item);
} // namespace detail

} // namespace gfx
