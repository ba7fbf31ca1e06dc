// What frames cost: a call binding more slots than the free ones pays a work unit for each
// slot past them, and its block counts against its script's memory quota while it lives, so
// recursion through large frames ends at the quota and calling one over and over at the
// budget, on the flat loop and on the handlers alike.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

// `count` locals of type any.
std::string any_locals(std::size_t count)
{
    std::string list;
    list.reserve(count * 6);
    for (std::size_t i = 0; i < count; ++i)
        list += i == 0 ? R"("any")" : R"(,"any")";
    return list;
}

// The bytes and units a frame of `slots` local and parameter slots is charged.
constexpr std::uint64_t charged_slots(std::uint64_t slots)
{
    return slots > Interpreter::free_frame_slots ? slots - Interpreter::free_frame_slots : 0;
}

constexpr std::uint64_t charged_bytes(std::uint64_t slots)
{
    return charged_slots(slots) * Interpreter::frame_slot_bytes;
}

class FrameLimits : public AccountedRuns {
protected:
    int scripts_ = 0;
    std::string next_name() { return fmt::format("s{}", ++scripts_); }
};

// A function of 100,000 or 240,000 any locals calling itself: the default quota ends it a few
// dozen frames deep, at the call, and every frame's bytes come back.
TEST_P(FrameLimits, RecursionThroughLargeFramesEndsAtTheQuota)
{
    for (const std::uint64_t locals : {std::uint64_t{100'000}, std::uint64_t{240'000}}) {
        SCOPED_TRACE(locals);
        Script& s = script(next_name(),
                           program(R"(["string","rec"])", "",
                                   function("rec", false, "", any_locals(locals),
                                            R"([["CALL_LOCAL","cl",0,0,[2,1]],["RET","",[3,1]]])")));
        const std::uint64_t loaded = held(s);
        EXPECT_FALSE(run(s, "rec"));
        const std::uint64_t frame = charged_bytes(locals);
        const std::uint64_t quota = Interpreter::default_memory_quota;
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback()[0],
                  fmt::format("(2, 1): ERROR: Memory quota of {} bytes exhausted in rec: {} more bytes refused", quota,
                              frame));
        // The error line, then one call line per frame that fitted.
        EXPECT_EQ(traceback().size(), 1 + (quota - loaded) / frame);
        EXPECT_EQ(interpreter().depth(), 0u);
        EXPECT_EQ(held(s), loaded);
    }
}

// A loop calling a function of 240,000 locals 1,000 times: each call pays 239,744 units for its
// slots past the free 256 (the loop's round 4, the callee's 2), so the default budget of 100 M
// ends it at the 418th call.
TEST_P(FrameLimits, CallingALargeFunctionOverAndOverEndsAtTheBudget)
{
    const std::uint64_t locals = 240'000;
    Script& s =
        script(next_name(),
               program(R"(["string","big"],["int",1],["int",1000])", R"("int")",
                       function("main", false, "", R"("int","bool")",
                                R"([["CALL_LOCAL","cl",0,0,[2,1]],["ADD_INT","llc",0,0,1,[2,2]],)"
                                R"(["LT_INT","llc",1,0,2,[2,3]],["BRANCH","lbb",1,1,0,[2,4]]],[["RET","",[3,1]]])") +
                           "," +
                           function("big", false, "", any_locals(locals),
                                    R"([["ADD_INT","ssc",0,0,1,[5,1]],["RET","",[6,1]]])")));
    EXPECT_FALSE(run(s, "main"));
    ASSERT_FALSE(traceback().empty());
    EXPECT_EQ(traceback()[0], "(2, 1): ERROR: Budget of 100000000 work units exhausted in main");
    // A round costs 6 units and the slots; the call of round i fails once its slots' charge
    // takes all that is left after its own unit.
    const std::uint64_t round = 6 + charged_slots(locals);
    const std::uint64_t completed = (Interpreter::default_budget - 1 - charged_slots(locals) - 1) / round + 1;
    EXPECT_EQ(completed, 417u);
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, static_cast<std::int32_t>(completed));
    EXPECT_EQ(interpreter().depth(), 0u);
}

// A call of main and then of f with `locals` locals, and their two returns: three units and one
// for each of f's slots past the free ones. The budget that pays exactly that runs it, one
// unit less ends it; a frame within the free slots costs what it did before frames were charged.
TEST_P(FrameLimits, EachSlotPastTheFreeOnesCostsAUnit)
{
    for (const std::uint64_t locals : {std::uint64_t{0}, std::uint64_t{Interpreter::free_frame_slots},
                                       std::uint64_t{Interpreter::free_frame_slots + 1}, std::uint64_t{1000}}) {
        SCOPED_TRACE(locals);
        Script& s = script(
            next_name(),
            program(R"(["string","f"])", "",
                    function("main", false, "", R"("any")", R"([["CALL_LOCAL","cl",0,0,[1,1]],["RET","",[2,1]]])") +
                        "," + function("f", false, "", any_locals(locals), R"([["RET","",[4,1]]])")));
        const std::uint64_t cost = 3 + charged_slots(locals);
        interpreter().set_budget(cost);
        EXPECT_TRUE(run(s, "main")) << traceback().front();
        interpreter().set_budget(cost - 1);
        EXPECT_FALSE(run(s, "main"));
        EXPECT_EQ(interpreter().depth(), 0u);
    }
}

// A frame's bytes are held while it runs: an operation inside it that fits the quota alone is
// refused once the frame's bytes are counted with it, and all of them come back at its return.
// A frame within the free slots is charged nothing.
TEST_P(FrameLimits, AFramesBytesAreHeldWhileItRuns)
{
    for (const std::uint64_t locals : {std::uint64_t{10}, std::uint64_t{1000}}) {
        SCOPED_TRACE(locals);
        Script& s = script(next_name(),
                           program(R"(["int",123456])", "",
                                   function("main", false, "", any_locals(locals),
                                            R"([["CAST_INT_STRING","lc",0,0,[1,1]],["RET","",[2,1]]])")));
        const std::uint64_t loaded = held(s);
        // The cast makes six bytes.
        const std::uint64_t quota = loaded + charged_bytes(locals) + 6;
        interpreter().set_memory_quota(quota - 1);
        EXPECT_FALSE(run(s, "main"));
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(
            traceback()[0],
            fmt::format("(1, 1): ERROR: Memory quota of {} bytes exhausted in main: 6 more bytes refused", quota - 1));
        EXPECT_EQ(held(s), loaded);
        interpreter().set_memory_quota(quota);
        EXPECT_TRUE(run(s, "main")) << traceback().front();
        EXPECT_EQ(held(s), loaded);
    }
}

// An entry whose frame would pass the quota runs nothing and unwinds no one else's frames: from
// outside, and from a native that a running script called, which then goes on.
TEST_P(FrameLimits, AnEntryPastTheQuotaEndsOnlyItself)
{
    const std::uint64_t locals = 1000;
    Script& s =
        script(next_name(),
               program(R"(["string","enter"],["int",1])", R"("int")",
                       function("main", false, R"("item")", "",
                                R"([["CALL","pcp",0,0,0,[1,1]],["ADD_INT","ssc",0,0,1,[1,2]],["RET","",[2,1]]])") +
                           "," + function("big", false, "", any_locals(locals), R"([["RET","",[4,1]]])")));
    com::Folder& again = native_item("again");
    again.register_function(bind("enter", [&]() {
        Arguments none;
        invoke(s.functions(), "big", none);
    }));
    const std::uint64_t loaded = held(s);
    const std::uint64_t quota = loaded + charged_bytes(locals);
    interpreter().set_memory_quota(quota - 1);
    const auto refused = [&](const char* in) {
        return std::vector<std::string>{
            fmt::format("(?, ?): ERROR: Memory quota of {} bytes exhausted in {}: {} more bytes refused", quota - 1, in,
                        charged_bytes(locals))};
    };
    EXPECT_FALSE(run(s, "big"));
    EXPECT_EQ(traceback(), refused("?"));

    interpreter().clear_last_traceback();
    Arguments args{make_item_value(&again)};
    call(s, "main", args);
    EXPECT_EQ(traceback(), refused("main"));
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, 1) << "main went on after the refused entry";
    EXPECT_EQ(interpreter().depth(), 0u);
    EXPECT_EQ(held(s), loaded);

    interpreter().set_memory_quota(quota);
    EXPECT_TRUE(run(s, "big")) << traceback().front();
}

INSTANTIATE_TEST_SUITE_P(FlatAndHandlers, FrameLimits, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "flat" : "handlers"; });

} // namespace
} // namespace scr::testing
