// Input states: an idle round over the states of the type devices, a key press and release
// through a six-part composite into a vec3 action, and the memory one state takes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "com/context_item.hpp"
#include "com/folder.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/input/binding_descriptors.hpp"
#include "osi/input/input_action.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/input_settings.hpp"
#include "osi/input/value_processors.hpp"
#include "osi/input/vector_controls.hpp"
#include "osi/timer.hpp"

#include "allocation_counter.hpp"

namespace {

// A booted osi tree (with the input system and its settings), torn down at the end of a benchmark.
class Tree {
public:
    Tree()
    {
        root_ = new com::Folder("root");
        com::set_root(root_);
        osi::Config config;
        config.data_root = std::filesystem::path(VORN_SOURCE_DIR) / "data";
        osi::boot(root_, config);
        world_ = root_->push_back<com::Folder>(std::string("world"));
    }
    ~Tree()
    {
        osi::shutdown(root_);
        root_->clear();
        com::set_root(nullptr);
        delete root_;
    }
    com::Folder* world() const { return world_; }

private:
    com::Folder* root_;
    com::Folder* world_;
};

// 1,750 states in the proportions of the type devices: mostly keys, some axes and vectors.
// A button is one state, an axis three, a vec2 control seven and a vec3 control ten.
constexpr int buttons = 1050, axes = 50, vec2s = 50, vec3s = 20;
constexpr int state_count = buttons + 3 * axes + 7 * vec2s + 10 * vec3s;

// Out of line, so that an instruction counter can tell a round's cost by this function's name.
[[gnu::noinline]] void update_all(const std::vector<osi::InputControlBase*>& controls)
{
    for (auto* control : controls)
        control->update();
}

void BM_IdleRound(benchmark::State& state)
{
    Tree tree;
    std::vector<osi::InputControlBase*> controls;
    const auto add = [&]<typename C>(C*, int count, const char* prefix) {
        for (int i = 0; i < count; ++i)
            controls.push_back(tree.world()->push_back<C>(prefix + std::to_string(i)));
    };
    add(static_cast<osi::ButtonControl*>(nullptr), buttons, "key");
    add(static_cast<osi::AxisControl*>(nullptr), axes, "axis");
    add(static_cast<osi::Vector2Control*>(nullptr), vec2s, "vec2_");
    add(static_cast<osi::Vector3Control*>(nullptr), vec3s, "vec3_");
    osi::Timer* timer = osi::get_timer();
    const auto idle_round = [&] {
        timer->set_dt(0.016f);
        update_all(controls);
        timer->finish_round();
    };
    // Allocations are counted over rounds of our own, away from the timing machinery.
    idle_round();
    constexpr int counted_rounds = 100;
    const std::size_t before = allocation_counter::allocations.load();
    for (int i = 0; i < counted_rounds; ++i)
        idle_round();
    state.counters["allocs_per_round"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / counted_rounds;
    for (auto _ : state)
        idle_round();
    state.counters["time_per_state"] =
        benchmark::Counter(state_count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleRound);

void BM_CompositeKeyWrite(benchmark::State& state)
{
    Tree tree;
    auto* world = tree.world();
    std::vector<osi::ButtonControl*> keys;
    for (const char* name : {"a", "d", "q", "e", "w", "s"})
        keys.push_back(world->push_back<osi::ButtonControl>(std::string(name)));
    auto* set = world->push_back<osi::InputActionSet>(std::string("default"));
    using Vec3 = glm::vec3;
    auto* action = set->add_action_vec3(
        "move_camera",
        {osi::InputBindingCompositeDescriptor<Vec3>("WASDQE", keys[0], keys[1], keys[2], keys[3], keys[4], keys[5])},
        {osi::InputProcessorDescriptor<Vec3>::create<osi::ScaleProcessor<Vec3>>(5.0f, "move_speed")});
    osi::ButtonControl* d = keys[1];
    for (auto _ : state) {
        d->write(1.0f);
        d->write(0.0f);
    }
    benchmark::DoNotOptimize(action->value());
    state.counters["time_per_write"] =
        benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompositeKeyWrite);

// Heap bytes of one state of each kind, as created (the item with its children).
template <typename C>
void state_bytes(benchmark::State& state, int states_in_control)
{
    Tree tree;
    std::size_t bytes = 0;
    int made = 0;
    for (auto _ : state) {
        const std::size_t start = allocation_counter::bytes.load();
        tree.world()->push_back<C>("c" + std::to_string(made++));
        bytes += allocation_counter::bytes.load() - start;
    }
    state.counters["bytes_per_state"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations()) / states_in_control;
}
void BM_BytesPerButtonState(benchmark::State& state) { state_bytes<osi::ButtonControl>(state, 1); }
void BM_BytesPerAxisState(benchmark::State& state) { state_bytes<osi::AxisControl>(state, 3); }
void BM_BytesPerVector2State(benchmark::State& state) { state_bytes<osi::Vector2Control>(state, 7); }
BENCHMARK(BM_BytesPerButtonState)->Iterations(1000);
BENCHMARK(BM_BytesPerAxisState)->Iterations(1000);
BENCHMARK(BM_BytesPerVector2State)->Iterations(1000);

} // namespace

BENCHMARK_MAIN();
