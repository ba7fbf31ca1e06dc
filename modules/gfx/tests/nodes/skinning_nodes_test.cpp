// Skinning nodes: the uniform blocks declared once after their marker, the skin statements, the
// vertex-stage rule and the size of the bound skinning buffers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/detail/skinning_ubos_gl.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/skinning_nodes.hpp"
#include "nodes_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace nodes_testing;
using Skinning = Graph::SkinningNode;

// A lit graph whose first three master inputs come skinned from the vertex attributes.
struct SkinnedGraph {
    explicit SkinnedGraph(std::uint64_t bones) : graph("skinned", gfx::Shader::LIT)
    {
        skinning = graph.insert<Graph::LinearBlendSkinningNode>(bones);
        graph.connect(skinning, Skinning::POSITION, graph.insert<Graph::VaryingPositionNode>(), 0);
        graph.connect(skinning, Skinning::NORMAL, graph.insert<Graph::VaryingNormalNode>(), 0);
        graph.connect(skinning, Skinning::TANGENT, graph.insert<Graph::VaryingTangentNode>(), 0);
        graph.connect(skinning, Skinning::WEIGHTS, graph.insert<Graph::VaryingWeightNode>(), 0);
        graph.connect(skinning, Skinning::BONE_INDICES, graph.insert<Graph::VaryingBoneNode>(), 0);
        // These master inputs are already connected in a new lit graph, so each is disconnected
        // before the skinned value takes its place. The skinning outputs have the same order as
        // the master inputs: position, normal, tangent.
        for (std::size_t i = 0; i < 3; ++i) {
            graph.disconnect(graph.get_master_node(), i);
            graph.connect(graph.get_master_node(), i, skinning, i);
        }
        Node* master = graph.get_master_node();
        // The count is read from the master, so none of its inputs is left open, however many it
        // has.
        for (std::size_t i = 3; i < master->inputs.size(); ++i)
            graph.connect(master, i, graph.insert<Graph::ConstantNode>(glm::vec3(0.5f)), 0);
    }
    Graph graph;
    Graph::LinearBlendSkinningNode* skinning = nullptr;
};

// Size in bytes of the uniform buffer at an indexed binding point, or 0 when none is bound. The
// query goes through the general GL_UNIFORM_BUFFER target, so the buffer is bound there too and
// stays bound; the indexed binding is not changed by this.
GLint64 bound_size(GLuint binding)
{
    GLint buffer = 0;
    osi::gl_call(glGetIntegeri_v, GLenum(GL_UNIFORM_BUFFER_BINDING), binding, &buffer);
    if (buffer == 0)
        return 0;
    osi::gl_call(glBindBuffer, GLenum(GL_UNIFORM_BUFFER), GLuint(buffer));
    GLint64 size = 0;
    osi::gl_call(glGetBufferParameteri64v, GLenum(GL_UNIFORM_BUFFER), GLenum(GL_BUFFER_SIZE), &size);
    return size;
}

TEST(SkinningNodes, BlocksOnceAfterTheMarkerThenFourStatements)
{
    SkinnedGraph skinned(80);
    Graph::StageCodes code = generated(*skinned.skinning, Graph::VERTEX);
    // The second call into the same StageCodes adds the node's four statements again but must not
    // repeat the blocks. The list thus ends with two sets of four.
    skinned.skinning->add_code(code, Graph::VERTEX);
    const std::vector<std::string>& declarations = code[Graph::VERTEX].declarations;
    const auto marker = std::find(declarations.begin(), declarations.end(), "// bone matrix UBO declarations");
    ASSERT_NE(marker, declarations.end());
    // Both checks end the test before the entry behind the marker is read through an invalid
    // iterator.
    ASSERT_NE(marker + 1, declarations.end());
    EXPECT_EQ(*(marker + 1),
              "layout(std140, binding = 0) uniform BoneMatrices {\n    mat4 bones[80];\n};\n"
              "layout(std140, binding = 1) uniform InverseMatrices {\n"
              "    mat4 inverseBindMatrices[80];\n};\n");
    EXPECT_EQ(std::count(declarations.begin(), declarations.end(), *(marker + 1)), 1);

    const Graph::LinearBlendSkinningNode& node = *skinned.skinning;
    const std::string w = node.input_name(Skinning::WEIGHTS);
    const std::string b = node.input_name(Skinning::BONE_INDICES);
    std::string blend = "mat4 skinMatrix =\n";
    // One term per influence: the weight in x, y, z or w times the bone matrix and the inverse
    // bind matrix that the same component of the bone indices selects.
    for (const char c : std::string("xyzw"))
        blend += std::string("        ") + w + "." + c + " * bones[" + b + "." + c + "] * inverseBindMatrices[" + b +
            "." + c + "]" + (c == 'w' ? ";\n" : " +\n");
    blend += "    mat3 skinMatrix3x3 = mat3(skinMatrix)";
    // The blend and its 3 x 3 part form a single entry, which makes four in all. The position gets
    // w = 1 and so follows the translation of the bones; normal and tangent use the 3 x 3 part,
    // which has none, and are normalized.
    const std::vector<std::string> expected = {
        blend, "vec3 " + node.variable_name(0) + " = vec3(skinMatrix * vec4(" + node.input_name(0) + ", 1.0))",
        "vec3 " + node.variable_name(1) + " = normalize(skinMatrix3x3 * " + node.input_name(1) + ")",
        "vec3 " + node.variable_name(2) + " = normalize(skinMatrix3x3 * " + node.input_name(2) + ")"};
    const std::vector<std::string>& statements = code[Graph::VERTEX].statements;
    ASSERT_GE(statements.size(), 8u);
    // The eighth to fifth entries from the end are the set written by generated(); the last four
    // come from the repeated call.
    EXPECT_EQ(std::vector<std::string>(statements.end() - 8, statements.end() - 4), expected);
}

TEST(SkinningNodes, TheFragmentStageIsRefusedBeforeAnythingIsWritten)
{
    SkinnedGraph skinned(4);
    for (Node* node : {static_cast<Node*>(skinned.skinning),
                       static_cast<Node*>(skinned.graph.insert<Graph::LinearBlendSkinningUnlitNode>(4))}) {
        Graph::StageCodes code;
        EXPECT_THROW(node->add_code(code, Graph::FRAGMENT), invariant_failure);
        EXPECT_TRUE(code[Graph::VERTEX].declarations.empty() && code[Graph::FRAGMENT].statements.empty());
    }
}

TEST(SkinningNodes, BuildingMakesTheBoundBuffersHoldEveryDeclaredBone)
{
    SkinnedGraph skinned(200);
    // No draw is needed, as build() alone must size the buffers. A std140 mat4 takes 64 bytes, so
    // 200 bones need 12800 bytes in each block; a larger buffer passes too.
    skinned.graph.build();
    ASSERT_NE(skinned.graph.get_program(), nullptr);
    for (const GLuint binding :
         {gfx::detail::SkinningUbosGL::bone_binding, gfx::detail::SkinningUbosGL::inverse_binding})
        EXPECT_GE(bound_size(binding), 200 * 64) << binding;
}

TEST(SkinningNodes, TheUnlitKindSkinsThePositionThroughItsFunction)
{
    Graph graph("unlit_skinned", gfx::Shader::UNLIT);
    auto* skinning = graph.insert<Graph::LinearBlendSkinningUnlitNode>(16);
    graph.connect(skinning, 0, graph.insert<Graph::VaryingPositionNode>(), 0);
    graph.connect(skinning, 1, graph.insert<Graph::VaryingWeightNode>(), 0);
    graph.connect(skinning, 2, graph.insert<Graph::VaryingBoneNode>(), 0);
    graph.disconnect(graph.get_master_node(), 0);
    graph.connect(graph.get_master_node(), 0, skinning, 0);
    for (const std::size_t input : {1u, 2u})
        graph.connect(graph.get_master_node(), input, graph.insert<Graph::ConstantNode>(glm::vec3(0.5f)), 0);
    Graph::StageCodes code = generated(*skinning, Graph::VERTEX);
    // Repeats the node as in the lit test, here to show that its helper function is declared once.
    // The text searched for includes the bracket and the first parameter type, so it matches the
    // head of the function and not a mention of the name alone.
    skinning->add_code(code, Graph::VERTEX);
    const std::vector<std::string>& declarations = code[Graph::VERTEX].declarations;
    EXPECT_EQ(
        std::count_if(declarations.begin(), declarations.end(),
                      [](const std::string& d) { return d.find("get_skinned_position(vec3") != std::string::npos; }),
        1);
    EXPECT_EQ(code[Graph::VERTEX].statements.back(),
              "vec3 " + skinning->variable_name(0) + " = get_skinned_position(" + skinning->input_name(0) + ", " +
                  skinning->input_name(1) + ", " + skinning->input_name(2) + ")");
    graph.build();
    EXPECT_NE(graph.get_program(), nullptr);
}

} // namespace
