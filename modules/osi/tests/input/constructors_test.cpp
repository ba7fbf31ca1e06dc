// Processors, bindings and actions built by type name from values and descriptor values.

#include <stdexcept>

#include "com/reflection/constructor.hpp"
#include "input_fixture.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_binding_composite.hpp"
#include "osi/input/input_constructors.hpp"
#include "osi/input/value_processors.hpp"
#include "osi/input/vector_controls.hpp"
#include "utils/assumptions.hpp"

using namespace input_test;
using namespace com::Reflection;

namespace {

// The default gives an empty list, which the constructors take as "no processors" or "no
// bindings"; a list argument is passed as array() and not left out, because arguments are matched
// by position.
ValuePtr array(std::vector<ValuePtr> elements = {}) { return std::make_shared<ValueARRAY>(std::move(elements)); }
ValuePtr item(com::ContextItem* i) { return make_item_value(i); }
ValuePtr text(const char* t) { return make_value(t); }
// Builds the object shape the constructors read for a nested item: "type" holds a string and
// "args" an array in constructor order. For example, descriptor("osi::NormalizeProcessor",
// {text("normalize")}) gives {"type": "osi::NormalizeProcessor", "args": ["normalize"]}. The value
// word is mostly left off the type, since the item that takes the list supplies it.
ValuePtr descriptor(const char* type, std::vector<ValuePtr> args)
{
    return std::make_shared<ValueOBJECT>(
        ValueOBJECT::payload_type{{"type", text(type)}, {"args", array(std::move(args))}});
}

// Holds a set and four buttons that each test can pass as arguments. The pointers are plain views
// of items placed in the world, so nothing here deletes them.
struct Constructors : InputTest {
    osi::InputActionSet* set = nullptr;
    osi::ButtonControl *left = nullptr, *right = nullptr, *down = nullptr, *up = nullptr;
    void SetUp() override
    {
        // The base class sets up first, because the lines below already place items in its world.
        InputTest::SetUp();
        set = world->push_back<osi::InputActionSet>(std::string("set"));
        left = world->push_back<osi::ButtonControl>(std::string("left"));
        right = world->push_back<osi::ButtonControl>(std::string("right"));
        down = world->push_back<osi::ButtonControl>(std::string("down"));
        up = world->push_back<osi::ButtonControl>(std::string("up"));
    }
    // A float action with these bindings and processors.
    Arguments action_args(std::vector<ValuePtr> bindings, std::vector<ValuePtr> processors)
    {
        // The order is the constructor's own: name, set, bindings, processors. Swapping the two
        // lists would still pass two arrays, and the mistake would show only once their elements
        // are built.
        return {text("act"), item(set), array(std::move(bindings)), array(std::move(processors))};
    }
    // Built items are detached: the world takes them.
    template <typename T>
    T* placed(std::unique_ptr<com::ContextItem> built)
    {
        // The cast comes before the move, because built is empty afterwards while the raw pointer
        // stays valid under its new owner. An item of another class yields null here but still
        // goes into the world, so callers check the result.
        auto* typed = dynamic_cast<T*>(built.get());
        world->insert_owned(std::move(built), world->placement_back());
        return typed;
    }
    static Words names(com::Folder* folder)
    {
        // Names are collected in folder order, so comparing the result checks the order of the
        // items as well as their presence.
        Words out;
        for (com::ContextItem* i : folder->items())
            out.push_back(i->name());
        return out;
    }
};

TEST_F(Constructors, RegistersTheFortyOneNamesAndTheTemplateTable)
{
    // The expected names are composed here instead of being read from the registry: 11 bases with
    // three value words give 33, two bases with two words give 4, and four plain names bring the
    // sum to 41.
    Words registered;
    for (const char* base :
         {"osi::InputAction", "osi::InputBinding", "osi::InputBindingComposite", "osi::InputBindingConditional",
          "osi::ClampProcessor", "osi::DeltaProcessor", "osi::InvertProcessor", "osi::PassThroughProcessor",
          "osi::RepeatProcessor", "osi::ScaleProcessor", "osi::ValueProcessor"})
        for (const char* word : {"float", "vec2", "vec3"})
            registered.push_back(std::string(base) + "<" + word + ">");
    // These two exist for vectors only, which is why float is not among their words.
    for (const char* base : {"osi::DeadzoneProcessor", "osi::NormalizeProcessor"})
        for (const char* word : {"vec2", "vec3"})
            registered.push_back(std::string(base) + "<" + word + ">");
    for (const char* name :
         {"osi::ButtonProcessor", "osi::HoldProcessor", "osi::MultiPressProcessor", "osi::TapProcessor"})
        registered.emplace_back(name);
    // This counts the test's own list, so that a slip in the loops above cannot quietly shorten
    // the check below.
    ASSERT_EQ(registered.size(), 41u);
    for (const std::string& name : registered)
        EXPECT_TRUE(com::constructors().contains(name)) << name;
    // The float form has to stay absent: RegistryErrorsReachTheCaller relies on this very name
    // being undefined.
    EXPECT_FALSE(com::constructors().contains("osi::DeadzoneProcessor<float>"));

    // True marks a name that needs a value word in angle brackets, false one that is complete as
    // it stands. The maps are compared whole, so a new entry in the table needs one here too.
    // osi::InputAction has no entry although its three typed names are registered.
    const std::unordered_map<std::string, bool> table{
        {"osi::ButtonProcessor", false},      {"osi::ClampProcessor", true},
        {"osi::DeadzoneProcessor", true},     {"osi::DeltaProcessor", true},
        {"osi::HoldProcessor", false},        {"osi::InputBinding", true},
        {"osi::InputBindingComposite", true}, {"osi::InputBindingConditional", true},
        {"osi::InvertProcessor", true},       {"osi::MultiPressProcessor", false},
        {"osi::NormalizeProcessor", true},    {"osi::PassThroughProcessor", true},
        {"osi::RepeatProcessor", true},       {"osi::ScaleProcessor", true},
        {"osi::TapProcessor", false},         {"osi::ValueProcessor", true}};
    EXPECT_EQ(com::template_types, table);
}

TEST_F(Constructors, FullTypeNames)
{
    // Each row reads as base name, value word and expected full name.
    struct Case {
        const char *name, *word, *full;
    };
    // The three rows take three ways: a name marked true gets the word appended, a name marked
    // false drops it, and an empty word returns the name untouched without requiring it to be in
    // the table.
    for (const Case& c :
         {Case{"osi::ClampProcessor", "vec2", "osi::ClampProcessor<vec2>"},
          Case{"osi::ButtonProcessor", "vec3", "osi::ButtonProcessor"}, Case{"anything", "", "anything"}})
        EXPECT_EQ(osi::full_type_name(c.name, c.word), c.full);
    // With a word given, the name must be a key of the table. An action is not one, a name that
    // already carries its word is not one either, and the beginning of a known name does not
    // match.
    for (const char* name : {"osi::InputAction", "osi::ClampProcessor<float>", "osi::Clamp"})
        EXPECT_THROW(osi::full_type_name(name, "float"), std::out_of_range) << name;
}

TEST_F(Constructors, FourKeysAndANormalizeThroughTheSetsReflectedAdd)
{
    // Neither descriptor names a value type; vec2 comes from the function that is called and is
    // handed down to both lists. The composite takes its controls as left, right, down, up, with
    // its own processor list last.
    const ValuePtr made =
        call(set, "add_action_vec2",
             {text("move"),
              array({descriptor("osi::InputBindingComposite",
                                {text("keys"), item(left), item(right), item(down), item(up), array()})}),
              array({descriptor("osi::NormalizeProcessor", {text("normalize")})})});
    // The call returns a generic value, so the item is unwrapped and then cast; a null would mean
    // that an action of another value type was built.
    auto* action = dynamic_cast<osi::InputAction<glm::vec2>*>(value_cast<ValueITEM>(made)->item());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->bindings().size(), 1u);
    EXPECT_NE(dynamic_cast<osi::InputBindingComposite<glm::vec2>*>(action->bindings().front()), nullptr);
    ASSERT_EQ(action->processors().size(), 1u);
    EXPECT_NE(dynamic_cast<osi::NormalizeProcessor<glm::vec2>*>(action->processors().front()), nullptr);
    // Right and up together give (1, 1), whose length is about 1.4142. Normalizing divides both
    // parts by it and leaves 0.7071 each, which shows that the keys, the composite and the
    // processor are connected and not merely present.
    right->write(1.0f);
    up->write(1.0f);
    EXPECT_NEAR(action->value().x, 0.70710677f, 1e-6f);
    EXPECT_NEAR(action->value().y, 0.70710677f, 1e-6f);
}

TEST_F(Constructors, ListsKeepTheirOrderAndTheirValueType)
{
    // Clamp and scale take their value first and their name second, unlike the deadzone processor,
    // which starts with its name. The action is built straight from the registry, so placed() has
    // to find it an owner.
    auto* action = placed<osi::InputAction<glm::vec3>>(
        com::construct_item("osi::InputAction<vec3>",
                            {text("act"), item(set), array(),
                             array({descriptor("osi::ClampProcessor", {make_value(glm::vec2(0.0f, 1.0f)), text("a")}),
                                    descriptor("osi::ScaleProcessor", {make_value(2.0f), text("b")})})}));
    ASSERT_NE(action, nullptr);
    // The folder holds the processors as items and processors() lists them for running; both must
    // follow the order of the descriptors.
    EXPECT_EQ(names(action->processors_folder()), (Words{"a", "b"}));
    ASSERT_EQ(action->processors().size(), 2u);
    // The descriptor said only osi::ClampProcessor, so the vec3 here can only have come from the
    // action's own type.
    EXPECT_NE(dynamic_cast<osi::ClampProcessor<glm::vec3>*>(action->processors()[0]), nullptr);
    EXPECT_EQ(action->processors()[1]->name(), "b");
}

TEST_F(Constructors, RegistryErrorsReachTheCaller)
{
    // Returns the text of a TypeError, or a fixed sentence when nothing is thrown, so that the
    // comparison fails with a readable difference. An exception of another type passes through and
    // fails the test.
    const auto message = [](const char* type, const Arguments& arguments) {
        try {
            com::construct_item(type, arguments);
        } catch (const TypeError& e) {
            return std::string(e.what());
        }
        return std::string("nothing thrown");
    };
    // The action completes the name with its own word first and looks it up afterwards, which is
    // why the message shows <float> although the descriptor did not.
    EXPECT_EQ(
        message("osi::InputAction<float>",
                action_args({}, {descriptor("osi::DeadzoneProcessor", {text("d"), make_value(glm::vec2(0.0f))})})),
        "Constructor for type osi::DeadzoneProcessor<float> is not defined.");
    // Four arguments fit a float composite: name, two controls and the processor list. For vec2
    // there are four controls, hence six arguments, and the same descriptor is refused by its
    // count.
    const ValuePtr float_composite =
        descriptor("osi::InputBindingComposite", {text("c"), item(left), item(right), array()});
    EXPECT_EQ(message("osi::InputAction<vec2>", {text("act"), item(set), array({float_composite}), array()}),
              "Constructor for type osi::InputBindingComposite<vec2> requires 6 arguments byt 4 givven.");
    // Parameters are counted from 0, so Param 1 is the control, given here as a string, and not
    // the name before it.
    EXPECT_EQ(message("osi::InputAction<float>",
                      action_args({descriptor("osi::InputBinding", {text("b"), text("left"), array()})}, {})),
              "When trying to construct osi::InputBinding<float>. Param 1 expected to be item but string found");
    // The first descriptor has no "type" member; the second already carries its value word and so
    // is no key of the template table. Both end in out_of_range instead of TypeError. The cast
    // gives both list elements the same pointer type, which the braced list needs.
    for (const ValuePtr& bad :
         {std::static_pointer_cast<Value>(std::make_shared<ValueOBJECT>(ValueOBJECT::payload_type{{"args", array()}})),
          descriptor("osi::InputBinding<float>", {})})
        EXPECT_THROW(com::construct_item("osi::InputAction<float>", action_args({}, {bad})), std::out_of_range);
    EXPECT_TRUE(left->on_actuated()->native_subscriber_count() == 0u);
}

TEST_F(Constructors, WrongValuesAreRefusedBeforeAnythingIsKept)
{
    auto* vector = world->push_back<osi::Vector2Control>(std::string("vector"), glm::vec2(0.0f));
    // An item value that holds no item: it passes as the right kind of value, so the constructors
    // have to check its content themselves.
    const ValuePtr no_item = make_item_value(nullptr);
    // Builds the plainest binding, so that a case differs from a valid one only in the control it
    // passes.
    const auto simple = [](ValuePtr control) { return descriptor("osi::InputBinding", {text("b"), control, array()}); };
    struct Case {
        const char* what;
        Arguments arguments;
    };
    // The rows go from the outside in: the action's own arguments, the shape of a descriptor, an
    // item in the wrong list, and the conditions of a conditional binding. In the last row a
    // binding to left and one processor are valid, so the failure comes when there is already
    // something to undo.
    const Case cases[] = {
        {"a set that is none", {text("act"), no_item, array(), array()}},
        {"a set of another class", {text("act"), item(left), array(), array()}},
        {"a binding without control", action_args({simple(no_item)}, {})},
        {"a control of another value type", action_args({simple(item(vector))}, {})},
        {"a descriptor that is no object", action_args({}, {text("osi::ValueProcessor")})},
        {"a type that is no string",
         action_args({},
                     {std::make_shared<ValueOBJECT>(
                         ValueOBJECT::payload_type{{"type", make_value(1.0f)}, {"args", array()}})})},
        {"args that are no array",
         action_args({},
                     {std::make_shared<ValueOBJECT>(
                         ValueOBJECT::payload_type{{"type", text("osi::ValueProcessor")}, {"args", text("v")}})})},
        {"a processor in the bindings", action_args({descriptor("osi::ValueProcessor", {text("v")})}, {})},
        {"a binding in the processors", action_args({}, {simple(item(left))})},
        {"a condition that is no item",
         action_args({descriptor("osi::InputBindingConditional",
                                 {text("c"), array({text("left")}), item(right), array(), text("ordered")})},
                     {})},
        {"a condition that is no input state",
         action_args({descriptor("osi::InputBindingConditional",
                                 {text("c"), array({item(set->folder())}), item(right), array(), text("ordered")})},
                     {})},
        {"the second processor fails after the first was built",
         action_args({simple(item(left))}, {descriptor("osi::ValueProcessor", {text("v")}), text("broken")})},
    };
    for (const Case& c : cases)
        EXPECT_THROW(com::construct_item("osi::InputAction<float>", c.arguments), TypeError) << c.what;
    // The button processor's name takes no value word, so it stays the same in a vec2 list and the
    // lookup succeeds. The mismatch shows only when the built processor is matched with the list's
    // value type.
    EXPECT_THROW(
        com::construct_item("osi::InputAction<vec2>",
                            {text("act"), item(set), array(),
                             array({descriptor("osi::ButtonProcessor", {text("b"), text("hold"), make_value(0.0f)})})}),
        TypeError)
        << "a float processor in a vec2 list";
    // The range is a lower and an upper bound. Refused are a lower bound above the upper one, a
    // negative lower bound and two equal bounds, which leave no span between them.
    for (const glm::vec2 range : {glm::vec2(0.5f, 0.2f), glm::vec2(-0.1f, 0.5f), glm::vec2(0.3f, 0.3f)})
        EXPECT_THROW(com::construct_item("osi::DeadzoneProcessor<vec2>", {text("d"), make_value(range)}), TypeError);
    // Several rows above passed a valid binding to left next to something broken; a binding that
    // outlived its failed action would still be counted here.
    EXPECT_EQ(left->on_actuated()->native_subscriber_count(), 0u) << "no binding is left subscribed";
    // The set was an argument in nearly every attempt, and a failed action must not have entered
    // it.
    EXPECT_TRUE(set->empty());
}

TEST_F(Constructors, WordsOfTheProcessors)
{
    // An unknown word is treated differently by each type: the button processor breaks an
    // invariant, the conditional binding throws invalid_argument, and the delta processor accepts
    // it. Callers cannot rely on one exception type for a bad word.
    EXPECT_THROW(com::construct_item("osi::ButtonProcessor", {text("b"), text("sometimes"), make_value(0.0f)}),
                 invariant_failure);
    EXPECT_THROW(com::construct_item("osi::InputBindingConditional<float>",
                                     {text("c"), array(), item(left), array(), text("sideways")}),
                 std::invalid_argument);
    // The same word that the conditional binding refuses still builds a delta processor here.
    EXPECT_NE(placed<osi::DeltaProcessor<float>>(
                  com::construct_item("osi::DeltaProcessor<float>", {text("d"), text("sideways")})),
              nullptr);
    // The name comes first and the range second; both have to come back from the built processor
    // unchanged.
    auto* dead = placed<osi::DeadzoneProcessor<glm::vec2>>(
        com::construct_item("osi::DeadzoneProcessor<vec2>", {text("dz"), make_value(glm::vec2(0.1f, 0.9f))}));
    ASSERT_NE(dead, nullptr);
    EXPECT_EQ(dead->name(), "dz");
    EXPECT_EQ(dead->range(), glm::vec2(0.1f, 0.9f));
}

} // namespace
