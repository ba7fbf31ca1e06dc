#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "nav/stages/build_arena.hpp"
#include "nav/stages/heightfield.hpp"

namespace nav {
namespace {

constexpr std::size_t mib = std::size_t(1) << 20;

unsigned char* bytes_of(void* p) { return static_cast<unsigned char*>(p); }

TEST(BuildArena, FreedBlocksJoinSoThatTheNextBuildStartsFromOneEmptyRange)
{
    BuildArena arena(64 * mib);
    void* a = arena.allocate(3 * mib);
    void* b = arena.allocate(1 * mib);
    void* c = arena.allocate(2 * mib);
    ASSERT_TRUE(arena.owns(a) && arena.owns(b) && arena.owns(c));
    EXPECT_LT(bytes_of(a), bytes_of(b));
    EXPECT_LT(bytes_of(b), bytes_of(c));
    std::memset(a, 1, 3 * mib);
    std::memset(c, 3, 2 * mib);
    // Freed out of order, the three stretches become one again: a block as large as all three
    // fits at the start.
    arena.deallocate(b);
    arena.deallocate(a);
    arena.deallocate(c);
    EXPECT_EQ(arena.live_bytes(), 0u);
    void* whole = arena.allocate(6 * mib);
    EXPECT_EQ(whole, a);
    arena.deallocate(whole);
}

TEST(BuildArena, AHoleIsReusedByABlockThatFitsIt)
{
    BuildArena arena(64 * mib);
    void* a = arena.allocate(4 * mib);
    void* b = arena.allocate(4 * mib);
    arena.deallocate(a);
    // Too large for the hole: placed after b.
    void* large = arena.allocate(5 * mib);
    EXPECT_GT(bytes_of(large), bytes_of(b));
    // Small enough: takes the hole at the start.
    void* small = arena.allocate(2 * mib);
    EXPECT_EQ(small, a);
    for (void* p : {b, large, small})
        arena.deallocate(p);
    EXPECT_EQ(arena.live_bytes(), 0u);
}

TEST(BuildArena, ShrinkingABlockHandsItsTailToTheNextBlock)
{
    BuildArena arena(64 * mib);
    void* reserved = arena.allocate(16 * mib);
    std::memset(reserved, 7, mib);
    arena.shrink(reserved, mib);
    void* next = arena.allocate(2 * mib);
    EXPECT_GT(bytes_of(next), bytes_of(reserved));
    EXPECT_LT(bytes_of(next), bytes_of(reserved) + 2 * mib); // in the given-back tail, right after the kept part
    EXPECT_EQ(bytes_of(reserved)[mib - 1], 7);               // the kept part is untouched
    // The shrunk block frees only what it kept: afterwards all of it is one stretch again.
    arena.deallocate(reserved);
    arena.deallocate(next);
    void* whole = arena.allocate(20 * mib);
    EXPECT_EQ(whole, reserved);
    arena.deallocate(whole);
}

TEST(BuildArena, SmallAndOversizedRequestsGoToTheHeap)
{
    BuildArena arena(8 * mib);
    {
        const BuildArena::Use use(arena);
        BuildVector<std::uint8_t> small(1024, 1);
        BuildVector<std::uint8_t> large(2 * mib, 2);
        BuildVector<std::uint8_t> too_large(16 * mib, 3); // more than the arena's whole range
        EXPECT_FALSE(arena.owns(small.data()));
        EXPECT_TRUE(arena.owns(large.data()));
        EXPECT_FALSE(arena.owns(too_large.data()));
        EXPECT_EQ(too_large[16 * mib - 1], 3);
    }
    EXPECT_EQ(arena.live_bytes(), 0u);
}

TEST(BuildArena, ArraysTakeTheArenaCurrentWhenTheyAreMade)
{
    BuildVector<std::uint32_t> outside(mib, 5);
    BuildArena arena(64 * mib);
    BuildArena inner_arena(64 * mib);
    {
        const BuildArena::Use use(arena);
        EXPECT_EQ(BuildArena::current(), &arena);
        BuildVector<std::uint32_t> inside(mib, 6);
        {
            const BuildArena::Use nested(inner_arena);
            BuildVector<std::uint32_t> nested_inside(mib, 7);
            EXPECT_TRUE(inner_arena.owns(nested_inside.data()));
        }
        EXPECT_EQ(BuildArena::current(), &arena);
        EXPECT_TRUE(arena.owns(inside.data()));
        EXPECT_FALSE(arena.owns(outside.data()));
        // An array moved in keeps the arena it came from; growing it stays there too.
        BuildVector<std::uint32_t> moved = std::move(inside);
        moved.resize(3 * mib, 8);
        EXPECT_TRUE(arena.owns(moved.data()));
        EXPECT_EQ(moved[0], 6u);
        EXPECT_EQ(moved.back(), 8u);
    }
    EXPECT_EQ(BuildArena::current(), nullptr);
    EXPECT_EQ(arena.live_bytes(), 0u);
    EXPECT_EQ(inner_arena.live_bytes(), 0u);
}

// The arena's blocks are guarded as the heap's are: a write just past an array's end, or into a
// freed block, is reported by the address sanitizer.
TEST(BuildArena, SanitizerSeesWritesOutsideLiveBlocks)
{
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_DEATH(
        {
            BuildArena arena(64 * mib);
            const BuildArena::Use use(arena);
            BuildVector<std::uint8_t> v(mib, 1);
            volatile std::uint8_t* p = v.data();
            p[mib] = 2;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            BuildArena arena(64 * mib);
            void* block = arena.allocate(mib);
            arena.deallocate(block);
            static_cast<volatile std::uint8_t*>(block)[16] = 3;
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "needs the address sanitizer";
#endif
}

TEST(BuildArena, HeightfieldPoolInColumnOrderFollowsTheSpansNotTheReservedRoom)
{
    BuildArena arena(256 * mib);
    const BuildArena::Use use(arena);
    GridBox box;
    box.min = {0, 0, 0};
    box.max = {64, 10, 64};
    Heightfield hf(box, 1.0f, 0.1f);
    hf.reserve_spans(4'000'000); // far more room than two floors of 64 x 64 columns take
    for (int z = 0; z < hf.height; ++z)
        for (int x = 0; x < hf.width; ++x) {
            hf.add_span(x, z, 0, 10, 63, 1);
            hf.add_span(x, z, 40, 50, 63, 1);
        }
    const unsigned char* rasterising_pool = reinterpret_cast<const unsigned char*>(hf.span_pool.data());
    hf.lift_climbable_spans(1);
    // The copy lies within the reserved room, just past the spans the first pool held.
    const unsigned char* copy = reinterpret_cast<const unsigned char*>(hf.span_pool.data());
    EXPECT_GT(copy, rasterising_pool);
    EXPECT_LT(copy, rasterising_pool + 4'000'000 * sizeof(HeightSpan) / 2);
    ASSERT_EQ(hf.span_count(), std::size_t(2 * hf.width * hf.height));
    for (int z = 0; z < hf.height; ++z)
        for (int x = 0; x < hf.width; ++x) {
            const HeightSpan* s = hf.first_span(x, z);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->top, 10);
            ASSERT_NE(hf.next_span(*s), nullptr);
            EXPECT_EQ(hf.next_span(*s)->bottom, 40);
        }
}

} // namespace
} // namespace nav
