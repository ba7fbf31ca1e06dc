// Element insertion, the render objects of elements, their removal and screen rectangles.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/object_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_testing::child_names;
using ui_testing::UiTest;

// Looks up a render object folder by its path below the objects folder. The result is null when
// nothing is there or the item is not a folder, so check it before use unless the path is known to
// exist.
com::Folder* at(const std::vector<std::string>& path)
{
    return dynamic_cast<com::Folder*>(gfx::object_system()->get_objects_folder()->locate(path));
}

// Reaches the dispatch's targets, which only the dispatch sets.
struct Targets : gfx::UiSystem {
    // Naming the member through Targets passes the access check for an inherited member, and the
    // resulting pointer still applies to a plain UiSystem. No Targets object is ever made, and the
    // element must not be null.
    static void focus(gfx::UiSystem& ui, gfx::UiElement* element) { ui.*(&Targets::focused) = element->ref(); }
    static void hover(gfx::UiSystem& ui, gfx::UiElement* element) { ui.*(&Targets::hovered) = element->ref(); }
    static com::ContextItem* focused_of(gfx::UiSystem& ui) { return (ui.*(&Targets::focused)).get(); }
    static com::ContextItem* hovered_of(gfx::UiSystem& ui) { return (ui.*(&Targets::hovered)).get(); }
};

class ObjectsTest : public UiTest {
protected:
    // The scene's name matters beyond this fixture: the render objects are filed under ui, then
    // the scene, so the paths in the tests contain "shown".
    void SetUp() override
    {
        UiTest::SetUp();
        make_scene("shown");
    }
};

TEST_F(ObjectsTest, InsertionIsIdempotentByClassAndNameAndResetsTheParentToTheScene)
{
    auto* first = ui().insert_element<gfx::UiElement>("panel", scene, layer, glm::ivec2(10, 10));
    auto* other = ui().insert_element<gfx::UiElement>("other", scene, layer, glm::ivec2(10, 10));
    // Moves the element under another parent first, so that the repeated insertion has something
    // to reset.
    first->get_frame_parent_link()->set_target(other->get_frame());
    EXPECT_EQ(first->get_parent(), other);
    auto* again = ui().insert_element<gfx::UiElement>("panel", scene, layer, glm::ivec2(99, 99));
    EXPECT_EQ(again, first);
    // The size of the second call, 99 by 99, is ignored because the element exists already: a
    // repeated insertion resets the parent link but does not resize.
    EXPECT_EQ(again->get_pixel_size(), glm::ivec2(10, 10));
    EXPECT_EQ(first->get_frame_parent_link()->target(), ui().get_scene_frame(scene));
    EXPECT_EQ(layer->size(), 2u);
    // Without a layer the element goes straight into the scene folder.
    auto* in_scene = ui().insert_element<gfx::UiElement>("loose", scene, nullptr, glm::ivec2(1, 1));
    EXPECT_EQ(in_scene->folder(), scene);
    // Another class of the same name clashes in the tree.
    layer->push_back<com::Folder>("plain");
    EXPECT_ANY_THROW(ui().insert_element<gfx::UiElement>("plain", scene, layer, glm::ivec2(1, 1)));
}

TEST_F(ObjectsTest, AChildLiesInItsParentsForegroundAndFollowsItsFrame)
{
    auto* parent = ui().insert_element<gfx::UiElement>("parent", scene, layer, glm::ivec2(100, 100));
    auto* child = ui().insert_child_element<gfx::UiElement>("child", parent, scene, layer, glm::ivec2(10, 10));
    // The layer passed for a child does not decide where it is stored: it lands in the parent's
    // foreground folder, and so goes when the parent is erased.
    EXPECT_EQ(child->folder(), parent->get_foreground());
    EXPECT_EQ(child->get_parent(), parent);
    parent->get_frame()->set_origin({0.01f, 0.02f, 0.0f});
    EXPECT_EQ(child->get_frame()->position_in_world_space(), parent->get_frame()->position_in_world_space());
}

TEST_F(ObjectsTest, AFailingInsertionCheckLeavesTheTreeUnchanged)
{
    com::Folder* other = ui().create_scene("other");
    com::Folder* other_layer = other->find<com::Folder>("default_layer");
    struct Case {
        // Each case expects a different lambda, which shows that the intended check stopped the
        // insertion and not an earlier one.
        const char* function;
        std::function<void()> insert;
    };
    // A folder outside any scene. The cases capture it by reference, so it has to live until the
    // loop has run them.
    com::Folder stray("stray");
    // In turn: a scene that is no real scene, a folder from another scene, a folder and layer that
    // agree but both belong to the other scene, a folder outside the layer given, and a child
    // without a parent.
    const std::vector<Case> cases{
        {"gfx::UiSystem::insert_element::<lambda_1>::operator ()",
         [&] { ui().insert_element<gfx::UiElement>("e", &stray, &stray, nullptr); }},
        {"gfx::UiSystem::insert_element::<lambda_2>::operator ()",
         [&] { ui().insert_element<gfx::UiElement>("e", other_layer, scene, nullptr); }},
        {"gfx::UiSystem::insert_element::<lambda_3>::operator ()",
         [&] { ui().insert_element<gfx::UiElement>("e", other_layer, scene, other_layer); }},
        {"gfx::UiSystem::insert_element::<lambda_4>::operator ()",
         [&] { ui().insert_element<gfx::UiElement>("e", other_layer, scene, layer); }},
        {"gfx::UiSystem::insert_child_element::<lambda_1>::operator ()",
         [&] { ui().insert_child_element<gfx::UiElement>("e", nullptr, scene, nullptr); }},
    };
    for (const Case& c : cases) {
        try {
            c.insert();
            ADD_FAILURE() << c.function;
        } catch (const assumption_failure& failure) {
            EXPECT_TRUE(ui_testing::failed_check(failure.what(), c.function, "Assumption failure."));
        }
        // Checked after each case, so that an element left behind is blamed on the insertion that
        // made it.
        EXPECT_TRUE(layer->empty() && other_layer->empty() && stray.empty()) << c.function;
    }
}

TEST_F(ObjectsTest, InsertObjectsRebuildsTheCollectionInPlaceWithChildrenInsideTheForeground)
{
    gfx::UiElement* parent = box("parent", layer, {100, 100}, {200, 200}, ui().get_rect_material());
    auto* child = ui().insert_child_element<gfx::UiElement>("child", parent, scene, layer, glm::ivec2(20, 20));
    child->create_background_object(ui().get_enabled_material());
    // One call on the parent also builds the child's objects, so the child needs no call of its
    // own.
    ui().insert_objects(parent, false);
    const std::vector<std::string> path{"ui", "shown", "default_layer", "parent"};
    com::Folder* collection = at(path);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(ui().get_object(parent), collection);
    EXPECT_EQ(child_names(*collection), (std::vector<std::string>{"background", "foreground"}));
    EXPECT_EQ(child_names(*at({"ui", "shown", "default_layer", "parent", "foreground"})),
              (std::vector<std::string>{"scissor", "child"}));
    // The first "background" is the element's group, the second the object made by
    // create_background_object.
    com::Folder* rect = at({"ui", "shown", "default_layer", "parent", "background", "background"});
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(parent->get_object_folder(parent->get_background_item()), rect);

    // The second run has to keep the collection folder itself, so pointers to it stay valid, and
    // must not double its contents. The folder in rect is not compared again: the test only asks
    // that the background still has one.
    ui().insert_objects(parent, false);
    EXPECT_EQ(at(path), collection);
    EXPECT_EQ(child_names(*collection), (std::vector<std::string>{"background", "foreground"}));
    EXPECT_EQ(ui().get_object(child), at({"ui", "shown", "default_layer", "parent", "foreground", "child"}));
    EXPECT_NE(parent->get_object_folder(parent->get_background_item()), nullptr);
}

TEST_F(ObjectsTest, AnObjectFolderWithoutItsEnabledMaterialStopsInsertObjects)
{
    auto* made = ui().insert_element<gfx::UiElement>("bare", scene, layer, glm::ivec2(10, 10));
    // insert_objects takes a folder in the background for an object to draw, and this one is
    // empty, so the check for its enabled material fails.
    made->get_background()->push_back<com::Folder>("no_material");
    try {
        ui().insert_objects(made, false);
        ADD_FAILURE();
    } catch (const assumption_failure& failure) {
        EXPECT_TRUE(ui_testing::failed_check(
            failure.what(), "gfx::UiSystem::insert_objects_in_folder::<lambda_1>::operator ()", "Assumption failure."));
    }
}

TEST_F(ObjectsTest, ErasingTheLastElementKeepsTheLayerAndSceneCollections)
{
    gfx::UiElement* only = box("only", layer, {10, 10}, {20, 20}, ui().get_rect_material());
    ui().insert_objects(only, false);
    // Removes only the render objects: the element stays in its layer and can still be passed to
    // has_objects.
    ui().erase_objects(scene, only);
    EXPECT_EQ(at({"ui", "shown", "default_layer", "only"}), nullptr);
    EXPECT_NE(at({"ui", "shown", "default_layer"}), nullptr);
    EXPECT_EQ(ui().get_scene_objects(scene), at({"ui", "shown"}));
    EXPECT_FALSE(ui().has_objects(only));

    gfx::UiElement* later = box("later", layer, {10, 10}, {20, 20}, ui().get_rect_material());
    ui().insert_objects(later, false);
    // Removes the element together with its objects. The pointer dangles from here on, so the
    // check looks it up by name.
    ui().erase_element(later);
    EXPECT_EQ(layer->find("later"), nullptr);
    EXPECT_EQ(ui().get_scene_objects(scene), at({"ui", "shown"}));
}

TEST_F(ObjectsTest, AnElementErasedThroughTheTreeLeavesNoSubscriptionBehind)
{
    gfx::UiElement* panel = box("panel", layer, {100, 100}, {60, 60}, ui().get_rect_material());
    ui().insert_child_element<gfx::UiElement>("inside", panel, scene, layer, glm::ivec2(10, 10));
    ui().insert_objects(panel, false);
    // Erases through the folder instead of erase_element, while the render objects still exist.
    // Destructors of tree items may throw, so a subscription left at that point could surface here
    // as an exception.
    EXPECT_NO_THROW(layer->erase(panel));
    EXPECT_TRUE(layer->empty());
}

TEST_F(ObjectsTest, ErasingAnElementClearsTheTargetsInsideItBeforeItGoes)
{
    gfx::UiElement* panel = box("panel", layer, {100, 100}, {60, 60}, ui().get_rect_material());
    auto* field = ui().insert_child_element<gfx::UiElement>("field", panel, scene, layer, glm::ivec2(10, 10));
    gfx::UiElement* bystander = box("bystander", layer, {10, 10}, {5, 5}, ui().get_rect_material());
    ui().insert_objects(panel, false);
    // The focus is on an element nested in the panel and the hover on one outside it, so the test
    // tells clearing the targets inside the erased subtree from clearing them all.
    Targets::focus(ui(), field);
    Targets::hover(ui(), bystander);
    ui().erase_element(panel);
    EXPECT_EQ(Targets::focused_of(ui()), nullptr);
    EXPECT_EQ(Targets::hovered_of(ui()), bystander);
    EXPECT_EQ(layer->find("panel"), nullptr);
    EXPECT_EQ(at({"ui", "shown", "default_layer", "panel"}), nullptr);
}

TEST_F(ObjectsTest, ScreenRectanglesAreClippedToTheViewportAndMapBackToTheElement)
{
    struct Case {
        glm::vec2 low, high;
    };
    // Numbers the viewport and the box of each round alike. The box needs a fresh name, since
    // inserting a known one would return the element of the round before.
    int n = 0;
    for (const Case& viewport_case : {Case{{0, 0}, {1, 1}}, Case{{0.5f, 0.5f}, {1, 1}}}) {
        gfx::Viewport* viewport = gfx::viewport_system()->insert_viewport("view_" + std::to_string(n), {"ui_test"});
        viewport->set_min_corner(viewport_case.low);
        viewport->set_max_corner(viewport_case.high);
        ui().assign_viewport_to_scene(scene, viewport);
        gfx::UiElement* made =
            box("mapped_" + std::to_string(n++), layer, {100, 50}, {300, 200}, ui().get_rect_material());
        // The screen box is worked out here, so this has to follow the assignment of the viewport
        // and come before get_aabb.
        ui().refresh_element(made);
        const AABB screen = made->get_transform()->get_aabb();
        // Mapping a screen corner back gives the element's own corner only if clipping did not
        // move it, so the box has to lie wholly inside the viewport.
        const glm::vec2 back = ui().screen_to_local(made, glm::vec2(screen.min), scene);
        EXPECT_NEAR(back.x, made->get_rect().min.x, 1e-5f);
        EXPECT_NEAR(back.y, made->get_rect().min.y, 1e-5f);
        const glm::vec2 top = ui().screen_to_local(made, glm::vec2(screen.max), scene);
        EXPECT_NEAR(top.x, made->get_rect().max.x, 1e-5f);
        EXPECT_NEAR(top.y, made->get_rect().max.y, 1e-5f);
    }
    // Boxes are centred on their position, so this one spans -505 to -495 in x, entirely left of
    // the window. Its clipped rectangle comes out inverted, with min.x above max.x, and code
    // reading such boxes has to take that as nothing visible.
    gfx::UiElement* away = box("away", layer, {10, 10}, {-500, 100}, ui().get_rect_material());
    ui().refresh_element(away);
    const AABB outside = away->get_transform()->get_aabb();
    EXPECT_GT(outside.min.x, outside.max.x);
}

} // namespace
