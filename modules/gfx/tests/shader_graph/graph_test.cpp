// The graph's constructor and edits, and the build's checks and stage layout.

#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "graph_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace graph_testing;

// Counts the graph's content-changed notices while it lives.
class Listener : public com::File {
public:
    explicit Listener(com::File& watched) : com::File("listener"), watched_(watched)
    {
        // Registers a raw pointer, and the destructor uses the reference again, so the watched
        // graph must outlive the listener. Declaring the listener after the graph ensures that, as
        // locals are destroyed in reverse order.
        watched_.register_on_content_changed(this);
    }
    // The noexcept(false) lets an exception from the unregister call leave the destructor instead
    // of ending the program.
    ~Listener() noexcept(false) override { watched_.unregister_on_content_changed(this); }
    void on_content_changed(com::File*) override { ++notices; }
    com::ContextItem* clone() override { return nullptr; }

    int notices = 0;

private:
    com::File& watched_;
};

// Runs the call and compares the whole message, not a part of it. Only std::logic_error and its
// subclasses are caught; another exception type passes through and gtest reports it as a failure.
template <typename Message>
void expect_message(const std::string& expected, const Message& call)
{
    try {
        call();
        ADD_FAILURE() << "no failure, expected: " << expected;
    } catch (const std::logic_error& error) {
        EXPECT_EQ(error.what(), expected);
    }
}

// The master type is held by reference because std::type_info can't be copied; typeid results live
// until the program ends. The node names are in creation order, with the master first.
struct KindCase {
    const char* name;
    gfx::Shader::lighting lighting;
    Graph::lighting_model model;
    Graph::transparency transparency;
    const std::type_info& master;
    std::size_t master_inputs;
    std::vector<std::string> node_names;
};

class ShaderGraphKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ShaderGraphKinds, ConstructorMakesTheMasterAndItsVaryings)
{
    const KindCase& c = GetParam();
    Graph graph(c.name, c.lighting, c.model, c.transparency);
    // Fatal, since the loops below index the nodes by the expected count.
    ASSERT_EQ(graph.nodes.size(), c.node_names.size());
    EXPECT_EQ(graph.master_node, graph.nodes.front().get());
    // Dereferencing makes typeid report the dynamic type, so a class derived from the expected
    // master would not pass.
    EXPECT_EQ(typeid(*graph.master_node), c.master);
    EXPECT_EQ(graph.master_node->inputs.size(), c.master_inputs);
    EXPECT_TRUE(graph.master_node->outputs.empty());
    for (std::size_t i = 0; i < c.node_names.size(); ++i)
        EXPECT_EQ(graph.nodes[i]->name, c.node_names[i]);
    // The master is node 0 and each varying feeds the input one below its own index: position is
    // node 1 and feeds input 0.
    for (std::size_t i = 1; i < graph.nodes.size(); ++i)
        EXPECT_EQ(graph.master_node->inputs[i - 1].node, graph.nodes[i].get());
    EXPECT_EQ(graph.get_program(), nullptr);
}

const std::vector<std::string> unlit_nodes = {"master node", "position"};
const std::vector<std::string> lit_nodes = {"master node", "position", "normal", "tangent"};

// Opaque unlit has 3 inputs: position, color and emission. Blending adds the alpha for 4, and
// cutoff adds alpha and threshold for 5; the lit masters grow by the same steps, Phong from 8 to 9
// and 10. PBR has one input more than Phong, lit or deferred. The first row passes PBR and still
// expects the unlit master, so the model is ignored there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShaderGraphKinds,
    ::testing::Values(
        KindCase{"unlit", Graph::UNLIT, Graph::PBR, Graph::OPAQUE, typeid(Graph::MasterNodeUnlit), 3, unlit_nodes},
        KindCase{"unlit_blended", Graph::UNLIT, Graph::PHONG, Graph::BLENDED, typeid(Graph::MasterNodeUnlit), 4,
                 unlit_nodes},
        KindCase{"unlit_cutoff", Graph::UNLIT, Graph::PHONG, Graph::ALPHA_CUTOFF, typeid(Graph::MasterNodeUnlit), 5,
                 unlit_nodes},
        KindCase{"phong", Graph::LIT, Graph::PHONG, Graph::OPAQUE, typeid(Graph::MasterNodeLit), 8, lit_nodes},
        KindCase{"phong_blended", Graph::LIT, Graph::PHONG, Graph::BLENDED, typeid(Graph::MasterNodeLit), 9, lit_nodes},
        KindCase{"phong_cutoff", Graph::LIT, Graph::PHONG, Graph::ALPHA_CUTOFF, typeid(Graph::MasterNodeLit), 10,
                 lit_nodes},
        KindCase{"pbr", Graph::LIT, Graph::PBR, Graph::OPAQUE, typeid(Graph::MasterNodePBR), 9, lit_nodes},
        KindCase{"pbr_cutoff", Graph::LIT, Graph::PBR, Graph::ALPHA_CUTOFF, typeid(Graph::MasterNodePBR), 11,
                 lit_nodes},
        KindCase{"deferred", Graph::DEFERRED, Graph::PHONG, Graph::OPAQUE, typeid(Graph::MasterNodeDeferred), 8,
                 lit_nodes},
        KindCase{"deferred_pbr", Graph::DEFERRED, Graph::PBR, Graph::OPAQUE, typeid(Graph::MasterNodeDeferredPBR), 9,
                 lit_nodes}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderGraph, RefusesImpossibleKinds)
{
    // These are valid values in a combination that is refused, an assumption_failure. The casts
    // below make values the constructor has no case for, which ends in an invariant_failure.
    EXPECT_THROW(Graph("g", Graph::DEFERRED, Graph::PHONG, Graph::BLENDED), assumption_failure);
    EXPECT_THROW(Graph("g", Graph::LIT, static_cast<Graph::lighting_model>(2)), invariant_failure);
    EXPECT_THROW(Graph("g", static_cast<gfx::Shader::lighting>(3)), invariant_failure);
    EXPECT_THROW(Graph("g", Graph::UNLIT, Graph::PHONG, static_cast<Graph::transparency>(3)), invariant_failure);
}

TEST(ShaderGraph, MasterInputStagesByIndex)
{
    // The stage passed in is the opposite of the one expected back, so an implementation that
    // merely returned its argument would fail.
    const Graph::MasterNodeUnlit unlit(Graph::OPAQUE);
    EXPECT_EQ(unlit.output_to_input_stage(Graph::FRAGMENT, 0), Graph::VERTEX);
    // Answered by index alone, also past the inputs of an opaque node.
    EXPECT_EQ(unlit.output_to_input_stage(Graph::VERTEX, 4), Graph::FRAGMENT);
    // Each first refused index equals the largest input count of that kind in the table above, the
    // cutoff one where there is such a variant: 5 for unlit, 10 for lit and 11 for PBR.
    EXPECT_THROW(unlit.output_to_input_stage(Graph::VERTEX, 5), invariant_failure);
    const Graph::MasterNodeLit lit(Graph::OPAQUE);
    EXPECT_EQ(lit.output_to_input_stage(Graph::FRAGMENT, 2), Graph::VERTEX);
    EXPECT_EQ(lit.output_to_input_stage(Graph::VERTEX, 3), Graph::FRAGMENT);
    EXPECT_THROW(lit.output_to_input_stage(Graph::VERTEX, 10), invariant_failure);
    EXPECT_THROW(Graph::MasterNodePBR(Graph::OPAQUE).output_to_input_stage(Graph::VERTEX, 11), invariant_failure);
    EXPECT_THROW(Graph::MasterNodeDeferred().output_to_input_stage(Graph::VERTEX, 8), invariant_failure);
    EXPECT_THROW(Graph::MasterNodeDeferredPBR().output_to_input_stage(Graph::VERTEX, 9), invariant_failure);
}

TEST(ShaderGraph, EditsCheckTheirArgumentsAndNotifyOncePerSuccess)
{
    Graph graph("edits", gfx::Shader::UNLIT);
    Graph other("other", gfx::Shader::UNLIT);
    Listener listener(graph);
    Node* master = graph.get_master_node();
    auto* color = graph.insert<Graph::UniformNode>("color", DataType::VEC3);
    auto* alpha = graph.insert<Graph::ConstantNode>(0.5f);
    EXPECT_EQ(listener.notices, 2);
    ASSERT_EQ(graph.uniform_nodes.size(), 1u);
    EXPECT_EQ(color->graph, &graph);

    expect_message("The slot types do not match: source - float, destination - vec3",
                   [&] { graph.connect(master, 1, alpha, 0); });
    // Slot 0 was taken by the position varying in the constructor.
    expect_message("The input slot #0 is already connected.", [&] { graph.connect(master, 0, color, 0); });
    expect_message("The input slot #2 is not connected.", [&] { graph.disconnect(master, 2); });
    // An opaque unlit master has inputs 0 to 2, and the uniform node has only output 0, so this
    // line and the next are one past the end.
    EXPECT_THROW(graph.connect(master, 3, color, 0), assumption_failure);
    EXPECT_THROW(graph.connect(master, 1, color, 1), assumption_failure);
    EXPECT_THROW(graph.connect(master, 1, other.get_master_node()->inputs[0].node, 0), assumption_failure);
    EXPECT_THROW(graph.disconnect(other.get_master_node(), 0), assumption_failure);
    EXPECT_THROW(graph.erase(nullptr), assumption_failure);
    expect_message("The erased node is not in the shader.", [&] { graph.erase(other.get_master_node()); });
    // Still the two notices from the inserts: the refused calls above must not report a change.
    EXPECT_EQ(listener.notices, 2);

    EXPECT_EQ(graph.connect(master, 1, color, 0), master);
    EXPECT_EQ(graph.connect(master, 2, color, 0), master);
    EXPECT_EQ(listener.notices, 4);
    // An input takes one source, but an output may feed many inputs and lists them in the order
    // they were connected.
    ASSERT_EQ(color->outputs[0].connections.size(), 2u);
    EXPECT_EQ(color->outputs[0].connections[1], std::make_pair(static_cast<Node*>(master), std::size_t{2}));

    // Two connections removed, then the node itself.
    graph.erase(color);
    // Four so far, plus one for each of the two removed connections and one for the node, makes 7.
    EXPECT_EQ(listener.notices, 7);
    EXPECT_TRUE(graph.uniform_nodes.empty());
    EXPECT_FALSE(master->inputs[1].connected());
    EXPECT_FALSE(master->inputs[2].connected());
    // The nodes were master, position, color and alpha. Erasing color closes the gap, so alpha
    // moves from index 3 to 2.
    EXPECT_EQ(graph.nodes.size(), 3u);
    EXPECT_EQ(graph.nodes[2].get(), alpha);
}

TEST(ShaderGraph, ASecondMasterOrErasingTheMasterIsRefusedWithoutChange)
{
    Graph graph("masters", gfx::Shader::LIT);
    Listener listener(graph);
    EXPECT_THROW(graph.insert<Graph::MasterNodeUnlit>(Graph::OPAQUE), assumption_failure);
    EXPECT_THROW(graph.erase(graph.get_master_node()), assumption_failure);
    EXPECT_EQ(graph.nodes.size(), 4u);
    EXPECT_EQ(listener.notices, 0);
    // Shows that the refusal comes before any disconnecting; otherwise the master would stay in
    // the graph with its inputs cut.
    EXPECT_TRUE(graph.get_master_node()->inputs[1].connected());
}

TEST(ShaderGraph, CyclesBelowTheMasterStopTheBuild)
{
    Graph graph("cycle", gfx::Shader::UNLIT);
    Node* master = graph.get_master_node();
    auto* a = graph.insert<Relay>("A");
    auto* b = graph.insert<Relay>("B");
    graph.connect(master, 1, b, 0);
    graph.connect(b, 0, a, 0);
    graph.connect(a, 0, b, 0);
    // Fills the last free input, so the cycle is the only thing left for the build to object to.
    graph.connect(master, 2, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    // Walking from the master reaches B, then A, whose input leads back to B. The message names
    // the node that closes the loop first and the node met again second.
    expect_message("A cycle in shader graph detected between nodes: A and B", [&] { graph.build(); });
    EXPECT_EQ(graph.get_program(), nullptr);

    auto* self = graph.insert<Relay>("self");
    graph.connect(self, 0, self, 0);
    // The slot must be freed first, as connect() refuses a taken one. A and B still form a loop
    // but no longer feed the master, so the message names only the new node.
    graph.disconnect(master, 1);
    graph.connect(master, 1, self, 0);
    expect_message("A cycle in shader graph detected between nodes: self and self", [&] { graph.build(); });
}

TEST(ShaderGraph, CyclesThatFeedNothingDoNotMatter)
{
    Graph graph("loose cycle", gfx::Shader::UNLIT);
    feed_master(graph);
    auto* a = graph.insert<Relay>("A");
    auto* b = graph.insert<Relay>("B");
    // The loop is never connected to the master, and only nodes that the master reaches are
    // checked and generated.
    graph.connect(a, 0, b, 0);
    graph.connect(b, 0, a, 0);
    graph.build();
    ASSERT_NE(graph.get_program(), nullptr);
    EXPECT_NE(program_name(graph), 0u);
}

TEST(ShaderGraph, StagesAssembleInTheirLayout)
{
    EXPECT_EQ(Graph::assemble_stage({}, gfx::Shader::version_header()), "#version 420 core\n\n\nvoid main()\n{\n}\n");
    // Entries come without a final semicolon; assembling adds it, plus four spaces before each
    // statement. Only the first line of an entry is indented, so a statement of several lines must
    // bring the indentation of the others itself, here eight spaces before the discard.
    EXPECT_EQ(Graph::assemble_stage(
                  {{"in vec3 a", "out vec4 b"}, {"b = vec4(a, 1.)", "if (a.x < 0.)\n        discard"}}, "H\n"),
              "H\n\nin vec3 a;\nout vec4 b;\n\nvoid main()\n{\n    b = vec4(a, 1.);\n"
              "    if (a.x < 0.)\n        discard;\n}\n");
}

TEST(ShaderGraph, BuildKeepsItsProgramUntilTheNextEdit)
{
    Graph graph("rebuild", gfx::Shader::UNLIT);
    EXPECT_THROW(graph.activate(), assumption_failure);
    feed_master(graph);
    graph.build();
    const gfx::detail::ShaderGL* first = graph.get_program();
    ASSERT_NE(first, nullptr);
    const GLuint first_name = program_name(graph);
    graph.build();
    // The second build must do nothing. The GL name is compared as well, since a program relinked
    // inside the same object would keep its address.
    EXPECT_EQ(graph.get_program(), first);
    EXPECT_EQ(program_name(graph), first_name);
    graph.insert<Graph::ConstantNode>(1.0f);
    EXPECT_EQ(graph.get_program(), nullptr);
    graph.build();
    // Not compared with the first program: the allocator and GL may both hand out the old address
    // and name again. After the edit, the first pointer must not be used.
    EXPECT_NE(graph.get_program(), nullptr);
    EXPECT_NE(program_name(graph), 0u);
}

TEST(ShaderGraph, GlslErrorsLeaveTheFailedStateUntilTheNextEdit)
{
    Graph graph("bones in the fragment stage", gfx::Shader::UNLIT);
    feed_master(graph);
    Node* master = graph.get_master_node();
    // Erasing the node also cuts its connection, which frees input 1 for the shade node.
    graph.erase(master->inputs[1].node);
    auto* shade = graph.insert<BoneShade>();
    graph.connect(shade, 0, graph.insert<Graph::VaryingBoneNode>(), 0);
    graph.connect(master, 1, shade, 0);
    EXPECT_THROW(graph.build(), std::logic_error);
    // Unlike a cycle, which leaves no program at all, a GLSL failure leaves a program object whose
    // GL name is 0.
    ASSERT_NE(graph.get_program(), nullptr);
    EXPECT_EQ(program_name(graph), 0u);
    // The build finds that object and returns without trying again, so the error is reported once
    // and not on every call. An edit clears the object and allows a new attempt.
    EXPECT_NO_THROW(graph.build());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
