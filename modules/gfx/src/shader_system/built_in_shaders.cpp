// The built-in shaders: made on first request below "built-in-shaders" and cached by weak
// reference, so that an erased one is made again instead of handed out freed.

#include <utility>

#include <glm/vec3.hpp>

#include "gfx/shader.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/skinning_nodes.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/text_shader.hpp"
#include "shader_system/deferred_texts.hpp"

namespace gfx {

namespace {

using Graph = ShaderGraph;
using DataType = Graph::Node::DataType;

// Master inputs of the unlit and the lit Phong master node.
enum UnlitInput : std::size_t { UNLIT_COLOR = 1, UNLIT_EMISSION = 2 };
// Starts at 3 because the graph's constructor has already connected position, normal and tangent
// to inputs 0 to 2.
enum LitInput : std::size_t {
    LIT_FRAGMENT_NORMAL = 3,
    LIT_AMBIENT = 4,
    LIT_DIFFUSE = 5,
    LIT_SPECULAR = 6,
    LIT_EMISSION = 7
};

// The tangent-space normal that leaves the surface normal as it is.
const glm::vec3 flat_normal(0.5f, 0.5f, 1.0f);

// Links the source's output 0 to each listed master input. connect() throws if an input is already
// taken or has another type, so each input may be fed once per graph.
void feed(Graph& graph, Graph::Node* source, std::initializer_list<std::size_t> master_inputs)
{
    for (const std::size_t input : master_inputs)
        graph.connect(graph.get_master_node(), input, source, 0);
}

// The material colour as ambient and diffuse colour, no specular colour and no emission.
void feed_lit_color(Graph& graph)
{
    feed(graph, graph.insert<Graph::UniformNode>("color", DataType::VEC3), {LIT_AMBIENT, LIT_DIFFUSE});
    feed(graph, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), {LIT_EMISSION, LIT_SPECULAR});
}

// The "color" uniform is the whole surface colour here, with black as emission. Position is
// already wired by the graph's constructor.
void fill_default(Graph& graph)
{
    feed(graph, graph.insert<Graph::UniformNode>("color", DataType::VEC3), {UNLIT_COLOR});
    feed(graph, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), {UNLIT_EMISSION});
}

// The normal is a constant, so this shader needs no normal map; colour, specular and emission come
// from the shared helper.
void fill_default_lit(Graph& graph)
{
    feed_lit_color(graph);
    feed(graph, graph.insert<Graph::ConstantNode>(flat_normal), {LIT_FRAGMENT_NORMAL});
}

// The vertex colour enters through the emission input, while the colour input gets black.
void fill_forward_unlit_vertex_color(Graph& graph)
{
    feed(graph, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), {UNLIT_COLOR});
    feed(graph, graph.insert<Graph::VaryingColorNode>(), {UNLIT_EMISSION});
}

// Builds the default lit material with a skinning node between the vertex attributes and the
// master. The five attributes feed the skinning node, whose three outputs then replace the direct
// links to the master.
void fill_lit_skinning(Graph& graph)
{
    auto* position = graph.insert<Graph::VaryingPositionNode>();
    auto* normal = graph.insert<Graph::VaryingNormalNode>();
    auto* tangent = graph.insert<Graph::VaryingTangentNode>();
    auto* bones = graph.insert<Graph::VaryingBoneNode>();
    auto* weights = graph.insert<Graph::VaryingWeightNode>();
    // The bone count fixes the array length in the generated GLSL, so bone indices in a mesh drawn
    // with this shader must stay below it.
    auto* skinning = graph.insert<Graph::LinearBlendSkinningNode>(ShaderSystem::built_in_bone_count);
    graph.connect(skinning, Graph::SkinningNode::POSITION, position, 0);
    graph.connect(skinning, Graph::SkinningNode::NORMAL, normal, 0);
    graph.connect(skinning, Graph::SkinningNode::TANGENT, tangent, 0);
    graph.connect(skinning, Graph::SkinningNode::BONE_INDICES, bones, 0);
    graph.connect(skinning, Graph::SkinningNode::WEIGHTS, weights, 0);
    // Position, normal and tangent come skinned; the varyings the graph began with stay, unused.
    for (std::size_t i = 0; i < 3; ++i) {
        // The old link has to go first, because connect() refuses an occupied input. The index i
        // names both the master input and the skinning output, as both run position, normal,
        // tangent.
        graph.disconnect(graph.get_master_node(), i);
        graph.connect(graph.get_master_node(), i, skinning, i);
    }
    feed(graph, graph.insert<Graph::ConstantNode>(flat_normal), {LIT_FRAGMENT_NORMAL});
    feed_lit_color(graph);
}

// One texture coordinate node serves both samplers. An empty normal path means no normal map: the
// flat constant takes its place and no second texture is requested.
void fill_lit_textured(Graph& graph, const ShaderSystem::Path& diffuse_image, const ShaderSystem::Path& normal_image)
{
    auto* texcoord = graph.insert<Graph::VaryingTexcoordNode>();
    // Inserts a sampler and connects its coordinates; the caller connects its colour. The empty
    // sampler name makes the node derive one from its output variable, so two samplers in one
    // graph do not share a name.
    const auto sampled = [&](const ShaderSystem::Path& image) {
        auto* texture = graph.insert<Graph::TextureNode>(image, DataType::VEC3, std::string());
        graph.connect(texture, 0, texcoord, 0);
        return texture;
    };
    // The cast gives both branches a common type, since a constant node and a texture node pointer
    // do not convert to each other.
    Graph::Node* normal = normal_image.empty()
        ? static_cast<Graph::Node*>(graph.insert<Graph::ConstantNode>(flat_normal))
        : sampled(normal_image);
    feed(graph, normal, {LIT_FRAGMENT_NORMAL});
    feed(graph, sampled(diffuse_image), {LIT_AMBIENT, LIT_DIFFUSE});
    feed(graph, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), {LIT_EMISSION, LIT_SPECULAR});
}

} // namespace

// Finds or makes a graph by name. The fill function sees only a newly inserted graph, which
// already has its master node and vertex inputs connected.
template <typename Fill>
ShaderGraph* ShaderSystem::new_graph(const Path& path, const std::string& name, Shader::lighting lighting, Fill&& fill)
{
    // A graph of that name is used as it is: filling it again would add a second set of nodes
    // (and fail on the master inputs they find connected).
    if (auto* existing = dynamic_cast<ShaderGraph*>(shader_folder(path)->find(name)))
        return existing;
    auto* graph = insert_shader<ShaderGraph>(path, name, lighting);
    fill(*graph);
    return graph;
}

// Like the other built-in getters, it makes the shader on the first call and returns the cached
// one while that is alive. The lambda runs inside built_in(), never later.
ShaderGraph* ShaderSystem::default_shader()
{
    return built_in<ShaderGraph>(
        DEFAULT, [this] { return new_graph({built_in_folder_name}, "default-shader", Shader::UNLIT, fill_default); });
}

ShaderGraph* ShaderSystem::default_lit_shader()
{
    return built_in<ShaderGraph>(DEFAULT_LIT, [this] {
        return new_graph({built_in_folder_name}, "default-lit-shader", Shader::LIT, fill_default_lit);
    });
}

// Goes through the public creation method, so the built-in shader and those made by callers have
// the same nodes.
ShaderGraph* ShaderSystem::default_lit_skinning_shader()
{
    return built_in<ShaderGraph>(DEFAULT_LIT_SKINNING, [this] {
        return create_lit_skinning_shader({built_in_folder_name}, "default-lit-skinning-shader");
    });
}

// The paths count only when the shader is made. While the cached one lives, a call with other
// images returns it with its first images; create_lit_textured_shader() with a new name gives a
// separate graph.
ShaderGraph* ShaderSystem::default_lit_textured_shader(const Path& diffuse_image, const Path& normal_image)
{
    return built_in<ShaderGraph>(DEFAULT_LIT_TEXTURED, [&] {
        return create_lit_textured_shader({built_in_folder_name}, "default-lit-textured-shader", diffuse_image,
                                          normal_image);
    });
}

ShaderGraph* ShaderSystem::forward_unlit_vertex_color_shader()
{
    return built_in<ShaderGraph>(FORWARD_UNLIT_VERTEX_COLOR, [this] {
        return new_graph({built_in_folder_name}, "forward-unlit-vertex-color-shader", Shader::UNLIT,
                         fill_forward_unlit_vertex_color);
    });
}

// Not cached by slot, but a repeated path and name still returns the existing graph, including
// edits made to it since.
ShaderGraph* ShaderSystem::create_lit_skinning_shader(const Path& path, const std::string& name)
{
    return new_graph(path, name, Shader::LIT, fill_lit_skinning);
}

// If the name is already taken by a graph, that graph is returned and the given images are not
// used.
ShaderGraph* ShaderSystem::create_lit_textured_shader(const Path& path, const std::string& name,
                                                      const Path& diffuse_image, const Path& normal_image)
{
    // The lambda fits the two image paths to the single graph parameter that new_graph() passes.
    // Capturing by reference works because it is called before this method returns.
    return new_graph(path, name, Shader::LIT,
                     [&](ShaderGraph& graph) { fill_lit_textured(graph, diffuse_image, normal_image); });
}

// Each cache slot must be used with one type T, since the static cast does not check it. An empty
// or expired reference yields null, which leads to a new shader whose reference replaces the old
// one. The template is defined in this source file, so its users have to be here too.
template <typename T, typename Make>
T* ShaderSystem::built_in(BuiltIn which, Make&& make)
{
    if (auto* cached = static_cast<T*>(built_ins[which].get()))
        return cached;
    T* made = make();
    // Stored only after make() has succeeded; if it throws, the slot keeps its empty reference and
    // the next request tries again.
    built_ins[which] = made->ref();
    return made;
}

// Takes the two text generators as callables and hands their results to a text shader in the
// built-in folder. C++ leaves the order of the two calls open, so neither generator may depend on
// the other having run.
TextShader* ShaderSystem::built_in_text_shader(BuiltIn which, const std::string& name, TextSource vertex_text,
                                               TextSource fragment_text)
{
    // The texts are generated only when the shader is made.
    return built_in<TextShader>(which, [&] {
        return insert_shader<TextShader>({built_in_folder_name}, name, Shader::DEFERRED, vertex_text(),
                                         fragment_text());
    });
}

// Uses the same full-screen triangle vertex text as the PBR variant below; only the fragment text,
// and so the lighting formula, differs.
TextShader* ShaderSystem::deferred_lighting_shader()
{
    return built_in_text_shader(DEFERRED_LIGHTING, "deferred-lighting-shader",
                                detail::fullscreen_triangle_vertex_source, detail::deferred_phong_fragment_source);
}

TextShader* ShaderSystem::deferred_lighting_shader_PBR()
{
    return built_in_text_shader(DEFERRED_LIGHTING_PBR, "deferred-lighting-shader-PBR",
                                detail::fullscreen_triangle_vertex_source, detail::deferred_pbr_fragment_source);
}

// Draws with the light volume vertex text in place of the full-screen triangle. It has its own
// cache slot and name, as has its PBR counterpart, so the two can exist side by side.
TextShader* ShaderSystem::light_volumes_shader()
{
    return built_in_text_shader(LIGHT_VOLUMES, "light-volumes-shader", detail::light_volume_vertex_source,
                                detail::light_volume_phong_fragment_source);
}

TextShader* ShaderSystem::light_volumes_shader_PBR()
{
    return built_in_text_shader(LIGHT_VOLUMES_PBR, "light-volumes-shader-PBR", detail::light_volume_vertex_source,
                                detail::light_volume_pbr_fragment_source);
}

} // namespace gfx
