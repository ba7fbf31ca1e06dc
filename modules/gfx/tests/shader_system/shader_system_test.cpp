// The shader system: its tree, get-or-create by path, activation with its early return, erasure
// and the reflected surface.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/function.hpp"
#include "gfx/text_shader.hpp"
#include "shader_system_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace shader_system_testing;
using com::Reflection::Arguments;
using com::Reflection::make_item_value;
using com::Reflection::make_value;

// A fresh folder below "shaders" for each test, erased afterwards.
class ShaderSystemTest : public ::testing::Test {
protected:
    // The system outlives each test, so shaders left under "test" would be found again by the next
    // insert. Unbinding first matters because GL keeps a deleted program alive while it is
    // current.
    void TearDown() override
    {
        osi::gl_call(glUseProgram, 0u);
        system().get_shaders_folder()->erase("test");
    }

    // Tests that need a different location pass their own path, which should begin with "test" so
    // that TearDown removes it.
    gfx::TextShader* text_shader(const std::string& name, const std::vector<std::string>& path = {"test"})
    {
        return system().insert_shader<gfx::TextShader>(path, name, gfx::Shader::UNLIT, plain_vertex_text(),
                                                       constant_fragment_text());
    }

    CountingShader* counting_shader(const std::string& name)
    {
        return system().insert_shader<CountingShader>({"test"}, name);
    }

    // Calls a reflected function of the system with the given parameters; returns the result
    // slot's item (null when the function has no result).
    com::ContextItem* call(const std::string& name, Arguments parameters = {})
    {
        // An unknown function name throws from at(). Slot 0 holds the result only if the function
        // returns something, so it is read under that condition.
        const com::Reflection::Function& function = system().functions().at(name);
        Arguments arguments = com::Reflection::make_arguments(function, std::move(parameters));
        com::Reflection::invoke(function, arguments);
        return function.returns ? com::Reflection::slot<com::Reflection::ValueITEM>(arguments, 0).item() : nullptr;
    }
};

TEST_F(ShaderSystemTest, HoldsTheShadersFolderWithTheActiveLink)
{
    com::Folder* shaders = system().get_shaders_folder();
    ASSERT_NE(shaders, nullptr);
    EXPECT_EQ(shaders->name(), "shaders");
    // The folder is a sibling of the system, not its child: both have the same parent.
    EXPECT_EQ(shaders->folder(), system().com::ContextItem::folder());
    EXPECT_EQ(shaders->find("active_shader.link"), system().get_active_shader_link());
    EXPECT_EQ(gfx::ShaderSystem::item_name(), "shader_system.lib");
}

TEST_F(ShaderSystemTest, InsertIsGetOrCreateAndIgnoresLaterArguments)
{
    gfx::TextShader* first = text_shader("text", {"test", "deep", "er"});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->folder()->path(system().get_shaders_folder()), (std::vector<std::string>{"test", "deep", "er"}));

    // Lighting and both texts differ from the first call on purpose; the checks below show that
    // the existing shader comes back with its original values.
    auto* again = system().insert_shader<gfx::TextShader>({"test", "deep", "er"}, "text", gfx::Shader::LIT, "v", "f");
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->get_lighting(), gfx::Shader::UNLIT);
    EXPECT_EQ(again->get_vertex_source(), plain_vertex_text());
}

TEST_F(ShaderSystemTest, InsertRefusesPathsNotStrictlyBelowShadersBeforeMakingFolders)
{
    com::Folder* shaders = system().get_shaders_folder();
    const std::size_t children = shaders->size();
    // The empty path and "." stay at "shaders" itself, and "new" followed by ".." comes back to
    // it. The child count and the lookup of "new" show that the whole path is judged before any
    // folder is made.
    for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{
             {}, {"."}, {"new", ".."}, {"new", "..", ".."}, {"/", "new"}, {"new", ""}}) {
        EXPECT_THROW(text_shader("text", path), assumption_failure) << path.size();
        EXPECT_EQ(shaders->size(), children);
        EXPECT_EQ(shaders->find("new"), nullptr);
    }
}

// The mismatch is tried both ways round, a text shader asked for as a counting one and the
// reverse. The refusal must leave the existing folders in place.
TEST_F(ShaderSystemTest, InsertRefusesAnItemOfAnotherKindAndKeepsTheFolders)
{
    text_shader("taken", {"test", "kinds"});
    EXPECT_THROW(system().insert_shader<CountingShader>({"test", "kinds"}, "taken"), assumption_failure);
    system().insert_shader<CountingShader>({"test", "kinds"}, "counting");
    EXPECT_THROW(text_shader("counting", {"test", "kinds"}), assumption_failure);
    EXPECT_NE(system().get_shaders_folder()->locate({"test", "kinds"}), nullptr);
}

TEST_F(ShaderSystemTest, ActivatingTheActiveShaderDoesNothing)
{
    CountingShader* shader = counting_shader("counting");
    system().set_active_shader(shader);
    EXPECT_EQ(system().get_active_shader(), shader);
    EXPECT_EQ(system().get_active_shader_link()->target(), shader);
    EXPECT_EQ(current_program(), program_name(*shader));

    // Clearing the current program behind the system's back makes a second activation visible: had
    // it touched GL, the program would be current again instead of 0.
    osi::gl_call(glUseProgram, 0u);
    system().set_active_shader(shader);
    EXPECT_EQ(shader->builds, 1);
    EXPECT_EQ(shader->activations, 1);
    EXPECT_EQ(current_program(), 0u);
}

TEST_F(ShaderSystemTest, AnActiveShaderThatDroppedItsProgramIsBuiltAgain)
{
    CountingShader* shader = counting_shader("counting");
    system().set_active_shader(shader);
    // The link still points at the shader after its program is gone, so the early return cannot
    // rely on the link alone; it must also notice the lost program.
    shader->invalidate();
    ASSERT_EQ(system().get_active_shader(), shader);

    system().set_active_shader(shader);
    EXPECT_EQ(shader->builds, 2);
    EXPECT_EQ(shader->activations, 2);
    ASSERT_NE(shader->get_program(), nullptr);
    EXPECT_EQ(current_program(), program_name(*shader));
}

TEST_F(ShaderSystemTest, AFailingBuildKeepsThePreviousActiveShader)
{
    gfx::TextShader* good = text_shader("good");
    system().set_active_shader(good);
    CountingShader* bad = counting_shader("bad");
    bad->broken = true;
    // The build has to succeed before the link moves. Zero activations on the failing shader
    // confirm that building comes first and that the exception stops everything after it.
    EXPECT_THROW(system().set_active_shader(bad), std::logic_error);
    EXPECT_EQ(system().get_active_shader(), good);
    EXPECT_EQ(bad->activations, 0);
}

TEST_F(ShaderSystemTest, ErasingTheActiveShaderEmptiesTheLink)
{
    gfx::TextShader* shader = text_shader("text");
    system().set_active_shader(shader);
    // From here on the shader pointer may only be treated as stale; the link itself survives, with
    // no target, and can be reused for the next shader.
    system().erase_shader(shader);
    EXPECT_EQ(system().get_active_shader(), nullptr);
    EXPECT_EQ(system().get_active_shader_link()->target(), nullptr);
    EXPECT_EQ(call("active_shader"), nullptr);

    CountingShader* next = counting_shader("next");
    system().set_active_shader(next);
    EXPECT_EQ(next->builds, 1);
    EXPECT_EQ(system().get_active_shader(), next);
}

// The shader sits in a folder directly under the root, so erasing it through the system must throw
// and leave it where it is. TearDown clears only "test", hence the explicit erase at the end.
TEST_F(ShaderSystemTest, EraseRefusesAShaderOutsideShaders)
{
    com::Folder* outside = com::root()->push_back<com::Folder>("outside");
    auto* shader = outside->push_back<gfx::TextShader>("text", gfx::Shader::UNLIT, "", "");
    EXPECT_THROW(system().erase_shader(shader), assumption_failure);
    EXPECT_EQ(outside->find("text"), shader);
    com::root()->erase(outside);
}

// The reflected calls are checked against the direct accessors, so both routes must reach the same
// objects.
TEST_F(ShaderSystemTest, ReflectedAccessorsAndActivation)
{
    EXPECT_EQ(call("shaders"), system().get_shaders_folder());
    EXPECT_EQ(call("active_shader_link"), system().get_active_shader_link());
    gfx::TextShader* shader = text_shader("text");
    call("set_active_shader", {make_item_value(shader)});
    EXPECT_EQ(call("active_shader"), shader);
    call("erase_shader", {make_item_value(shader)});
    EXPECT_EQ(system().get_shaders_folder()->locate({"test", "text"}), nullptr);
}

TEST_F(ShaderSystemTest, ReflectedArgumentsThatAreNoShaderAreTypeErrors)
{
    com::Folder* folder = system().get_shaders_folder();
    for (const char* name : {"set_active_shader", "erase_shader"}) {
        // One item exists but is of the wrong kind, the other is null; both must end in the same
        // type error. The casts give the list a common element type.
        for (com::ContextItem* item :
             {static_cast<com::ContextItem*>(folder), static_cast<com::ContextItem*>(nullptr)}) {
            // A plain try block is used because the message is compared too. Reaching ADD_FAILURE
            // means the call accepted the argument.
            try {
                call(name, {make_item_value(item)});
                ADD_FAILURE() << name;
            } catch (const com::Reflection::TypeError& error) {
                EXPECT_STREQ(error.what(), "Passed parameter is not a shader.");
            }
        }
    }
    // The folder was itself passed to erase_shader, so reading its name checks that it was not
    // erased.
    EXPECT_EQ(folder->name(), "shaders");
}

// Unlike the typed insert, which refuses an item of another kind, the reflected one takes the type
// by name and hands back whatever already sits at the path.
TEST_F(ShaderSystemTest, ReflectedInsertReturnsAnyExistingItemAndBuildsNewOnesByType)
{
    // Wraps the constructor arguments for the new item; they are empty throughout this test.
    const auto array = [](std::vector<com::Reflection::ValuePtr> values) {
        return std::make_shared<com::Reflection::ValueARRAY>(std::move(values));
    };
    const std::vector<std::string> path{"test", "reflected"};
    com::ContextItem* made =
        call("insert_shader",
             {make_value(std::string("com::Folder")), make_value(path), make_value(std::string("made")), array({})});
    ASSERT_NE(dynamic_cast<com::Folder*>(made), nullptr);
    EXPECT_EQ(made->path(system().get_shaders_folder()), (std::vector<std::string>{"test", "reflected", "made"}));

    // Whatever its kind, the existing item is the result.
    com::ContextItem* again = call(
        "insert_shader",
        {make_value(std::string("gfx::TextShader")), make_value(path), make_value(std::string("made")), array({})});
    EXPECT_EQ(again, made);

    // The name "other" is still free, so the type has to be looked up, and an unknown one is a
    // type error.
    EXPECT_THROW(
        call("insert_shader",
             {make_value(std::string("no::Type")), make_value(path), make_value(std::string("other")), array({})}),
        com::Reflection::TypeError);
    const std::size_t children = system().get_shaders_folder()->size();
    // The path climbs above "shaders" and is refused; the unchanged child count shows that "fresh"
    // was not created on the way.
    EXPECT_THROW(
        call("insert_shader",
             {make_value(std::string("com::Folder")), make_value(std::vector<std::string>{"fresh", "..", ".."}),
              make_value(std::string("x")), array({})}),
        assumption_failure);
    EXPECT_EQ(system().get_shaders_folder()->size(), children);
}

} // namespace
