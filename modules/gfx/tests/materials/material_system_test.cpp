// The material system: its tree, get-or-create by path, activation with its early return, the
// default family and the reflected surface.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/link.hpp"
#include "com/reflection/execution_failure.hpp"
#include "gfx/text_shader.hpp"
#include "materials_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace materials_testing;
using com::Reflection::make_item_value;
using com::Reflection::make_value;

// Path of the texture used wherever a textured material is inserted below.
const std::vector<std::string> icon = {"vorn", "icon", "vorn_icon.png"};

TEST_F(MaterialTest, SystemHoldsTheMaterialsFolderWithTheActiveLink)
{
    com::Folder* folder = materials().get_materials_folder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->name(), "materials");
    // The qualified call picks the base class's folder(), the one that holds the system itself:
    // the materials folder is its sibling, not its child.
    EXPECT_EQ(folder->folder(), materials().com::ContextItem::folder());
    EXPECT_EQ(folder->find("active_material.link"), materials().get_active_material_link());
    EXPECT_EQ(gfx::MaterialSystem::item_name(), "material_system.lib");
}

// The path and name alone identify a material. When it exists, the shader argument is ignored, so
// a caller that needs a certain shader has to check the one it gets back.
TEST_F(MaterialTest, InsertIsGetOrCreateEvenWithAnotherShader)
{
    Graph* first = color_graph("first");
    Graph* second = color_graph("second");
    // An empty path puts the material straight into the materials folder, outside "test", and the
    // test erases it itself.
    gfx::Material* direct = materials().insert_material("direct", first, {});
    EXPECT_EQ(direct->folder(), materials().get_materials_folder());
    EXPECT_EQ(materials().insert_material("direct", second, {}), direct);
    EXPECT_EQ(direct->get_shader(), first);
    materials().erase_material(direct);

    gfx::Material* deep = materials().insert_material("deep", first, {"test", "a", "b"});
    EXPECT_EQ(deep->path(materials().get_materials_folder()), (std::vector<std::string>{"test", "a", "b", "deep"}));
    EXPECT_EQ(materials().insert_material("deep", second, {"test", "a", "b"}), deep);
}

// The whole path is checked before the first folder is made. Otherwise {"fresh", "..", ".."} would
// leave a "fresh" behind, which the unchanged child count rules out.
TEST_F(MaterialTest, InsertRefusesPathsOutsideMaterialsBeforeMakingFolders)
{
    Graph* graph = color_graph("graph");
    com::Folder* folder = materials().get_materials_folder();
    const std::size_t children = folder->size();
    // In turn: a path that climbs out after going in, one that climbs out at once, one that starts
    // at the root, and one with an empty part.
    for (const std::vector<std::string>& path :
         std::vector<std::vector<std::string>>{{"fresh", "..", ".."}, {".."}, {"/", "fresh"}, {"fresh", ""}}) {
        EXPECT_THROW(materials().insert_material("m", graph, path), assumption_failure);
        EXPECT_EQ(folder->size(), children);
    }
    // A plain folder already has the name. It is not a material that could be returned, so the
    // insert refuses instead of replacing it.
    folder->push_back_folders({"test"})->push_back<com::Folder>("taken");
    EXPECT_THROW(materials().insert_material("taken", graph, {"test"}), assumption_failure);
}

TEST_F(MaterialTest, ActivationReturnsEarlyOnlyWhileMaterialShaderAndProgramAreBound)
{
    Graph* graph = color_graph("graph");
    gfx::Material* m = material("m", graph);
    materials().set_active_material(m);
    EXPECT_EQ(materials().get_active_material(), m);
    EXPECT_EQ(current_program(), program_name(*graph));

    // Unbinds the program directly on the driver, without the system knowing. That it stays 0
    // after the next activation shows the early return, which goes by the engine's own record and
    // does not query the driver.
    osi::gl_call(glUseProgram, 0u);
    materials().set_active_material(m);
    EXPECT_EQ(current_program(), 0u);

    // Another shader bound in between: the material binds its own again.
    shaders().set_active_shader(shaders().deferred_lighting_shader());
    materials().set_active_material(m);
    EXPECT_EQ(current_program(), program_name(*graph));

    // An edit of the graph drops its program; the material builds and binds it again.
    graph->insert<Graph::UniformNode>("extra", DataType::FLOAT);
    ASSERT_EQ(graph->get_program(), nullptr);
    graph->erase(graph->uniform_nodes.back());
    materials().set_active_material(m);
    ASSERT_NE(graph->get_program(), nullptr);
    EXPECT_EQ(current_program(), program_name(*graph));
}

// The link item outlives the material and only loses its target, so the active material reads as
// null, through the reflected call as well.
TEST_F(MaterialTest, ErasingTheActiveMaterialEmptiesTheLink)
{
    gfx::Material* m = material("m", color_graph("graph"));
    materials().set_active_material(m);
    materials().erase_material(m);
    EXPECT_EQ(materials().get_active_material(), nullptr);
    EXPECT_EQ(materials().get_active_material_link()->target(), nullptr);
    EXPECT_EQ(call(materials(), "active_material"), nullptr);

    com::Folder* outside = com::root()->push_back<com::Folder>("outside_materials");
    // A real material, but held by a folder outside the materials folder: the system refuses to
    // erase it, and the test removes it with its folder.
    auto* stray = outside->push_back<gfx::Material>("stray", shaders().default_shader());
    EXPECT_THROW(materials().erase_material(stray), assumption_failure);
    com::root()->erase(outside);
}

TEST_F(MaterialTest, DefaultColourMaterialsSetTheirColourAlsoWhenTheyExist)
{
    gfx::Material* m = materials().insert_default_material("plain", {"test"}, {0.1f, 0.2f, 0.3f});
    EXPECT_EQ(m->get_shader(), shaders().default_shader());
    // The existing material comes back with the new colour written into it, so inserting again
    // also serves as an update, unlike insert_material, which leaves what it finds alone.
    EXPECT_EQ(materials().insert_default_material("plain", {"test"}, {0.4f, 0.5f, 0.6f}), m);
    EXPECT_EQ(value<glm::vec3>(*m, "color"), glm::vec3(0.4f, 0.5f, 0.6f));

    gfx::Material* lit = materials().insert_default_lit_material("lit", {"test"}, {0.7f, 0.0f, 0.0f});
    EXPECT_EQ(lit->get_shader(), shaders().default_lit_shader());
    EXPECT_EQ(value<glm::vec3>(*lit, "color"), glm::vec3(0.7f, 0.0f, 0.0f));
    gfx::Material* skinned = materials().insert_default_lit_skinning_material("skinned", {"test"}, {0, 1, 0});
    EXPECT_EQ(skinned->get_shader(), shaders().default_lit_skinning_shader());
    EXPECT_EQ(value<glm::vec3>(*skinned, "color"), glm::vec3(0, 1, 0));
    gfx::Material* textured = materials().insert_default_lit_textured_material("textured", {"test"}, icon, {});
    // Asking for the shader with empty texture paths gives the same one that the material got with
    // the icon.
    EXPECT_EQ(textured->get_shader(), shaders().default_lit_textured_shader({}, {}));
}

TEST_F(MaterialTest, LitTexturedMaterialMakesItsOwnGraphOnceAndNeedsAShaderFolder)
{
    // The material's graph goes into the shaders folder under the same path, so an empty path is
    // refused, and that happens before a material is made.
    EXPECT_THROW(materials().insert_lit_textured_material("bare", {}, icon, {}), assumption_failure);
    EXPECT_EQ(materials().get_materials_folder()->find("bare"), nullptr);

    gfx::Material* m = materials().insert_lit_textured_material("bricks", {"test"}, icon, icon);
    auto* graph = dynamic_cast<Graph*>(m->get_shader());
    ASSERT_NE(graph, nullptr);
    // The graph mirrors the material's place: test/bricks in both trees.
    EXPECT_EQ(graph->path(shaders().get_shaders_folder()), (std::vector<std::string>{"test", "bricks"}));
    const std::size_t nodes = graph->nodes.size();
    // The second call passes no second texture, yet the graph keeps its two texture nodes and
    // gains none: on an existing material the texture arguments have no effect.
    EXPECT_EQ(materials().insert_lit_textured_material("bricks", {"test"}, icon, {}), m);
    EXPECT_EQ(graph->nodes.size(), nodes);
    EXPECT_EQ(graph->texture_nodes.size(), 2u);
}

TEST_F(MaterialTest, SevenReflectedFunctionsWithTheirTypeErrors)
{
    Graph* graph = color_graph("graph");
    EXPECT_EQ(call(materials(), "materials"), materials().get_materials_folder());
    EXPECT_EQ(call(materials(), "active_material_link"), materials().get_active_material_link());
    // Arguments go in the order name, shader, folder path.
    com::ContextItem* made =
        call(materials(), "insert_material",
             {make_value(std::string("m")), make_item_value(graph), make_value(std::vector<std::string>{"test"})});
    auto* m = dynamic_cast<gfx::Material*>(made);
    ASSERT_NE(m, nullptr);
    call(materials(), "set_active_material", {make_item_value(m)});
    EXPECT_EQ(call(materials(), "active_material"), m);
    com::ContextItem* plain = call(
        materials(), "insert_default_material",
        {make_value(std::string("plain")), make_value(std::vector<std::string>{"test"}), make_value(glm::vec3(0.5f))});
    ASSERT_NE(dynamic_cast<gfx::Material*>(plain), nullptr);
    EXPECT_EQ(value<glm::vec3>(*static_cast<gfx::Material*>(plain), "color"), glm::vec3(0.5f));
    call(materials(), "erase_material", {make_item_value(plain)});
    EXPECT_EQ(materials().get_materials_folder()->locate({"test", "plain"}), nullptr);

    // Runs a reflected call that must be refused and compares the message; a call that goes
    // through is reported under the function's name.
    const auto type_error = [&](const std::string& name, com::Reflection::Arguments arguments, const char* text) {
        try {
            call(materials(), name, std::move(arguments));
            ADD_FAILURE() << name;
        } catch (const com::Reflection::TypeError& error) {
            EXPECT_STREQ(error.what(), text) << name;
        }
    };
    // The graph is a valid item of the wrong class, so it is the check of the type that refuses
    // it.
    for (const char* name : {"set_active_material", "erase_material"})
        type_error(name, {make_item_value(graph)}, "Passed parameter is not a material.");
    // Here a material stands where the shader belongs. The lookup below shows that the refusal
    // comes before anything is inserted.
    type_error("insert_material",
               {make_value(std::string("x")), make_item_value(m), make_value(std::vector<std::string>{"test"})},
               "Passed parameter is not a shader.");
    EXPECT_EQ(materials().get_materials_folder()->locate({"test", "x"}), nullptr);
}

} // namespace
