// JUMP, BRANCH, RET and code 0, run by the loop over functions built directly.

#include <gtest/gtest.h>

#include "dispatch/dispatch_table.hpp"
#include "script/make_value.hpp"
#include "script/testing/harness.hpp"

namespace {

using namespace com::Reflection;
using scr::Opcode;

// Each test gets its own harness in `h`, and builds functions as lists of blocks, each block a
// list of instructions. Block operands are indexes into the function's list.
class ControlFlow : public ::testing::Test {
protected:
    scr::testing::Harness h;
    // A RET without operands at position (9, 9).
    scr::Instruction ret() { return h.instruction(Opcode::RET, "", {}, {9, 9}); }
};

TEST_F(ControlFlow, BranchTakesSecondBlockWhenTrueAndFirstWhenFalse)
{
    for (const bool condition : {true, false}) {
        // A harness per round keeps the constant and the traceback of one condition apart from the
        // other.
        scr::testing::Harness local;
        const auto c = local.constant(std::make_shared<ValueBOOL>(condition));
        // Block 1 ends by running off its code (an error), block 2 returns: only the true
        // branch finishes without a traceback.
        auto f = local.function({{local.instruction(Opcode::BRANCH, "cbb", {c, 1, 2})},
                                 {local.instruction(Opcode::NOP, "", {}, {5, 1})},
                                 {local.instruction(Opcode::RET, "", {})}});
        Arguments args;
        local.run(f, args);
        // With true, BRANCH goes to its last operand, block 2, and returns; with false it goes to
        // block 1, where no instruction follows the NOP.
        EXPECT_EQ(local.traceback().empty(), condition);
        EXPECT_EQ(local.interpreter().depth(), 0u);
    }
}

TEST_F(ControlFlow, ErrorsOfTheControlInstructions)
{
    const auto number = h.constant(std::make_shared<ValueINT>(3));
    // A static slot that holds none, which lets BRANCH meet a missing condition; the "s" in its
    // operand letters selects it.
    const auto none = h.static_slot(nullptr);
    struct Case {
        const char* name;
        scr::Block block;
        const char* line;
    };
    // Each function has a single block, so index 7 names no block, and 99 lies beyond the
    // constants. Such lookups fail in the vector's bounds check, and the text of that standard
    // exception appears behind NATIVE ERROR. The NOP is given no position, and its line reads (?,
    // ?).
    const std::vector<Case> cases = {
        {"code 0",
         {h.instruction(Opcode::INVALID, "", {}, {2, 3})},
         "(2, 3): INVALID INSTRUCTION ERROR: Bytecode contains instruction with unknown opcode"},
        {"branch on an int",
         {h.instruction(Opcode::BRANCH, "cbb", {number, 0, 0}, {4, 1})},
         "(4, 1): TYPE ERROR: BRANCH: operand 0 is int but bool was expected."},
        {"branch on none",
         {h.instruction(Opcode::BRANCH, "sbb", {none, 0, 0}, {4, 2})},
         "(4, 2): NULL ERROR: BRANCH: operand 0 is none."},
        {"running off the block",
         {h.instruction(Opcode::NOP, "", {})},
         "(?, ?): NATIVE ERROR: invalid vector subscript"},
        {"jump to a missing block",
         {h.instruction(Opcode::JUMP, "b", {7}, {6, 6})},
         "(6, 6): NATIVE ERROR: invalid vector subscript"},
        {"constant out of range",
         {h.instruction(Opcode::BRANCH, "cbb", {99, 0, 0}, {7, 7})},
         "(7, 7): NATIVE ERROR: invalid vector subscript"},
        {"missing parameter",
         {h.instruction(Opcode::BRANCH, "pbb", {0, 0, 0}, {8, 8})},
         "(8, 8): NATIVE ERROR: invalid vector subscript"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arguments args;
        h.run(h.function({c.block}), args);
        ASSERT_FALSE(h.traceback().empty());
        EXPECT_EQ(h.traceback()[0], c.line);
        EXPECT_EQ(h.interpreter().depth(), 0u);
    }
}

// Checks RET both with an argument and without any.
TEST_F(ControlFlow, RetHandsParamZeroToTheResultSlot)
{
    auto f = h.function({{ret()}});
    Arguments args{std::make_shared<ValueINT>(1)};
    const ValuePtr original = args[0];
    // The callee sees the same object and returns it: the caller's slot keeps that object.
    h.run(f, args);
    EXPECT_EQ(args[0], original);
    EXPECT_TRUE(h.traceback().empty());

    // With no parameter there is nothing to hand back: the call must end without an error and must
    // not add an argument.
    Arguments empty;
    h.run(f, empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(h.traceback().empty());
}

TEST(Dispatch, EveryOpcodeHasAHandler)
{
    const auto& table = scr::detail::dispatch_table();
    // Walks the codes from 0 up to the count, which requires opcode values without gaps. A new
    // opcode without a handler fails here under its name.
    for (std::size_t code = 0; code < scr::opcode_count; ++code)
        EXPECT_TRUE(table.is_wired(static_cast<Opcode>(code))) << scr::opcode_name(static_cast<Opcode>(code));
}

} // namespace
