// The frame stack's blocks: zeroed on each push, never moved by a later push (a callee writes
// its result through a pointer into its caller's block), and reused in stack order.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "com/reflection/value.hpp"
#include "script/frame_stack.hpp"

namespace {

using com::Reflection::ValueINT;
using com::Reflection::ValuePtr;

struct Pushed {
    scr::CallFrame* frame;
    std::int32_t* scalars;
    ValuePtr* locals;
};

TEST(FrameStack, BlocksStayInPlaceAcrossChunksAndComeBackInStackOrder)
{
    scr::FrameStack stack;
    std::vector<Pushed> pushed;
    // Far more than one chunk holds, in blocks of uneven sizes.
    for (std::uint32_t depth = 0; depth < 2000; ++depth) {
        scr::CallFrame& frame = stack.push(depth % 7, depth % 5 + 1, depth % 3);
        for (std::size_t s = 0; s < depth % 7; ++s) {
            ASSERT_EQ(frame.scalars[s], 0) << "a new block is zeroed";
            frame.scalars[s] = static_cast<std::int32_t>(depth);
        }
        for (const ValuePtr& slot : frame.locals)
            ASSERT_EQ(slot, nullptr);
        for (const ValuePtr& slot : frame.params)
            ASSERT_EQ(slot, nullptr);
        frame.locals[0] = std::make_shared<ValueINT>(static_cast<std::int32_t>(depth));
        pushed.push_back({&frame, frame.scalars, frame.locals.data()});
    }
    for (std::uint32_t depth = 2000; depth-- > 0;) {
        const Pushed& at = pushed[depth];
        scr::CallFrame& frame = stack.back();
        ASSERT_EQ(&frame, at.frame);
        EXPECT_EQ(frame.scalars, at.scalars) << "no block moved";
        ASSERT_EQ(frame.locals.data(), at.locals);
        for (std::size_t s = 0; s < depth % 7; ++s)
            ASSERT_EQ(frame.scalars[s], static_cast<std::int32_t>(depth));
        ASSERT_EQ(static_cast<const ValueINT&>(*frame.locals[0]).value, static_cast<std::int32_t>(depth));
        frame.locals[0].reset();
        stack.pop();
    }
    EXPECT_TRUE(stack.empty());
    // As deep again in the same sizes: the same blocks, so no allocation per frame.
    for (std::uint32_t depth = 0; depth < 2000; ++depth) {
        scr::CallFrame& frame = stack.push(depth % 7, depth % 5 + 1, depth % 3);
        ASSERT_EQ(frame.scalars, pushed[depth].scalars);
        for (std::size_t s = 0; s < depth % 7; ++s)
            ASSERT_EQ(frame.scalars[s], 0) << "a reused block is zeroed again";
    }
    // Frames left on the stack give their values up when it goes (the leak checker watches).
    stack.back().locals[0] = std::make_shared<ValueINT>(1);
}

TEST(FrameStack, ABlockLargerThanAChunkGetsOneOfItsOwn)
{
    scr::FrameStack stack;
    scr::CallFrame& small = stack.push(1, 1, 0);
    small.locals[0] = std::make_shared<ValueINT>(5);
    ValuePtr* const kept = small.locals.data();
    scr::CallFrame& large = stack.push(0, 10'000, 0);
    ASSERT_EQ(large.locals.size(), 10'000u);
    for (const ValuePtr& slot : large.locals)
        ASSERT_EQ(slot, nullptr);
    large.locals[9'999] = std::make_shared<ValueINT>(7);
    EXPECT_EQ(small.locals.data(), kept);
    EXPECT_EQ(static_cast<const ValueINT&>(*small.locals[0]).value, 5);
    large.locals[9'999].reset();
    stack.pop();
    small.locals[0].reset();
    stack.pop();
}

} // namespace
