// The frame limit: script recursion through CALL_LOCAL and CALL, an outside entry past the
// limit, and natives that enter the interpreter again and again.

#include <algorithm>

#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Depth : public ::testing::Test, public ScriptTree {
protected:
    Depth()
    {
        probe_.register_function(bind("depth", [this]() { deepest = std::max(deepest, interpreter().depth()); }));
    }

    com::Folder& probe_ = native_item("probe");
    std::size_t deepest = 0;
};

TEST_F(Depth, TheThousandthFrameRunsAndTheNextCallFails)
{
    // rec(probe): probe.depth(), then rec(probe) again, by CALL_LOCAL and by CALL on itself.
    const std::string constants = R"(["string","depth"],["string","rec"])";
    for (const char* recurse : {R"(["CALL_LOCAL","cpp",1,0,0,[2,1]])", R"(["CALL","ccpp",2,1,0,0,[2,1]])"}) {
        SCOPED_TRACE(recurse);
        deepest = 0;
        Script& s = script(
            "s",
            program(constants + R"(,["item",0])", "",
                    function("rec", false, R"("item")", "",
                             std::string(R"([["CALL","pcp",0,0,0,[1,1]],)") + recurse + R"(,["RET","",[3,1]]])")));
        // CALL on the script itself needs the item: a static would need SELF, so the constant
        // slot 2 is pointed at the script here.
        s.constants()[2] = make_item_value(&s);
        Arguments args{make_item_value(&probe_)};
        call(s, "rec", args);
        EXPECT_EQ(deepest, interpreter().max_recursion_depth);
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback().front(), "(2, 1): RECURSION ERROR: Maximum recursion depth exceeded.");
        // The error line, then one call line per frame.
        EXPECT_EQ(traceback().size(), 1 + interpreter().max_recursion_depth);
        EXPECT_EQ(interpreter().depth(), 0u);
        root().erase(std::string_view("s"));
    }
}

TEST_F(Depth, AnOutsideEntryPastTheLimitRunsNothing)
{
    std::vector<std::string> inner;
    Script* target = nullptr;
    probe_.register_function(bind("enter", [&]() {
        if (interpreter().depth() < interpreter().max_recursion_depth)
            return;
        Arguments none;
        call(*target, "side", none);
        inner = traceback();
    }));
    Script& s = script(
        "s",
        program(R"(["string","enter"],["string","rec"],["int",1])", R"("int")",
                function("rec", false, R"("item")", "",
                         R"([["CALL","pcp",0,0,0,[1,1]],["CALL_LOCAL","cpp",1,0,0,[2,1]],["RET","",[3,1]]])") +
                    "," + function("side", false, "", "", R"([["ADD_INT","ssc",0,0,2,[5,1]],["RET","",[5,2]]])")));
    target = &s;
    Arguments args{make_item_value(&probe_)};
    call(s, "rec", args);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_TRUE(ends_with(inner.front(), "RECURSION ERROR: Maximum recursion depth exceeded")) << inner.front();
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, 0) << "the refused entry ran nothing";
}

TEST_F(Depth, NestedNativeEntriesEndInTheErrorAndUnwindNormally)
{
    // nest(probe): probe.again() enters nest once more, until the stack is full.
    std::size_t entries = 0;
    std::size_t refused = 0;
    Script* target = nullptr;
    probe_.register_function(bind("again", [&](com::ContextItem* item) {
        ++entries;
        Arguments args{make_item_value(item)};
        call(*target, "nest", args);
        if (!traceback().empty() && ends_with(traceback().front(), "Maximum recursion depth exceeded"))
            ++refused;
    }));
    Script& s = script(
        "s",
        program(R"(["string","again"])", "",
                function("nest", false, R"("item")", "", R"([["CALL","pcpp",0,0,0,0,[1,1]],["RET","",[2,1]]])")));
    target = &s;
    Arguments args{make_item_value(&probe_)};
    call(s, "nest", args);
    EXPECT_EQ(entries, interpreter().max_recursion_depth);
    EXPECT_GE(refused, 1u);
    EXPECT_EQ(interpreter().depth(), 0u);
}

} // namespace
} // namespace scr::testing
