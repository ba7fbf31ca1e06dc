// What a script's values hold, counted across rounds: statics that keep growing are refused
// once they pass the quota, freed values let the script grow again, a value moved to another
// script or a native keeps its bytes accounted until it dies, and each operation that makes a
// string, byte string or copy is charged what it makes.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

class MemoryAccounts : public AccountedRuns {};

// A range of 100 ints (6400 bytes) made every round and pushed (16 bytes) into a static.
constexpr std::uint64_t round_bytes = 100 * Interpreter::element_bytes + 16;

std::string growing_static()
{
    return program(
        R"(["int",0],["int",100],["int",1],["bool",false])", R"("array")",
        function("grow", false, "", R"("array")",
                 R"([["NEW_ARRAY_RANGE","lcccc",0,0,1,2,3,[1,1]],["PUSH","sl",0,0,[2,1]],["RET","",[3,1]]])") +
            "," + function("clear", false, "", "", R"([["NEW_ARRAY","s",0,[1,1]],["RET","",[2,1]]])"));
}

TEST_P(MemoryAccounts, AStaticGrownEveryRoundIsRefusedOnceItHoldsPastTheQuota)
{
    constexpr std::uint64_t quota = 1 << 20;
    interpreter().set_memory_quota(quota);
    Script& s = script("s", growing_static());
    EXPECT_EQ(held(s), 0u);
    // Round k makes its range while (k - 1) rounds are held.
    const std::uint64_t fitting = (quota - 100 * Interpreter::element_bytes) / round_bytes + 1;
    for (std::uint64_t round = 1; round <= fitting; ++round)
        ASSERT_TRUE(run(s, "grow")) << "round " << round << ": " << traceback().front();
    EXPECT_EQ(held(s), fitting * round_bytes);
    // Every later round is refused, and none adds to what the script holds.
    for (int round = 0; round < 20; ++round) {
        ASSERT_FALSE(run(s, "grow"));
        EXPECT_EQ(
            traceback()[0],
            fmt::format("(1, 1): ERROR: Memory quota of {} bytes exhausted in grow: 6400 more bytes refused", quota));
        EXPECT_EQ(interpreter().depth(), 0u);
    }
    EXPECT_EQ(held(s), fitting * round_bytes);

    // Dropping the static gives every byte back, and the script grows again.
    ASSERT_TRUE(run(s, "clear")) << traceback().front();
    EXPECT_EQ(held(s), 0u);
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(run(s, "grow")) << traceback().front();
    EXPECT_EQ(held(s), 3 * round_bytes);
}

// A native keeps a script's array; another script pushes into it and takes the array's own
// bytes over (the ranges inside stay with their maker); the last holder's drop gives all back.
TEST_P(MemoryAccounts, AValueMovedToANativeOrAnotherScriptStaysAccountedUntilItDies)
{
    Script& maker = script("maker", growing_static());
    Script& pusher =
        script("pusher",
               program(R"(["int",7])", "",
                       function("main", false, R"("array")", "", R"([["PUSH","pc",0,0,[1,1]],["RET","",[2,1]]])")));
    ASSERT_TRUE(run(maker, "grow"));
    ASSERT_TRUE(run(maker, "grow"));
    ValuePtr kept = maker.statics()[0];
    ASSERT_TRUE(run(maker, "clear"));
    EXPECT_EQ(held(maker), 2 * round_bytes);

    Arguments args{kept};
    interpreter().clear_last_traceback();
    call(pusher, "main", args);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    args.clear();
    EXPECT_EQ(held(maker), 2 * 100 * Interpreter::element_bytes);
    EXPECT_EQ(held(pusher), 3u * 16);

    kept.reset();
    EXPECT_EQ(held(maker), 0u);
    EXPECT_EQ(held(pusher), 0u);
}

// An account outlives its script while a value charged to it lives; the value and its control
// block share one allocation, which a weak pointer keeps after the value is gone.
TEST(MemoryAccount, AValueOutlivingItsAccountsOwnerGivesItsBytesBack)
{
    AccountRef account = AccountRef::make();
    account->add(100);
    ValuePtr value = MemoryCharge(account, 100).make<ValueSTRING>(std::string(100, 'x'));
    const MemoryAccount* seen = account.get();
    EXPECT_EQ(holding_of(value)->account.get(), seen);
    account = AccountRef();
    MemoryAccount* alive = holding_of(value)->account.get();
    EXPECT_EQ(alive->held(), 100u);
    // A weak holder keeps the shared block, not the value or its bytes.
    const std::weak_ptr<Value> watcher = value;
    ValuePtr second = MemoryCharge(holding_of(value)->account, 0).make<ValueARRAY>();
    value.reset();
    EXPECT_TRUE(watcher.expired());
    EXPECT_EQ(alive->held(), 0u);
    EXPECT_EQ(holding_of(second)->account.get(), alive);
}

// Operations that make strings, byte strings or copies, each charged what it makes: refused
// one byte under it, run at it.
TEST_P(MemoryAccounts, OperationsAreChargedWhatTheyMake)
{
    struct Case {
        const char* name;
        std::string constants;
        std::string local;
        std::string code;
        std::uint64_t needed;
        std::uint64_t refused;
    };
    const Case cases[] = {
        {"int to string", R"(["int",123456])", R"("string")", R"(["CAST_INT_STRING","lc",0,0,[1,1]])", 6, 6},
        {"bytes to string", R"(["bytes",[1,2,3,4,5]])", R"("string")", R"(["CAST_BYTES_STRING","lc",0,0,[1,1]])", 5, 5},
        {"string to bytes", R"(["string","abcdefgh"])", R"("bytes")", R"(["CAST_STRING_BYTES","lc",0,0,[1,1]])", 8, 8},
        {"string to array", R"(["string","abcdefgh"])", R"("array")", R"(["CAST_STRING_ARRAY","lc",0,0,[1,1]])", 512,
         512},
        {"bytes complement", R"(["bytes",[1,2,3,4,5]])", R"("bytes")", R"(["BIT_NOT_BYTES","lc",0,0,[1,1]])", 5, 5},
        {"bytes and", R"(["bytes",[1,2,3,4,5]],["bytes",[1,2]])", R"("bytes")",
         R"(["BIT_AND_BYTES","lcc",0,0,1,[1,1]])", 5, 5},
        // Charged for the longest result (5 + 16 / 8 + 1) first, then set to the 7 it made.
        {"bytes shifted", R"(["bytes",[1,2,3,4,5]],["int",16])", R"("bytes")",
         R"(["BIT_SHIFT_LEFT_BYTES","lcc",0,0,1,[1,1]])", 8, 8},
        {"strings added", R"(["string","abc"],["string","defgh"])", R"("any")", R"(["ADD_ANY","lcc",0,0,1,[1,1]])", 8,
         8},
        {"path name read", R"(["path",["ab","cdef"]],["int",1])", R"("any")",
         R"(["GET_ELEMENT_ANY","lcc",0,0,1,[1,1]])", 4, 4},
        // An element read out of a constant is a deep copy.
        {"constant array read", R"(["array",[["array",[["int",1],["int",2],["int",3]]]]],["int",0])", R"("any")",
         R"(["GET_ELEMENT_ARRAY","lcc",0,0,1,[1,1]])", 3 * Interpreter::element_bytes, 3 * Interpreter::element_bytes},
        // The names array, then each name.
        {"keys", R"(["object",{"abc":["int",1]}])", R"("array")", R"(["KEYS","lc",0,0,[1,1]])",
         Interpreter::element_bytes + 3, 3},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script& s = script(
            fmt::format("s{}", ++made),
            program(c.constants, "", function("main", false, "", c.local, "[" + c.code + R"(,["RET","",[2,1]]])")));
        const std::uint64_t loaded = held(s);
        interpreter().set_memory_quota(loaded + c.needed - 1);
        ASSERT_FALSE(run(s, "main"));
        EXPECT_EQ(traceback()[0],
                  fmt::format("(1, 1): ERROR: Memory quota of {} bytes exhausted in main: {} more bytes refused",
                              loaded + c.needed - 1, c.refused));
        interpreter().set_memory_quota(loaded + c.needed);
        EXPECT_TRUE(run(s, "main")) << traceback().front();
        EXPECT_EQ(held(s), loaded);
    }
}

// Pops give back what pushes charged: a static pushed to 3000 elements (48,000 bytes), popped
// empty and pushed again stays under a quota of 64 KiB, which the two growths together pass.
TEST_P(MemoryAccounts, AStaticShrunkAndRegrownStaysUnderTheQuota)
{
    interpreter().set_memory_quota(64 << 10);
    // Each loops 3000 times over its one operation on the static array.
    const auto looping = [](const char* name, const char* operation) {
        return function(name, false, "", R"("int","bool","int")",
                        fmt::format(R"([{},["ADD_INT","llc",0,0,0,[1,2]],["LT_INT","llc",1,0,1,[1,3]],)"
                                    R"(["BRANCH","lbb",1,1,0,[1,4]]],[["RET","",[2,1]]])",
                                    operation));
    };
    Script& s = script(
        "s",
        program(R"(["int",1],["int",3000])", R"("array")",
                looping("grow", R"(["PUSH","sl",0,2,[1,1]])") + "," + looping("shrink", R"(["POP","s",0,[1,1]])")));
    const std::uint64_t empty = held(s);
    ASSERT_TRUE(run(s, "grow")) << traceback().front();
    EXPECT_EQ(held(s), empty + 3000 * Interpreter::pushed_bytes);
    ASSERT_TRUE(run(s, "shrink")) << traceback().front();
    EXPECT_EQ(held(s), empty);
    ASSERT_TRUE(run(s, "grow")) << traceback().front();
    EXPECT_EQ(held(s), empty + 3000 * Interpreter::pushed_bytes);
    EXPECT_EQ(value_cast<ValueARRAY>(s.statics()[0])->value.size(), 3000u);
}

INSTANTIATE_TEST_SUITE_P(FlatAndHandlers, MemoryAccounts, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "flat" : "handlers"; });

} // namespace
} // namespace scr::testing
