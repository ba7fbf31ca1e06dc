// The limits a script from outside cannot pass: the work budget of an activation (every
// instruction, and the elements the deep operations visit), on the flat loop and on the
// handlers alike.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

class BudgetRuns : public ::testing::Test, public ScriptTree {};

class Limits : public ::testing::TestWithParam<bool>, public ScriptTree {
protected:
    void SetUp() override { interpreter().set_flat_forms(GetParam()); }

    // Runs `main` of a script of the code with the one array parameter.
    void run_main(const std::string& constants, const std::string& locals, const std::string& code,
                  ValuePtr parameter = std::make_shared<ValueARRAY>())
    {
        Script& s = script(fmt::format("s{}", ++scripts_),
                           program(constants, "", function("main", false, R"("array")", locals, code)));
        Arguments args{std::move(parameter)};
        interpreter().clear_last_traceback();
        call(s, "main", args);
    }

    int scripts_ = 0;

    std::string budget_error(std::uint64_t units, const char* position) const
    {
        return fmt::format("{}: ERROR: Budget of {} work units exhausted in main", position, units);
    }
};

// Straight code of n NOPs and a RET spends n + 1 units, jumps or not.
TEST_P(Limits, EveryInstructionCostsOneUnit)
{
    std::string code = "[";
    for (int i = 0; i < 9; ++i)
        code += fmt::format(R"(["NOP","",[{},1]],)", i + 1);
    code += R"(["RET","",[10,1]]])";
    interpreter().set_budget(10);
    run_main("", "", code);
    EXPECT_TRUE(traceback().empty()) << traceback().front();
    interpreter().set_budget(9);
    run_main("", "", code);
    ASSERT_EQ(traceback().size(), 1u);
    EXPECT_EQ(traceback()[0], budget_error(9, "(10, 1)"));
}

TEST_P(Limits, AnEndlessLoopEndsWithTheBudgetAndTheInterpreterGoesOn)
{
    const std::string endless = R"([["NOP","",[1,1]],["JUMP","b",0,[2,1]]])";
    interpreter().set_budget(1001);
    // Each activation gets a budget of its own, so the second ends where the first did.
    for (int run = 0; run < 2; ++run) {
        run_main("", "", endless);
        ASSERT_EQ(traceback().size(), 1u);
        EXPECT_EQ(traceback()[0], budget_error(1001, "(2, 1)"));
        EXPECT_EQ(interpreter().depth(), 0u);
    }
}

TEST_P(Limits, TheProgramsDefaultIsGenerousAndZeroSetsNone)
{
    EXPECT_EQ(interpreter().budget(), Interpreter::default_budget);
    EXPECT_EQ(Interpreter::default_budget, 100'000'000u);
    // A loop of 200 000 rounds (600 000 units) under no limit.
    const std::string counted =
        R"([["ADD_INT","llc",0,0,0,[1,1]],["LT_INT","llc",1,0,1,[1,2]],["BRANCH","lbb",1,1,0,[1,3]]],)"
        R"([["RET","",[2,1]]])";
    interpreter().set_budget(0);
    run_main(R"(["int",1],["int",200000])", R"("int","bool")", counted);
    EXPECT_TRUE(traceback().empty()) << traceback().front();
    interpreter().set_budget(100'000);
    run_main(R"(["int",1],["int",200000])", R"("int","bool")", counted);
    ASSERT_EQ(traceback().size(), 1u);
    EXPECT_TRUE(traceback()[0].ends_with("ERROR: Budget of 100000 work units exhausted in main")) << traceback()[0];
}

// One instruction that visits many elements spends them all: a range, an equality of long
// arrays, string growth and the order of long strings.
TEST_P(Limits, DeepOperationsSpendTheElementsTheyVisit)
{
    struct Case {
        const char* name;
        std::string constants;
        std::string locals;
        std::string instruction;
    };
    const std::string long_text(5000, 'x');
    const Case cases[] = {
        {"range", R"(["int",0],["int",5000],["int",1],["bool",false])", R"("array")",
         R"(["NEW_ARRAY_RANGE","lcccc",0,0,1,2,3,[3,7]])"},
        {"equality", R"(["int",0],["int",5000],["int",1],["bool",false])", R"("array","bool")",
         R"(["EQ_ANY","lpp",1,0,0,[3,7]])"},
        {"string growth", fmt::format(R"(["string","{}"])", long_text), R"("string")",
         R"(["ADD_STRING","lcc",0,0,0,[3,7]])"},
        {"order of strings", fmt::format(R"(["string","{}"])", long_text), R"("bool")",
         R"(["LT_STRING","lcc",0,0,0,[3,7]])"},
    };
    auto long_array = std::make_shared<ValueARRAY>();
    for (int i = 0; i < 5000; ++i)
        long_array->value.push_back(std::make_shared<ValueINT>(i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = fmt::format(R"([{},["RET","",[4,1]]])", c.instruction);
        interpreter().set_budget(4000);
        run_main(c.constants, c.locals, code, long_array);
        ASSERT_EQ(traceback().size(), 1u);
        EXPECT_EQ(traceback()[0], budget_error(4000, "(3, 7)"));
        interpreter().set_budget(20000);
        run_main(c.constants, c.locals, code, long_array);
        EXPECT_TRUE(traceback().empty()) << traceback().front();
    }
}

// An array whose two elements are one array, `levels` deep: 2^levels paths, levels + 1 arrays.
ValuePtr doubled(int levels)
{
    ValuePtr level = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{std::make_shared<ValueINT>(7)});
    for (int i = 0; i < levels; ++i)
        level = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{level, level});
    return level;
}

// Shared substructure is compared and copied once: 40 levels stay well inside a small budget.
TEST_P(Limits, EqualityAndDeepCopyOfSharedStructureAreLinear)
{
    interpreter().set_budget(1000);
    const std::string returns_copy = R"([["COPY_DEEP","pp",0,1,[1,1]],["RET","",[2,1]]])";
    Script& s = script("copying",
                       program("", "",
                               function("main", true, R"("array","array")", "", returns_copy) + "," +
                                   function("same", true, R"("bool","array","array")", "",
                                            R"([["EQ_ANY","ppp",0,1,2,[1,1]],["RET","",[2,1]]])")));
    const ValuePtr original = doubled(40);
    Arguments copy_args{std::make_shared<ValueARRAY>(), original};
    interpreter().clear_last_traceback();
    call(s, "main", copy_args);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    // The copy keeps the sharing as it was, and shares nothing with the original.
    const ValuePtr& copy = copy_args[0];
    ASSERT_NE(copy, original);
    const auto& top = value_cast<ValueARRAY>(copy)->value;
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], top[1]);
    EXPECT_NE(top[0], value_cast<ValueARRAY>(original)->value[0]);

    for (const ValuePtr& other : {original, copy, doubled(40)}) {
        Arguments args{std::make_shared<ValueBOOL>(false), original, other};
        call(s, "same", args);
        ASSERT_TRUE(traceback().empty()) << traceback().front();
        EXPECT_TRUE(value_cast<ValueBOOL>(args[0])->value);
    }
    // A difference at the bottom is still found.
    ValuePtr different = doubled(40);
    ValuePtr bottom = different;
    while (value_cast<ValueARRAY>(bottom)->value.size() == 2)
        bottom = value_cast<ValueARRAY>(bottom)->value[1];
    value_cast<ValueARRAY>(bottom)->value[0] = std::make_shared<ValueINT>(8);
    Arguments args{std::make_shared<ValueBOOL>(true), original, different};
    call(s, "same", args);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_FALSE(value_cast<ValueBOOL>(args[0])->value);
}

TEST_P(Limits, ADeepCopySpendsTheElementsItCopies)
{
    auto wide = std::make_shared<ValueARRAY>();
    for (int i = 0; i < 5000; ++i)
        wide->value.push_back(std::make_shared<ValueARRAY>(std::vector<ValuePtr>{std::make_shared<ValueINT>(i)}));
    interpreter().set_budget(5000);
    run_main("", R"("any")", R"([["COPY_DEEP","lp",0,0,[2,5]],["RET","",[3,1]]])", wide);
    ASSERT_EQ(traceback().size(), 1u);
    EXPECT_EQ(traceback()[0], budget_error(5000, "(2, 5)"));
}

// Containers share their elements, so an instruction that would make one hold itself,
// directly or through others, is refused and the values stay as they were (nothing leaks).
TEST_P(Limits, NoInstructionMakesAContainerHoldItself)
{
    struct Case {
        const char* name;
        std::string code;
        const char* position;
    };
    // l0 and l1 are new arrays, l2 a new object, l3 an array holding l0.
    const std::string make = R"(["NEW_ARRAY","l",0,[1,1]],["NEW_ARRAY","l",1,[1,2]],["NEW_OBJECT","l",2,[1,3]],)"
                             R"(["NEW_ARRAY","ll",3,0,[1,4]],)";
    const Case cases[] = {
        {"push into itself", R"(["PUSH","ll",0,0,[2,1]])", "(2, 1)"},
        {"element set to itself", R"(["PUSH","lc",0,0,[2,1]],["SET_ELEMENT_ARRAY","lcl",0,0,0,[2,2]])", "(2, 2)"},
        {"member set to itself", R"(["SET_ELEMENT_OBJECT","lcl",2,2,2,[2,3]])", "(2, 3)"},
        {"push method into itself", R"(["CALL_ANY","lcll",0,1,3,0,[2,4]])", "(2, 4)"},
        {"two arrays holding each other", R"(["PUSH","ll",0,1,[2,1]],["PUSH","ll",1,0,[2,5]])", "(2, 5)"},
        {"through an object", R"(["SET_ELEMENT_OBJECT","lcl",2,2,0,[2,1]],["PUSH","ll",0,2,[2,6]])", "(2, 6)"},
        {"through the array holding it", R"(["PUSH","ll",0,3,[2,7]])", "(2, 7)"},
        {"copy of elements that hold it", R"(["PUSH","ll",1,3,[2,1]],["COPY_VAL_ARRAY","ll",0,1,[2,8]])", "(2, 8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_main(R"(["int",0],["string","push"],["string","k"])", R"("array","array","object","array")",
                 "[" + make + c.code + R"(,["RET","",[9,9]]])");
        // A method call adds its own line below the error's.
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback()[0], fmt::format("{}: RECURSION ERROR: Cannot put a container into itself.", c.position));
    }
    // Shared elements that do not lead back are accepted.
    run_main(
        R"(["int",0],["string","push"],["string","k"])", R"("array","array","object","array")",
        "[" + make + R"(["PUSH","ll",1,3,[2,1]],["PUSH","ll",1,3,[2,2]],["SET_ELEMENT_OBJECT","lcl",2,2,1,[2,3]],)" +
            R"(["NEW_ARRAY","l",0,[2,4]],["PUSH","ll",0,2,[2,5]],["COPY_VAL_ARRAY","ll",0,1,[2,6]],["RET","",[9,9]]])");
    EXPECT_TRUE(traceback().empty()) << traceback().front();
}

// Natives can still hand a script a container that holds itself: the deep operations refuse it.
TEST_P(Limits, ADeepCopyOfACycleMadeOutsideIsAScriptError)
{
    auto ring = std::make_shared<ValueARRAY>();
    ring->value.push_back(std::make_shared<ValueARRAY>(std::vector<ValuePtr>{ring}));
    run_main("", R"("any")", R"([["COPY_DEEP","lp",0,0,[5,5]],["RET","",[6,1]]])", ring);
    ASSERT_EQ(traceback().size(), 1u);
    EXPECT_EQ(traceback()[0], "(5, 5): RECURSION ERROR: Cannot deep copy a container that contains itself.");
    ring->value.clear();
}

// Growth past the memory quota is refused before it allocates: one large range, strings
// doubled in a loop, and pushes without end (under no work budget, so the quota ends it).
TEST_P(Limits, GrowthPastTheMemoryQuotaIsRefused)
{
    EXPECT_EQ(interpreter().memory_quota(), Interpreter::default_memory_quota);
    EXPECT_EQ(Interpreter::default_memory_quota, 256u << 20);
    interpreter().set_memory_quota(1 << 20);
    interpreter().set_budget(0);
    struct Case {
        const char* name;
        std::string constants;
        std::string locals;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"range", R"(["int",0],["int",100000],["int",1],["bool",false])", R"("array")",
         R"([["NEW_ARRAY_RANGE","lcccc",0,0,1,2,3,[3,7]],["RET","",[4,1]]])",
         "(3, 7): ERROR: Memory quota of 1048576 bytes exhausted in main: 6400000 more bytes refused"},
        {"doubled string", R"(["string","abcdefgh"])", R"("string")",
         R"([["COPY_VAL_STRING","lc",0,0,[1,1]],["JUMP","b",1,[1,2]]],[["ADD_STRING","lll",0,0,0,[2,1]],["JUMP","b",1,[2,2]]])",
         "(2, 1): ERROR: Memory quota of 1048576 bytes exhausted in main: 1048576 more bytes refused"},
        {"pushes", R"(["int",1])", "", R"([["PUSH","pc",0,0,[5,1]],["JUMP","b",0,[5,2]]])",
         "(5, 1): ERROR: Memory quota of 1048576 bytes exhausted in main: 16 more bytes refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_main(c.constants, c.locals, c.code);
        ASSERT_EQ(traceback().size(), 1u);
        EXPECT_EQ(traceback()[0], c.message);
        EXPECT_EQ(interpreter().depth(), 0u);
    }
    // Each activation gets the whole quota again.
    run_main(R"(["int",0],["int",10000],["int",1],["bool",false])", R"("array")",
             R"([["NEW_ARRAY_RANGE","lcccc",0,0,1,2,3,[3,7]],["RET","",[4,1]]])");
    EXPECT_TRUE(traceback().empty()) << traceback().front();
}

// The flat loop pays each run of records up to a jump, branch or return at once; for every
// budget it still ends at the instruction where the handlers end it, calls and a handler in the
// middle of a run included.
TEST_F(BudgetRuns, TheFlatLoopEndsEveryBudgetWhereTheHandlersDo)
{
    const std::string text = program(
        R"(["int",1],["int",10],["string","step"],["float",2.5])", "",
        function("main", false, "", R"("int","bool","float")",
                 R"([["ADD_INT","llc",0,0,0,[2,1]],["LT_INT","llc",1,0,1,[2,5]],["BRANCH","lbb",1,1,0,[2,9]]],)"
                 R"([["ADD_FLOAT","lcc",2,3,3,[3,1]],["CALL_LOCAL","cll",2,0,0,[3,4]],["ADD_INT","llc",0,0,0,[3,6]],)"
                 R"(["RET","",[4,1]]])") +
            "," + function("step", true, R"("int","int")", "", R"([["ADD_INT","ppc",0,1,0,[7,3]],["RET","",[8,1]]])"));
    Script& s = script("s", text);
    std::size_t ended_early = 0;
    for (std::uint64_t budget = 1; budget <= 60; ++budget) {
        SCOPED_TRACE(budget);
        std::vector<std::string> seen[2];
        for (const bool flat : {false, true}) {
            interpreter().set_flat_forms(flat);
            interpreter().set_budget(budget);
            interpreter().clear_last_traceback();
            Arguments none;
            call(s, "main", none);
            seen[flat] = traceback();
        }
        EXPECT_EQ(seen[1], seen[0]);
        ended_early += seen[0].empty() ? 0 : 1;
    }
    // Ten rounds of three, then four in main and two in step: 36 units; every smaller budget
    // ends it.
    EXPECT_EQ(ended_early, 35u);
}

// A native that calls back into a script spends the budget of the activation it runs in: the
// callbacks stop where the outer budget ends, and so does the outer activation.
TEST_P(Limits, ANativeCallingBackSpendsItsActivationsBudget)
{
    // main(item again): again.loop(); inner(): static += 1.
    Script& s = script(
        "s",
        program(R"(["string","loop"],["int",1])", R"("int")",
                function("main", false, R"("item")", "", R"([["CALL","pcp",0,0,0,[1,1]],["RET","",[2,1]]])") + "," +
                    function("inner", false, "", "", R"([["ADD_INT","ssc",0,0,1,[5,1]],["RET","",[6,1]]])")));
    com::Folder& again = native_item("again");
    int calls = 0;
    again.register_function(bind("loop", [&]() {
        for (; calls < 1000; ++calls) {
            Arguments none;
            invoke(s.functions(), "inner", none);
        }
    }));
    interpreter().set_budget(500);
    interpreter().clear_last_traceback();
    Arguments args{make_item_value(&again)};
    call(s, "main", args);
    EXPECT_EQ(calls, 1000);
    // One unit for the CALL, two for each inner run: the 250th adds and then finds none left.
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, 250);
    ASSERT_FALSE(traceback().empty());
    EXPECT_EQ(traceback()[0], budget_error(500, "(2, 1)"));
    EXPECT_EQ(interpreter().depth(), 0u);
    // The next activation starts with the whole budget again.
    calls = 990;
    interpreter().clear_last_traceback();
    call(s, "main", args);
    EXPECT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, 260);
}

// Items a reflected call makes are the calling activation's work: each costs work units and
// bytes, so a script calling a maker over and over stops at its budget or its quota. The calls
// are bounded (ten, 10,000 items), so without the charge the test fails at once.
TEST_P(Limits, ItemsMadeByNativesAreChargedToTheActivation)
{
    com::Folder& made = *root().push_back<com::Folder>(std::string("made"));
    com::Folder& maker = native_item("maker");
    int next = 0;
    maker.register_function(bind("make", [&](std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i)
            made.push_back<com::Folder>(fmt::format("f{}", next++));
    }));
    // main(item maker): maker.make(1000), ten times.
    Script& s = script("s",
                       program(R"(["string","make"],["int",1000],["int",1],["int",10])", "",
                               function("main", false, R"("item")", R"("int","bool")",
                                        R"([["CALL","pcpc",0,0,0,1,[3,1]],["ADD_INT","llc",0,0,2,[3,2]],)"
                                        R"(["LT_INT","llc",1,0,3,[3,3]],["BRANCH","lbb",1,1,0,[3,4]]],)"
                                        R"([["RET","",[4,1]]])")));
    Arguments args{make_item_value(&maker)};
    struct Case {
        const char* name;
        std::uint64_t budget;
        std::uint64_t quota;
        std::size_t items;
        std::string message;
    };
    const Case cases[] = {
        {"budget", 250'000, 0, 3000, "(3, 1): ERROR: Budget of 250000 work units exhausted in main"},
        {"quota", 0, 1 << 20, 2000,
         "(3, 1): ERROR: Memory quota of 1048576 bytes exhausted in main: 1024000 more bytes refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        made.clear();
        interpreter().set_budget(c.budget);
        interpreter().set_memory_quota(c.quota);
        interpreter().clear_last_traceback();
        call(s, "main", args);
        EXPECT_EQ(made.items().size(), c.items);
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback()[0], c.message);
        EXPECT_EQ(interpreter().depth(), 0u);
    }
}

// The tree's own reflected copy is charged as any native: a script that copies a chain and
// erases the copy again and again ends at its quota, though the tree never holds two copies.
// The rounds are bounded (twenty, 10,000 items), so without the charge the test fails at once.
TEST_P(Limits, CopyingAChainOverAndOverEndsAtTheQuota)
{
    com::Folder& holder = *root().push_back<com::Folder>(std::string("holder"));
    holder.push_back_folders(std::vector<std::string>(500, "level"));
    // main(item holder, item chain): holder.copy_back(chain, "copy"); holder.erase("copy"); twenty
    // times.
    Script& s = script("s",
                       program(R"(["string","copy_back"],["string","copy"],["string","erase"],["int",1],["int",20])",
                               R"("int")",
                               function("main", false, R"("item","item")", R"("any","bool")",
                                        R"([["CALL","pclpc",0,0,0,1,1,[3,1]],["CALL","pclc",0,2,0,1,[3,2]],)"
                                        R"(["ADD_INT","ssc",0,0,3,[3,3]],["LT_INT","lsc",1,0,4,[3,4]],)"
                                        R"(["BRANCH","lbb",1,1,0,[3,5]]],[["RET","",[4,1]]])")));
    interpreter().set_budget(0);
    interpreter().set_memory_quota(std::uint64_t{4} << 20);
    Arguments args{make_item_value(&holder), make_item_value(holder.find("level"))};
    call(s, "main", args);
    // Each copy costs 500 items of 1,024 bytes: eight fit in 4 MiB, the ninth is refused.
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, 8);
    ASSERT_FALSE(traceback().empty());
    EXPECT_EQ(traceback()[0],
              "(3, 1): ERROR: Memory quota of 4194304 bytes exhausted in main: 512000 more bytes refused");
    EXPECT_EQ(holder.items().size(), 2u) << "the refused copy stays; its charge came after it was made";
}

INSTANTIATE_TEST_SUITE_P(FlatAndHandlers, Limits, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "flat" : "handlers"; });

class LoaderLimits : public ::testing::Test, public ScriptTree {};

// The loader sizes a text before it parses it: a table of constants past the quota is refused.
TEST_F(LoaderLimits, ATextPastTheMemoryQuotaIsRefusedBeforeItIsParsed)
{
    auto* loader = root().find<com::Folder>("scr")->find<BytecodeLoader>("bytecode_loader.lib");
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->memory_quota, Interpreter::default_memory_quota);
    std::string constants;
    for (int i = 0; i < 20000; ++i)
        constants += std::string(i == 0 ? "" : ",") + R"(["int",1])";
    const std::string text = program(constants, "", function("main", false, "", "", R"([["RET","",[1,1]]])"));
    loader->memory_quota = 1 << 20;
    try {
        script("big", text);
        ADD_FAILURE() << "the text was loaded";
    } catch (const BytecodeLoaderException& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Bytecode would take about ")) << error.what();
        EXPECT_TRUE(std::string(error.what()).ends_with("past the memory quota of 1048576")) << error.what();
    }
    loader->memory_quota = 16 << 20;
    Script& loaded = script("fits", text);
    EXPECT_EQ(loaded.constants().size(), 20000u);
}

// Texts whose reading alone would take seconds and many times their size are refused before
// they are parsed: a 3 MB byte string, a million mat4x4 locals and a 50 MB string; texts of
// the same kinds within the limits load.
TEST_F(LoaderLimits, LongTextsAndTextsOfManyValuesAreRefusedBeforeTheyAreParsed)
{
    const auto repeated = [](const std::string& part, std::size_t count) {
        std::string list;
        list.reserve((part.size() + 1) * count);
        for (std::size_t i = 0; i < count; ++i)
            list += (i == 0 ? "" : ",") + part;
        return list;
    };
    const auto bytes_text = [&](std::size_t count) {
        return program(R"(["bytes",[)" + repeated("255", count) + "]]", "",
                       function("main", false, "", "", R"([["RET","",[1,1]]])"));
    };
    const auto locals_text = [&](std::size_t count) {
        return program("", "", function("main", false, "", repeated(R"("mat4x4")", count), R"([["RET","",[1,1]]])"));
    };
    const auto string_text = [](std::size_t length) {
        return program(R"(["string",")" + std::string(length, 'a') + R"("])", "",
                       function("main", false, "", "", R"([["RET","",[1,1]]])"));
    };
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case refused[] = {
        {"bytes", bytes_text(750'000), "values, past the limit of 250000"},
        {"locals", locals_text(1'000'000), "values, past the limit of 250000"},
        {"string", string_text(50'000'000), ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            script(c.name, c.text);
            ADD_FAILURE() << "the text was loaded";
        } catch (const BytecodeLoaderException& error) {
            const std::string what = error.what();
            if (c.message.empty()) {
                EXPECT_EQ(what,
                          fmt::format("Bytecode text of {} bytes is past the limit of {}", c.text.size(), 16 << 20));
            } else {
                EXPECT_TRUE(what.starts_with("Bytecode holds about ")) << what;
                EXPECT_TRUE(what.ends_with(c.message)) << what;
            }
        }
    }
    Script& bytes = script("small bytes", bytes_text(100'000));
    EXPECT_EQ(value_cast<ValueBYTES>(bytes.constants()[0])->value.size(), 100'000u);
    Script& text = script("small string", string_text(1'000'000));
    EXPECT_EQ(value_cast<ValueSTRING>(text.constants()[0])->value.size(), 1'000'000u);
    // Both limits are settable, 0 lifting them.
    auto* loader = root().find<com::Folder>("scr")->find<BytecodeLoader>("bytecode_loader.lib");
    loader->max_text_values = 0;
    Script& locals = script("many locals", locals_text(260'000));
    EXPECT_EQ(locals.bytecode_functions().at("main")->locals.size(), 260'000u);
    loader->max_text_bytes = 100;
    EXPECT_THROW(script("short", string_text(100)), BytecodeLoaderException);
}

} // namespace
} // namespace scr::testing
