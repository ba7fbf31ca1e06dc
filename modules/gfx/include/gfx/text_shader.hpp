#pragma once

// A shader whose program comes from two GLSL texts given at construction, not from a graph. It
// may own texture nodes, bound to units 0, 1, ... whenever it is activated; a node whose image
// arrives later gets its texture when the image's handle changes.

#include <memory>
#include <string>
#include <vector>

#include "gfx/shader.hpp"
#include "gfx/shader_graph/shader_graph.hpp"

namespace gfx {

class TextShader : public Shader {
public:
    TextShader(std::string name, lighting lighting_mode, std::string vertex_text, std::string fragment_text);
    // Ends the subscriptions to images still loading.
    ~TextShader() noexcept(false) override;

    void on_content_changed(com::File* file) override;
    // Compiles and links the two texts unless there is a program already.
    void build() override;
    // Makes the program current (it must be built) and binds the textures.
    void activate() override;

    // Takes the node, records this shader as its owner and lets it ask for its image.
    ShaderGraph::TextureNode* add_texture(std::unique_ptr<ShaderGraph::TextureNode> node);
    // Refuses (std::runtime_error) as many nodes as the driver has image units, or more.
    void activate_textures();

    const std::string& get_vertex_source() const noexcept { return vertex_source; }
    const std::string& get_fragment_source() const noexcept { return fragment_source; }
    const std::vector<ShaderGraph::TextureNode*>& get_textures() const noexcept { return textures; }

    // Text shaders are made by their owners, not copied with a subtree.
    com::ContextItem* clone() override { return nullptr; }

private:
    std::string vertex_source;
    std::string fragment_source;
    std::vector<ShaderGraph::TextureNode*> textures;
    std::vector<std::unique_ptr<ShaderGraph::TextureNode>> owned_textures;
};

} // namespace gfx
