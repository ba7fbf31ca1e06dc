// Stage timings and heap peaks of a navmesh build (heightfield to detail mesh) on the benchmark mesh (the terrain,
// the one --mesh=NAME names, a path or "building" or "dungeon", or else the one VORN_NAV_MESH
// names, see nav_terrain.hpp) at the cell sizes of the nav_gen benchmark, cell height 0.1. Per
// stage: mean milliseconds per build, and the heap above the build's start at the stage's peak
// and at its end (KiB, largest over the runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/contours.hpp"
#include "nav/stages/detail_mesh.hpp"
#include "nav/stages/heightfield.hpp"
#include "nav/stages/poly_mesh.hpp"
#include "nav/stages/regions.hpp"
#include "nav/stages/span_estimate.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/settings.hpp"
#include "heap_peak.hpp"
#include "nav_terrain.hpp"

namespace {

std::string& mesh_path()
{
    static std::string path = bench::benchmark_mesh_path();
    return path;
}

struct Terrain {
    std::vector<float> vertices; // navigation space
    std::vector<std::int32_t> indices;
    nav::GridBox box;
};

const Terrain& terrain()
{
    static const Terrain t = [] {
        Terrain out;
        std::vector<float> world;
        if (!bench::read_terrain(mesh_path(), "nav_stages", world, out.indices))
            std::exit(1);
        out.box.min = glm::vec3(1e30f);
        out.box.max = glm::vec3(-1e30f);
        out.vertices.resize(world.size());
        for (std::size_t i = 0; i < world.size(); i += 3) {
            const glm::vec3 p(world[i], world[i + 2], -world[i + 1]);
            out.vertices[i] = p.x;
            out.vertices[i + 1] = p.y;
            out.vertices[i + 2] = p.z;
            out.box.min = glm::min(out.box.min, p);
            out.box.max = glm::max(out.box.max, p);
        }
        return out;
    }();
    return t;
}

using Clock = std::chrono::steady_clock;

// Time and heap of one stage over the runs: mean milliseconds, and the largest heap above the
// build's start seen within the stage and left live at its end.
struct StageMeter {
    const char* name;
    double ms = 0.0;
    std::size_t peak_bytes = 0;
    std::size_t end_bytes = 0;
};

enum Stage { rasterise, filters, compact, erode, distance, regions, contours, polygons, detail, stage_count };

struct BuildMeter {
    StageMeter stages[stage_count] = {{"rasterise"}, {"filters"},  {"compact"}, {"erode"}, {"distance"},
                                      {"regions"},   {"contours"}, {"poly"},    {"detail"}};
    Clock::time_point clock;
    std::size_t base_bytes = 0;

    void start()
    {
        base_bytes = heap_peak::live.load();
        heap_peak::reset_peak();
        clock = Clock::now();
    }
    // Closes stage s and starts the next one.
    void lap(Stage s)
    {
        const Clock::time_point now = Clock::now();
        StageMeter& m = stages[s];
        m.ms += std::chrono::duration<double, std::milli>(now - clock).count();
        m.peak_bytes = std::max(m.peak_bytes, above_base(heap_peak::peak.load()));
        m.end_bytes = std::max(m.end_bytes, above_base(heap_peak::live.load()));
        heap_peak::reset_peak();
        clock = Clock::now();
    }
    std::size_t above_base(std::size_t bytes) const { return bytes > base_bytes ? bytes - base_bytes : 0; }
};

void NavStages(benchmark::State& state)
{
    const Terrain& t = terrain();
    nav::NavmeshSettings s;
    s.cell_size = float(state.range(0)) / 100.0f;
    s.cell_height = 0.1f;
    const nav::NavmeshBuildParams p = nav::derive_build_params(s);
    BuildMeter meter;
    std::size_t spans = 0, region_count = 0, contour_count = 0, polygon_count = 0, detail_triangles = 0;
    // Fingerprint of the regions and contours, to see that faster code builds the same result.
    std::uint32_t checksum = 0;
    for (auto _ : state) {
        meter.start();
        // Stage outputs live as long as in the build itself (navmesh_pathfinder.cpp).
        nav::CompactHeightfield compact_field;
        {
            nav::Heightfield hf(t.box, s.cell_size, s.cell_height);
            // As the build does: the estimate is part of the rasterising cost.
            hf.reserve_spans(std::size_t(
                nav::estimate_spans(t.vertices.data(), t.indices.data(), t.indices.size() / 3, t.box, s.cell_size)));
            nav::rasterize_triangles(hf, t.vertices.data(), t.vertices.size() / 3, t.indices.data(),
                                     t.indices.size() / 3, nullptr, 0, p.walkable_slope_cos, p.walkable_climb);
            meter.lap(rasterise);
            hf.lift_climbable_spans(p.walkable_climb);
            hf.clear_ledge_spans(p.walkable_height, p.walkable_climb);
            hf.clear_low_spans(p.walkable_height);
            meter.lap(filters);
            nav::build_compact_heightfield(compact_field, hf, p.walkable_height, p.walkable_climb);
        }
        meter.lap(compact);
        nav::erode_by_radius(compact_field, p.walkable_radius);
        meter.lap(erode);
        nav::build_distance_field(compact_field);
        meter.lap(distance);
        nav::build_regions(compact_field, 0, p.min_region_area, p.merge_region_area);
        meter.lap(regions);
        nav::PolyMesh mesh;
        {
            nav::ContourSet contour_set;
            nav::build_contours(contour_set, compact_field, p.max_simplification_error, p.max_edge_len);
            meter.lap(contours);
            mesh = nav::build_poly_mesh(contour_set, p.max_verts_per_poly);
            meter.lap(polygons);
            checksum = 2166136261u;
            for (std::uint16_t r : compact_field.regions)
                checksum = (checksum ^ r) * 16777619u;
            contour_count = contour_set.contours.size();
            for (const nav::Contour& c : contour_set.contours)
                for (const nav::ContourVertex& v : c.vertices)
                    checksum = (((checksum ^ std::uint32_t(v.x)) * 16777619u ^ std::uint32_t(v.y)) * 16777619u ^
                                std::uint32_t(v.z)) *
                        16777619u;
            meter.clock = Clock::now();
        }
        const nav::DetailMesh dm =
            nav::build_detail_mesh(mesh, compact_field, p.detail_sample_dist, p.detail_sample_max_error);
        meter.lap(detail);
        polygon_count = std::size_t(mesh.polygon_count);
        detail_triangles = std::size_t(dm.triangle_count);
        spans = compact_field.spans.size();
        region_count = compact_field.max_regions;
        benchmark::DoNotOptimize(dm.triangles.data());
    }
    const double n = double(state.iterations());
    double total = 0.0;
    std::size_t build_peak = 0;
    for (const StageMeter& m : meter.stages) {
        state.counters[std::string(m.name) + "_ms"] = m.ms / n;
        state.counters[std::string(m.name) + "_peak_kib"] = double(m.peak_bytes) / 1024.0;
        state.counters[std::string(m.name) + "_end_kib"] = double(m.end_bytes) / 1024.0;
        total += m.ms;
        build_peak = std::max(build_peak, m.peak_bytes);
    }
    state.counters["total_ms"] = total / n;
    state.counters["peak_kib"] = double(build_peak) / 1024.0;
    state.counters["floors"] = double(spans);
    state.counters["regions"] = double(region_count);
    state.counters["contours"] = double(contour_count);
    state.counters["polygons"] = double(polygon_count);
    state.counters["detail_tris"] = double(detail_triangles);
    state.counters["check_lo"] = double(checksum % 1000u);
    state.counters["check_hi"] = double((checksum / 1000u) % 1000u);
}

} // namespace

// Cell sizes in centimetres.
BENCHMARK(NavStages)->ArgName("cell_cm")->Arg(100)->Arg(50)->Arg(30)->Arg(20)->Arg(15)->Arg(10)->Unit(
    benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // --mesh=NAME is ours; the rest goes to the benchmark library.
    int kept = 1;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--mesh=", 0) == 0)
            mesh_path() = bench::named_mesh_path(arg.substr(7));
        else
            argv[kept++] = argv[a];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
