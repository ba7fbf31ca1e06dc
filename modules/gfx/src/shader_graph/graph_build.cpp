// Generating, linking and activating a graph, and the arrival of its texture files.

#include <stdexcept>

#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "lfs/resource_handle.hpp"
#include "osi/gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

// Does nothing once a program exists. The cycle check runs before any code is generated, so a
// graph with a cycle throws without a program being built.
void ShaderGraph::build()
{
    if (get_program() != nullptr)
        return;
    check_cycles();
    StageCodes code;
    GeneratedNodes generated;
    // This one call, started with VERTEX, has to fill both stages: the two texts below are taken
    // from the same code.
    master_node->generate_code(code, VERTEX, generated);
    const std::string fragment_text = assemble_stage(code[FRAGMENT], version_header());
    const std::string vertex_text = assemble_stage(code[VERTEX], version_header());
    build_program(vertex_text, fragment_text);
}

// Follows inputs from the first node, so a node that feeds nothing reachable from it is not
// checked.
void ShaderGraph::check_cycles() const
{
    std::unordered_set<const Node*> visited;
    std::unordered_set<const Node*> on_path;
    check_cycles_from(nodes.front().get(), visited, on_path);
}

// on_path holds the nodes from the start down to this one, visited all nodes met so far. If A
// reads B and C and both read D, D is met again through C but is off the path by then, so it is no
// cycle and is not walked twice.
void ShaderGraph::check_cycles_from(const Node* node, std::unordered_set<const Node*>& visited,
                                    std::unordered_set<const Node*>& on_path) const
{
    visited.insert(node);
    on_path.insert(node);
    for (const Node::InputSlot& input : node->inputs) {
        if (!input.connected())
            continue;
        // Tested before visited, because the nodes on the path are visited too.
        if (on_path.contains(input.node))
            throw std::logic_error("A cycle in shader graph detected between nodes: " + node->name + " and " +
                                   input.node->name);
        if (!visited.contains(input.node))
            check_cycles_from(input.node, visited, on_path);
    }
    on_path.erase(node);
}

std::string ShaderGraph::assemble_stage(const StageCode& code, const std::string& header)
{
    std::string text = header + "\n";
    // Declarations keep the order in which they were added, so one must be added after what it
    // uses.
    for (const std::string& declaration : code.declarations)
        text += declaration + ";\n";
    text += "\nvoid main()\n{\n";
    for (const std::string& statement : code.statements)
        text += "    " + statement + ";\n";
    text += "}\n";
    return text;
}

void ShaderGraph::activate()
{
    ASSUMPTION(get_program() != nullptr);
    get_program()->activate();
    activate_textures();
}

void ShaderGraph::activate_textures()
{
    GLint limit = 0;
    GL_INVARIANT(glGetIntegerv, GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &limit);
    if (texture_nodes.size() >= static_cast<std::size_t>(limit))
        throw std::runtime_error("Maximum texture count exceded. Max: " + std::to_string(limit) +
                                 ", Current: " + std::to_string(texture_nodes.size()));
    // Units are numbered without gaps over the connected nodes: of three nodes with the middle one
    // unconnected, the others get 0 and 1.
    std::int32_t unit = 0;
    for (TextureNode* node : texture_nodes)
        if (!node->outputs[0].connections.empty())
            node->activate(unit++);
}

void ShaderGraph::on_content_changed(com::File* file)
{
    auto* changed = dynamic_cast<lfs::ResourceHandle*>(file);
    ASSUMPTION(changed != nullptr);
    switch (changed->state) {
    case lfs::ResourceHandle::LOADING:
    case lfs::ResourceHandle::DISCARDED:
        return;
    case lfs::ResourceHandle::LOADED: {
        // Every node of this graph that waits for the file takes it now.
        bool found = false;
        for (TextureNode* node : texture_nodes)
            if (node->waiting() && node->get_handle() == changed) {
                found = true;
                node->generate_texture();
            }
        // A loaded file that no node of this graph waits for is a failure.
        ASSUMPTION(found);
        // Binding to the units would make this program current behind the drawing shader's back;
        // while another one draws, the next activation binds the new texture.
        if (program_is_current())
            activate_textures();
        return;
    }
    case lfs::ResourceHandle::ERROR:
        throw std::runtime_error("error loading file: " + changed->error_message);
    default:
        UNREACHABLE();
    }
}

} // namespace gfx
