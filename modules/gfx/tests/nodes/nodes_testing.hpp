#pragma once

// Helpers of the node suite: code generated for one node of a graph, and float read-back of
// one drawn pixel.

#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "gfx/shader_graph/node.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "osi/gl.hpp"

namespace nodes_testing {

using Graph = gfx::ShaderGraph;
using Node = gfx::ShaderGraph::Node;
using DataType = gfx::ShaderGraph::Node::DataType;

// The code of the node and everything it reads, generated for the stage as the build does.
inline Graph::StageCodes generated(Node& node, Graph::stage in_stage)
{
    Graph::StageCodes code;
    Graph::GeneratedNodes done;
    node.generate_code(code, in_stage, done);
    return code;
}

// The statements that declare one of the node's outputs ("<type> <variable> = ...").
inline std::vector<std::string> own(const std::vector<std::string>& texts, const Node& node)
{
    std::vector<std::string> result;
    const std::string prefix = node.variable_name(0).substr(0, node.variable_name(0).size() - 1);
    for (const std::string& text : texts) {
        const std::size_t space = text.find(' ');
        if (space != std::string::npos && text.compare(space + 1, prefix.size(), prefix) == 0)
            result.push_back(text);
    }
    return result;
}

// A 1 x 1 RGBA32F framebuffer, bound while it lives, read back as floats.
class FloatPixel {
public:
    FloatPixel();
    FloatPixel(const FloatPixel&) = delete;
    FloatPixel& operator=(const FloatPixel&) = delete;
    ~FloatPixel();
    glm::vec4 read() const;

private:
    GLuint framebuffer = 0;
    GLuint texture = 0;
    GLint previous_viewport[4] = {};
};

// Builds and activates the graph with identity camera matrices and the model matrix, and draws
// a triangle over the view.
void draw_fullscreen(Graph& graph, const glm::mat4& model = glm::mat4(1.0f));

} // namespace nodes_testing
