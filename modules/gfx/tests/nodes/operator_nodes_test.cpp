// Operator and vector nodes: the statements they emit and their values on the driver.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/operator_nodes.hpp"
#include "nodes_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace nodes_testing;

// Left goes to input 0 and right to input 1, which matters for subtraction and division.
// generated() returns the code of the two uniforms as well, so own() picks out the one statement
// of the node under test.
TEST(OperatorNodes, BinaryKindsJoinTheirInputsByTheirOperator)
{
    struct Case {
        Node* node;
        const char* glsl_operator;
    };
    Graph graph("operators", gfx::Shader::UNLIT);
    auto* left = graph.insert<Graph::UniformNode>("left", DataType::VEC3);
    auto* right = graph.insert<Graph::UniformNode>("right", DataType::VEC3);
    for (const Case& c : {Case{graph.insert<Graph::MultiplyNode>(DataType::VEC3), "*"},
                          Case{graph.insert<Graph::SubtractNode>(DataType::VEC3), "-"},
                          Case{graph.insert<Graph::DivideNode>(DataType::VEC3), "/"},
                          Case{graph.insert<Graph::AddNode>(DataType::VEC3), "+"}}) {
        graph.connect(c.node, 0, left, 0);
        graph.connect(c.node, 1, right, 0);
        const Graph::StageCodes code = generated(*c.node, Graph::FRAGMENT);
        EXPECT_EQ(own(code.at(Graph::FRAGMENT).statements, *c.node),
                  std::vector<std::string>{"vec3 " + c.node->variable_name(0) + " = " + left->variable_name(0) + " " +
                                           c.glsl_operator + " " + right->variable_name(0)});
    }
}

// A reader must name the output it is connected to: output 1 of the split is y, and y alone is
// emitted although the vector also has an x. The constant on input 0 must stay left of the minus,
// giving 1 - uv.y.
TEST(OperatorNodes, SubtractOfAConstantAndADecomposedComponent)
{
    Graph graph("flip", gfx::Shader::UNLIT);
    auto* texcoord = graph.insert<Graph::UniformNode>("uv", DataType::VEC2);
    auto* split = graph.insert<Graph::DecomposeVectorNode>(DataType::VEC2);
    auto* one = graph.insert<Graph::ConstantNode>(1.0f);
    auto* subtract = graph.insert<Graph::SubtractNode>(DataType::FLOAT);
    graph.connect(split, 0, texcoord, 0);
    graph.connect(subtract, 0, one, 0);
    graph.connect(subtract, 1, split, 1);
    const Graph::StageCodes code = generated(*subtract, Graph::FRAGMENT);
    EXPECT_EQ(own(code.at(Graph::FRAGMENT).statements, *split),
              std::vector<std::string>{"float " + split->variable_name(1) + " = " + texcoord->variable_name(0) + ".y"});
    EXPECT_EQ(code.at(Graph::FRAGMENT).statements.back(),
              "float " + subtract->variable_name(0) + " = " + one->variable_name(0) + " - " + split->variable_name(1));
}

TEST(OperatorNodes, DecomposeEmitsOnlyItsConnectedOutputs)
{
    Graph graph("parts", gfx::Shader::UNLIT);
    auto* vector = graph.insert<Graph::UniformNode>("v", DataType::VEC4);
    auto* split = graph.insert<Graph::DecomposeVectorNode>(DataType::VEC4);
    auto* join = graph.insert<Graph::ComposeVectorNode>(DataType::VEC2);
    graph.connect(split, 0, vector, 0);
    // add_code() runs on the split alone while no output is connected, so it has nothing to write
    // even with its input in place.
    Graph::StageCodes unused;
    split->add_code(unused, Graph::FRAGMENT);
    EXPECT_TRUE(unused[Graph::FRAGMENT].statements.empty());

    // The outputs are connected w first, yet the split writes x before w, following its own output
    // order. The join follows its input order instead, so it reads vec2(w, x).
    graph.connect(join, 0, split, 3);
    graph.connect(join, 1, split, 0);
    const Graph::StageCodes code = generated(*join, Graph::FRAGMENT);
    const std::string v = vector->variable_name(0);
    EXPECT_EQ(own(code.at(Graph::FRAGMENT).statements, *split),
              (std::vector<std::string>{"float " + split->variable_name(0) + " = " + v + ".x",
                                        "float " + split->variable_name(3) + " = " + v + ".w"}));
    EXPECT_EQ(code.at(Graph::FRAGMENT).statements.back(),
              "vec2 " + join->variable_name(0) + " = vec2(" + split->variable_name(3) + ", " + split->variable_name(0) +
                  ")");
}

TEST(OperatorNodes, ComposeTakesAsManyComponentsAsItsVector)
{
    Graph graph("compose", gfx::Shader::UNLIT);
    auto* component = graph.insert<Graph::UniformNode>("c", DataType::FLOAT);
    const std::string c = component->variable_name(0);
    struct Case {
        DataType type;
        std::size_t components;
        std::string arguments;
    };
    // One uniform feeds all the inputs, since an output may have several readers. The expected
    // argument list repeats its variable two, three or four times.
    for (const Case& k : {Case{DataType::VEC2, 2, c + ", " + c}, Case{DataType::VEC3, 3, c + ", " + c + ", " + c},
                          Case{DataType::VEC4, 4, c + ", " + c + ", " + c + ", " + c}}) {
        auto* compose = graph.insert<Graph::ComposeVectorNode>(k.type);
        // This stops the test on a wrong input count, as the text compared below would then have
        // no meaning.
        ASSERT_EQ(compose->get_inputs().size(), k.components);
        for (std::size_t i = 0; i < compose->get_inputs().size(); ++i)
            graph.connect(compose, i, component, 0);
        const std::string& type = DataType::to_string(k.type);
        EXPECT_EQ(generated(*compose, Graph::FRAGMENT).at(Graph::FRAGMENT).statements.back(),
                  type + " " + compose->variable_name(0) + " = " + type + "(" + k.arguments + ")");
    }
}

TEST(OperatorNodes, VectorNodesRefuseOtherTypes)
{
    // The refusal comes from the constructors, so no graph is needed. The unsigned compose node
    // turns down the float vector VEC3, and a VEC4 can't be extended since GLSL has no vector of
    // five components.
    for (const DataType type : {DataType::FLOAT, DataType::MAT3, DataType::UVEC3, DataType::BOOL}) {
        EXPECT_THROW(Graph::ComposeVectorNode{type}, assumption_failure);
        EXPECT_THROW(Graph::DecomposeVectorNode{type}, assumption_failure);
    }
    EXPECT_THROW(Graph::ComposeUnsignedVectorNode{DataType::VEC3}, assumption_failure);
    EXPECT_THROW(Graph::ExtendVectorNode(DataType::VEC4, 1.0f), assumption_failure);
}

TEST(OperatorNodes, MatrixMultiplyIsTheMatrixProductAndExtendAddsItsComponent)
{
    Graph graph("matrices", gfx::Shader::UNLIT);
    auto* a = graph.insert<Graph::UniformNode>("a", DataType::MAT4);
    auto* b = graph.insert<Graph::UniformNode>("b", DataType::MAT4);
    // Between two mat4 values the GLSL * is the linear algebra product, not a component-wise one,
    // so the order of a and b counts.
    auto* product = graph.insert<Graph::MultiplyNode>(DataType::MAT4);
    graph.connect(product, 0, a, 0);
    graph.connect(product, 1, b, 0);
    EXPECT_EQ(generated(*product, Graph::VERTEX).at(Graph::VERTEX).statements.back(),
              "mat4 " + product->variable_name(0) + " = " + a->variable_name(0) + " * " + b->variable_name(0));

    auto* point = graph.insert<Graph::UniformNode>("p", DataType::VEC3);
    // The added component is written as a literal with six decimals, so 1.0f appears as 1.000000.
    auto* extend = graph.insert<Graph::ExtendVectorNode>(DataType::VEC3, 1.0f);
    graph.connect(extend, 0, point, 0);
    EXPECT_EQ(generated(*extend, Graph::VERTEX).at(Graph::VERTEX).statements.back(),
              "vec4 " + extend->variable_name(0) + " = vec4(" + point->variable_name(0) + ", 1.000000)");
}

// Every kind in one graph on the driver: the colour is ((a * b - c) / d + e) rebuilt from its
// components, then scaled by 2, turned by a matrix and cut back to three components.
TEST(OperatorNodes, AChainOfEveryKindDrawsItsValue)
{
    Graph graph("chain", gfx::Shader::UNLIT);
    const auto uniform = [&](const char* name, DataType type) { return graph.insert<Graph::UniformNode>(name, type); };
    // Returns the node so that each step can be assigned to value and become an input of the next.
    const auto binary = [&](Node* node, Node* left, Node* right) {
        graph.connect(node, 0, left, 0);
        graph.connect(node, 1, right, 0);
        return node;
    };
    Node* value = binary(graph.insert<Graph::MultiplyNode>(DataType::VEC3), uniform("a", DataType::VEC3),
                         uniform("b", DataType::VEC3));
    value = binary(graph.insert<Graph::SubtractNode>(DataType::VEC3), value, uniform("c", DataType::VEC3));
    value = binary(graph.insert<Graph::DivideNode>(DataType::VEC3), value, uniform("d", DataType::VEC3));
    value = binary(graph.insert<Graph::AddNode>(DataType::VEC3), value, uniform("e", DataType::VEC3));
    auto* split = graph.insert<Graph::DecomposeVectorNode>(DataType::VEC3);
    graph.connect(split, 0, value, 0);
    auto* join = graph.insert<Graph::ComposeVectorNode>(DataType::VEC3);
    // Input i reads component 2 - i, so x and z trade places. A split or join that mixed up its
    // components would show in the result.
    for (std::size_t i = 0; i < 3; ++i)
        graph.connect(join, i, split, 2 - i);
    value = binary(graph.insert<Graph::ScaleNode>(DataType::VEC3), join, graph.insert<Graph::ConstantNode>(0.5f));
    // w = 1 makes the translation in the fourth column of the matrix count; with w = 0 it would
    // drop out of the product.
    auto* extend = graph.insert<Graph::ExtendVectorNode>(DataType::VEC3, 1.0f);
    graph.connect(extend, 0, value, 0);
    // The matrix is input 0 and the vector input 1, matching m * v in the expected value.
    value = binary(graph.insert<Graph::TransformNode>(DataType::MAT4), uniform("m", DataType::MAT4), extend);
    auto* cut = graph.insert<Graph::DecomposeVectorNode>(DataType::VEC4);
    graph.connect(cut, 0, value, 0);
    auto* color = graph.insert<Graph::ComposeVectorNode>(DataType::VEC3);
    for (std::size_t i = 0; i < 3; ++i)
        graph.connect(color, i, cut, i);
    graph.connect(graph.get_master_node(), 1, color, 0);
    graph.connect(graph.get_master_node(), 2, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);

    FloatPixel pixel;
    graph.build();
    graph.activate();
    // Finds the uniforms by their given name, because the name in the shader depends on the stage.
    // A name that no node has sets nothing and reports nothing, so a typo would show only in the
    // drawn value.
    const auto set = [&](const char* name, const auto& v) {
        for (const Graph::UniformNode* node : graph.uniform_nodes)
            if (node->get_name() == name)
                graph.set_uniform(node->uniform_name(Graph::FRAGMENT), v);
    };
    const glm::vec3 a(0.5f, 0.8f, 0.2f), b(0.6f, 0.5f, 1.0f), c(0.1f, 0.2f, 0.1f), d(2.0f, 4.0f, 0.5f),
        e(0.1f, 0.0f, 0.3f);
    glm::mat4 m(1.0f);
    // glm stores matrices by columns, so m[3] is the translation (0.1, 0.2, 0).
    m[3] = glm::vec4(0.1f, 0.2f, 0.0f, 1.0f);
    set("a", a);
    set("b", b);
    set("c", c);
    set("d", d);
    set("e", e);
    set("m", m);
    draw_fullscreen(graph);
    // a * b - c is (0.2, 0.2, 0.1), divided by d (0.1, 0.05, 0.2), plus e (0.2, 0.05, 0.5).
    // Swapped and halved that is (0.25, 0.025, 0.1), and the matrix moves it to (0.35, 0.225,
    // 0.1).
    glm::vec3 sum = (a * b - c) / d + e;
    const glm::vec3 swapped(sum.z, sum.y, sum.x);
    const glm::vec3 expected = glm::vec3(m * glm::vec4(swapped * 0.5f, 1.0f));
    const glm::vec4 drawn = pixel.read();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(drawn[i], expected[i], 1e-5f) << i;
}

} // namespace
