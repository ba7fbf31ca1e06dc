/*
 * Pins how gfx::ObjectSystem creates, edits and erases objects, which are folders with a fixed set
 * of children for material, buffer, frames and lights. The direct calls come first, with the exact
 * failure each wrong use raises; then the same operations are called by name through reflection,
 * where arguments are checked by kind. The fixture supplies two materials and a mesh, and empties
 * the objects folder after each test. Whatever a test puts elsewhere, such as lights or folders
 * under the root, it has to erase itself.
 */
#include <limits>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "renderer_testing.hpp"

namespace {

using namespace renderer_testing;
using Path = std::vector<std::string>;

// Shared ground for the tests: object() builds with the red material and the mesh, so a test that
// needs another material passes blue itself.
class ObjectSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These go in under the same names before each test, and TearDown leaves them in their
        // systems.
        red = gfx::material_system()->insert_default_material("red", {"object_test"}, {1.0f, 0.0f, 0.0f});
        blue = gfx::material_system()->insert_default_material("blue", {"object_test"}, {0.0f, 0.0f, 1.0f});
        mesh = gfx::buffer_system()->insert_buffer("mesh", gfx::Buffer::TRIANGLES, {"object_test"});
    }
    void TearDown() override
    {
        // Objects go before the frames, so that no frame link outlasts the frame it points at.
        objects().clear();
        com::root()->erase("renderer_test_frames");
    }

    static gfx::ObjectSystem& system() { return *gfx::object_system(); }
    static com::Folder& objects() { return *system().get_objects_folder(); }
    com::Folder* object(const Path& path) { return system().insert_object(path, red, mesh); }
    // The light gets a frame of its own, named after it. TearDown does not touch the light system,
    // so the test that calls this erases the light.
    static com::Folder* light(const std::string& name)
    {
        return gfx::light_system()->insert_light<gfx::AmbientLight>({name}, make_frame(name + "_frame"),
                                                                    glm::vec4(1.0f));
    }

    gfx::Material* red = nullptr;
    gfx::Material* blue = nullptr;
    gfx::Buffer* mesh = nullptr;
};

TEST_F(ObjectSystemTest, NewObjectsGetTheLayoutAndExistingOnesStayAsTheyAre)
{
    // Only the last name becomes an object; "a" is made on the way as a plain collection.
    com::Folder* b = object({"a", "b"});
    EXPECT_EQ(child_names(objects()), Path{"a"});
    EXPECT_EQ(b->folder()->name(), "a");
    EXPECT_EQ(child_names(*b), (Path{"material.link", "buffer.link", "frames", "uniforms", "lights", "skeletons"}));
    EXPECT_EQ(gfx::ObjectSystem::get_material(b), red);
    EXPECT_EQ(gfx::ObjectSystem::get_buffer(b), mesh);

    // An existing object is returned unchanged: the blue material passed here is ignored and red
    // stays.
    EXPECT_EQ(system().insert_object({"a", "b"}, blue, mesh), b);
    EXPECT_EQ(gfx::ObjectSystem::get_material(b), red);

    system().insert_object_front({"c"}, red, mesh);
    EXPECT_EQ(child_names(objects()), (Path{"c", "a"}));
}

TEST_F(ObjectSystemTest, PathsThatDoNotEndStrictlyBelowTheObjectsCreateNothing)
{
    object({"a", "b"});
    // A child that is not a folder, for the path that tries to walk through it.
    objects().push_back<com::Link>("file_like", red);
    // Each would make folders outside "objects", or reach it itself, or walk through a non-folder.
    const std::vector<Path> refused = {
        {},           {"x", ".."}, {".."},    {"..", "objects", "x"}, {"x", "..", "..", "gfx", "y"}, {"/"},
        {"/", "gfx"}, {""},        {"x", ""}, {"file_like", "x"}};
    // Paths with ".." could leave folders beside "objects", so the parent's child count is watched
    // as well.
    const com::Folder* gfx_folder = objects().folder();
    const std::size_t gfx_children = gfx_folder->size();
    // A path that climbs above the objects folder is refused even if it comes back, as {"..",
    // "objects", "x"} does. Paths such as {"x", ""} start with a valid name, yet no "x" may be
    // left behind once they are refused.
    for (const Path& path : refused) {
        for (bool front : {false, true}) {
            const Failure failure = failure_of<assumption_failure>([&] {
                front ? system().insert_object_front(path, red, mesh) : system().insert_object(path, red, mesh);
            });
            EXPECT_EQ(failure.message, "Assumption failure.") << testing::PrintToString(path);
            EXPECT_EQ(child_names(objects()), (Path{"a", "file_like"})) << testing::PrintToString(path);
            EXPECT_EQ(gfx_folder->size(), gfx_children);
            EXPECT_FALSE(com::root()->contains("x"));
        }
    }
    // "." stays and ".." climbs inside the walk; the end is what counts.
    EXPECT_EQ(system().insert_object({"x", ".", "..", "a", "d"}, red, mesh)->path(&objects()), (Path{"a", "d"}));
    // "a" already exists as a collection with children and is not an object, so it can be neither
    // returned nor turned into one. This raises an invariant failure, unlike the refused paths
    // above.
    EXPECT_EQ(failure_of<invariant_failure>([&] { object({"a"}); }), invariant("gfx::ObjectSystem::insert_object"));
}

TEST_F(ObjectSystemTest, ErasingAnObjectTakesEmptyCollectionsAlongOrLeavesThem)
{
    // Removing "b" leaves "a" empty, so "a" goes too. The climb stops at the objects folder, which
    // stays even when empty.
    system().erase_object(object({"a", "b"}));
    EXPECT_TRUE(objects().empty());
    EXPECT_NE(system().get_objects_folder(), nullptr);

    // This variant removes the object alone and keeps its emptied parent.
    system().erase_object_only(object({"a", "b"}));
    EXPECT_EQ(child_names(objects()), Path{"a"});
    EXPECT_TRUE(objects().find<com::Folder>("a")->empty());

    com::Folder* skinned = object({"s"});
    // skeleton.link is not among the children a new object gets. erase_object leaves it in place,
    // and with it the folder, which is why skinned can still be read afterwards.
    skinned->push_back<com::Link>("skeleton.link", objects().find("a"));
    system().erase_object(skinned);
    EXPECT_EQ(child_names(*skinned), Path{"skeleton.link"});

    // Lies under the root, where clearing the objects does not reach, so it is erased by hand
    // below.
    com::Folder* outside = com::root()->push_back<com::Folder>(std::string("outside"));
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().erase_object(outside); }),
              assumed("gfx::ObjectSystem::erase_object"));
    com::root()->erase(outside);
}

TEST_F(ObjectSystemTest, FrameLinksAreNamedPlacedAndHeldOncePerObject)
{
    com::Folder* a = object({"a"});
    com::Folder* b = object({"b"});
    com::Frame* f1 = make_frame("f1");
    com::Frame* f2 = make_frame("f2");
    com::Frame* f3 = make_frame("f3");
    com::Frame* f4 = make_frame("f4");
    // An empty name asks for a generated one: the first is "link.link", and the next has to differ
    // because that name is taken.
    EXPECT_EQ(system().push_frame_back(a, f1, "")->name(), "link.link");
    EXPECT_NE(system().push_frame_front(a, f2, "")->name(), "link.link");
    // Both positions are given relative to "link.link". With f2 already at the front, the order
    // becomes f2, three, link.link, four.
    system().insert_frame_before(a, f3, "link.link", "three");
    system().insert_frame_after(a, f4, "link.link", "four");
    const Path names = child_names(*gfx::ObjectSystem::get_frames(a));
    ASSERT_EQ(names.size(), 4u);
    // The first name is generated and only known to differ from "link.link", so the comparison
    // starts at the second. The size check above keeps begin() + 1 in range.
    EXPECT_EQ(Path(names.begin() + 1, names.end()), (Path{"three", "link.link", "four"}));

    // A frame may appear once per object, but different objects may share it, as b does next.
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().push_frame_back(a, f1, ""); }),
              assumed("gfx::ObjectSystem::push_frame_back"));
    system().push_frame_back(b, f1, "");
    EXPECT_TRUE(system().has_frame(a, f1));
    EXPECT_TRUE(system().has_frame(b, f1));

    system().erase_frame(a, f1);
    EXPECT_FALSE(system().has_frame(a, f1));
    EXPECT_TRUE(system().has_frame(b, f1));
    // f1 is still linked from b, just no longer from a, and that ends in the unreachable failure.
    // A frame with no link at all, like the one below, already fails the assumption.
    EXPECT_EQ(failure_of<invariant_failure>([&] { system().erase_frame(a, f1); }),
              unreachable("gfx::ObjectSystem::erase_frame"));
    com::Frame* unlinked = make_frame("unlinked");
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().erase_frame(a, unlinked); }),
              assumed("gfx::ObjectSystem::erase_frame"));

    system().erase_frames(a);
    EXPECT_TRUE(gfx::ObjectSystem::get_frames(a)->empty());
    // Even without its "frames" folder an object can be asked for a frame; the answer is false,
    // not a failure.
    a->erase("frames");
    EXPECT_FALSE(system().has_frame(a, f1));
}

TEST_F(ObjectSystemTest, LightLinksAreNamedAfterTheLightAndOnlyLightsOfTheLightSystemCount)
{
    com::Folder* a = object({"a"});
    com::Folder* sun = light("sun");
    system().insert_light(a, sun);
    EXPECT_EQ(child_names(*gfx::ObjectSystem::get_lights(a)), Path{"sun.link"});
    EXPECT_TRUE(system().has_light(a, sun));
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().insert_light(a, sun); }),
              assumed("gfx::ObjectSystem::insert_light"));

    // A folder outside the light system is no light, whatever its place in the tree.
    com::Folder* elsewhere = objects().push_back<com::Folder>(std::string("elsewhere"));
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().insert_light(a, elsewhere); }),
              assumed("gfx::ObjectSystem::insert_light"));

    // A proper light that was never linked to this object: erasing it ends in the unreachable
    // failure, as with frames.
    com::Folder* moon = light("moon");
    EXPECT_EQ(failure_of<invariant_failure>([&] { system().erase_light(a, moon); }),
              unreachable("gfx::ObjectSystem::erase_light"));
    system().erase_light(a, sun);
    EXPECT_FALSE(system().has_light(a, sun));
    // The lights live outside the objects folder, so they have to be removed here.
    gfx::light_system()->erase_light(sun);
    gfx::light_system()->erase_light(moon);
}

TEST_F(ObjectSystemTest, MaterialsAreReTargetedOnlyToMaterials)
{
    com::Folder* a = object({"a"});
    system().set_material(a, blue);
    EXPECT_EQ(gfx::ObjectSystem::get_material(a), blue);
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().set_material(a, nullptr); }),
              assumed("gfx::ObjectSystem::set_material"));
    // set_material only re-targets an existing link and does not create one. Without the link it
    // fails, while get_material answers null.
    a->erase("material.link");
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().set_material(a, blue); }),
              assumed("gfx::ObjectSystem::set_material"));
    EXPECT_EQ(gfx::ObjectSystem::get_material(a), nullptr);
}

TEST_F(ObjectSystemTest, InstanceSkeletonsAreFoundByTheFrameLinkName)
{
    com::Folder* a = object({"a"});
    com::Link* link = system().push_frame_back(a, make_frame("f"), "pose");
    // The link's name is the key: nothing is found until "skeletons" holds a link that is also
    // called "pose".
    EXPECT_EQ(gfx::ObjectSystem::get_instance_skeleton(link), nullptr);
    // Any folder will do as the target, so the one holding the test frames is borrowed.
    com::Folder* instance = com::root()->find<com::Folder>("renderer_test_frames");
    gfx::ObjectSystem::get_frames(a)->folder()->find<com::Folder>("skeletons")->push_back<com::Link>("pose", instance);
    EXPECT_EQ(gfx::ObjectSystem::get_instance_skeleton(link), instance);
    // The skeleton of one instance does not count as the skeleton of the whole object.
    EXPECT_EQ(gfx::ObjectSystem::get_skeleton(a), nullptr);
}

// Reflected calls: every item argument is tested by kind before anything runs.
TEST_F(ObjectSystemTest, ReflectedFunctionsRefuseItemsOfTheWrongKind)
{
    com::Folder* a = object({"a"});
    com::Frame* frame = make_frame("f");
    const auto item = [](com::ContextItem* i) { return item_value(i); };
    // Taking std::string turns the literals in the table into string values before make_value sees
    // them.
    const auto text = [](const std::string& s) { return com::Reflection::make_value(s); };
    const auto path = [](const Path& p) { return com::Reflection::make_value(p); };
    struct Case {
        std::string function;
        com::Reflection::Arguments arguments;
        std::string message;
    };
    // Each row has one argument of the wrong kind, and the message tells which kind was expected
    // there. A null item is refused with the same message as an item of another type.
    const std::vector<Case> cases = {
        {"insert_object", {path({"n"}), item(mesh), item(mesh)}, "Passed parameter is not a material."},
        {"insert_object", {path({"n"}), item(red), item(red)}, "Passed parameter is not a buffer."},
        {"insert_object_front", {path({"n"}), item(nullptr), item(mesh)}, "Passed parameter is not a material."},
        {"erase_object", {item(frame)}, "Passed parameter is not a folder."},
        {"erase_object_only", {item(nullptr)}, "Passed parameter is not a folder."},
        {"push_frame_front", {item(frame), item(frame), text("")}, "Passed parameter is not a folder."},
        {"push_frame_back", {item(a), item(a), text("")}, "Passed parameter is not a frame."},
        {"insert_frame_before", {item(a), item(nullptr), text("x"), text("")}, "Passed parameter is not a frame."},
        {"insert_frame_after", {item(frame), item(frame), text("x"), text("")}, "Passed parameter is not a folder."},
        {"erase_frame", {item(a), item(a)}, "Passed parameter is not a frame."},
        {"has_frame", {item(nullptr), item(frame)}, "Passed parameter is not a folder."},
        {"insert_light", {item(a), item(frame)}, "Passed parameter is not a folder."},
        {"erase_light", {item(frame), item(a)}, "Passed parameter is not a folder."},
        {"has_light", {item(a), item(nullptr)}, "Passed parameter is not a folder."},
        {"insert_scissor_file",
         {item(frame), com::Reflection::make_value(glm::vec4(1.0f))},
         "Passed parameter is not a folder."},
        {"get_material", {item(frame)}, "Passed parameter is not a folder."},
        {"get_buffer", {item(frame)}, "Passed parameter is not a folder."},
        {"get_frames", {item(frame)}, "Passed parameter is not a folder."},
        {"get_uniforms", {item(frame)}, "Passed parameter is not a folder."},
        {"get_lights", {item(frame)}, "Passed parameter is not a folder."},
        {"get_scissor_file", {item(frame)}, "Passed parameter is not a folder."},
        {"set_material", {item(a), item(mesh)}, "Passed parameter is not a material."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(type_error_of([&] { call(system(), c.function, c.arguments); }), c.message) << c.function;
    // None of the refused calls may have had an effect: no object "n" was made, and the frame was
    // not linked to a.
    EXPECT_EQ(child_names(objects()), Path{"a"});
    EXPECT_FALSE(system().has_frame(a, frame));
}

TEST_F(ObjectSystemTest, ReflectedFunctionsReachTheOperations)
{
    // The result arrives as a general item, so the object is found again by name in its parent,
    // which gives it as a folder and shows that it is in the tree.
    com::Folder* a = item_result(call(system(), "insert_object",
                                      {com::Reflection::make_value(Path{"r"}), item_value(red), item_value(mesh)}))
                         ->folder()
                         ->find<com::Folder>("r");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(item_result(call(system(), "objects")), &objects());
    com::Frame* frame = make_frame("f");
    call(system(), "push_frame_back", {item_value(a), item_value(frame), com::Reflection::make_value(std::string())});
    EXPECT_TRUE(com::Reflection::value_cast<com::Reflection::ValueBOOL>(
                    call(system(), "has_frame", {item_value(a), item_value(frame)}))
                    ->value);
    EXPECT_EQ(item_result(call(system(), "get_material", {item_value(a)})), red);
    // A folder without a scissor gives a null item, not an error.
    EXPECT_EQ(item_result(call(system(), "get_scissor_file", {item_value(&objects())})), nullptr);
}

TEST_F(ObjectSystemTest, ScissorRectanglesFromScriptsAreWholePixelCountsWithinTheGlRange)
{
    com::Folder* a = objects().push_back<com::Folder>(std::string("a"));
    // Fractions are cut off, not rounded: 10.9 becomes 10 and 300.7 becomes 300.
    call(system(), "insert_scissor_file",
         {item_value(a), com::Reflection::make_value(glm::vec4(10.9f, 20.2f, 300.7f, 40.0f))});
    ASSERT_NE(gfx::ObjectSystem::get_scissor_file(a), nullptr);
    EXPECT_EQ(gfx::ObjectSystem::get_scissor_file(a)->get(), glm::uvec4(10, 20, 300, 40));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    com::Folder* b = objects().push_back<com::Folder>(std::string("b"));
    // Negative, NaN and infinite values are refused, and so is anything from 2^31 up. 3.0e9 would
    // fit into an unsigned 32-bit number, so the limit is that of a signed GL integer. One folder
    // serves all the cases because a refusal leaves no scissor on it.
    for (const glm::vec4& refused : {glm::vec4(-1.0f, 0, 1, 1), glm::vec4(0, nan, 1, 1), glm::vec4(0, 0, inf, 1),
                                     glm::vec4(0, 0, 1, 3.0e9f), glm::vec4(0, 0, 2147483648.0f, 1)}) {
        EXPECT_FALSE(type_error_of([&] {
                         call(system(), "insert_scissor_file", {item_value(b), com::Reflection::make_value(refused)});
                     }).empty());
        EXPECT_EQ(gfx::ObjectSystem::get_scissor_file(b), nullptr);
    }
    // 2147483520 is 2^31 - 128, the largest float below 2^31, as floats of that size lie 128
    // apart. It is the highest value that can pass.
    call(system(), "insert_scissor_file", {item_value(b), com::Reflection::make_value(glm::vec4(2147483520.0f))});
    EXPECT_EQ(gfx::ObjectSystem::get_scissor_file(b)->get(), glm::uvec4(2147483520u));
    // The objects folder itself cannot take a scissor; only folders below it can.
    EXPECT_EQ(failure_of<assumption_failure>([&] { system().insert_scissor_file(&objects(), glm::uvec4(1)); }),
              assumed("gfx::ObjectSystem::insert_scissor_file"));
}

} // namespace
