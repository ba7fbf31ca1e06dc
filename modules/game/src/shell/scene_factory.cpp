// The one table from benchmark names to scene classes.

#include "game/shell/scene_factory.hpp"

#include <array>
#include <iostream>
#include <utility>

#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/benchmarks/nav_gen_benchmark.hpp"
#include "game/benchmarks/nav_path_scale_benchmark.hpp"
#include "game/benchmarks/nav_terrain_benchmark.hpp"
#include "game/benchmarks/phx_net_benchmark.hpp"
#include "game/program_options.hpp"

namespace gam {

namespace {

using Maker = std::unique_ptr<Scene> (*)();

template <typename T>
std::unique_ptr<Scene> make()
{
    return std::make_unique<T>();
}

struct Entry {
    std::string_view benchmark;
    // Null while the benchmark is not built.
    Maker maker;
};

// Compared in this order; the last entry answers every other name.
constexpr std::array<Entry, 6> benchmarks{{
    {"air_rvo", &make<AirRvoBenchmark>},
    {"terrain_rvo", &make<TerrainRvoBenchmark>},
    {"nav_gen", &make<NavGenBenchmark>},
    {"nav_path_scale", &make<NavPathScaleBenchmark>},
    {"phx_net", &make<PhxNetBenchmark>},
    {"nav_terrain", &make<NavTerrainBenchmark>},
}};

SceneFactory& factory()
{
    static SceneFactory installed;
    return installed;
}

} // namespace

std::unique_ptr<Scene> make_scene_named(std::string_view benchmark)
{
    const Entry* chosen = nullptr;
    for (const Entry& entry : benchmarks)
        if (entry.benchmark == benchmark) {
            chosen = &entry;
            break;
        }
    if (!chosen) {
        chosen = &benchmarks.back();
        // No name chooses the default quietly; a name we do not know is most likely a typo.
        if (!benchmark.empty())
            std::cerr << "Warning: Unknown benchmark '" << benchmark << "'; running " << chosen->benchmark << ".\n";
    }
    return chosen->maker ? chosen->maker() : nullptr;
}

std::unique_ptr<Scene> make_scene()
{
    if (factory())
        return factory()();
    return make_scene_named(get_program_options()->benchmark());
}

void set_scene_factory(SceneFactory replacement) { factory() = std::move(replacement); }

} // namespace gam
