// Stage timings of a navmesh build (heightfield to detail mesh) on the benchmark mesh (the terrain,
// the one --mesh=NAME names, a path or "building" or "dungeon", or else the one VORN_NAV_MESH
// names, see nav_terrain.hpp) at the cell sizes of the nav_gen benchmark, cell height 0.1. Each
// counter is the mean milliseconds of one stage per build.
#include <benchmark/benchmark.h>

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
#include "nav_terrain.hpp"

namespace {

std::string& mesh_path() {
    static std::string path = bench::benchmark_mesh_path();
    return path;
}

struct Terrain {
    std::vector<float> vertices;  // navigation space
    std::vector<std::int32_t> indices;
    nav::GridBox box;
};

const Terrain& terrain() {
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

double ms_since(Clock::time_point& t) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return ms;
}

void NavStages(benchmark::State& state) {
    const Terrain& t = terrain();
    nav::NavmeshSettings s;
    s.cell_size = float(state.range(0)) / 100.0f;
    s.cell_height = 0.1f;
    const nav::NavmeshBuildParams p = nav::derive_build_params(s);
    double rasterise = 0, filters = 0, compact = 0, erode = 0, distance = 0, regions = 0, contours = 0, polygons = 0,
           detail = 0;
    std::size_t spans = 0, region_count = 0, contour_count = 0, polygon_count = 0, detail_triangles = 0;
    // Fingerprint of the regions and contours, to see that faster code builds the same result.
    std::uint32_t checksum = 0;
    for (auto _ : state) {
        Clock::time_point clock = Clock::now();
        nav::ContourSet contour_set;
        {
            nav::CompactHeightfield compact_field;
            nav::PolyMesh mesh;
            {
                nav::Heightfield hf(t.box, s.cell_size, s.cell_height);
                // As the build does: the estimate is part of the rasterising cost.
                hf.reserve_spans(std::size_t(nav::estimate_spans(t.vertices.data(), t.indices.data(), t.indices.size() / 3,
                                                                 t.box, s.cell_size)));
                nav::rasterize_triangles(hf, t.vertices.data(), t.vertices.size() / 3, t.indices.data(),
                                         t.indices.size() / 3, nullptr, 0, p.walkable_slope_cos, p.walkable_climb);
                rasterise += ms_since(clock);
                hf.lift_climbable_spans(p.walkable_climb);
                hf.clear_ledge_spans(p.walkable_height, p.walkable_climb);
                hf.clear_low_spans(p.walkable_height);
                filters += ms_since(clock);
                nav::build_compact_heightfield(compact_field, hf, p.walkable_height, p.walkable_climb);
            }
            compact += ms_since(clock);
            nav::erode_by_radius(compact_field, p.walkable_radius);
            erode += ms_since(clock);
            nav::build_distance_field(compact_field);
            distance += ms_since(clock);
            nav::build_regions(compact_field, 0, p.min_region_area, p.merge_region_area);
            regions += ms_since(clock);
            nav::build_contours(contour_set, compact_field, p.max_simplification_error, p.max_edge_len);
            contours += ms_since(clock);
            mesh = nav::build_poly_mesh(contour_set, p.max_verts_per_poly);
            polygons += ms_since(clock);
            const nav::DetailMesh dm = nav::build_detail_mesh(mesh, compact_field, p.detail_sample_dist, p.detail_sample_max_error);
            detail += ms_since(clock);
            polygon_count = std::size_t(mesh.polygon_count);
            detail_triangles = std::size_t(dm.triangle_count);
            spans = compact_field.spans.size();
            region_count = compact_field.max_regions;
            checksum = 2166136261u;
            for (std::uint16_t r : compact_field.regions) checksum = (checksum ^ r) * 16777619u;
        }
        contour_count = contour_set.contours.size();
        for (const nav::Contour& c : contour_set.contours)
            for (const nav::ContourVertex& v : c.vertices)
                checksum = (((checksum ^ std::uint32_t(v.x)) * 16777619u ^ std::uint32_t(v.y)) * 16777619u ^ std::uint32_t(v.z)) * 16777619u;
        benchmark::DoNotOptimize(contour_set.contours.data());
    }
    const double n = double(state.iterations());
    state.counters["rasterise_ms"] = rasterise / n;
    state.counters["filters_ms"] = filters / n;
    state.counters["compact_ms"] = compact / n;
    state.counters["erode_ms"] = erode / n;
    state.counters["distance_ms"] = distance / n;
    state.counters["regions_ms"] = regions / n;
    state.counters["contours_ms"] = contours / n;
    state.counters["poly_ms"] = polygons / n;
    state.counters["detail_ms"] = detail / n;
    state.counters["total_ms"] = (rasterise + filters + compact + erode + distance + regions + contours + polygons + detail) / n;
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
BENCHMARK(NavStages)->ArgName("cell_cm")->Arg(100)->Arg(50)->Arg(30)->Arg(20)->Arg(15)->Arg(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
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
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
