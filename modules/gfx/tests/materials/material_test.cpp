// Materials: their value files follow the graph, activation pushes them under both stage names,
// and a shader that goes is noticed instead of touched.

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "com/reflection/constructor.hpp"
#include "com/reflection/execution_failure.hpp"
#include "gfx/text_shader.hpp"
#include "materials_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace materials_testing;

// Keeps the folder's own order, so the comparisons below also fix the order of the files.
std::vector<std::string> child_names(const com::Folder& folder)
{
    std::vector<std::string> names;
    for (const com::ContextItem* child : folder.items())
        names.push_back(child->name());
    return names;
}

// A new material has its files at once, before any activation. They are named after the uniform
// nodes, follow their order and start at zero.
TEST_F(MaterialTest, HoldsOneZeroFilePerUniformNodeOfItsType)
{
    Graph* graph = color_graph("graph");
    graph->insert<Graph::UniformNode>("strength", DataType::FLOAT);
    gfx::Material* m = material("m", graph);
    EXPECT_EQ(m->get_shader(), graph);
    EXPECT_EQ(child_names(*m->get_uniforms()), (std::vector<std::string>{"color", "strength"}));
    EXPECT_EQ(value<glm::vec3>(*m, "color"), glm::vec3(0.0f));
    EXPECT_EQ(value<float>(*m, "strength"), 0.0f);
}

// The graph's edits reach the material without a call on it: inserting or erasing a uniform node
// brings the files in line, and files whose node remains keep their values.
TEST_F(MaterialTest, FilesFollowGraphEditsAndKeepTheirValues)
{
    Graph* graph = color_graph("graph");
    gfx::Material* m = material("m", graph);
    m->set_uniform("color", glm::vec3(0.1f, 0.2f, 0.3f));
    // No node has this name, so the next edit of the graph removes the file again, as the list
    // after the insert shows.
    m->get_uniforms()->push_back<com::MathFile<float>>("stray");

    Graph::UniformNode* added = graph->insert<Graph::UniformNode>("transform", DataType::MAT3);
    EXPECT_EQ(child_names(*m->get_uniforms()), (std::vector<std::string>{"color", "transform"}));
    EXPECT_EQ(value<glm::mat3>(*m, "transform"), glm::mat3(0.0f));
    EXPECT_EQ(value<glm::vec3>(*m, "color"), glm::vec3(0.1f, 0.2f, 0.3f));

    graph->erase(added);
    EXPECT_EQ(child_names(*m->get_uniforms()), std::vector<std::string>{"color"});
    EXPECT_EQ(value<glm::vec3>(*m, "color"), glm::vec3(0.1f, 0.2f, 0.3f));
}

TEST_F(MaterialTest, AFileOfAnotherTypeSurvivesAndFailsTheActivation)
{
    Graph* graph = color_graph("graph");
    gfx::Material* m = material("m", graph);
    // Swaps the vec3 file for a float file of the same name, so that the name still matches the
    // node but the type does not.
    m->get_uniforms()->erase("color");
    m->get_uniforms()->push_back<com::MathFile<float>>("color");
    // Any edit would do; this one makes the material compare its files with the nodes. The float
    // file is kept because its name has a node, and nothing replaces it.
    graph->insert<Graph::UniformNode>("unused", DataType::FLOAT);
    ASSERT_NE(m->get_uniforms()->find<com::MathFile<float>>("color"), nullptr);
    // The unconnected node alone would raise assumption_failure, as a later test shows;
    // invariant_failure stands for the file of the wrong type.
    EXPECT_THROW(m->activate(), invariant_failure);
}

// Setting a value neither creates a file nor converts: a float for the vec3 "color" is refused
// just like an unknown name.
TEST_F(MaterialTest, SetUniformNeedsAFileOfThatNameAndType)
{
    gfx::Material* m = material("m", color_graph("graph"));
    EXPECT_THROW(m->set_uniform("missing", glm::vec3(1.0f)), assumption_failure);
    EXPECT_THROW(m->set_uniform("color", 1.0f), assumption_failure);
}

// Every supported type reaches the program: a node used in both stages (it moves the vertex
// and colours it) gets its value under both names.
TEST_F(MaterialTest, ActivationPushesEveryValueUnderBothStageNames)
{
    Graph* graph = shaders().insert_shader<Graph>({"test"}, "both", gfx::Shader::UNLIT);
    auto* shared = graph->insert<Graph::UniformNode>("shared", DataType::VEC3);
    // Input 0 of the master node is already connected in a new graph, so it is freed before the
    // shared node takes its place.
    graph->disconnect(graph->get_master_node(), 0);
    graph->connect(graph->get_master_node(), 0, shared, 0);
    graph->connect(graph->get_master_node(), 1, shared, 0);
    graph->connect(graph->get_master_node(), 2, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    gfx::Material* m = material("m", graph);
    // Three different values, all exact in binary, so swapped components would show and the
    // comparison can be exact.
    m->set_uniform("shared", glm::vec3(0.25f, 0.5f, 0.75f));
    m->activate();
    EXPECT_EQ(shaders().get_active_shader(), graph);
    for (const Graph::stage stage : {Graph::VERTEX, Graph::FRAGMENT}) {
        // The same node has a different uniform name in each stage, so one value needs two
        // locations. The driver returns -1 for a name that is not active in the program, hence the
        // check before reading.
        const GLint location =
            osi::gl_call(glGetUniformLocation, program_name(*graph), shared->uniform_name(stage).c_str());
        ASSERT_GE(location, 0) << stage;
        glm::vec3 read(0.0f);
        osi::gl_call(glGetUniformfv, program_name(*graph), location, glm::value_ptr(read));
        EXPECT_EQ(read, glm::vec3(0.25f, 0.5f, 0.75f)) << stage;
    }
}

// colour = turn * base, through a node of the test's own.
struct Turn : Graph::Node {
    Turn() : Node("turn_it", "", {{"m", "", DataType::MAT3}, {"v", "", DataType::VEC3}}, {{"r", "", DataType::VEC3}}) {}
    void add_code(Graph::StageCodes& code, Graph::stage in_stage) override
    {
        // Writes one statement into whichever stage asks for it, declaring output 0 as the product
        // of the inputs; the matrix stands on the left, so it multiplies a column vector.
        code[in_stage].statements.push_back(declare_output(0, input_name(0) + " * " + input_name(1)));
    }
};

TEST_F(MaterialTest, AMatrixUniformComesFromItsFile)
{
    Graph* graph = shaders().insert_shader<Graph>({"test"}, "turning", gfx::Shader::UNLIT);
    auto* turn = graph->insert<Graph::UniformNode>("turn", DataType::MAT3);
    auto* turned = graph->insert<Turn>();
    graph->connect(turned, 0, turn, 0);
    graph->connect(turned, 1, graph->insert<Graph::UniformNode>("base", DataType::VEC3), 0);
    graph->connect(graph->get_master_node(), 1, turned, 0);
    graph->connect(graph->get_master_node(), 2, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    gfx::Material* m = material("m", graph);
    // Swaps x and y: the base (0.1, 0.2, 0.3) would come out as (0.2, 0.1, 0.3).
    const glm::mat3 value(0, 1, 0, 1, 0, 0, 0, 0, 1);
    m->set_uniform("turn", value);
    m->set_uniform("base", glm::vec3(0.1f, 0.2f, 0.3f));
    m->activate();
    // Only the fragment name is looked up, since the matrix feeds the colour and not the vertex
    // position.
    const GLint location =
        osi::gl_call(glGetUniformLocation, program_name(*graph), turn->uniform_name(Graph::FRAGMENT).c_str());
    glm::mat3 read(0.0f);
    osi::gl_call(glGetUniformfv, program_name(*graph), location, glm::value_ptr(read));
    EXPECT_EQ(read, value);
}

// The material still has a file for the unconnected node, but the program has no place for its
// value; the activation throws rather than skipping it.
TEST_F(MaterialTest, AUniformNeitherStageUsesFailsTheActivation)
{
    Graph* graph = color_graph("graph");
    graph->insert<Graph::UniformNode>("unconnected", DataType::VEC4);
    gfx::Material* m = material("m", graph);
    EXPECT_THROW(m->activate(), assumption_failure);
}

// Only a graph has uniform nodes to make files from. With a text shader the folder stays empty,
// before and after the activation, and activating comes down to binding the program.
TEST_F(MaterialTest, ATextShaderMaterialActivatesWithoutValues)
{
    auto* text = shaders().insert_shader<gfx::TextShader>(
        {"test"}, "text", gfx::Shader::UNLIT,
        gfx::Shader::version_header() + "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n",
        gfx::Shader::version_header() + "out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    gfx::Material* m = material("m", text);
    EXPECT_TRUE(m->get_uniforms()->empty());
    m->activate();
    EXPECT_EQ(current_program(), program_name(*text));
    EXPECT_TRUE(m->get_uniforms()->empty());
}

TEST_F(MaterialTest, TheShaderOfAMaterialIsNotErasedAndOneGoneAnywayIsNoticed)
{
    Graph* graph = color_graph("graph");
    gfx::Material* m = material("m", graph);
    // The shader system refuses as long as a material uses the shader, and the material still has
    // it afterwards.
    EXPECT_THROW(shaders().erase_shader(graph), assumption_failure);
    ASSERT_EQ(m->get_shader(), graph);

    // A script erases the shader's folder all the same.
    shaders().get_shaders_folder()->erase("test");
    // The material reports null instead of a pointer to the destroyed shader, and both ways to
    // activate it throw. Erasing it must still work, or it could not be removed any more.
    EXPECT_EQ(m->get_shader(), nullptr);
    EXPECT_THROW(m->activate(), assumption_failure);
    EXPECT_THROW(materials().set_active_material(m), assumption_failure);
    materials().erase_material(m);
}

TEST_F(MaterialTest, RegisteredConstructorNeedsAShader)
{
    using com::Reflection::make_item_value;
    using com::Reflection::make_value;
    Graph* graph = color_graph("graph");
    // The constructed item is in no folder; the unique_ptr owns it and destroys it at the end of
    // the test.
    std::unique_ptr<com::ContextItem> built =
        com::construct_item("gfx::Material", {make_value(std::string("built")), make_item_value(graph)});
    auto* m = dynamic_cast<gfx::Material*>(built.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->get_shader(), graph);
    // A folder and a null item must give the same message. The casts give both entries one type,
    // which the braced list needs for its element type to be deduced.
    for (com::ContextItem* item : {static_cast<com::ContextItem*>(materials().get_materials_folder()),
                                   static_cast<com::ContextItem*>(nullptr)}) {
        try {
            com::construct_item("gfx::Material", {make_value(std::string("no_shader")), make_item_value(item)});
            ADD_FAILURE();
        } catch (const com::Reflection::TypeError& error) {
            EXPECT_STREQ(error.what(), "Passed parameter is not a shader.");
        }
    }
}

} // namespace
