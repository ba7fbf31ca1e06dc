/*
 * Tests the two random functions for their ranges, their rejection of bad bounds and their use
 * from several threads. Floats come from a half-open range that excludes the upper bound, integers
 * from a closed one that includes it. The range tests draw repeatedly and check each value, while
 * the thread test compares the first draws of each pair of threads.
 */
#include "utils/random.hpp"

#include <gtest/gtest.h>

#include "utils/assumptions.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Random, FloatsStayInTheHalfOpenRange)
{
    struct Case {
        float a, b;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The third range holds the single float 1, so draws that round up to b must be pulled back.
    // The last spans more than a float can express, which would overflow if b - a were computed in
    // float.
    for (Case c : {Case{0.f, 1.f}, Case{-3.5f, -3.25f}, Case{1.f, std::nextafter(1.f, 2.f)}, Case{-tiny, tiny},
                   Case{-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}}) {
        for (int i = 0; i < 2000; ++i) {
            float x = utils::random(c.a, c.b);
            ASSERT_GE(x, c.a);
            ASSERT_LT(x, c.b);
        }
    }
}

TEST(Random, IntegersCoverBothEnds)
{
    std::set<int> seen;
    // With four equally likely values, the chance that 500 draws miss one is negligible.
    for (int i = 0; i < 500; ++i) {
        int x = utils::random_int(-1, 2);
        ASSERT_GE(x, -1);
        ASSERT_LE(x, 2);
        seen.insert(x);
    }
    EXPECT_EQ(seen, (std::set<int>{-1, 0, 1, 2}));
}

TEST(Random, BadBoundsFailTheCheck)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Equal, reversed and NaN bounds fail a < b; the infinite ones pass it and are caught by the
    // isfinite tests.
    for (auto [a, b] : {std::pair{1.f, 1.f}, {2.f, 1.f}, {nan, 1.f}, {0.f, nan}, {0.f, inf}, {-inf, 0.f}})
        EXPECT_THROW(utils::random(a, b), assumption_failure) << a << " " << b;
    for (auto [a, b] : {std::pair{3, 3}, {4, 3}})
        EXPECT_THROW(utils::random_int(a, b), assumption_failure);
}

TEST(Random, ThreadsDrawIndependentSequencesConcurrently)
{
    constexpr int threads = 8;
    constexpr int draws = 5000;
    std::vector<std::vector<int>> ints(threads);
    std::vector<std::vector<float>> floats(threads);
    std::atomic<int> ready{0};
    std::atomic<bool> out_of_range{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ++ready;
            // Spins until all eight threads are running, so that their draws really overlap.
            while (ready.load() < threads) {}
            for (int i = 0; i < draws; ++i) {
                int n = utils::random_int(0, 1 << 30);
                float x = utils::random(0.f, 1.f);
                if (n < 0 || n > (1 << 30) || x < 0.f || x >= 1.f)
                    out_of_range = true;
                // Each thread appends only to its own inner vector, and the outer ones are sized
                // beforehand, so no lock is needed.
                if (i < 16) {
                    ints[t].push_back(n);
                    floats[t].push_back(x);
                }
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_FALSE(out_of_range);
    // Each thread seeded its own engines: no two threads start alike.
    for (int t = 0; t < threads; ++t)
        for (int u = t + 1; u < threads; ++u) {
            EXPECT_NE(ints[t], ints[u]);
            EXPECT_NE(floats[t], floats[u]);
        }
}

} // namespace
