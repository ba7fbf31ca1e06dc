// File caches following a watched folder: inserting and erasing matching items one by one must
// cost about the same per item whatever the cache already holds.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "utils/file_cache.hpp"
#include "utils/storage.hpp"

namespace {

struct Body : com::File, utils::StoredItem {
    explicit Body(std::string name) : com::File(std::move(name)) {}
    int mass = 1;
};

using BodyCache = utils::FileCache<Body>;

constexpr int folders_per_world = 100;

// A world with subfolders below it and (unless asked not to) a cache of the bodies of positive
// mass watching it.
struct World {
    explicit World(bool with_cache = true)
    {
        root = std::make_unique<com::Folder>("world");
        for (int f = 0; f < folders_per_world; ++f)
            groups.push_back(root->push_back<com::Folder>("group" + std::to_string(f))->push_back<com::Folder>("deep"));
        if (!with_cache)
            return;
        cache = root->push_back<BodyCache>(utils::no_index, "bodies.cache", false,
                                           [](utils::IStorage*, Body* body) { return body->mass > 0; });
        cache->watch_folder(root.get());
    }
    ~World() { root->clear(); }

    void insert(int n, const std::vector<std::string>& names)
    {
        for (int i = 0; i < n; ++i)
            groups[i % folders_per_world]->push_back<Body>(names[i]);
    }
    void erase(int n, const std::vector<std::string>& names)
    {
        for (int i = 0; i < n; ++i)
            groups[i % folders_per_world]->erase(names[i]);
    }

    std::unique_ptr<com::Folder> root;
    std::vector<com::Folder*> groups;
    BodyCache* cache = nullptr;
};

std::vector<std::string> make_names(int n)
{
    std::vector<std::string> names;
    names.reserve(n);
    for (int i = 0; i < n; ++i)
        names.push_back("body" + std::to_string(i));
    return names;
}

struct Trial {
    bool with_cache = true;
    bool prefilled = false;    // the world holds the n items before the timed part
    long expected_cached = -1; // cache size after the timed part; -1: not checked
};

// Times `action(world, n, names)` on a fresh world per iteration; building, checking and tearing
// the world down stay outside the timing.
template <typename Action>
void time_on_fresh_worlds(benchmark::State& state, Trial trial, Action action)
{
    const int n = static_cast<int>(state.range(0));
    const auto names = make_names(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>(trial.with_cache);
        if (trial.prefilled)
            world->insert(n, names);
        state.ResumeTiming();
        action(*world, n, names);
        state.PauseTiming();
        if (trial.expected_cached >= 0 && world->cache->size() != std::size_t(trial.expected_cached))
            state.SkipWithError("the cache does not hold what the folder holds");
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

void insert_all(World& world, int n, const std::vector<std::string>& names) { world.insert(n, names); }
void erase_all(World& world, int n, const std::vector<std::string>& names) { world.erase(n, names); }
void insert_and_erase_all(World& world, int n, const std::vector<std::string>& names)
{
    world.insert(n, names);
    world.erase(n, names);
}

void BM_InsertMatchingItems(benchmark::State& state)
{
    time_on_fresh_worlds(state, {.expected_cached = state.range(0)}, insert_all);
}

void BM_EraseMatchingItems(benchmark::State& state)
{
    time_on_fresh_worlds(state, {.prefilled = true, .expected_cached = 0}, erase_all);
}

// The tree alone, for comparison: what the cache adds is the difference.
void BM_TreeOnlyInsertAndErase(benchmark::State& state)
{
    time_on_fresh_worlds(state, {.with_cache = false}, insert_and_erase_all);
}

void BM_CachedInsertAndErase(benchmark::State& state)
{
    time_on_fresh_worlds(state, {.expected_cached = 0}, insert_and_erase_all);
}

// The same erasures, folder by folder: whole subtrees at once.
void BM_EraseSubtrees(benchmark::State& state)
{
    time_on_fresh_worlds(state, {.prefilled = true, .expected_cached = 0}, [](World& world, int, const auto&) {
        for (int f = 0; f < folders_per_world; ++f)
            world.root->erase("group" + std::to_string(f));
    });
}

void BM_ForEach(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    World world;
    world.insert(n, make_names(n));
    long total = 0;
    for (auto _ : state) {
        world.cache->for_each([&](Body*& body) { total += body->mass; });
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_InsertMatchingItems)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_EraseMatchingItems)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_TreeOnlyInsertAndErase)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedInsertAndErase)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EraseSubtrees)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForEach)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
