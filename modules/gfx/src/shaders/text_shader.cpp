/*
 * Runs a shader program built from two source texts and feeds it the textures of shader graph
 * nodes. build() makes the program once, and activate() makes it current and binds each texture to
 * the unit equal to its index. A node added here is owned by the shader and asks for its image at
 * once; when that file reports a change, on_content_changed generates the textures still waiting
 * for it. build() must come before activate(), which assumes that a program exists.
 */
#include "gfx/text_shader.hpp"

#include <stdexcept>
#include <utility>

#include "gfx/shader_graph/texture_node.hpp"
#include "lfs/resource_handle.hpp"
#include "osi/gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

TextShader::TextShader(std::string name, lighting lighting_mode, std::string vertex_text, std::string fragment_text)
    : Shader(std::move(name), lighting_mode),
      vertex_source(std::move(vertex_text)),
      fragment_source(std::move(fragment_text))
{
}

// Leaves the resource handles so that a later content change does not call a destroyed shader.
// Nodes can share a handle, and the subscription test skips one that this shader has already left.
TextShader::~TextShader() noexcept(false)
{
    for (const ShaderGraph::TextureNode* node : textures)
        if (lfs::ResourceHandle* handle = node->get_handle())
            if (detail::subscribed_to(*handle, this))
                handle->unregister_on_content_changed(this);
}

void TextShader::build()
{
    if (get_program() == nullptr)
        build_program(vertex_source, fragment_source);
}

void TextShader::activate()
{
    ASSUMPTION(get_program() != nullptr);
    get_program()->activate();
    activate_textures();
}

ShaderGraph::TextureNode* TextShader::add_texture(std::unique_ptr<ShaderGraph::TextureNode> node)
{
    ASSUMPTION(node != nullptr);
    ShaderGraph::TextureNode* added = node.get();
    owned_textures.push_back(std::move(node));
    textures.push_back(added);
    // The back pointer is set before the request, so the node already knows its shader while
    // request_texture() runs.
    added->shader = this;
    added->request_texture();
    return added;
}

void TextShader::activate_textures()
{
    GLint limit = 0;
    GL_INVARIANT(glGetIntegerv, GL_MAX_TEXTURE_IMAGE_UNITS, &limit);
    const auto count = static_cast<GLint>(textures.size());
    if (count >= limit)
        throw std::runtime_error("Maximum texture count exceeded. Max: " + std::to_string(limit) +
                                 ", Current: " + std::to_string(count));
    for (std::size_t unit = 0; unit < textures.size(); ++unit)
        textures[unit]->activate(static_cast<std::int32_t>(unit));
}

void TextShader::on_content_changed(com::File* file)
{
    auto* handle = dynamic_cast<lfs::ResourceHandle*>(file);
    ASSUMPTION(handle != nullptr);
    switch (handle->state) {
    case lfs::ResourceHandle::LOADING:
    case lfs::ResourceHandle::DISCARDED:
        return;
    case lfs::ResourceHandle::LOADED: {
        bool owned = false;
        for (ShaderGraph::TextureNode* node : textures) {
            if (node->get_handle() != handle)
                continue;
            owned = true;
            // The loop goes on after a match because several nodes may use the same file; a node
            // that is not waiting keeps its texture.
            if (node->waiting())
                node->generate_texture();
        }
        ASSUMPTION(owned);
        // Activating here would make this program current behind the drawing shader's back, and
        // that shader's next uploads would land in this one; the next activation binds it.
        if (program_is_current())
            activate_textures();
        return;
    }
    case lfs::ResourceHandle::ERROR:
        throw std::runtime_error("error loading file: " + handle->error_message);
    default:
        UNREACHABLE();
    }
}

} // namespace gfx
