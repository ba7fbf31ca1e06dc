// The network codec: one value written and read per type family, a message of 1,000 mixed
// values, and the idle driver's round (no server, no client), which every round of every
// program runs.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/serialized_value.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

using namespace com::Reflection;

#include "allocation_counter.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The table is built on the first call and then shared by the benchmarks. An entry's position is
// its benchmark argument: 0 picks "bool" and 7 picks "path3". Adding or removing an entry
// therefore means changing the DenseRange bounds at the end as well.
const std::vector<std::pair<const char*, ValuePtr>>& families()
{
    static const std::vector<std::pair<const char*, ValuePtr>> values = {
        {"bool", make_value(true)},
        {"int", make_value(std::int32_t{-7})},
        {"float", make_value(1.5f)},
        {"vec3", make_value(glm::vec3(1, 2, 3))},
        {"quat", make_value(glm::quat(1, 0, 0, 0))},
        {"mat4", make_value(glm::mat4(1.0f))},
        {"string16", make_value(std::string(16, 's'))},
        {"path3", make_value(std::vector<std::string>{"game", "objects", "player"})},
    };
    return values;
}

void BM_WriteValue(benchmark::State& state)
{
    const ValuePtr& value = families()[static_cast<std::size_t>(state.range(0))].second;
    state.SetLabel(families()[static_cast<std::size_t>(state.range(0))].first);
    Bytes bytes;
    // Room is reserved once, and clear() keeps the capacity, so for values that encode to 256
    // bytes or fewer the loop times the encoding and not the growth of the buffer.
    bytes.reserve(256);
    for (auto _ : state) {
        bytes.clear();
        net::wire::Writer writer(bytes);
        net::serialize_value(writer, value);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The value is encoded once before timing starts, so the loop measures decoding only.
void BM_ReadValue(benchmark::State& state)
{
    const ValuePtr& value = families()[static_cast<std::size_t>(state.range(0))].second;
    state.SetLabel(families()[static_cast<std::size_t>(state.range(0))].first);
    Bytes bytes;
    net::wire::Writer writer(bytes);
    net::serialize_value(writer, value);
    for (auto _ : state) {
        // A new reader for each iteration starts again at the first byte of the same buffer.
        net::wire::Reader reader(bytes);
        auto read = net::deserialize_value(reader);
        benchmark::DoNotOptimize(read.get());
    }
    state.SetItemsProcessed(state.iterations());
}

std::vector<ValuePtr> mixed_values()
{
    std::vector<ValuePtr> values;
    // The index wraps around the table: value 8 is a bool again. With eight families, 1,000 values
    // hold exactly 125 of each.
    for (int i = 0; i < 1000; ++i)
        values.push_back(families()[static_cast<std::size_t>(i) % families().size()].second);
    return values;
}

void BM_WriteMessage1000Mixed(benchmark::State& state)
{
    const auto values = mixed_values();
    // Nothing is reserved here, so the first iteration pays for the buffer's growth and later ones
    // reuse its capacity.
    Bytes bytes;
    for (auto _ : state) {
        bytes.clear();
        net::wire::Writer writer(bytes);
        for (const auto& value : values)
            net::serialize_value(writer, value);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Items are values, not messages, so the rate compares with that of the single-value
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * 1000);
    // The buffer is cleared at the start of each iteration, so this is the size of one message and
    // not a running total.
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_ReadMessage1000Mixed(benchmark::State& state)
{
    Bytes bytes;
    net::wire::Writer writer(bytes);
    for (const auto& value : mixed_values())
        net::serialize_value(writer, value);
    // The 1,000 slots must match the number of values written, since the loop reads one value for
    // each slot. From the second iteration on, each assignment also replaces the value read
    // before.
    std::vector<ValuePtr> read(1000);
    for (auto _ : state) {
        net::wire::Reader reader(bytes);
        for (auto& value : read)
            value = net::deserialize_value(reader);
        benchmark::DoNotOptimize(read.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// A booted tree whose driver has neither server nor client.
void BM_IdleDriverRound(benchmark::State& state)
{
    // The tree is made the global root before osi and then net are booted on it, and the end of
    // the function undoes these steps in reverse.
    auto* root = new com::Folder("root");
    com::set_root(root);
    osi::Config config;
    config.data_root = VORN_SOURCE_DIR "/data";
    osi::boot(root, config);
    net::boot(root);
    net::Driver* driver = net::driver();
    osi::Timer* timer = osi::get_timer();
    // A dt that runs one fixed step every other round, as a 60 Hz loop does.
    timer->set_dt(1.0f / 60.0f);
    // These rounds come before the allocation count is read, so first-time allocations stay out of
    // the figure.
    for (int i = 0; i < 100; ++i)
        driver->next_round();
    const std::size_t before = allocation_counter::allocations.load();
    for (auto _ : state)
        driver->next_round();
    // The difference is spread over the timed rounds: 50 allocations in 100 rounds would show as
    // 0.5.
    state.counters["allocs_per_round"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / static_cast<double>(state.iterations());
    net::shutdown(root);
    osi::shutdown(root);
    root->clear();
    // The global root is reset before the folder is deleted, so it never points to a destroyed
    // object.
    com::set_root(nullptr);
    delete root;
}

} // namespace

// Both bounds of DenseRange are included, which gives eight runs, one for each entry of
// families().
BENCHMARK(BM_WriteValue)->DenseRange(0, 7);
BENCHMARK(BM_ReadValue)->DenseRange(0, 7);
BENCHMARK(BM_WriteMessage1000Mixed);
BENCHMARK(BM_ReadMessage1000Mixed);
BENCHMARK(BM_IdleDriverRound);

BENCHMARK_MAIN();
