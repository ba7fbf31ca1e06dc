// Hot paths of the item tree: many children in one folder, calls by name, subtree copies and
// event firing.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "com/event.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"

namespace {

// Names are distinct ("item0", "item1" and so on) and made before the timing loops, so string
// formatting never counts towards the cost of a tree operation.
std::vector<std::string> make_names(std::size_t count)
{
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(fmt::format("item{}", i));
    return names;
}

constexpr std::size_t children = 100000;

// Each iteration fills a fresh folder, so the measured cost covers growth from empty to 100,000
// children.
void BM_InsertChildren(benchmark::State& state)
{
    const auto names = make_names(children);
    for (auto _ : state) {
        com::Folder folder("folder");
        for (const auto& name : names)
            folder.push_back<com::File>(name);
        // Teardown is kept out of the timing; the folder's destructor runs after timing resumes,
        // but by then the folder is empty.
        state.PauseTiming();
        folder.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(children));
}
BENCHMARK(BM_InsertChildren)->Unit(benchmark::kMillisecond);

// Every name looked up is present, so this measures hits only; the folder is filled once and stays
// unchanged through all iterations.
void BM_FindChildren(benchmark::State& state)
{
    const auto names = make_names(children);
    com::Folder folder("folder");
    for (const auto& name : names)
        folder.push_back<com::File>(name);
    for (auto _ : state)
        for (const auto& name : names)
            benchmark::DoNotOptimize(folder.find(name));
    state.SetItemsProcessed(state.iterations() * std::int64_t(children));
    folder.clear();
}
BENCHMARK(BM_FindChildren)->Unit(benchmark::kMillisecond);

void BM_EraseChildren(benchmark::State& state)
{
    const auto names = make_names(children);
    for (auto _ : state) {
        // Erasing consumes the folder, so it has to be refilled each time, with the clock stopped.
        state.PauseTiming();
        com::Folder folder("folder");
        for (const auto& name : names)
            folder.push_back<com::File>(name);
        state.ResumeTiming();
        // In order (range 0) or scattered over the list (range 1): neither walks the siblings.
        const std::size_t stride = state.range(0) ? 7919 : 1;
        // The stride 7919 shares no factor with 100,000, so the index visits every child exactly
        // once before repeating: 0, 7919, 15838, and at i = 13, 102947 wraps to 2947. A stride
        // with a common factor would repeat names and leave children behind.
        for (std::size_t i = 0; i < children; ++i)
            folder.erase(names[(i * stride) % children]);
        benchmark::DoNotOptimize(folder.empty());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(children));
}
BENCHMARK(BM_EraseChildren)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

class Counter : public com::File {
public:
    using File::File;
    void register_functions() override
    {
        File::register_functions();
        register_function(com::Reflection::bind("add", [this](std::int32_t amount) { total += amount; }));
    }
    // 64 bits wide because each iteration adds 1,000,000; a 32-bit total would overflow after
    // about 2,147 iterations.
    std::int64_t total = 0;
};

void BM_ReflectedCallsByName(benchmark::State& state)
{
    Counter counter("counter");
    using namespace com::Reflection;
    // Built once outside the loop, so the timing holds the lookup by name and the call, not the
    // boxing of the argument. The value is made as the same 32-bit type that "add" takes.
    Arguments arguments{make_value(std::int32_t(1))};
    constexpr std::int64_t calls = 1000000;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < calls; ++i)
            invoke(counter.functions(), "add", arguments);
    }
    benchmark::DoNotOptimize(counter.total);
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_ReflectedCallsByName)->Unit(benchmark::kMillisecond);

void BM_CopySubtree(benchmark::State& state)
{
    // 99 folders of 50 files and 50 links (half dynamic): 10,000 items with the top folder.
    com::Folder root("root");
    com::Folder* source = root.push_back<com::Folder>("source");
    for (int f = 0; f < 99; ++f) {
        auto* folder = source->push_back<com::Folder>(fmt::format("f{}", f));
        for (int i = 0; i < 50; ++i)
            folder->push_back<com::File>(fmt::format("file{}", i));
        for (int i = 0; i < 50; ++i) {
            // Targets are looked up in the same folder, so every link points inside the subtree
            // being copied. Odd i gives a dynamic link and even i a plain one, 25 of each per
            // folder.
            com::ContextItem* target = folder->find(fmt::format("file{}", i));
            if (i % 2)
                folder->push_back<com::DynamicLink>(fmt::format("dyn{}", i), target);
            else
                folder->push_back<com::Link>(fmt::format("link{}", i), target);
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(root.copy_back(source, "copy"));
        state.PauseTiming();
        // Frees the name "copy" for the next iteration and keeps the tree from growing.
        root.erase("copy");
        state.ResumeTiming();
    }
    // 99 folders of 1 + 50 + 50 items make 9,999, and the source folder itself makes 10,000.
    state.SetItemsProcessed(state.iterations() * 10000);
    root.clear();
}
BENCHMARK(BM_CopySubtree)->Unit(benchmark::kMillisecond);

class Listener : public com::File {
public:
    using File::File;
    void register_functions() override
    {
        File::register_functions();
        register_function(com::Reflection::bind("on_value", [this](float value) { sum += value; }));
    }
    float sum = 0;
};

void BM_FireEvent(benchmark::State& state)
{
    using Event = com::Event<float>;
    com::Folder root("root");
    // The lambda turns the native float into reflected arguments, which the subscribers registered
    // by function name need.
    auto* event = root.push_back<Event>(
        "event", [](float value) { return com::Reflection::Arguments{com::Reflection::make_value(value)}; });
    float native_sum = 0;
    for (int i = 0; i < 100; ++i)
        event->subscribe([&native_sum](float value) { native_sum += value; });
    for (int i = 0; i < 100; ++i) {
        auto* listener = root.push_back<Listener>(fmt::format("listener{}", i));
        event->subscribe_reflected(listener, "on_value");
    }
    for (auto _ : state)
        event->invoke(1.0f);
    benchmark::DoNotOptimize(native_sum);
    // One item is one fired event, which goes to 200 subscribers: 100 native lambdas and 100
    // reflected listeners.
    state.SetItemsProcessed(state.iterations());
    // The native handlers refer to native_sum, which is destroyed before root, so the event is
    // dropped while that variable still exists.
    root.clear();
}
BENCHMARK(BM_FireEvent)->Unit(benchmark::kMicrosecond);

} // namespace

// One call makes a chain of folders as deep as it has names, and a copy of it follows: both
// should grow linearly with the depth.
void BM_FolderChain(benchmark::State& state)
{
    // All levels can share one name because each lies in a different folder.
    const std::vector<std::string> path(static_cast<std::size_t>(state.range(0)), "level");
    for (auto _ : state) {
        com::Folder root("root");
        benchmark::DoNotOptimize(root.push_back_folders(path));
        state.PauseTiming();
        root.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Each step doubles the depth, so linear growth doubles the time where quadratic growth would
// quadruple it.
BENCHMARK(BM_FolderChain)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_CopyChain(benchmark::State& state)
{
    const std::vector<std::string> path(static_cast<std::size_t>(state.range(0)), "level");
    com::Folder root("root");
    root.push_back_folders(path);
    // The topmost folder of the chain; copying it takes every level below along.
    com::ContextItem* chain = root.find("level");
    for (auto _ : state) {
        benchmark::DoNotOptimize(root.copy_back(chain, "copy"));
        state.PauseTiming();
        root.erase("copy");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    root.clear();
}
// Depth grows eightfold, so linear copying takes about 8 times as long, quadratic about 64.
BENCHMARK(BM_CopyChain)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
