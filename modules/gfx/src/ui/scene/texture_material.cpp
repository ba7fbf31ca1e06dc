// Unlit transparent materials over one image, for pictures shown by UI elements.

#include "gfx/ui/ui_system.hpp"

#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/operator_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "gfx/shader_system.hpp"

namespace gfx {

namespace {

using Node = ShaderGraph::Node;
using DataType = Node::DataType;

// Master node inputs of the unlit graphs.
constexpr std::size_t color_input = 1;
constexpr std::size_t emission_input = 2;
constexpr std::size_t alpha_input = 3;

// The wiring runs in one line: the texture coordinate is split into u and v, v is mirrored on
// request, both are joined again and fed to the texture, and the sample is split so that its first
// three components reach the master node's colour and the fourth its alpha. The image is looked up
// at `path` plus `name`, so shader and image share one name.
ShaderGraph* textured_graph(const std::string& name, const UiSystem::Path& path, bool flip)
{
    auto* graph = shader_system()->insert_shader<ShaderGraph>(path, name, Shader::UNLIT, ShaderGraph::PHONG,
                                                              ShaderGraph::BLENDED);
    if (!graph->texture_nodes.empty())
        return graph; // made before: an existing graph is used as it is
    UiSystem::Path image = path;
    image.push_back(name);
    auto* texture = graph->insert<ShaderGraph::TextureNode>(image, DataType::VEC4);
    auto* texcoord = graph->insert<ShaderGraph::VaryingTexcoordNode>();
    auto* one = graph->insert<ShaderGraph::ConstantNode>(1.0f);
    auto* uv_in = graph->insert<ShaderGraph::DecomposeVectorNode>(DataType::VEC2);
    auto* flipped = graph->insert<ShaderGraph::SubtractNode>(DataType::FLOAT);
    auto* uv_out = graph->insert<ShaderGraph::ComposeVectorNode>(DataType::VEC2);
    graph->connect(uv_in, 0, texcoord, 0);
    graph->connect(uv_out, 0, uv_in, 0);
    // Mirroring takes 1 - v, so v = 0.25 samples at 0.75 while u is untouched. Without a flip the
    // constant and the subtraction stay in the graph unconnected.
    if (flip) {
        graph->connect(flipped, 0, one, 0);
        graph->connect(flipped, 1, uv_in, 1);
        graph->connect(uv_out, 1, flipped, 0);
    } else {
        graph->connect(uv_out, 1, uv_in, 1);
    }
    graph->connect(texture, 0, uv_out, 0);

    auto* sample = graph->insert<ShaderGraph::DecomposeVectorNode>(DataType::VEC4);
    auto* rgb = graph->insert<ShaderGraph::ComposeVectorNode>(DataType::VEC3);
    auto* black = graph->insert<ShaderGraph::ConstantNode>(glm::vec3(0.0f));
    graph->connect(sample, 0, texture, 0);
    for (std::size_t i = 0; i < 3; ++i)
        graph->connect(rgb, i, sample, i);
    graph->connect(graph->get_master_node(), color_input, rgb, 0);
    // The constant black keeps emission from adding anything to the image's colour.
    graph->connect(graph->get_master_node(), emission_input, black, 0);
    graph->connect(graph->get_master_node(), alpha_input, sample, 3);
    return graph;
}

} // namespace

// The material's path serves as the cache key: for the name `icon` an existing `icon_material`
// under `path` is returned as it is. `flip` is not part of the key, so the first call for a name
// decides the orientation and later calls keep it.
Material* UiSystem::get_texture_material(const std::string& name, const Path& path, bool flip)
{
    const std::string material_name = name + "_material";
    Path material_path = path;
    material_path.push_back(material_name);
    if (auto* existing = dynamic_cast<Material*>(material_system()->get_materials_folder()->locate(material_path)))
        return existing;
    return material_system()->insert_material(material_name, textured_graph(name, path, flip), path);
}

} // namespace gfx
