// The generators that scripts call: their names and signatures, resolution narrowing, and
// paths that would lead out of "buffers".

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "generators_testing.hpp"

namespace {

using com::Reflection::Type;

// One expected entry of the reflected function table, looked up by name.
struct Signature {
    const char* name;
    std::vector<Type> types; // result first
};

TEST(ReflectedGenerators, OfferTheirSixteenFunctions)
{
    // The list is exact, as the size check at the end shows: reflecting another generator fails
    // the test until it gets a row here. The basis and the grid appear without parameters,
    // although C++ callers can pass a size, a name and a path. Resolutions are INT here but eight
    // bits wide in C++.
    const std::vector<Signature> expected{
        {"insert_empty", {Type::ITEM}},
        {"insert_empty_triangle", {Type::ITEM, Type::STRING, Type::PATH}},
        {"insert_procedural_basis", {Type::ITEM}},
        {"insert_procedural_grid", {Type::ITEM}},
        {"insert_procedural_rectangle", {Type::ITEM, Type::VEC2, Type::STRING, Type::PATH}},
        {"insert_procedural_rectangle_variable", {Type::ITEM, Type::VEC2, Type::VEC2, Type::STRING, Type::PATH}},
        {"insert_procedural_rectangle_variable_wireframe",
         {Type::ITEM, Type::VEC2, Type::VEC2, Type::STRING, Type::PATH}},
        {"insert_procedural_box_solid", {Type::ITEM, Type::VEC3, Type::STRING, Type::PATH}},
        {"insert_procedural_box_wireframe", {Type::ITEM, Type::VEC3, Type::STRING, Type::PATH}},
        {"insert_procedural_sphere_solid", {Type::ITEM, Type::FLOAT, Type::INT, Type::STRING, Type::PATH}},
        {"insert_procedural_sphere_wireframe", {Type::ITEM, Type::FLOAT, Type::INT, Type::STRING, Type::PATH}},
        {"insert_procedural_diamond_solid", {Type::ITEM, Type::FLOAT, Type::STRING, Type::PATH}},
        {"insert_procedural_diamond_wireframe", {Type::ITEM, Type::FLOAT, Type::STRING, Type::PATH}},
        {"insert_procedural_capsule_solid",
         {Type::ITEM, Type::FLOAT, Type::FLOAT, Type::INT, Type::STRING, Type::PATH}},
        {"insert_procedural_capsule_wireframe",
         {Type::ITEM, Type::FLOAT, Type::FLOAT, Type::INT, Type::STRING, Type::PATH}},
        {"create_text_buffer",
         {Type::ITEM, Type::STRING, Type::ITEM, Type::OBJECT, Type::INT, Type::STRING, Type::VEC3, Type::BOOL}},
    };
    const auto& functions = generators_testing::generators().functions();
    for (const Signature& signature : expected) {
        SCOPED_TRACE(signature.name);
        const auto found = functions.find(signature.name);
        // Fatal, because the iterator is dereferenced right after.
        ASSERT_NE(found, functions.end());
        EXPECT_TRUE(found->second.returns);
        EXPECT_EQ(found->second.signature, signature.types);
    }
    // The file's own functions come first; nothing else is added.
    EXPECT_EQ(functions.size(), com::File("plain").functions().size() + expected.size());
}

// Calls a generator the way a script does, by name and with boxed values. The whole argument list
// is returned because the result sits in it, in slot 0.
com::Reflection::Arguments call(const std::string& name, com::Reflection::Arguments parameters)
{
    const auto& function = generators_testing::generators().functions().at(name);
    // The caller passes the parameters only; room for the result is added here.
    com::Reflection::Arguments arguments = com::Reflection::make_arguments(function, std::move(parameters));
    com::Reflection::invoke(function, arguments);
    return arguments;
}

gfx::Buffer* result_buffer(const com::Reflection::Arguments& arguments)
{
    // The result arrives as a plain item. The cast gives null when that item is not a buffer.
    return dynamic_cast<gfx::Buffer*>(com::Reflection::value_cast<com::Reflection::ValueITEM>(arguments[0])->item());
}

TEST(ReflectedGenerators, ResolutionsKeepTheirLowEightBits)
{
    using com::Reflection::make_value;
    generators_testing::Scratch scratch;
    // The resolution is a 32-bit integer here, so values that do not fit the generator's eight
    // bits can be passed.
    const auto sphere = [&](std::int32_t resolution, const std::string& name) {
        return call("insert_procedural_sphere_solid",
                    {make_value(1.0f), make_value(resolution), make_value(name), make_value(scratch.path)});
    };
    // 256 is 0x100, whose low eight bits are 0, and resolution 0 is refused.
    EXPECT_THROW(sphere(256, "zero"), assumption_failure);
    // 261 = 256 + 5, so the sphere is built with resolution 5. The 182 positions checked below
    // confirm it: 20 * 9 + 2.
    gfx::Buffer* five = result_buffer(sphere(261, "five"));
    ASSERT_EQ(five, scratch.find("five"));
    EXPECT_EQ(five->get_positions()->size(), 182u);

    // Without arguments the grid gets its default name, path and size; 412 positions match a half
    // extent of 50.
    gfx::Buffer* grid = result_buffer(call("insert_procedural_grid", {}));
    EXPECT_EQ(grid->path(gfx::buffer_system()->get_buffers_folder()), (std::vector<std::string>{"procedural", "grid"}));
    EXPECT_EQ(grid->get_positions()->size(), 412u);
    // The default path lies outside the scratch folder, so the grid is erased by hand.
    gfx::buffer_system()->erase_buffer(grid);
}

TEST(ReflectedGenerators, PathsOutOfTheBuffersFolderChangeNothing)
{
    using com::Reflection::make_value;
    // The parent of "buffers". Its child count is taken first, so that anything added beside
    // "buffers" shows up at the end.
    com::Folder* gfx_folder = gfx::buffer_system()->get_buffers_folder()->folder();
    const std::size_t gfx_children = gfx_folder->size();
    // No path at all, steps up to the parent, paths from the root, and "buffers" itself: none of
    // them names a folder below "buffers".
    const std::vector<std::vector<std::string>> paths{{}, {".."}, {"..", "outside"}, {"/"}, {"/", "outside"}, {"."}};
    for (const auto& path : paths) {
        EXPECT_THROW(call("insert_procedural_box_solid",
                          {make_value(glm::vec3(1.0f)), make_value(std::string("box")), make_value(path)}),
                     assumption_failure);
        // The name is "outside" here, so a buffer put straight into the parent or the root would
        // be found by the lookups at the end, just like a folder of that name.
        EXPECT_THROW(call("insert_empty_triangle", {make_value(std::string("outside")), make_value(path)}),
                     assumption_failure);
    }
    // The count also catches a stray "box", which the lookups by name would miss.
    EXPECT_EQ(gfx_folder->size(), gfx_children);
    EXPECT_EQ(gfx_folder->find("outside"), nullptr);
    // Covers the paths that start at "/", which would lead past "gfx" altogether.
    EXPECT_EQ(com::root()->find("outside"), nullptr);
}

} // namespace
