// The widget factories: argument orders, parents, reuse by name and the order of the checks.

#include <functional>

#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/widgets/buttons.hpp"
#include "gfx/ui/widgets/line_text_edit.hpp"
#include "gfx/ui/widgets/list_box.hpp"
#include "gfx/ui/widgets/tab_bar.hpp"
#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

using Make = std::function<gfx::UiElement*(const std::string& name, gfx::UiElement* parent, com::Folder* scene,
                                           com::Folder* layer)>;

// Pairs a factory's name with a call that has the same signature for all widgets, so the tests can
// loop over the factories. The name is used as the widget's name in one test and as part of the
// expected checking function in another. The tests cover where a widget is put, when an existing
// one is handed back, which argument is refused first, and whether a name can be used again after
// an erasure.
struct Generator {
    std::string operation;
    Make make;
};

// Each lambda adds the arguments its own factory needs and converts the concrete widget pointer to
// a plain element. The captures are copies, so the table stays usable after this function returns.
std::vector<Generator> generators()
{
    gfx::UiGenerators* g = gfx::ui_generators();
    const glm::ivec2 size(120, 40);
    return {
        {"create_ui_button",
         [=](auto& n, auto* p, auto* s, auto* l) { return g->create_ui_button(n, size, p, s, l, "go"); }},
        {"create_ui_check_box",
         [=](auto& n, auto* p, auto* s, auto* l) { return g->create_ui_check_box(n, size, p, s, l); }},
        {"create_ui_slider",
         [=](auto& n, auto* p, auto* s, auto* l) {
             // The alignment stands between the size and the parent here, and the start value
             // comes last.
             return g->create_ui_slider(n, size, gfx::Alignment::VERTICAL, p, s, l, 0.25f);
         }},
        {"create_ui_progress_bar",
         [=](auto& n, auto* p, auto* s, auto* l) { return g->create_ui_progress_bar(n, size, p, s, l, 0.5f); }},
        {"create_ui_line_text_edit",
         [=](auto& n, auto* p, auto* s, auto* l) { return g->create_ui_line_text_edit(n, size, p, s, l, "abc"); }},
        {"create_ui_static_text",
         [=](auto& n, auto* p, auto* s, auto* l) { return g->create_ui_static_text(n, size, p, s, l, "text", true); }},
        {"create_ui_tab_bar",
         [=](auto& n, auto* p, auto* s, auto* l) {
             return g->create_ui_tab_bar(n, size, p, s, l, {40, 20});
         }},
        {"create_ui_list_box",
         [=](auto& n, auto* p, auto* s, auto* l) {
             return g->create_ui_list_box(n, size, p, s, l, {40, 20});
         }},
    };
}

class Generators : public UiTest {};

TEST_F(Generators, EachPlacesItsWidgetInTheLayerOrTheParentAndReusesItByName)
{
    auto* parent = ui->insert_element<gfx::UiElement>("parent", scene, layer, glm::ivec2(400, 400));
    for (const Generator& generator : generators()) {
        // Without a parent the widget goes straight into the layer's folder, and a second call
        // with the same name returns the same pointer.
        gfx::UiElement* top = generator.make(generator.operation, nullptr, scene, layer);
        EXPECT_EQ(top->folder(), layer) << generator.operation;
        EXPECT_EQ(top->get_parent(), nullptr) << generator.operation;
        EXPECT_EQ(generator.make(generator.operation, nullptr, scene, layer), top) << generator.operation;
        // The name is already taken by the widget in the layer, yet with a parent the result has
        // to be one in the parent's foreground folder. The lookup by name thus depends on where
        // the widget is to go.
        gfx::UiElement* child = generator.make(generator.operation, parent, scene, layer);
        EXPECT_EQ(child->folder(), parent->get_foreground()) << generator.operation;
        EXPECT_EQ(child->get_parent(), parent) << generator.operation;
        EXPECT_EQ(generator.make(generator.operation, parent, scene, layer), child) << generator.operation;
    }
}

TEST_F(Generators, TheTrailingArgumentsReachTheWidget)
{
    gfx::UiGenerators* g = gfx::ui_generators();
    gfx::Slider* slider = g->create_ui_slider("s", {30, 200}, gfx::Alignment::VERTICAL, nullptr, scene, layer, 0.25f);
    EXPECT_EQ(slider->get_value(), 0.25f);
    EXPECT_FALSE(slider->is_horizontal());
    EXPECT_EQ(slider->get_pixel_size(), glm::ivec2(30, 200));
    EXPECT_EQ(g->create_ui_button("b", {50, 20}, nullptr, scene, layer, "caption")->get_text(), "caption");
    // The caret starts on the last character: "abc" has indices 0 to 2.
    EXPECT_EQ(g->create_ui_line_text_edit("e", {50, 20}, nullptr, scene, layer, "abc")->get_caret(), 2);
    EXPECT_EQ(g->create_ui_static_text("t", {50, 20}, nullptr, scene, layer, "hello", false)->get_text(), "hello");
    EXPECT_EQ(g->create_ui_progress_bar("p", {50, 20}, nullptr, scene, layer, 0.75f)->get_value(), 0.75f);
    // A second call with other arguments gets the first widget back unchanged.
    EXPECT_EQ(g->create_ui_slider("s", {10, 10}, gfx::Alignment::HORIZONTAL, nullptr, scene, layer, 0.9f)->get_value(),
              0.25f);
}

// The checking function's name, without the template arguments of a template's instance.
std::string checking_function(const std::string& text)
{
    // Cuts out what lies between the first opening brace and the first "} : ", which is where the
    // failure text carries the function's name.
    const std::size_t open = text.find('{');
    const std::size_t close = text.find("} : ");
    std::string name = text.substr(open + 1, close - open - 1);
    for (std::size_t at = name.find("<"); at != std::string::npos; at = name.find("<", at)) {
        // Lambda numbers look like template arguments but tell one check from another, so they
        // stay. Moving on by the eight characters of "<lambda_" keeps the next search from finding
        // the same bracket.
        if (name.compare(at, 8, "<lambda_") == 0) {
            at += 8;
            continue;
        }
        // Counts nested brackets to find the matching end. In "insert<A<B>>::f" the depth runs 1,
        // 2, 1, 0 and "<A<B>>" is cut out, leaving "insert::f". The size test ends the loop if the
        // brackets do not balance.
        int depth = 0;
        std::size_t end = at;
        do {
            depth += name[end] == '<' ? 1 : name[end] == '>' ? -1 : 0;
            ++end;
        } while (depth > 0 && end < name.size());
        name.erase(at, end - at);
    }
    return name;
}

// Returns true if the call throws an assumption_failure whose function, with template arguments
// removed, equals the given name exactly. A call that throws nothing gives false, and other
// exceptions pass through.
bool failed_in(const std::function<void()>& call, const std::string& function)
{
    try {
        call();
    } catch (const assumption_failure& failure) {
        const std::string text = failure.what();
        return checking_function(text) == function && text.find("Assumption failure.") != std::string::npos;
    }
    return false;
}

TEST_F(Generators, TheSceneIsCheckedBeforeTheLayerAndThenTheInsertion)
{
    com::Folder* other = ui->create_scene("other");
    com::Folder* other_layer = other->find<com::Folder>(gfx::UiSystem::default_layer_name);
    // An ordinary folder under the root that is not a scene, for the scene check to refuse.
    com::Folder* stray = com::root()->push_back<com::Folder>(std::string("stray"));
    auto* foreign_parent = ui->insert_element<gfx::UiElement>("foreign", other, other_layer, glm::ivec2(10, 10));
    for (const Generator& generator : generators()) {
        const std::string& op = generator.operation;
        // Taken before the refused calls, so the last check can show that none of them left a
        // widget in the layer.
        const std::size_t before = layer->size();
        // Both the scene and the layer are bad here. That the first check is the one to fail shows
        // that the scene is looked at before the layer.
        EXPECT_TRUE(failed_in([&] { generator.make("x", nullptr, stray, nullptr); },
                              "gfx::UiGenerators::" + op + "::<lambda_1>::operator ()"))
            << op;
        EXPECT_TRUE(failed_in([&] { generator.make("x", nullptr, scene, nullptr); },
                              "gfx::UiGenerators::" + op + "::<lambda_2>::operator ()"))
            << op;
        // A real layer of another scene fails the same check as a null one, so the layer has to
        // belong to the given scene.
        EXPECT_TRUE(failed_in([&] { generator.make("x", nullptr, scene, other_layer); },
                              "gfx::UiGenerators::" + op + "::<lambda_2>::operator ()"))
            << op;
        // The generator's checks pass; the insertion refuses a parent outside the layer.
        EXPECT_TRUE(failed_in([&] { generator.make("x", foreign_parent, scene, layer); },
                              "gfx::UiSystem::insert_element::<lambda_4>::operator ()"))
            << op;
        EXPECT_EQ(layer->size(), before) << op;
    }
}

} // namespace

namespace {

TEST_F(Generators, AWidgetErasedAndMadeAgainUnderItsNameBuildsItsPiecesAnew)
{
    for (const Generator& generator : generators()) {
        gfx::UiElement* first = generator.make("again", nullptr, scene, layer);
        // Loading the fonts and inserting the objects first means that pieces made late, such as a
        // button's caption, exist when the widget is erased.
        first->request_fonts_to_load("OpenSans", 24, false, false);
        ASSERT_TRUE(wait_for_fonts(first));
        ui->insert_objects(first, false);
        ui->erase_element(first);
        gfx::UiElement* second = nullptr;
        // The factories hand back an existing widget of the same name, so this call builds a new
        // one just because the first has left the layer. An exception leaves second null, which
        // the next check catches.
        EXPECT_NO_THROW(second = generator.make("again", nullptr, scene, layer)) << generator.operation;
        ASSERT_NE(second, nullptr);
        second->request_fonts_to_load("OpenSans", 24, false, false);
        ASSERT_TRUE(wait_for_fonts(second));
        EXPECT_NO_THROW(ui->insert_objects(second, false)) << generator.operation;
        // A button's caption loads fonts of its own, so it is waited for separately. Other
        // widgets, and a button without a caption, skip this.
        if (auto* button = dynamic_cast<gfx::Button*>(second); button && button->get_caption()) {
            ASSERT_TRUE(wait_for_fonts(button->get_caption()));
        }
        // Frees the name "again", under which the next factory makes a widget of a different type.
        ui->erase_element(second);
    }
}

} // namespace
