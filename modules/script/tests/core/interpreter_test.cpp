// Entry from outside, frames, the result slot, and the error paths of the loop.

#include <gtest/gtest.h>

#include "script/make_value.hpp"
#include "script/testing/harness.hpp"

namespace {

using namespace com::Reflection;
using scr::Opcode;

// Each test gets a Harness of its own, so depth, traceback and budget start afresh.
struct Interpreter : ::testing::Test {
    scr::testing::Harness h;
    scr::Instruction ret() { return h.instruction(Opcode::RET, "", {}); }
};

TEST_F(Interpreter, FramesGetDefaultLocalsAndAreRecycled)
{
    // A function is a list of blocks, each a list of instructions. Here it is one block holding a
    // single RET, plus the types of three locals.
    auto f = h.function({{ret()}}, {Type::INT, Type::ANY, Type::STRING});
    scr::CallFrame& frame = h.interpreter().push_frame(h.script(), f, nullptr, true);
    ASSERT_EQ(frame.locals.size(), 3u);
    EXPECT_EQ(value_cast<ValueINT>(frame.locals[0])->value, 0);
    // ANY names no concrete type to build a default from, so its slot starts as null while INT
    // gets 0 and STRING gets "".
    EXPECT_EQ(frame.locals[1], nullptr);
    EXPECT_EQ(value_cast<ValueSTRING>(frame.locals[2])->value, "");
    EXPECT_TRUE(h.interpreter().is_executing(h.script()));
    // Kept for comparing addresses and not read through after the pop.
    const scr::CallFrame* address = &frame;
    h.interpreter().pop_frame();
    EXPECT_FALSE(h.interpreter().is_executing(h.script()));
    // The next push reuses the node and its slot vectors.
    EXPECT_EQ(&h.interpreter().push_frame(h.script(), f, nullptr, true), address);
}

TEST_F(Interpreter, RetStoresParamZeroIntoTheResultSlotOnly)
{
    auto f = h.function({{ret()}});
    ValuePtr slot = std::make_shared<ValueINT>(1);
    // A second handle on the first object tells replacing the slot's pointer (slot becomes 9) from
    // writing into the object (original would become 9 too).
    const ValuePtr original = slot;
    scr::CallFrame& frame = h.interpreter().push_frame(h.script(), f, &slot, true, 1);
    frame.params[0] = slot;
    // The callee replaced its params[0]: the caller's slot receives the new object.
    frame.params[0] = std::make_shared<ValueINT>(9);
    // RET also pops the frame, so `frame` must not be touched after this call.
    EXPECT_TRUE(h.interpreter().execute_RET(frame, f->code[0][0]));
    EXPECT_EQ(value_cast<ValueINT>(slot)->value, 9);
    EXPECT_EQ(value_cast<ValueINT>(original)->value, 1);
    EXPECT_EQ(h.interpreter().depth(), 0u);
}

TEST_F(Interpreter, ErrorsAreSwallowedAndTheCallersArgumentsStay)
{
    auto f = h.function({{h.instruction(Opcode::INVALID, "", {})}});
    Arguments args{std::make_shared<ValueINT>(5), scr::make_value("x")};
    const Arguments before = args;
    h.run(f, args);
    EXPECT_EQ(args, before);
    EXPECT_EQ(h.traceback().size(), 1u);
    EXPECT_EQ(h.interpreter().depth(), 0u);
}

TEST_F(Interpreter, EntryBeyondTheDepthLimitRunsNothing)
{
    // The two frames pushed next fill the limit, so the frame for `f` would be the third.
    h.interpreter().max_recursion_depth = 2;
    h.frame();
    h.frame();
    auto f = h.function({{h.instruction(Opcode::NOP, "", {}, {3, 1}), ret()}});
    Arguments args;
    h.run(f, args);
    ASSERT_EQ(h.traceback().size(), 1u);
    // The refusal is reported at the position of the first instruction, (3, 1), though that NOP
    // did not run.
    EXPECT_EQ(h.traceback()[0], "(3, 1): RECURSION ERROR: Maximum recursion depth exceeded");
    // Only the refused frame went; the two below it are untouched.
    EXPECT_EQ(h.interpreter().depth(), 2u);
}

TEST_F(Interpreter, TheWorkBudgetEndsAnEndlessLoop)
{
    h.interpreter().set_budget(1000);
    // Block 0 is a single jump to block 0, so nothing but the budget can end the run.
    auto f = h.function({{h.instruction(Opcode::JUMP, "b", {0}, {2, 2})}});
    Arguments args;
    h.run(f, args);
    ASSERT_EQ(h.traceback().size(), 1u);
    EXPECT_EQ(h.traceback()[0], "(2, 2): ERROR: Budget of 1000 work units exhausted in ?");
}

TEST_F(Interpreter, CallLinesNameWhatTheyCanAndPlaceholdersOtherwise)
{
    // An int constant standing where a call expects its method name, which makes the name print as
    // "?".
    const auto number = h.constant(std::make_shared<ValueINT>(1));
    struct Case {
        const char* name;
        scr::Instruction call;
        const char* line;
    };
    const Case cases[] = {
        {"name not a string", h.instruction(Opcode::CALL, "cc", {number, number}, {3, 4}), "(3, 4): int.?()"},
        {"no operands", h.instruction(Opcode::CALL_LOCAL, "", {}, {5, 6}), "(5, 6): ?()"},
        {"target none", h.instruction(Opcode::CALL_ANY, "lc", {0, number}, {7, 8}), "(7, 8): none.?()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The one ANY local starts as null, and that is the "none" target of the last row.
        auto f = h.function({{c.call, ret()}}, {Type::ANY});
        Arguments args;
        h.run(f, args);
        // The error itself comes first, then the line for the call, which is the one compared.
        ASSERT_EQ(h.traceback().size(), 2u);
        EXPECT_EQ(h.traceback()[1], c.line);
        EXPECT_EQ(h.interpreter().depth(), 0u);
    }
}

} // namespace
