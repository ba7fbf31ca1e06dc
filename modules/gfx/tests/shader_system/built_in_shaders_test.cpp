// The nine built-in shaders: made once in "built-in-shaders", linked on the driver, made again
// after an erase; the shapes of the textured and the skinned graph.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/skinning_nodes.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "gfx/text_shader.hpp"
#include "shader_system_testing.hpp"

namespace {

using namespace shader_system_testing;
using Graph = gfx::ShaderGraph;

const gfx::ShaderSystem::Path icon = {"vorn", "icon", "vorn_icon.png"};

// What one built-in shader must look like. The getter is a request to the system, which makes the
// shader if it is not there. The last field is true for a node graph and false for a text shader.
struct BuiltIn {
    const char* name;
    std::function<gfx::Shader*()> get;
    gfx::Shader::lighting lighting;
    bool graph;
};

const std::vector<BuiltIn>& built_ins()
{
    // Built once and shared by the tests. The entries hold calls, not shader pointers, so the
    // table stays valid when a shader is erased and made again.
    static const std::vector<BuiltIn> table = {
        {"default-shader", [] { return system().default_shader(); }, gfx::Shader::UNLIT, true},
        {"default-lit-shader", [] { return system().default_lit_shader(); }, gfx::Shader::LIT, true},
        {"default-lit-skinning-shader", [] { return system().default_lit_skinning_shader(); }, gfx::Shader::LIT, true},
        {"default-lit-textured-shader", [] { return system().default_lit_textured_shader(icon, {}); }, gfx::Shader::LIT,
         true},
        {"forward-unlit-vertex-color-shader", [] { return system().forward_unlit_vertex_color_shader(); },
         gfx::Shader::UNLIT, true},
        {"deferred-lighting-shader", [] { return system().deferred_lighting_shader(); }, gfx::Shader::DEFERRED, false},
        {"deferred-lighting-shader-PBR", [] { return system().deferred_lighting_shader_PBR(); }, gfx::Shader::DEFERRED,
         false},
        {"light-volumes-shader", [] { return system().light_volumes_shader(); }, gfx::Shader::DEFERRED, false},
        {"light-volumes-shader-PBR", [] { return system().light_volumes_shader_PBR(); }, gfx::Shader::DEFERRED, false},
    };
    return table;
}

// Looked up anew on each call, so it does not rely on the folder already existing when a test
// starts.
com::Folder* built_in_folder()
{
    return system().get_shaders_folder()->find<com::Folder>(gfx::ShaderSystem::built_in_folder_name);
}

TEST(BuiltInShaders, EachIsMadeOnceInItsFolderAndLinks)
{
    // The count starts at 0, so the test needs a system in which no built-in shader has been made
    // yet.
    std::size_t made = 0;
    for (const BuiltIn& b : built_ins()) {
        gfx::Shader* shader = b.get();
        ASSERT_NE(shader, nullptr) << b.name;
        EXPECT_EQ(b.get(), shader) << b.name;
        EXPECT_EQ(shader->name(), b.name);
        EXPECT_EQ(shader->folder(), built_in_folder()) << b.name;
        EXPECT_EQ(shader->get_lighting(), b.lighting) << b.name;
        EXPECT_EQ(dynamic_cast<Graph*>(shader) != nullptr, b.graph) << b.name;
        EXPECT_EQ(dynamic_cast<gfx::TextShader*>(shader) != nullptr, !b.graph) << b.name;
        // One more item after each row: neither the second request nor any helper may add
        // something to the folder.
        EXPECT_EQ(built_in_folder()->size(), ++made);

        system().set_active_shader(shader);
        // Starts as false, so a query that writes nothing cannot pass for a linked program.
        GLint linked = GL_FALSE;
        osi::gl_call(glGetProgramiv, program_name(*shader), GLenum(GL_LINK_STATUS), &linked);
        EXPECT_EQ(linked, GL_TRUE) << b.name;
        EXPECT_EQ(current_program(), program_name(*shader)) << b.name;
    }
}

TEST(BuiltInShaders, AnErasedOneIsMadeAgainOnTheNextRequest)
{
    for (const BuiltIn& b : built_ins()) {
        gfx::Shader* first = b.get();
        // The first pointer dangles from here on. It is not compared with the new one, since the
        // allocator may hand out the same address again; the folder lookup is what proves the
        // remake.
        system().erase_shader(first);
        EXPECT_EQ(built_in_folder()->find(b.name), nullptr);
        gfx::Shader* again = b.get();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(built_in_folder()->find(b.name), again) << b.name;
        EXPECT_EQ(b.get(), again);
    }
    // Through the folder's own erase, as a script would.
    gfx::Shader* shader = system().default_shader();
    // This erase does not go through the system, so the getter must not answer with a pointer it
    // remembered.
    built_in_folder()->erase(shader);
    EXPECT_EQ(built_in_folder()->find("default-shader"), nullptr);
    gfx::Shader* remade = system().default_shader();
    EXPECT_EQ(remade, built_in_folder()->find("default-shader"));
}

// Collects the nodes that are a T, or derived from it, in the order the graph stores them. The
// normal map test relies on that order for front and back.
template <typename T>
std::vector<T*> nodes_of(const Graph& graph)
{
    std::vector<T*> found;
    for (const auto& node : graph.nodes)
        if (auto* typed = dynamic_cast<T*>(node.get()))
            found.push_back(typed);
    return found;
}

// Gives the node connected to a master input, not which of its outputs is used. An input number
// out of range throws.
const Graph::Node* master_source(const Graph& graph, std::size_t input)
{
    return graph.get_master_node()->get_inputs().at(input).node;
}

TEST(BuiltInShaders, TexturedGraphWithoutNormalMapHasOneTextureAndTheFlatNormal)
{
    Graph* graph = system().default_lit_textured_shader(icon, {});
    const std::vector<Graph::TextureNode*> textures = nodes_of<Graph::TextureNode>(*graph);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures.front()->path, icon);
    // One sampler feeds inputs 4 and 5, so the image is not loaded into a second node.
    EXPECT_EQ(master_source(*graph, 4), textures.front());
    EXPECT_EQ(master_source(*graph, 5), textures.front());
    // Without a normal map, input 3 gets a constant. A normal map stores each part as n / 2 + 0.5,
    // so 0.5, 0.5, 1 stands for the direction 0, 0, 1, straight out of the surface.
    const auto* normal = dynamic_cast<const Graph::ConstantNode*>(master_source(*graph, 3));
    ASSERT_NE(normal, nullptr);
    EXPECT_NE(normal->statement.find("vec3(0.500000, 0.500000, 1.000000)"), std::string::npos) << normal->statement;
    // Later paths do not count.
    EXPECT_EQ(system().default_lit_textured_shader({"other.png"}, {"normal.png"}), graph);
    EXPECT_EQ(nodes_of<Graph::TextureNode>(*graph).size(), 1u);
}

TEST(BuiltInShaders, TexturedGraphWithNormalMapSharesOneTexcoordNode)
{
    // The same image serves as colour and as normal map, yet two texture nodes are expected: they
    // are made per role, not per file.
    Graph* graph = system().create_lit_textured_shader({"test"}, "textured", icon, icon);
    const std::vector<Graph::TextureNode*> textures = nodes_of<Graph::TextureNode>(*graph);
    ASSERT_EQ(textures.size(), 2u);
    const std::vector<Graph::VaryingTexcoordNode*> texcoords = nodes_of<Graph::VaryingTexcoordNode>(*graph);
    ASSERT_EQ(texcoords.size(), 1u);
    for (const Graph::TextureNode* texture : textures)
        EXPECT_EQ(texture->get_inputs().at(0).node, texcoords.front());
    // The normal map's node comes first in the graph and the colour's second. Both have the same
    // path, so only the order tells them apart.
    EXPECT_EQ(master_source(*graph, 3), textures.front());
    EXPECT_EQ(master_source(*graph, 5), textures.back());
    // A second request of that name leaves the graph as it is.
    const std::size_t nodes = graph->nodes.size();
    EXPECT_EQ(system().create_lit_textured_shader({"test"}, "textured", icon, {}), graph);
    EXPECT_EQ(graph->nodes.size(), nodes);
    // Takes the folder and the shader in it away again, so other tests do not find them; the graph
    // pointer is not to be used afterwards.
    system().get_shaders_folder()->erase("test");
}

TEST(BuiltInShaders, SkinnedGraphFeedsTheMasterFromItsSkinningNode)
{
    Graph* graph = system().default_lit_skinning_shader();
    const std::vector<Graph::LinearBlendSkinningNode*> skinning = nodes_of<Graph::LinearBlendSkinningNode>(*graph);
    ASSERT_EQ(skinning.size(), 1u);
    EXPECT_EQ(skinning.front()->bone_count, 80u);
    // Outputs 0 to 2 of the skinning node go to the master inputs of the same number, so a swapped
    // pair would fail the second check.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(master_source(*graph, i), skinning.front()) << i;
        EXPECT_EQ(graph->get_master_node()->get_inputs()[i].output, i);
    }
    // The varyings the graph began with stay, unconnected.
    EXPECT_EQ(nodes_of<Graph::VaryingPositionNode>(*graph).size(), 2u);

    // Built, it has the bound skinning buffers hold its 80 matrices of 64 bytes each.
    system().set_active_shader(graph);
    for (const GLuint binding : {0u, 1u}) {
        GLint buffer = 0;
        // Asks which buffer sits at the indexed binding point; 0 would mean none.
        osi::gl_call(glGetIntegeri_v, GLenum(GL_UNIFORM_BUFFER_BINDING), binding, &buffer);
        ASSERT_NE(buffer, 0) << binding;
        // The size can only be asked of the buffer on the general target, so it is bound there.
        // This leaves the indexed binding points as they are.
        osi::gl_call(glBindBuffer, GLenum(GL_UNIFORM_BUFFER), GLuint(buffer));
        GLint64 size = 0;
        osi::gl_call(glGetBufferParameteri64v, GLenum(GL_UNIFORM_BUFFER), GLenum(GL_BUFFER_SIZE), &size);
        // 80 * 64 = 5120. A larger buffer is accepted too.
        EXPECT_GE(size, 5120) << binding;
    }
}

TEST(BuiltInShaders, VertexColorShaderShowsTheColoursAsEmission)
{
    Graph* graph = system().forward_unlit_vertex_color_shader();
    // Input 2 is the emission. Input 1, the colour, is a black constant, so the vertex colours
    // alone make the picture.
    EXPECT_NE(dynamic_cast<const Graph::VaryingColorNode*>(master_source(*graph, 2)), nullptr);
    const auto* color = dynamic_cast<const Graph::ConstantNode*>(master_source(*graph, 1));
    ASSERT_NE(color, nullptr);
    EXPECT_NE(color->statement.find("vec3(0.000000, 0.000000, 0.000000)"), std::string::npos);
}

TEST(BuiltInShaders, ReflectedGettersHandOutTheSameItems)
{
    // The six getters that are reached by name through reflection here; none of them is given an
    // argument.
    for (const char* name : {"default_shader", "forward_unlit_vertex_color_shader", "deferred_lighting_shader",
                             "light_volumes_shader", "deferred_lighting_shader_PBR", "light_volumes_shader_PBR"}) {
        const com::Reflection::Function& function = system().functions().at(name);
        com::Reflection::Arguments arguments = com::Reflection::make_arguments(function);
        com::Reflection::invoke(function, arguments);
        // Slot 0 holds the returned item after the call.
        com::ContextItem* item = com::Reflection::slot<com::Reflection::ValueITEM>(arguments, 0).item();
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->folder(), built_in_folder()) << name;
        // Finds the table row by the item's name, so the reflected getter can be compared with the
        // direct one. The assertion below keeps a missing row from being dereferenced.
        const auto row = std::find_if(built_ins().begin(), built_ins().end(),
                                      [&](const BuiltIn& b) { return b.name == item->name(); });
        ASSERT_NE(row, built_ins().end()) << name;
        EXPECT_EQ(row->get(), item);
    }
}

} // namespace
