/*
 * Exercises the light system through its typed methods and through the reflected calls that
 * scripts use, and expects the same refusals from both. A light is a folder with its shadow
 * casters, a link to its frame and the light item, placed at a path below the lights folder. The
 * tests share one lights folder and leave lights behind in it, so they use their own paths or
 * compare with a listing taken beforehand.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/point_light.hpp"
#include "scene_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using com::Reflection::make_value;
using com::Reflection::ValueARRAY;
using com::Reflection::ValueBOOL;
using scene_testing::call;
using scene_testing::child_names;
using scene_testing::item_result;
using scene_testing::item_value;

// Fetches the system on each call rather than keeping a reference, which would dangle once the
// module is shut down and booted again.
gfx::LightSystem& lights() { return *gfx::light_system(); }
com::Folder& lights_folder() { return *lights().get_lights_folder(); }

// Makes a folder below the objects folder, which is where a shadow caster has to lie. The returned
// folder is the innermost one, so its own name is the given name.
com::Folder* make_object(const std::string& name)
{
    return gfx::object_system()->get_objects_folder()->push_back_folders({"scene", name});
}

// The constructor arguments of a point light in order: colour, then constant, linear and quadratic
// attenuation. A fresh array is made for each call.
com::Reflection::ValuePtr point_arguments()
{
    return std::make_shared<ValueARRAY>(std::vector<com::Reflection::ValuePtr>{
        make_value(glm::vec3(1, 1, 1)), make_value(1.0f), make_value(0.09f), make_value(0.032f)});
}

TEST(LightSystem, TypedInsertMakesTheLightFolder)
{
    com::Frame* frame = scene_testing::make_frame("sun");
    // The light's colour is made of the first three components; the fourth, 0.3, does not show up
    // in the colour compared below.
    com::Folder* folder = lights().insert_light<gfx::DirectionalLight>({"scene", "sun"}, frame, {1, 0.5f, 0.25f, 0.3f});
    EXPECT_EQ(folder->path(&lights_folder()), (std::vector<std::string>{"scene", "sun"}));
    EXPECT_EQ(child_names(*folder), (std::vector<std::string>{"shadow_casters", "frame.link", "light"}));
    gfx::Light* light = lights().get_light_props(folder);
    ASSERT_NE(dynamic_cast<gfx::DirectionalLight*>(light), nullptr);
    EXPECT_EQ(light->get_color(), glm::vec3(1, 0.5f, 0.25f));
    EXPECT_EQ(lights().get_frame(folder), frame);
    EXPECT_EQ(lights().get_shadow_casters(folder), folder->find("shadow_casters"));

    // The second path shares "scene" with the first, so the existing folder is reused and holds
    // both lights in the order of insertion.
    com::Folder* moon = lights().insert_light<gfx::AmbientLight>({"scene", "moon"}, frame, glm::vec4(0.1f));
    EXPECT_EQ(child_names(*moon->folder()), (std::vector<std::string>{"sun", "moon"}));
}

TEST(LightSystem, RefusalsLeaveNothing)
{
    com::Frame* frame = scene_testing::make_frame("refused");
    lights().insert_light<gfx::AmbientLight>({"taken"}, frame, glm::vec4(1));
    lights_folder().push_back<com::File>(std::string("note"));
    const std::vector<std::string> before = child_names(lights_folder());
    // Covers an empty path, special names, an empty name in the middle, a path that ends at or
    // leads through a plain file, and a path that already holds a light.
    const std::vector<std::vector<std::string>> refused = {
        {}, {"."}, {"/"}, {".."}, {"a", ".."}, {"note"}, {"note", "x"}, {"taken"}, {"a", "", "b"}};
    for (const auto& path : refused) {
        EXPECT_THROW(lights().insert_light<gfx::AmbientLight>(path, frame, glm::vec4(1)), assumption_failure);
        EXPECT_THROW(
            call(lights(), "insert_light",
                 {make_value(std::string("gfx::PointLight")), make_value(path), item_value(frame), point_arguments()}),
            assumption_failure);
        // Compares the whole listing after each refusal. For {"a", ".."} and {"a", "", "b"} the
        // first name is valid, so an insert that made folders before checking the full path would
        // leave "a" behind.
        EXPECT_EQ(child_names(lights_folder()), before);
    }
    // The refused insert at "taken" must also leave the light that was there complete.
    EXPECT_EQ(child_names(*lights_folder().find<com::Folder>("taken")),
              (std::vector<std::string>{"shadow_casters", "frame.link", "light"}));
}

TEST(LightSystem, ReflectedInsertBuildsTheLightFirst)
{
    com::Frame* frame = scene_testing::make_frame("built");
    // Each call uses the same path, so one look for "scripted" after the failures shows that none
    // of them made a folder, and the last call then succeeds at that very path.
    auto insert = [&](const std::string& type, com::Reflection::ValuePtr arguments) {
        return call(lights(), "insert_light",
                    {make_value(type), make_value(std::vector<std::string>{"scripted", "lamp"}), item_value(frame),
                     std::move(arguments)});
    };
    auto empty = std::make_shared<ValueARRAY>();
    EXPECT_THROW(insert("gfx::NoSuchLight", point_arguments()), com::Reflection::TypeError);
    EXPECT_THROW(insert("gfx::PointLight", empty), com::Reflection::TypeError);
    try {
        // A folder can be constructed from one string, so construction itself succeeds here. The
        // refusal comes from the later check that the new item is a light, which is why the
        // message is compared and not just the error type.
        insert("com::Folder",
               std::make_shared<ValueARRAY>(std::vector<com::Reflection::ValuePtr>{make_value(std::string("light"))}));
        ADD_FAILURE() << "a folder was accepted as light";
    } catch (const com::Reflection::TypeError& error) {
        EXPECT_EQ(std::string(error.what()), "Passed parameter is not a light.");
    }
    EXPECT_FALSE(lights_folder().contains("scripted"));

    auto* folder = dynamic_cast<com::Folder*>(item_result(insert("gfx::PointLight", point_arguments())));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(child_names(*folder), (std::vector<std::string>{"shadow_casters", "frame.link", "light"}));
    auto* point = dynamic_cast<gfx::PointLight*>(lights().get_light_props(folder));
    ASSERT_NE(point, nullptr);
    // The radius solves 1 + 0.09 r + 0.032 r² = 25.6, so r = (-0.09 + sqrt(0.0081 + 3.1488)) /
    // 0.064, about 26.3557. It proves that the four arguments arrived in the right order.
    EXPECT_NEAR(point->get_radius(), 26.3557f, 1e-3f);
    EXPECT_EQ(lights().get_frame(folder), frame);
}

TEST(LightSystem, ReflectedArgumentsOfTheWrongKind)
{
    com::Frame* frame = scene_testing::make_frame("kinds");
    com::Folder* folder = lights().insert_light<gfx::AmbientLight>({"kinds"}, frame, glm::vec4(1));
    com::Folder* object = make_object("kinds");
    // One reflected call with an item of the wrong kind, and the exact text of the TypeError it
    // must raise.
    struct Case {
        std::string function;
        com::Reflection::Arguments arguments;
        std::string message;
    };
    // The items are valid except for the one under test, so the message can be traced to a single
    // argument. A null item gets the same message as an item of another kind. In the last row the
    // frame is reported even though the array of light arguments is empty.
    const std::vector<Case> cases = {
        {"get_light_props", {item_value(frame)}, "Passed parameter is not a folder."},
        {"get_frame", {item_value(nullptr)}, "Passed parameter is not a folder."},
        {"get_shadow_casters", {item_value(frame)}, "Passed parameter is not a folder."},
        {"erase_light", {item_value(frame)}, "Passed parameter is not a folder."},
        {"insert_shadow_caster", {item_value(folder), item_value(frame)}, "Passed parameter is not a folder."},
        {"erase_shadow_caster", {item_value(frame), item_value(object)}, "Passed parameter is not a folder."},
        {"has_shadow_caster", {item_value(folder), item_value(nullptr)}, "Passed parameter is not a folder."},
        {"insert_light",
         {make_value(std::string("gfx::AmbientLight")), make_value(std::vector<std::string>{"other"}),
          item_value(folder), std::make_shared<ValueARRAY>()},
         "Passed parameter is not a frame."},
    };
    for (const Case& c : cases) {
        try {
            call(lights(), c.function, c.arguments);
            ADD_FAILURE() << c.function << " accepted its arguments";
        } catch (const com::Reflection::TypeError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.function;
        }
    }
    // The refused calls must not have changed the light they were given, nor begun the light at
    // "other".
    EXPECT_EQ(child_names(*folder), (std::vector<std::string>{"shadow_casters", "frame.link", "light"}));
    EXPECT_FALSE(lights_folder().contains("other"));
    EXPECT_EQ(item_result(call(lights(), "lights")), &lights_folder());
    EXPECT_EQ(item_result(call(lights(), "get_light_props", {item_value(folder)})), lights().get_light_props(folder));
}

TEST(LightSystem, AccessorsOfFoldersThatAreNoLights)
{
    // The child has the right name but is a plain file, so a lookup by name alone would hand out
    // an item that is no light. The accessors answer with null here and do not throw.
    com::Folder* plain = lights_folder().push_back<com::Folder>(std::string("plain"));
    plain->push_back<com::File>(std::string("light"));
    EXPECT_EQ(lights().get_light_props(plain), nullptr);
    EXPECT_EQ(lights().get_shadow_casters(plain), nullptr);
    EXPECT_EQ(lights().get_frame(plain), nullptr);
}

TEST(LightSystem, EraseRemovesEmptiedAncestors)
{
    com::Frame* frame = scene_testing::make_frame("erase");
    com::Folder* sun = lights().insert_light<gfx::DirectionalLight>({"erase_scene", "sun"}, frame, glm::vec4(1));
    com::Folder* lamp = lights().insert_light<gfx::AmbientLight>({"erase_scene", "lamp"}, frame, glm::vec4(1));
    // "lamp" still lies in "erase_scene", so the parent stays. Erasing "lamp" next empties the
    // parent, which then goes too.
    lights().erase_light(sun);
    EXPECT_EQ(child_names(*lights_folder().find<com::Folder>("erase_scene")), (std::vector<std::string>{"lamp"}));
    call(lights(), "erase_light", {item_value(lamp)});
    EXPECT_FALSE(lights_folder().contains("erase_scene"));
    EXPECT_NE(lights().get_lights_folder(), nullptr);
    // The lights folder is where the removal of ancestors ends, and it is refused as an argument
    // because it is no light itself.
    EXPECT_THROW(lights().erase_light(&lights_folder()), assumption_failure);
}

TEST(LightSystem, ShadowCasters)
{
    com::Frame* frame = scene_testing::make_frame("casters");
    com::Folder* sun = lights().insert_light<gfx::DirectionalLight>({"sun"}, frame, glm::vec4(1));
    com::Folder* moon = lights().insert_light<gfx::DirectionalLight>({"moon"}, frame, glm::vec4(1));
    com::Folder* grid = make_object("grid");
    com::Folder* rock = make_object("rock");

    // Asks in three states, since a link may be missing, may belong to another light, or may
    // belong to this one. The second state would fail if the answer came from the object alone
    // without comparing the light.
    EXPECT_FALSE(lights().has_shadow_caster(sun, grid)) << "no links at all";
    lights().insert_shadow_caster(moon, grid);
    EXPECT_FALSE(lights().has_shadow_caster(sun, grid)) << "linked from another light only";
    call(lights(), "insert_shadow_caster", {item_value(sun), item_value(grid)});
    EXPECT_TRUE(
        com::Reflection::value_cast<ValueBOOL>(call(lights(), "has_shadow_caster", {item_value(sun), item_value(grid)}))
            ->value);
    // A second link to the same object is refused rather than ignored, so callers have to ask
    // has_shadow_caster first when they are not sure.
    EXPECT_THROW(lights().insert_shadow_caster(sun, grid), assumption_failure);

    // Names come from the object and stay unique in the folder.
    lights().get_shadow_casters(sun)->push_back<com::File>(std::string("rock.link"));
    // The plain file already holds the name "rock.link", so the new link becomes "rock0.link".
    // Code that looks for a caster must therefore follow the links and not build the name from the
    // object.
    lights().insert_shadow_caster(sun, rock);
    EXPECT_EQ(child_names(*lights().get_shadow_casters(sun)),
              (std::vector<std::string>{"grid.link", "rock.link", "rock0.link"}));

    // Removes the link below this light only; the moon keeps its own link to the same object.
    lights().erase_shadow_caster(sun, grid);
    EXPECT_FALSE(lights().has_shadow_caster(sun, grid));
    EXPECT_TRUE(lights().has_shadow_caster(moon, grid));
    try {
        lights().erase_shadow_caster(sun, grid);
        ADD_FAILURE() << "a missing caster was erased";
    } catch (const invariant_failure& failure) {
        EXPECT_TRUE(std::string(failure.what()).ends_with("Unreachable location reached."));
    }
}

TEST(LightSystem, ShadowCastersLieBelowTheObjects)
{
    com::Frame* frame = scene_testing::make_frame("outside");
    com::Folder* sun = lights().insert_light<gfx::DirectionalLight>({"outside_sun"}, frame, glm::vec4(1));
    com::Folder* outside = com::root()->push_back_folders({"not_objects"});
    EXPECT_THROW(lights().insert_shadow_caster(sun, outside), assumption_failure);
    // The objects folder is the root of the objects and not one of them, so it is refused just
    // like a folder outside it.
    EXPECT_THROW(lights().insert_shadow_caster(sun, gfx::object_system()->get_objects_folder()), assumption_failure);
    // The object is valid here, so the refusal is due to the first argument, a folder that holds a
    // frame but no light.
    EXPECT_THROW(lights().has_shadow_caster(frame->folder(), make_object("x")), assumption_failure);
    // The refused casters must not have left a link behind.
    EXPECT_TRUE(lights().get_shadow_casters(sun)->empty());
}

} // namespace
