// Full navmesh builds of the benchmark terrain at the nav_gen settings: one line per variant
// ("nav_build cell_size=... agent_radius=... max_error=... ms=... polygons=... edges=... hash=...")
// and a closing total line; ms is the fastest of `repeat` builds (3 unless --repeat=N is given);
// hash identifies the navmesh's bytes. The total line gives the process's peak resident size;
// --variant=K builds only the K-th variant (from 0), so one build's peak can be set beside a run's.
// The builds share one builder, as a tool building many navmeshes would; --fresh builds each one
// through build_navmesh instead, whose arena goes back to the system after every build.
// An optional argument names another GLB file, or a committed mesh by name ("building", "dungeon");
// without one the VORN_NAV_MESH environment variable chooses (see nav_terrain.hpp).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav_terrain.hpp"

namespace {

// Polygon edges, a shared edge counted once.
std::size_t edge_count(const nav::NavmeshData& d)
{
    std::size_t sides = 0, links = 0;
    for (const nav::NavmeshPolygon& p : d.polygons) {
        sides += p.vertex_count;
        for (int k = 0; k < p.vertex_count; ++k)
            links += p.neighbours[k] != 0;
    }
    return sides - links / 2;
}

// FNV-1a over every array of the finished data: equal hashes show that a change of the code
// left the navmesh byte for byte as it was.
class DataHash {
public:
    template <class T>
    void add(const std::vector<T>& items)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(items.data());
        for (std::size_t i = 0; i < items.size() * sizeof(T); ++i)
            value_ = (value_ ^ bytes[i]) * 1099511628211ull;
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 14695981039346656037ull;
};

std::uint64_t data_hash(const nav::NavmeshData& d)
{
    DataHash h;
    h.add(d.vertices);
    h.add(d.polygons);
    h.add(d.tree);
    h.add(d.detail_meshes);
    h.add(d.detail_vertices);
    h.add(d.detail_triangles);
    return h.value();
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = bench::benchmark_mesh_path();
    int repeat = 3;
    int only_variant = -1;
    bool fresh = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--repeat=", 0) == 0)
            repeat = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.rfind("--variant=", 0) == 0)
            only_variant = std::atoi(arg.c_str() + 10);
        else if (arg == "--fresh")
            fresh = true;
        else
            path = bench::named_mesh_path(arg);
    }
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    if (!bench::read_terrain(path, "nav_build", vertices, indices))
        return 1;
    std::printf("nav_build mesh=%s vertices=%zu triangles=%zu repeat=%d%s\n", path.c_str(), vertices.size() / 3,
                indices.size() / 3, repeat, fresh ? " fresh" : "");
    nav::NavmeshBuilder builder;

    const float cell_sizes[] = {1.0f, 0.5f, 0.3f, 0.2f, 0.15f, 0.1f};
    const float radii[] = {0.3f, 0.6f, 1.0f};
    const float errors[] = {0.5f, 0.8f, 1.3f, 3.0f};
    double total_ms = 0.0;
    std::size_t total_polygons = 0, total_edges = 0, variants = 0;
    std::uint64_t total_hash = 14695981039346656037ull;
    int variant = -1;
    for (const float cs : cell_sizes)
        for (const float radius : radii)
            for (const float err : errors) {
                if (++variant != only_variant && only_variant >= 0)
                    continue;
                nav::NavmeshSettings s;
                s.cell_size = cs;
                s.cell_height = 0.1f;
                s.agent_climb = 2.0f;
                s.walkable_slope_angle = 60.0f;
                s.agent_radius = radius;
                s.max_simplification_error = err;
                double ms = 0.0;
                nav::NavmeshBuildResult r;
                for (int k = 0; k < repeat; ++k) {
                    // The last result goes first, so that the peak resident size is one build's.
                    r = nav::NavmeshBuildResult{};
                    const auto t0 = std::chrono::steady_clock::now();
                    r = fresh ? nav::build_navmesh(vertices.data(), vertices.size(), indices.data(), indices.size(),
                                                   nullptr, 0, nullptr, s)
                              : builder.build(vertices.data(), vertices.size(), indices.data(), indices.size(), nullptr,
                                              0, nullptr, s);
                    const auto t1 = std::chrono::steady_clock::now();
                    if (!r.error.empty()) {
                        std::fprintf(stderr, "nav_build: %s\n", r.error.c_str());
                        return 1;
                    }
                    const double t = std::chrono::duration<double, std::milli>(t1 - t0).count();
                    ms = k == 0 ? t : std::min(ms, t);
                }
                const std::size_t polygons = r.data.polygons.size(), edges = edge_count(r.data);
                const std::uint64_t hash = data_hash(r.data);
                std::printf("nav_build cell_size=%.2f agent_radius=%.1f max_error=%.1f ms=%.3f polygons=%zu edges=%zu "
                            "hash=%016llx\n",
                            cs, radius, err, ms, polygons, edges, static_cast<unsigned long long>(hash));
                std::fflush(stdout);
                total_ms += ms;
                total_polygons += polygons;
                total_edges += edges;
                total_hash = (total_hash ^ hash) * 1099511628211ull;
                ++variants;
            }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("nav_build total variants=%zu ms=%.3f polygons=%zu edges=%zu hash=%016llx peak_rss_kib=%ld "
                "arena_kib=%zu\n",
                variants, total_ms, total_polygons, total_edges, static_cast<unsigned long long>(total_hash),
                usage.ru_maxrss, builder.arena().committed_bytes() / 1024);
    return 0;
}
