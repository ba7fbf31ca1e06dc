// Reflected calls through a function table and the basic value operations.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <fmt/format.h>

#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "com/reflection/value.hpp"

using namespace com::Reflection;

#include "allocation_counter.hpp"

namespace {

// Allocations per iteration of the loop, as a counter.
class AllocationCounter {
public:
    // The running total is read here, so whatever was allocated before the counter, such as the
    // shared table or a reused argument vector, stays out of the figure.
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(allocation_counter::allocations.load())
    {
    }
    // The figure is published when the counter goes out of scope, so a benchmark puts the counter
    // and its loop in a block of their own, with nothing else in it that allocates.
    ~AllocationCounter()
    {
        const double made = static_cast<double>(allocation_counter::allocations.load() - start_);
        // The total is spread over the iterations: 3000 allocations in 1000 iterations give 3.
        // With no iterations it reports 0 instead of dividing by zero.
        state_.counters["allocs_per_call"] =
            state_.iterations() ? made / static_cast<double>(state_.iterations()) : 0.0;
    }

private:
    benchmark::State& state_;
    std::size_t start_;
};

// A table of the size an item's hierarchy gives (a folder has some fifty functions).
FunctionTable make_table()
{
    // The loop adds 48 entries and the two below make it 50. Each lambda keeps its own i, so
    // function_17 called with 1 yields 18.
    FunctionTable table;
    for (int i = 0; i < 48; ++i)
        table.emplace(fmt::format("function_{}", i),
                      bind(fmt::format("function_{}", i), [i](float x) { return x + i; }));
    table.emplace("scale", bind("scale", [](const glm::vec3& v, float s) { return v * s; }));
    table.emplace("set_name", bind("set_name", [](const std::string& name) { benchmark::DoNotOptimize(name.data()); }));
    return table;
}

// Built once during static initialization, before main runs, and const from then on, so the
// benchmarks can share it and keep references into it.
const FunctionTable table = make_table();

// Name lookup and call with one argument vector reused across calls: no allocation per call.
void BM_CallByNameReusedArguments(benchmark::State& state)
{
    const std::string name = "scale";
    Arguments arguments = make_arguments(table.at(name), {make_value(glm::vec3(1, 2, 3)), make_value(2.0f)});
    {
        AllocationCounter counter(state);
        for (auto _ : state) {
            invoke(table, name, arguments);
            benchmark::DoNotOptimize(arguments[0].get());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallByNameReusedArguments);

// The same without the signature check in front (the callable still checks its slots).
void BM_CallByNameUnchecked(benchmark::State& state)
{
    const std::string name = "scale";
    Arguments arguments = make_arguments(table.at(name), {make_value(glm::vec3(1, 2, 3)), make_value(2.0f)});
    {
        AllocationCounter counter(state);
        for (auto _ : state) {
            // The iterator is dereferenced without a comparison with end(), so the name must be
            // one that make_table adds.
            table.find(name)->second.call(arguments);
            benchmark::DoNotOptimize(arguments[0].get());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallByNameUnchecked);

// A caller that builds fresh values for every call, as a script's call instruction does: the
// allocations are the vector and its two values.
void BM_CallByNameFreshArguments(benchmark::State& state)
{
    const std::string name = "function_17";
    {
        AllocationCounter counter(state);
        for (auto _ : state) {
            const Function& function = table.find(name)->second;
            Arguments arguments = make_arguments(function);
            // The argument goes behind what make_arguments has already put in the vector, so the
            // order of these two lines matters.
            arguments.push_back(make_value(1.0f));
            invoke(function, arguments);
            benchmark::DoNotOptimize(arguments[0].get());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallByNameFreshArguments);

// One million calls by name per iteration.
void BM_MillionCallsByName(benchmark::State& state)
{
    const std::string name = "function_5";
    Arguments arguments = make_arguments(table.at(name), {make_value(1.0f)});
    for (auto _ : state) {
        // The inner loop makes an iteration a million calls, so a time of 50 ms per iteration
        // means 50 ns per call. The item count below is multiplied by the same million and has to
        // change with it.
        for (int i = 0; i < 1'000'000; ++i)
            invoke(table, name, arguments);
        benchmark::DoNotOptimize(arguments[0].get());
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MillionCallsByName)->Unit(benchmark::kMillisecond);

// Builds the value for one benchmark argument. The kinds 0 to 4 must stay in step with the labels
// in sample_name and with the DenseRange of the three benchmarks below; any other number also gets
// the object.
ValuePtr sample(int kind)
{
    switch (kind) {
    case 0:
        return make_value(glm::vec3(1, 2, 3));
    case 1:
        return make_value(glm::mat4(2.0f));
    case 2:
        return make_value(std::string(64, 'x'));
    case 3: {
        std::vector<ValuePtr> elements;
        for (int i = 0; i < 16; ++i)
            elements.push_back(make_value(static_cast<float>(i)));
        return std::make_shared<ValueARRAY>(std::move(elements));
    }
    default: {
        // An object of 8 members, each an array of 4 vectors.
        ValueOBJECT::payload_type members;
        // The result is a tree of 41 values: the object, its 8 arrays and their 32 vectors.
        for (int m = 0; m < 8; ++m) {
            std::vector<ValuePtr> elements;
            for (int i = 0; i < 4; ++i)
                elements.push_back(make_value(glm::vec3(static_cast<float>(i))));
            members.emplace(fmt::format("member_{}", m), std::make_shared<ValueARRAY>(std::move(elements)));
        }
        return std::make_shared<ValueOBJECT>(std::move(members));
    }
    }
}

// The kind indexes the array unchecked, so it must lie in 0 to 4.
const char* sample_name(int kind)
{
    static const char* names[] = {"vec3", "mat4x4", "string64", "array16_float", "object8_array4_vec3"};
    return names[kind];
}

void BM_ValueCopy(benchmark::State& state)
{
    const ValuePtr value = sample(static_cast<int>(state.range(0)));
    state.SetLabel(sample_name(static_cast<int>(state.range(0))));
    // The returned copy is a temporary that dies within the iteration, so the time includes
    // releasing it.
    for (auto _ : state)
        benchmark::DoNotOptimize(value->copy());
}
BENCHMARK(BM_ValueCopy)->DenseRange(0, 4);

void BM_ValueDeepCopy(benchmark::State& state)
{
    const ValuePtr value = sample(static_cast<int>(state.range(0)));
    state.SetLabel(sample_name(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(value->deep_copy());
}
BENCHMARK(BM_ValueDeepCopy)->DenseRange(0, 4);

void BM_ValueEquals(benchmark::State& state)
{
    const ValuePtr a = sample(static_cast<int>(state.range(0)));
    // A deep copy gives equal contents under a separate root, so the comparison finds no early
    // difference to stop at.
    const ValuePtr b = a->deep_copy();
    state.SetLabel(sample_name(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(a->equals(b));
}
BENCHMARK(BM_ValueEquals)->DenseRange(0, 4);

} // namespace

BENCHMARK_MAIN();
