/*
 * Exercises the lazily built table of reflected functions that an item carries. The first
 * functions() call, or a first register, unregister or clear, runs the virtual register_functions
 * once, and Base counts these runs. Overlapping names in Base and Derived show that the later
 * registration replaces the earlier one. The second half rests on function_tables_version():
 * CachedLookup keeps a raw pointer into a table and trusts it only while that counter stands
 * still, so the tests check that changes to a table, and the end of an item that has one, raise
 * it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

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
        // Counted before anything is registered, so a build that throws half-way still shows as
        // one build.
        ++builds;
        com::File::register_functions();
        // The INT is the result and takes slot 0, so the function hands back its value by writing
        // through that slot.
        register_function(Function{
            "answer", {Type::INT}, true, [](Arguments& arguments) { slot_value<ValueINT>(arguments, 0) = 1; }});
        // Captures this, so the record is tied to the item whose table holds it and must not be
        // called after that item is gone.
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
        // The base has to go first. A name registered again replaces the earlier record, so in the
        // reverse order the base's "shared" would win.
        Base::register_functions();
        register_function(Function{"shared", {}, false, [this](Arguments&) { last = "derived"; }});
        // Sits between the two registrations: a failed build leaves "shared" in the table and
        // "late" out of it.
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
    // The same address shows that the table is handed out by reference and not rebuilt or copied.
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
    // This record has no result, so slot 0 holds the BOOL parameter itself.
    Arguments flag{make_value(true)};
    invoke(item.functions(), "shared", flag);
    EXPECT_EQ(item.last, "third");
}

TEST(ItemFunctions, RegisteringFromOutsideBuildsTheTableFirst)
{
    Base item;
    item.register_function(Function{"extra", {}, false, [](Arguments&) {}});
    // Had the record gone in without a build, the table could pass for built and "answer" would
    // never arrive.
    EXPECT_EQ(item.builds, 1);
    EXPECT_TRUE(item.functions().contains("extra"));
    EXPECT_TRUE(item.functions().contains("answer"));
}

TEST(ItemFunctions, UnregisterReportsWhetherANameWentAway)
{
    Base item;
    EXPECT_EQ(item.unregister_function("missing"), 0u);
    // Even a name that is not there forces the build; otherwise a removal before first use would
    // be undone by the build that follows.
    EXPECT_EQ(item.builds, 1);
    const std::size_t count = item.functions().size();
    EXPECT_EQ(item.unregister_function("answer"), 1u);
    EXPECT_FALSE(item.functions().contains("answer"));
    EXPECT_EQ(item.functions().size(), count - 1);
}

TEST(ItemFunctions, ClearedTableStaysEmptyUntilRegisteredAgain)
{
    Base item;
    item.clear_functions(); // never built: builds once, then empties
    EXPECT_EQ(item.builds, 1);
    // Empty does not mean unbuilt: reading the table after a clear must not bring the functions
    // back.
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
    // With the failure switched off, a second build would succeed and add "late"; its absence
    // below proves that none ran.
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
    // The same miss gives a different error here: invoke by name raises TypeError where the
    // table's at raises std::out_of_range.
    EXPECT_THROW(invoke(item.functions(), "missing", none), TypeError);
}

// What a caller keeps of a lookup: the function found for an item and name, trusted while the
// tables' version stays the same.
class CachedLookup {
public:
    explicit CachedLookup(std::string name) : name_(std::move(name)) {}

    // Calls the item's function, looking it up again only when a table changed; false when the
    // item has none of that name.
    bool call(com::ContextItem& item, Arguments& arguments)
    {
        // The item is compared by address alone, which is enough because destroying an item with a
        // table also raises the version.
        if (&item != item_ || version_ != function_tables_version()) {
            FunctionTable& table = item.functions();
            const auto found = table.find(name_);
            // A miss leaves the kept entry as it was, still matching only its own item and
            // version, so the next call for this item looks again.
            if (found == table.end())
                return false;
            item_ = &item;
            // Read after functions(), whose first call builds the table and raises the version. A
            // value read earlier would be outdated at once and cost a second lookup.
            version_ = function_tables_version();
            function_ = &found->second;
            ++lookups;
        }
        function_->call(arguments);
        return true;
    }

    // Counts successful lookups only; misses return before it.
    int lookups = 0;

private:
    std::string name_;
    com::ContextItem* item_ = nullptr;
    std::uint64_t version_ = 0;
    const Function* function_ = nullptr;
};

TEST(ItemFunctions, EveryTableChangeGrowsTheVersion)
{
    struct Case {
        const char* change;
        // When true, the table is built before the version is read, so the rise must come from the
        // change itself and not from the first build.
        bool built_before;
        void (*apply)(Base& item);
    };
    // Removing a missing name counts too: a higher version means that a table may have changed,
    // not that it did.
    const Case cases[] = {
        {"first use builds the table", false, [](Base& item) { item.functions(); }},
        {"a new name", true,
         [](Base& item) {
             item.register_function(Function{"extra", {}, false, [](Arguments&) {}});
         }},
        {"a replaced name", true,
         [](Base& item) {
             item.register_function(Function{"answer", {}, false, [](Arguments&) {}});
         }},
        {"a removed name", true, [](Base& item) { item.unregister_function("answer"); }},
        {"a missing name removed", true, [](Base& item) { item.unregister_function("missing"); }},
        {"a cleared table", true, [](Base& item) { item.clear_functions(); }},
    };
    for (const Case& c : cases) {
        Base item;
        if (c.built_before)
            item.functions();
        const std::uint64_t before = function_tables_version();
        c.apply(item);
        EXPECT_GT(function_tables_version(), before) << c.change;
    }
    // A lookup changes nothing.
    Base item;
    item.functions();
    const std::uint64_t before = function_tables_version();
    EXPECT_NE(item.functions().find("answer"), item.functions().end());
    EXPECT_EQ(function_tables_version(), before);
}

TEST(ItemFunctions, DestroyingAnItemWithATableGrowsTheVersion)
{
    std::uint64_t before = 0;
    {
        Base item;
        item.functions();
        before = function_tables_version();
    }
    EXPECT_GT(function_tables_version(), before);
}

TEST(ItemFunctions, KeptLookupNeverCallsAReplacedOrRemovedFunction)
{
    Base item;
    CachedLookup cached("shared");
    Arguments none;
    ASSERT_TRUE(cached.call(item, none));
    // Served from the kept pointer, hence one lookup for two calls.
    ASSERT_TRUE(cached.call(item, none));
    EXPECT_EQ(item.last, "base");
    EXPECT_EQ(cached.lookups, 1);

    item.register_function(Function{"shared", {}, false, [&item](Arguments&) { item.last = "replaced"; }});
    ASSERT_TRUE(cached.call(item, none));
    EXPECT_EQ(item.last, "replaced");
    EXPECT_EQ(cached.lookups, 2);

    item.unregister_function("shared");
    // Emptied so that a call through the outdated pointer, which would write "replaced", could not
    // go unnoticed.
    item.last.clear();
    EXPECT_FALSE(cached.call(item, none));
    EXPECT_EQ(item.last, "");
}

} // namespace
