// Names, slots and the depth-first generation of nodes, and the texts of the source nodes.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "graph_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace graph_testing;

TEST(ShaderGraphNode, DataTypeNames)
{
    // Listed in the order of the enumerators, since the loop below casts the index to the value. A
    // type added to the enumeration needs its name here at the same position, and both uses of 12
    // moved along.
    const std::vector<std::string> expected = {"bool",  "int",   "float", "vec2", "vec3", "vec4",
                                               "uvec2", "uvec3", "uvec4", "mat2", "mat3", "mat4"};
    for (std::int32_t value = 0; value < 12; ++value)
        EXPECT_EQ(DataType::to_string(static_cast<DataType::Value>(value)), expected[static_cast<std::size_t>(value)]);
    EXPECT_THROW(DataType::to_string(static_cast<DataType::Value>(12)), invariant_failure);
}

// Has no inputs and writes no code: it exists for its two outputs, whose variable names can be
// asked for without a graph.
struct Decompose : Node {
    Decompose() : Node("Decompose", "Two outputs.", {}, {{"x", "x", DataType::FLOAT}, {"y", "y", DataType::FLOAT}}) {}
    void add_code(Graph::StageCodes&, Graph::stage) override {}
};

TEST(ShaderGraphNode, VariableNamesCarryNameTokenAndIndex)
{
    const Decompose decompose;
    EXPECT_EQ(normalised(decompose.variable_name(0)), "Decompose_T_0");
    EXPECT_EQ(normalised(decompose.variable_name(1)), "Decompose_T_1");
    // Index 2 is one past the last output; the failed check comes as an exception, not as a
    // made-up name.
    EXPECT_THROW((void)decompose.variable_name(2), assumption_failure);

    const Graph::TextureNode sampler({"t.png"}, DataType::VEC4);
    EXPECT_EQ(normalised(sampler.variable_name(0)), "Texture_Sampler_T_0");
    EXPECT_EQ(normalised(sampler.sampler_name()), "Texture_Sampler_T_0_sampler");
    // A name given as third argument is used for the sampler as it stands, without token or
    // suffix.
    EXPECT_EQ(Graph::TextureNode({"t.png"}, DataType::VEC4, "atlas").sampler_name(), "atlas");

    const Decompose twin;
    // Both nodes are called "Decompose", so the token alone keeps their variables apart in one
    // shader. The comparison uses the raw names, because normalised ones would be equal.
    EXPECT_NE(decompose.variable_name(0), twin.variable_name(0));
    // Three ways to fail: an input that does not exist, an input that exists but has no source
    // connected, and an empty node name, which is already refused by the constructor.
    EXPECT_THROW(Decompose().input_name(0), assumption_failure);
    EXPECT_THROW(Relay("r").input_name(0), assumption_failure);
    EXPECT_THROW(Relay(""), assumption_failure);
}

TEST(ShaderGraphNode, OutsideNamesBecomeIdentifiers)
{
    // Bytes other than ASCII letters, digits and underscores turn into one underscore each, so the
    // two-byte UTF-8 "é" leaves two. A leading digit, which GLSL forbids, and the prefix "gl_",
    // which it reserves, are both defused by a "v" in front.
    const struct {
        const char* name;
        const char* identifier;
    } cases[] = {{"master node", "master_node"},
                 {"Texture Sampler", "Texture_Sampler"},
                 {"color", "color"},
                 {"a;}b\n", "a__b_"},
                 {"Mat\xc3\xa9riau.001", "Mat__riau_001"},
                 {"1st", "v1st"},
                 {"gl_Position", "vgl_Position"}};
    for (const auto& c : cases)
        EXPECT_EQ(gfx::detail::glsl_identifier(c.name), c.identifier) << c.name;
}

TEST(ShaderGraphNode, ConstantsInFixedNotation)
{
    // Six decimals and no exponent, whatever the size: 1e-7 is written as zero, and 1e20 shows the
    // exact value of the nearest float. The decimal point also keeps whole numbers such as -2 from
    // becoming integer literals.
    const struct {
        float value;
        const char* text;
    } floats[] = {{0.5f, "0.500000"},
                  {-2.0f, "-2.000000"},
                  {0.1f, "0.100000"},
                  {1e-7f, "0.000000"},
                  {1e20f, "100000002004087734272.000000"}};
    for (const auto& c : floats)
        EXPECT_EQ(normalised(Graph::ConstantNode(c.value).statement), std::string("float Constant_T_0 = ") + c.text);
    EXPECT_EQ(normalised(Graph::ConstantNode(glm::vec3(1.0f, 0.25f, -2.0f)).statement),
              "vec3 Constant_T_0 = vec3(1.000000, 0.250000, -2.000000)");
}

// Generates from the master node of a graph and returns both stages' entries.
Graph::StageCodes generate(Graph& graph)
{
    Graph::StageCodes code;
    // Remembers which nodes have been written for which stage. Being local, it starts empty on
    // each call, so a graph can be generated again after its connections change.
    Graph::GeneratedNodes generated;
    graph.get_master_node()->generate_code(code, Graph::VERTEX, generated);
    return code;
}

std::vector<std::string> normalised_all(const std::vector<std::string>& entries)
{
    std::vector<std::string> out;
    for (const std::string& entry : entries)
        out.push_back(normalised(entry));
    return out;
}

// Two vec2 inputs joined into a vec3.
struct Join : Node {
    // Two inputs on one node let the tests see in which order sources are visited and that each
    // input reads its own variable.
    Join()
        : Node("join", "Joins two pairs.", {{"a", "a", DataType::VEC2}, {"b", "b", DataType::VEC2}},
               {{"out", "out", DataType::VEC3}})
    {
    }
    void add_code(Graph::StageCodes& code, Graph::stage in_stage) override
    {
        code[in_stage].statements.push_back(
            declare_output(0, "vec3(" + input_name(0) + " + " + input_name(1) + ", 0.)"));
    }
};

TEST(ShaderGraphNode, VaryingsDeclareTheirAttributeOnceAndPassToFragment)
{
    Graph graph("varyings", gfx::Shader::UNLIT);
    Node* master = graph.get_master_node();
    // The position varying feeds both stages: the vertex position and, through a relay, "color".
    Node* position = master->inputs[0].node;
    // connect(to, input, from, output) returns the node `to`, so the inner call wires position
    // into the relay and hands the relay on as the source of "color".
    graph.connect(master, 1, graph.connect(graph.insert<Relay>("relay"), 0, position, 0), 0);
    Node* join = graph.insert<Join>();
    graph.connect(join, 0, graph.insert<Graph::VaryingTexcoordNode>(), 0);
    graph.connect(join, 1, graph.insert<Graph::VaryingTexcoordNode>(), 0);
    graph.connect(master, 2, join, 0);

    const Graph::StageCodes code = generate(graph);
    // Both texture-coordinate nodes need the attribute, yet its declaration appears once; a second
    // one would be a redefinition in GLSL. Their "out" lines look the same here merely because the
    // tokens are normalised.
    EXPECT_EQ(normalised_all(code.at(Graph::VERTEX).declarations),
              (std::vector<std::string>{"layout(location = 0) in vec3 vertex_position", "out vec3 position_T_0_inter",
                                        "layout(location = 3) in vec2 texture_coord", "out vec2 texcoord_T_0_inter",
                                        "out vec2 texcoord_T_0_inter",
                                        "uniform mat4 model;\nuniform mat4 view;\nuniform mat4 projection"}));
    // The position gets a local variable as well as the hand-over to the fragment stage, because
    // gl_Position reads it here. The texture coordinates are used in the fragment stage alone and
    // are just passed on.
    EXPECT_EQ(normalised_all(code.at(Graph::VERTEX).statements),
              (std::vector<std::string>{"vec3 position_T_0 = vertex_position", "position_T_0_inter = vertex_position",
                                        "texcoord_T_0_inter = texture_coord", "texcoord_T_0_inter = texture_coord",
                                        "gl_Position = projection * view * model * vec4(position_T_0, 1.)"}));
    EXPECT_EQ(normalised_all(code.at(Graph::FRAGMENT).declarations),
              (std::vector<std::string>{"in vec3 position_T_0_inter", "in vec2 texcoord_T_0_inter",
                                        "in vec2 texcoord_T_0_inter", "out vec4 fragColor"}));
    // Depth first, in the order of the master's inputs: everything behind "color", then everything
    // behind input 2, and the master's own statement last.
    EXPECT_EQ(
        normalised_all(code.at(Graph::FRAGMENT).statements),
        (std::vector<std::string>{"vec3 position_T_0 = position_T_0_inter", "vec3 relay_T_0 = position_T_0",
                                  "vec2 texcoord_T_0 = texcoord_T_0_inter", "vec2 texcoord_T_0 = texcoord_T_0_inter",
                                  "vec3 join_T_0 = vec3(texcoord_T_0 + texcoord_T_0, 0.)",
                                  "fragColor = vec4(relay_T_0 + join_T_0, 1.)"}));
    // The two texture-coordinate nodes keep variables of their own.
    const std::string& a = code.at(Graph::FRAGMENT).statements[2];
    const std::string& b = code.at(Graph::FRAGMENT).statements[3];
    EXPECT_NE(a, b);
}

TEST(ShaderGraphNode, UniformsNameTheirStageAndUnreachedNodesWriteNothing)
{
    Graph graph("uniforms", gfx::Shader::UNLIT);
    Node* master = graph.get_master_node();
    // A new unlit graph comes with its position input connected, so that source is removed before
    // the uniform takes its place.
    graph.disconnect(master, 0);
    // One uniform in both stages: the vertex position and the colour.
    auto* shared = graph.insert<Graph::UniformNode>("shift", DataType::VEC3);
    graph.connect(master, 0, shared, 0);
    graph.connect(master, 1, shared, 0);
    graph.connect(master, 2, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    // Inserted but connected to nothing. Generation walks back from the master node, so it is not
    // reached, and the loop at the end checks that neither stage declares it.
    graph.insert<Graph::UniformNode>("unused", DataType::FLOAT);

    const Graph::StageCodes code = generate(graph);
    // Entry 0 belongs to the uniform because sources are written before the node that reads them.
    EXPECT_EQ(normalised(code.at(Graph::VERTEX).declarations[0]), "uniform vec3 shift_T_0_vert");
    EXPECT_EQ(normalised(code.at(Graph::VERTEX).statements[0]), "vec3 shift_T_0 = shift_T_0_vert");
    EXPECT_EQ(normalised(code.at(Graph::FRAGMENT).declarations[0]), "uniform vec3 shift_T_0_frag");
    EXPECT_EQ(normalised(code.at(Graph::FRAGMENT).statements[0]), "vec3 shift_T_0 = shift_T_0_frag");
    // The two stages see two different uniform names for one node, so a value set under one name
    // does not reach the other.
    EXPECT_EQ(shared->uniform_name(Graph::VERTEX), shared->variable_name(0) + "_vert");
    for (const auto& [stage, stage_code] : code)
        for (const std::string& entry : stage_code.declarations)
            EXPECT_EQ(entry.find("unused"), std::string::npos);
}

TEST(ShaderGraphNode, ChainsAreGeneratedSourcesFirstAndOncePerStage)
{
    Graph graph("chain", gfx::Shader::UNLIT);
    Node* master = graph.get_master_node();
    auto* a = graph.insert<Relay>("A");
    auto* b = graph.insert<Relay>("B");
    auto* source = graph.insert<Graph::UniformNode>("source", DataType::VEC3);
    // The chain runs source, A, B, whereas the nodes were inserted as A, B, source. The expected
    // text below therefore shows that connections decide the order, not insertion.
    graph.connect(a, 0, source, 0);
    graph.connect(b, 0, a, 0);
    // B reached along two paths in the fragment stage.
    graph.connect(master, 1, b, 0);
    graph.connect(master, 2, b, 0);

    // B feeds two inputs of the master but is assigned once; a second "vec3 B_..." in the same
    // scope would not compile. The master reads the one variable twice.
    const std::vector<std::string> fragment = normalised_all(generate(graph).at(Graph::FRAGMENT).statements);
    EXPECT_EQ(fragment,
              (std::vector<std::string>{"vec3 source_T_0 = source_T_0_frag", "vec3 A_T_0 = source_T_0",
                                        "vec3 B_T_0 = A_T_0", "fragColor = vec4(B_T_0 + B_T_0, 1.)"}));
}

TEST(ShaderGraphNode, TheFirstUnconnectedInputMetStopsGeneration)
{
    Graph graph("unconnected", gfx::Shader::UNLIT);
    Node* master = graph.get_master_node();
    auto* relay = graph.insert<Relay>("loose end");
    // Two inputs are now open: the relay's own, behind master input 1, and master input 2. The
    // walk goes down input 1 to its end before it looks at input 2, so the relay is reported
    // first.
    graph.connect(master, 1, relay, 0);
    try {
        generate(graph);
        // FAIL records a fatal failure and returns without throwing, so the handler below does not
        // catch it.
        FAIL() << "generation went through";
    } catch (const std::logic_error& error) {
        // The message quotes the node's name as given, space included, and not the identifier made
        // from it for GLSL.
        EXPECT_STREQ(error.what(), "The input \"in\" in node \"loose end\" is not connected.");
    }
    // With the relay fed, the walk gets past input 1, and the next open input is the master's own
    // "emission".
    graph.connect(relay, 0, graph.insert<Graph::ConstantNode>(glm::vec3(1.0f)), 0);
    try {
        generate(graph);
        FAIL() << "generation went through";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The input \"emission\" in node \"master node\" is not connected.");
    }
}

} // namespace
