/*
 * Samples an image file in the fragment stage and manages the GL texture behind it. Once a node
 * belongs to a graph, request_texture() asks the loader for the file and either uploads it at once
 * or subscribes the graph to the file's change notice. generate_texture() later decodes the loaded
 * bytes and uploads them, and activate() binds the result to a texture unit for drawing. The
 * graph, not the node, is the subscriber, so nodes that share a file also share one subscription.
 */
#include "gfx/shader_graph/texture_node.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "gfx/image.hpp"
#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "lfs/resource_handle.hpp"
#include "osi/gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

using DataType = ShaderGraph::Node::DataType;

// The constructor asserts this, which is what lets swizzle() treat other types as unreachable.
bool sampled_type(DataType type)
{
    return type == DataType::FLOAT || type == DataType::VEC2 || type == DataType::VEC3 || type == DataType::VEC4;
}

// texture() returns a vec4, so the components are cut down to the output type. Channels absent
// from the image read as 0, and absent alpha as 1: a one-channel image sampled as VEC3 gives (r,
// 0, 0).
const char* swizzle(DataType type)
{
    switch (type.value) {
    case DataType::FLOAT:
        return ".r";
    case DataType::VEC2:
        return ".rg";
    case DataType::VEC3:
        return ".rgb";
    case DataType::VEC4:
        return ".rgba";
    default:
        UNREACHABLE();
    }
}

GLenum pixel_format(int channels)
{
    switch (channels) {
    case 1:
        return GL_RED;
    case 3:
        return GL_RGB;
    case 4:
        return GL_RGBA;
    default:
        UNREACHABLE();
    }
}

// Whatever texture the active unit had, and the unpack alignment, come back when the upload ends,
// also by an exception: the texture may arrive while another shader is drawing.
class UploadState {
public:
    UploadState()
    {
        // GL reports the binding of the active unit only, so the active unit must not change while
        // this object lives.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding_);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    }
    UploadState(const UploadState&) = delete;
    UploadState& operator=(const UploadState&) = delete;
    ~UploadState()
    {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(binding_));
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    }

private:
    // Both defaults are GL's own initial values.
    GLint binding_ = 0;
    GLint alignment_ = 4;
};

// The decoder allocated the pixels, so they go back through its own release function instead of
// delete.
struct PixelsRelease {
    void operator()(std::uint8_t* pixels) const { free_image(pixels); }
};

} // namespace

namespace detail {

// Lets callers avoid registering twice or unregistering an item that is not on the list.
bool subscribed_to(const com::File& file, const com::ContextItem* item)
{
    const std::vector<com::ContextItem*> subscribers = file.registered_on_content_changed();
    return std::find(subscribers.begin(), subscribers.end(), item) != subscribers.end();
}

} // namespace detail

ShaderGraph::TextureNode::TextureNode(std::vector<std::string> image_path, DataType output_type,
                                      std::string sampler_name_)
    : Node("Texture Sampler", "Samples a texture based on provided texture coordinates.",
           {{"Texture Coordinates", "Texture Coordinates", DataType::VEC2}},
           {{"Color", "The sampled texture color.", output_type}}),
      path(std::move(image_path)),
      sampler(std::move(sampler_name_))
{
    ASSUMPTION(sampled_type(output_type));
}

ShaderGraph::TextureNode::~TextureNode()
{
    // A node that never made its texture makes no GL call, so it may outlive the context.
    if (texture != 0)
        glDeleteTextures(1, &texture);
}

// Null until request_texture() has stored a handle. The cast fits because that handle is taken
// from a ResourceHandle.
lfs::ResourceHandle* ShaderGraph::TextureNode::get_handle() const
{
    return static_cast<lfs::ResourceHandle*>(handle.get());
}

// True between the request and the upload; a node never requested has no handle and is not
// waiting.
bool ShaderGraph::TextureNode::waiting() const { return texture == 0 && get_handle() != nullptr; }

// Needs the graph pointer to be set, because the graph is what gets subscribed. A second node
// waiting for the same file finds the graph already registered and adds nothing.
void ShaderGraph::TextureNode::request_texture()
{
    ASSUMPTION(shader != nullptr);
    lfs::Loader* loader = lfs::get_loader();
    ASSUMPTION(loader != nullptr);
    lfs::ResourceHandle* file = loader->load(path, false);
    handle = file->ref();
    if (file->state == lfs::ResourceHandle::LOADED)
        generate_texture();
    else if (!detail::subscribed_to(*file, shader))
        file->register_on_content_changed(shader);
}

// Runs once per node, and only when the file is loaded. If decoding throws, the texture name stays
// in the member and the destructor deletes it.
void ShaderGraph::TextureNode::generate_texture()
{
    lfs::ResourceHandle* file = get_handle();
    ASSUMPTION(texture == 0 && file != nullptr && file->state == lfs::ResourceHandle::LOADED);
    if (shader != nullptr && detail::subscribed_to(*file, shader))
        file->unregister_on_content_changed(shader);

    // Constructed before the first bind so that it records the earlier state; its destructor
    // restores it on every way out.
    const UploadState kept;
    GL_INVARIANT(glGenTextures, 1, &texture);
    GL_INVARIANT(glBindTexture, GL_TEXTURE_2D, texture);
    GL_INVARIANT(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    GL_INVARIANT(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    GL_INVARIANT(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GL_INVARIANT(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<std::uint8_t, PixelsRelease> pixels(
        load_image_from_memory(file->data.data(), static_cast<int>(file->data.size()), &width, &height, &channels));
    if (!pixels)
        throw std::runtime_error("failed to load texture: ");
    const GLenum format = pixel_format(channels);
    // Decoded rows are tightly packed; 1- and 3-channel rows need not fill whole words.
    GL_INVARIANT(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    // With GL's default alignment of 4, a 5-pixel RGB row of 15 bytes would be read as 16,
    // shifting each following row.
    GL_INVARIANT(glTexImage2D, GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE,
                 pixels.get());
    GL_INVARIANT(glGenerateMipmap, GL_TEXTURE_2D);
}

// Both the generated GLSL and activate() take the name from here, so the declared sampler and the
// uniform being set agree.
std::string ShaderGraph::TextureNode::sampler_name() const
{
    return sampler.empty() ? variable_name(0) + "_sampler" : sampler;
}

void ShaderGraph::TextureNode::add_code(StageCodes& code, stage in_stage)
{
    INVARIANT(in_stage == FRAGMENT);
    const char* const components = swizzle(outputs[0].type);
    const std::string sampler_uniform = sampler_name();
    code[FRAGMENT].declarations.push_back("uniform sampler2D " + sampler_uniform);
    code[FRAGMENT].statements.push_back(
        declare_output(0, "texture(" + sampler_uniform + ", " + input_name(0) + ")" + components));
}

// Selects the unit before binding, since a bind affects the active unit: unit 2 means GL_TEXTURE2.
// That unit is still active on return. The sampler uniform receives the plain number 2, not the GL
// constant.
void ShaderGraph::TextureNode::activate(std::int32_t unit)
{
    ASSUMPTION(unit >= 0);
    GL_INVARIANT(glActiveTexture, static_cast<GLenum>(GL_TEXTURE0 + unit));
    GL_INVARIANT(glBindTexture, GL_TEXTURE_2D, texture);
    ASSUMPTION(shader != nullptr);
    shader->set_uniform(sampler_name(), unit);
}

} // namespace gfx
