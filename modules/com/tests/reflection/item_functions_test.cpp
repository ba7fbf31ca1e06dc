#include <gtest/gtest.h>

#include <stdexcept>

#include "com/file.hpp"
#include "com/reflection/function.hpp"

using namespace com::Reflection;

namespace {

// Registers "answer" (INT result) and "shared"; counts how often its table is built.
class Base : public com::File {
public:
    explicit Base(std::string name = "base") : com::File(std::move(name)) {}

    void register_functions() override
    {
        ++builds;
        com::File::register_functions();
        register_function(Function{"answer", {Type::INT}, true,
                                   [](Arguments& arguments) { slot_value<ValueINT>(arguments, 0) = 1; }});
        register_function(Function{"shared", {}, false, [this](Arguments&) { last = "base"; }});
    }

    int builds = 0;
    std::string last;
};

// Replaces the base's "shared" and may fail half-way through its own registrations.
class Derived : public Base {
public:
    void register_functions() override
    {
        Base::register_functions();
        register_function(Function{"shared", {}, false, [this](Arguments&) { last = "derived"; }});
        if (fail)
            throw std::runtime_error("registration failed");
        register_function(Function{"late", {}, false, [](Arguments&) {}});
    }

    bool fail = false;
};

TEST(ItemFunctions, TableIsBuiltOnceOnFirstUse)
{
    Base item;
    EXPECT_EQ(item.builds, 0);
    FunctionTable& table = item.functions();
    EXPECT_EQ(item.builds, 1);
    EXPECT_EQ(&item.functions(), &table);
    EXPECT_EQ(item.builds, 1);
    // The file's own functions come along with the class's.
    EXPECT_TRUE(table.contains("answer"));
    EXPECT_TRUE(table.contains("shared"));
    EXPECT_TRUE(table.contains("name"));

    Arguments arguments = make_arguments(table.at("answer"));
    invoke(table.at("answer"), arguments);
    EXPECT_EQ(slot_value<ValueINT>(arguments, 0), 1);
}

TEST(ItemFunctions, MostDerivedRegistrationOfANameWins)
{
    Derived item;
    Arguments none;
    invoke(item.functions(), "shared", none);
    EXPECT_EQ(item.last, "derived");

    // A second registration under a name keeps only the second record.
    item.register_function(Function{"shared", {Type::BOOL}, false, [&item](Arguments&) { item.last = "third"; }});
    EXPECT_EQ(item.functions().at("shared").signature, std::vector<Type>{Type::BOOL});
    Arguments flag{make_value(true)};
    invoke(item.functions(), "shared", flag);
    EXPECT_EQ(item.last, "third");
}

TEST(ItemFunctions, RegisteringFromOutsideBuildsTheTableFirst)
{
    Base item;
    item.register_function(Function{"extra", {}, false, [](Arguments&) {}});
    EXPECT_EQ(item.builds, 1);
    EXPECT_TRUE(item.functions().contains("extra"));
    EXPECT_TRUE(item.functions().contains("answer"));
}

TEST(ItemFunctions, UnregisterReportsWhetherANameWentAway)
{
    Base item;
    EXPECT_EQ(item.unregister_function("missing"), 0u);
    EXPECT_EQ(item.builds, 1);
    const std::size_t count = item.functions().size();
    EXPECT_EQ(item.unregister_function("answer"), 1u);
    EXPECT_FALSE(item.functions().contains("answer"));
    EXPECT_EQ(item.functions().size(), count - 1);
}

TEST(ItemFunctions, ClearedTableStaysEmptyUntilRegisteredAgain)
{
    Base item;
    item.clear_functions();  // never built: builds once, then empties
    EXPECT_EQ(item.builds, 1);
    EXPECT_TRUE(item.functions().empty());
    EXPECT_EQ(item.builds, 1);
    // A fresh set comes only from calling register_functions again.
    item.register_functions();
    EXPECT_EQ(item.builds, 2);
    EXPECT_TRUE(item.functions().contains("answer"));
}

TEST(ItemFunctions, FailedBuildKeepsWhatWasRegisteredAndIsNotRepeated)
{
    Derived item;
    item.fail = true;
    EXPECT_THROW(item.functions(), std::runtime_error);
    item.fail = false;
    FunctionTable& table = item.functions();
    EXPECT_EQ(item.builds, 1);
    EXPECT_TRUE(table.contains("shared"));
    EXPECT_FALSE(table.contains("late"));
}

TEST(ItemFunctions, LookupOfAMissingNameWithAtFails)
{
    Base item;
    EXPECT_THROW(item.functions().at("missing"), std::out_of_range);
    Arguments none;
    EXPECT_THROW(invoke(item.functions(), "missing", none), TypeError);
}

}  // namespace
