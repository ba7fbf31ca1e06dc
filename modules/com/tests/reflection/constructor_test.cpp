/*
 * Checks the process-wide registry that builds items from a type name and a vector of values.
 * construct_item looks up the name, then compares the number of arguments, then their types from
 * left to right, and only then runs the factory. The Probe items carry an origin number that tells
 * which record built them, and factory_runs tells whether a factory was entered at all. Records
 * stay registered from test to test, so the tests that add their own use separate names.
 */
#include <gtest/gtest.h>

#include "com/file.hpp"
#include "com/reflection/constructor.hpp"
#include "com/reflection/execution_failure.hpp"
#include "com/reflection/function.hpp"
#include "utils/assumptions.hpp"

using namespace com::Reflection;

namespace {

// A file kind that remembers which factory built it.
class Probe : public com::File {
public:
    Probe(std::string name, int origin) : com::File(std::move(name)), origin(origin) {}
    int origin;
};

// Shared by all probe factories and reset before each test of the fixture, unlike the registry
// itself.
int factory_runs = 0;

// Makes a record whose factory takes the item name from slot 0, or uses "probe" when there are no
// arguments. A parameter list that is not empty therefore has to start with a STRING if the
// factory is to run.
Constructor probe_constructor(const std::string& name, std::vector<Type> parameters, int origin)
{
    return {name, std::move(parameters), [origin](const Arguments& arguments) -> std::unique_ptr<com::ContextItem> {
                // Counted before the slot is read, so even a run that fails there would show.
                ++factory_runs;
                const std::string item_name = arguments.empty() ? "probe" : slot_value<ValueSTRING>(arguments, 0);
                return std::make_unique<Probe>(item_name, origin);
            }};
}

// Returns the message of the TypeError, or a fixed marker when none is thrown, so a missing
// refusal shows up as a text mismatch. Exceptions of other kinds pass through to the test.
std::string type_error_of(const std::string& type, const Arguments& arguments)
{
    try {
        com::construct_item(type, arguments);
    } catch (const TypeError& error) {
        return error.what();
    }
    return "(no TypeError)";
}

class ConstructorRegistry : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, which is enough because nothing here removes a
    // record.
    static void SetUpTestSuite()
    {
        com::register_constructor(probe_constructor("test::Runner", {Type::STRING, Type::BOOL}, 1));
        com::register_constructor(probe_constructor("test::Frame", {}, 1));
    }
    void SetUp() override { factory_runs = 0; }
};

TEST_F(ConstructorRegistry, BuildsADetachedItemFromMatchingArguments)
{
    auto item = com::construct_item("test::Runner", {make_value("worker.run"), make_value(true)});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name(), "worker.run");
    // No parent yet: the caller owns the item until it places it in a folder.
    EXPECT_EQ(item->folder(), nullptr);
    EXPECT_EQ(dynamic_cast<Probe&>(*item).origin, 1);
    EXPECT_NE(com::construct_item("test::Frame", {}), nullptr);
    // One run for each of the two items built above.
    EXPECT_EQ(factory_runs, 2);
}

TEST_F(ConstructorRegistry, RefusalsInTheirOrderOfTesting)
{
    const ValuePtr name = make_value("n");
    // Names match exactly, so another letter case or a trailing space is an unknown type. The
    // argument count is tested before the types, and the first wrong parameter is the one
    // reported: {1, 2} for (string, bool) names Param 0 only. An empty pointer counts as type
    // "none". The texts are compared letter for letter, so any change of wording in the messages
    // fails here.
    const std::vector<std::tuple<std::string, Arguments, std::string>> cases = {
        {"test::runner", {name, make_value(true)}, "Constructor for type test::runner is not defined."},
        {"test::Runner ", {name, make_value(true)}, "Constructor for type test::Runner  is not defined."},
        {"test::Folderr", {}, "Constructor for type test::Folderr is not defined."},
        {"test::Runner", {name}, "Constructor for type test::Runner requires 2 arguments byt 1 givven."},
        {"test::Runner",
         {make_value(1), make_value(false)},
         "When trying to construct test::Runner. Param 0 expected to be string but int found"},
        {"test::Runner",
         {make_value(1), make_value(2)},
         "When trying to construct test::Runner. Param 0 expected to be string but int found"},
        {"test::Runner",
         {name, make_value(1.0f)},
         "When trying to construct test::Runner. Param 1 expected to be bool but float found"},
        {"test::Runner",
         {name, nullptr},
         "When trying to construct test::Runner. Param 1 expected to be bool but none found"},
        {"test::Runner",
         {nullptr, nullptr},
         "When trying to construct test::Runner. Param 0 expected to be string but none found"},
        {"test::Frame", {name}, "Constructor for type test::Frame requires 0 arguments byt 1 givven."},
    };
    for (const auto& [type, arguments, expected] : cases)
        EXPECT_EQ(type_error_of(type, arguments), expected);
    // Every refusal has to come before the factory, so that no item is built from arguments that
    // do not fit.
    EXPECT_EQ(factory_runs, 0);
}

TEST_F(ConstructorRegistry, AnyParameterAcceptsNoValue)
{
    // An INT is refused for an ANY parameter here. This differs from invoke(), where
    // function_test.cpp passes an INT to an ANY parameter of "pick".
    com::register_constructor(probe_constructor("test::Anything", {Type::ANY}, 1));
    EXPECT_EQ(type_error_of("test::Anything", {make_value(1)}),
              "When trying to construct test::Anything. Param 0 expected to be any but int found");
}

TEST_F(ConstructorRegistry, FirstRecordUnderANameStays)
{
    com::register_constructor(probe_constructor("test::Twice", {}, 1));
    com::register_constructor(probe_constructor("test::Twice", {Type::STRING}, 2));
    // The second registration neither throws nor replaces: the record still has no parameters, and
    // the item below comes from origin 1.
    EXPECT_EQ(com::constructors().at("test::Twice").parameters.size(), 0u);
    auto item = com::construct_item("test::Twice", {});
    EXPECT_EQ(dynamic_cast<Probe&>(*item).origin, 1);
}

TEST_F(ConstructorRegistry, FactoryFailuresPassUnchanged)
{
    com::register_constructor({"test::Failing", {}, [](const Arguments&) -> std::unique_ptr<com::ContextItem> {
                                   // The factory's exception must arrive as the IndexError it was,
                                   // not wrapped in or turned into a TypeError.
                                   throw IndexError("Index out of range.");
                               }});
    EXPECT_THROW(com::construct_item("test::Failing", {}), IndexError);
}

TEST_F(ConstructorRegistry, MalformedRecordsAreRefusedAtRegistration)
{
    // A record needs a name, a factory and valid type codes. These are tested when it is
    // registered, so a bad one fails there and not at the first construction.
    EXPECT_THROW(com::register_constructor(probe_constructor("", {}, 1)), assumption_failure);
    EXPECT_THROW(com::register_constructor({"test::NoFactory", {}, {}}), assumption_failure);
    EXPECT_THROW(com::register_constructor(probe_constructor("test::BadCode", {static_cast<Type>(30)}, 1)),
                 assumption_failure);
    // The refused records must leave no entry behind. Otherwise the name would be taken, and a
    // later correct record would be ignored as the second one.
    EXPECT_EQ(com::constructors().count("test::NoFactory"), 0u);
    EXPECT_EQ(com::constructors().count("test::BadCode"), 0u);
}

TEST(TemplateTypes, IsAnOrdinaryProcessWideTable)
{
    // operator[] adds the entry or overwrites it, and emplace leaves an existing one alone. The
    // entries stay for the rest of the process.
    com::template_types["test::Clamp"] = true;
    com::template_types.emplace("test::Button", false);
    EXPECT_TRUE(com::template_types.at("test::Clamp"));
    EXPECT_FALSE(com::template_types.at("test::Button"));
    // count() looks up without adding, whereas operator[] would create the entry it asks about.
    EXPECT_EQ(com::template_types.count("test::Action"), 0u);
}

} // namespace
