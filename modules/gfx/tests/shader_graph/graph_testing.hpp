#pragma once

// Helpers of the shader-graph suite: text with the node tokens normalised, a pass-through node
// kind, master inputs fed from uniforms, a quad to draw, and image files in the suite's own data
// root.

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/buffer.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "osi/gl.hpp"
#include "gl_testing/framebuffer.hpp"

namespace graph_testing {

using Graph = gfx::ShaderGraph;
using Node = gfx::ShaderGraph::Node;
using DataType = gfx::ShaderGraph::Node::DataType;

// The directory that the suite's loader reads; removed after the last test.
const std::filesystem::path& data_root();

// Every variable's node token replaced by "T": "color_17_0" reads "color_T_0".
inline std::string normalised(const std::string& text)
{
    static const std::regex token("_[0-9]+_([0-9]+)");
    return std::regex_replace(text, token, "_T_$1");
}

// A node of the tests' own: passes its one input on as its output.
struct Relay : Node {
    explicit Relay(const std::string& name, DataType type = DataType::VEC3)
        : Node(name, "Passes its input on.", {{"in", "in", type}}, {{"out", "out", type}})
    {
    }
    void add_code(Graph::StageCodes& code, Graph::stage in_stage) override
    {
        code[in_stage].statements.push_back(declare_output(0, input_name(0)));
    }
};

// Reads bone indices in whatever stage it is generated; in the fragment stage the unsigned varying
// lacks the "flat" GLSL requires, so a graph using it there does not compile.
struct BoneShade : Node {
    BoneShade()
        : Node("shade", "Bone indices as a colour.", {{"bones", "", DataType::UVEC4}}, {{"out", "", DataType::VEC3}})
    {
    }
    void add_code(Graph::StageCodes& code, Graph::stage in_stage) override
    {
        code[in_stage].statements.push_back(declare_output(0, "vec3(" + input_name(0) + ".xyz)"));
    }
};

// Feeds every unconnected input of the master node from a uniform named after the input.
inline std::vector<Graph::UniformNode*> feed_master(Graph& graph)
{
    std::vector<Graph::UniformNode*> fed;
    Node* master = graph.get_master_node();
    for (std::size_t i = 0; i < master->inputs.size(); ++i) {
        if (master->inputs[i].connected())
            continue;
        auto* uniform = graph.insert<Graph::UniformNode>(master->inputs[i].name, master->inputs[i].type);
        graph.connect(master, i, uniform, 0);
        fed.push_back(uniform);
    }
    return fed;
}

// Builds and activates the graph with identity camera and model matrices.
inline void build_and_activate(Graph& graph)
{
    graph.build();
    graph.activate();
    graph.set_camera_uniforms(glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    graph.set_model_uniforms(glm::mat4(1.0f), glm::mat4(1.0f));
}

// A square over the whole view at z = 0, facing +z, texture coordinates 0 to 1 from the bottom-left
// corner (shifted by `texcoord_offset`).
class Quad {
public:
    explicit Quad(glm::vec2 texcoord_offset = glm::vec2(0.0f)) : buffer_("quad", gfx::Buffer::TRIANGLES)
    {
        buffer_.insert_positions({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
        buffer_.insert_normals(std::vector<glm::vec3>(4, glm::vec3(0, 0, 1)));
        buffer_.insert_tangents(std::vector<glm::vec3>(4, glm::vec3(1, 0, 0)));
        buffer_.insert_texcoords({glm::vec2(0, 0) + texcoord_offset, glm::vec2(1, 0) + texcoord_offset,
                                  glm::vec2(1, 1) + texcoord_offset, glm::vec2(0, 1) + texcoord_offset});
        buffer_.insert_indices({0, 1, 2, 0, 2, 3});
        buffer_.compile();
    }
    void draw()
    {
        buffer_.activate();
        osi::gl_call(glDrawElements, GLenum(GL_TRIANGLES), 6, GLenum(GL_UNSIGNED_INT), nullptr);
    }

private:
    gfx::Buffer buffer_;
};

// Draws the quad into a fresh framebuffer of 2 x 2 pixels and reads one of them back.
glm::u8vec4 quad_pixel(int x, int y);

inline GLint gl_integer(GLenum name)
{
    GLint value = 0;
    osi::gl_call(glGetIntegerv, name, &value);
    return value;
}

inline GLuint program_name(const Graph& graph) { return graph.get_program()->get_program(); }

// A PNG of 8-bit channels, rows top first, written below the data root.
void write_png(const std::string& file, int width, int height, int channels, const std::vector<std::uint8_t>& pixels);
// A 16-bit-per-channel RGB PNG of one colour.
void write_png16(const std::string& file, int width, int height, std::uint16_t red, std::uint16_t green,
                 std::uint16_t blue);
void write_bytes(const std::string& file, const std::vector<std::uint8_t>& bytes);

} // namespace graph_testing
