/*
 * Measures navmesh build time and path query time on a test terrain for a series of cell sizes.
 * start() reads a list of points and loads the terrain. Then update() alternates between two steps
 * for each cell size: build the navmesh and time a query for every pair of points, then log the
 * statistics and store the result. After the last size it writes the XML report and ends the run.
 * A visual run stops after its first build and draws the navmesh, one path and the points instead.
 */
#include "game/benchmarks/nav_terrain_benchmark.hpp"

#include <array>
#include <cmath>

#include "game/benchmarks/point_list.hpp"
#include "game/benchmarks/navigation_scene.hpp"
#include "game/benchmarks/variant_list.hpp"
#include "game/debug/navmesh_debug_draw.hpp"
#include "game/index.hpp"
#include "game/reports/console.hpp"
#include "game/reports/xml_report.hpp"
#include "game/shell/data_paths.hpp"
#include "game/shell/run_end.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/index.hpp"
#include "nav/index.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"

namespace gam {

namespace {

constexpr const char* tag = "nav_terrain";
constexpr std::array<float, terrain_cell_count> cell_sizes{1.0f, 0.8f,  0.6f, 0.5f,  0.4f,
                                                           0.3f, 0.25f, 0.2f, 0.15f, 0.1f};

} // namespace

float terrain_cell_size(int index) { return cell_sizes[std::size_t(index)]; }

// Number of unordered pairs, so 5 points give 5 * 4 / 2 = 10. run_variant() makes this many
// queries per cell size, which is why the growth with the square of the point count matters.
std::uint64_t terrain_pair_count(std::size_t points)
{
    const auto n = std::uint64_t(points);
    return n < 2 ? 0 : n * (n - 1) / 2;
}

// Sums the straight segments between waypoints. The path (0,0,0), (3,4,0), (3,4,2) gives 5 + 2 =
// 7; an empty path or a single point gives 0.
float path_length(const std::vector<glm::vec3>& path)
{
    float length = 0.0f;
    for (std::size_t k = 1; k < path.size(); ++k) {
        const glm::vec3 d = path[k] - path[k - 1];
        length += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    return length;
}

std::vector<int> NavTerrainBenchmark::all_cell_indices() { return all_variants(terrain_cell_count); }

NavTerrainBenchmark::NavTerrainBenchmark(std::vector<int> cell_indices, std::string points_file)
    : cell_indices_(valid_variants(std::move(cell_indices), terrain_cell_count)), points_file_(std::move(points_file))
{
}

NavTerrainBenchmark::~NavTerrainBenchmark() = default;

void NavTerrainBenchmark::start(const SceneContext& context)
{
    context_ = context;
    position_ = 0;
    // Idle until the points are accepted, so updates after a failed start do nothing.
    state_ = State::idle;
    // One past the limit is enough to tell a list that is too long.
    const std::string points_file = data_file(points_file_).string();
    points_ = read_points(points_file, max_terrain_points + 1);
    // Two points are the least that form a pair, and set_up_visuals() relies on points 0 and 1
    // being there.
    if (points_.size() < 2 || points_.size() > max_terrain_points) {
        if (points_.size() < 2)
            log_line("[nav_terrain] %s not found or has fewer than 2 points\n", points_file.c_str());
        else
            log_line("[nav_terrain] %s has more than %zu points\n", points_file.c_str(), max_terrain_points);
        points_.clear();
        request_end(RunEnd::failure);
        return;
    }
    // The visual run shows the first cell size only.
    if (context_.visual)
        cell_indices_ = {0};
    // With no cell sizes to run, the report is written at once, since run_variant() would index an
    // empty list.
    state_ = cell_indices_.empty() ? State::write_report : State::run_variant;
    log_line("[nav_terrain] %d points (%llu pairs) from %s\n", int(points_.size()),
             static_cast<unsigned long long>(terrain_pair_count(points_.size())), points_file.c_str());
    scene_nav_ = nav::navigation_system()->create_scene_nav("nav_terrain_bench");
    nav::MeshDataFile* mesh = scene_nav_->create_mesh_data_glb("nav_terrain", nav_test_mesh_path, nullptr);
    // Vertices are stored as a flat run of floats, three to a vertex, and indices three to a
    // triangle.
    log_line("[nav_terrain] glb loaded: %d verts, %d tris\n", int(mesh->vertices().size() / 3),
             int(mesh->indices().size() / 3));
    // The run goes on over the empty terrain; the line says which file it lacked.
    if (mesh->vertices().empty())
        log_line("[nav_terrain] %s could not be read: the terrain is empty\n",
                 data_file(nav_test_mesh_path).string().c_str());
    navmesh_ = scene_nav_->create_navmesh("terrain");
    navmesh_->geometry()->add_geometry(mesh, "walkable");
    // Sets the common build settings once. run_variant() later changes only cell_size, so this
    // must not be called again between variants.
    use_terrain_build_settings(*navmesh_);
}

void NavTerrainBenchmark::update()
{
    switch (state_) {
    case State::run_variant:
        run_variant();
        break;
    case State::finish_variant:
        finish_variant();
        break;
    case State::write_report:
        write_report();
        break;
    case State::draw:
        if (navmesh_drawer_)
            navmesh_drawer_->draw();
        break;
    case State::idle:
        break;
    }
}

// Does the build and all queries of one cell size within a single update. The results stay in
// gen_ms_, edges_ and paths_ until finish_variant() collects them.
void NavTerrainBenchmark::run_variant()
{
    const int index = cell_indices_[position_];
    const float cell = terrain_cell_size(index);
    log_line("[nav_terrain] variant %d/%d  cell_size=%.2f\n", index + 1, terrain_cell_count, double(cell));
    navmesh_->config()->settings().cell_size = cell;
    const Clock::time_point before = Clock::now();
    navmesh_->generate();
    gen_ms_ = elapsed_ms(before);
    std::vector<glm::vec3> lines;
    navmesh_->debug_lines(lines);
    edges_ = int(lines.size() / 2);
    log_line("[nav_terrain]   gen=%.1f ms  edges=%d\n", double(gen_ms_), edges_);

    const std::size_t n = points_.size();
    paths_.clear();
    paths_.reserve(std::size_t(terrain_pair_count(n)));
    // Takes each pair once, in one direction only. The order fixes the pair number in the report:
    // with 4 points, (0,1), (0,2) and (0,3) are 0 to 2 and (1,2) is 3.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const Clock::time_point query_start = Clock::now();
            const std::vector<glm::vec3> path = navmesh_->find_path(points_[i], points_[j]);
            // Read before the length is computed, so only the search is timed. Milliseconds become
            // microseconds here: 0.25 ms is stored as 250.
            const float time_us = elapsed_ms(query_start) * 1000.0f;
            paths_.push_back({time_us, int(path.size()), path_length(path)});
        }
    // The visual run goes to drawing and stays there, so it reaches neither finish_variant() nor
    // the report.
    if (context_.visual) {
        set_up_visuals();
        state_ = State::draw;
    } else {
        state_ = State::finish_variant;
    }
}

void NavTerrainBenchmark::finish_variant()
{
    const int index = cell_indices_[position_];
    std::vector<float> times;
    times.reserve(paths_.size());
    // The times are copied out first because paths_ is moved into the result below.
    for (const TerrainPathSample& sample : paths_)
        times.push_back(sample.time_us);
    log_line("[nav_terrain]   %zu queries  mean=%.2f us  median=%.2f us\n", times.size(), double(mean_of(times)),
             double(median_of(times)));
    // The cell height is read back from the node's settings, since the sweep itself does not set
    // it.
    results_.push_back(
        {terrain_cell_size(index), navmesh_->config()->settings().cell_height, gen_ms_, edges_, std::move(paths_)});
    // A moved-from vector has an unspecified content, so it is emptied explicitly before the next
    // variant.
    paths_.clear();
    ++position_;
    state_ = position_ < cell_indices_.size() ? State::run_variant : State::write_report;
}

void NavTerrainBenchmark::write_report()
{
    XmlReport report("nav_terrain_benchmark.xml", 6);
    report.open("terrain_nav_benchmark").nest();
    for (const TerrainVariant& variant : results_) {
        report.open("navmesh")
            .attribute("cell_size", variant.cell_size)
            .attribute("cell_height", variant.cell_height)
            .nest();
        report.leaf("generation_ms", variant.generation_ms).leaf("edge_count", variant.edge_count);
        report.open("paths").nest();
        for (std::size_t pair = 0; pair < variant.paths.size(); ++pair) {
            const TerrainPathSample& sample = variant.paths[pair];
            report.open("path")
                .attribute("pair", pair)
                .attribute("time_us", sample.time_us)
                .attribute("waypoints", sample.waypoints)
                .attribute("length", sample.length)
                .end();
        }
        report.close("paths");
        report.close("navmesh");
    }
    report.close("terrain_nav_benchmark");
    std::vector<float> means;
    std::size_t queries = 0;
    for (const TerrainVariant& variant : results_) {
        std::vector<float> times;
        for (const TerrainPathSample& sample : variant.paths)
            times.push_back(sample.time_us);
        // Each cell size adds one mean, and the summary averages those. As all sizes query the
        // same pairs, this matches the mean over all queries apart from rounding.
        means.push_back(mean_of(times));
        queries += times.size();
    }
    log_line("[nav_terrain] summary: %zu cell sizes, %zu queries, mean %.2f us per query over the cell sizes\n",
             results_.size(), queries, double(mean_of(means)));
    char line[160];
    std::snprintf(line, sizeof line, "[nav_terrain] nav_terrain_benchmark.xml written (%d variants)\n",
                  int(results_.size()));
    const bool written = close_report(report, tag, line);
    // A run whose every search came back empty measured nothing.
    bool any_path = false;
    for (const TerrainVariant& variant : results_)
        for (const TerrainPathSample& sample : variant.paths)
            any_path = any_path || sample.waypoints > 0;
    // Without any results there was nothing to find, so an empty list of cell sizes does not count
    // as a failure.
    const bool nothing_found = !results_.empty() && !any_path;
    if (nothing_found)
        log_line("[nav_terrain] FAILED: every build or query failed, no path was found.\n");
    state_ = State::idle;
    // A written file is not enough for success: the run also fails if no query returned a
    // waypoint.
    if (!context_.visual)
        end_run_after_report(written && !nothing_found);
}

void NavTerrainBenchmark::set_up_visuals()
{
    navmesh_drawer_ = std::make_unique<NavmeshDebugDraw>(navmesh_, "nm_terrain");
    navmesh_drawer_->show_wire(true, {0.2f, 0.9f, 0.3f});
    navmesh_drawer_->show_path(true, points_[0], points_[1]);
    // The same query that the drawer shows, repeated here to log its waypoints.
    const std::vector<glm::vec3> path = navmesh_->find_path(points_[0], points_[1]);
    log_line("[nav_terrain] render path  %d waypoints\n", int(path.size()));
    for (std::size_t k = 0; k < path.size(); ++k)
        log_line("  [%2d] (%.2f, %.2f, %.2f)\n", int(k), double(path[k].x), double(path[k].y), double(path[k].z));

    if (const nav::MeshDataFile* mesh = scene_nav_->find_mesh_data("nav_terrain")) {
        std::vector<glm::vec3> positions;
        positions.reserve(mesh->vertices().size() / 3);
        // Regroups the flat floats into points. The bound k + 2 leaves out an incomplete triple at
        // the end instead of reading past it.
        for (std::size_t k = 0; k + 2 < mesh->vertices().size(); k += 3)
            positions.emplace_back(mesh->vertices()[k], mesh->vertices()[k + 1], mesh->vertices()[k + 2]);
        const std::vector<std::uint32_t> indices(mesh->indices().begin(), mesh->indices().end());
        // The terrain can be empty if its file could not be read; then there is no surface to
        // create and only the points are shown.
        if (!positions.empty() && !indices.empty()) {
            gfx::Buffer* buffer =
                gfx::buffer_generators()->insert_explicit(positions, indices, "terrain_mesh", {"game"});
            visuals_.add(
                detail::add_lit_visual(buffer, "terrain_mesh", {0.65f, 0.6f, 0.5f}, glm::vec3(0.0f), context_.light),
                "terrain_mesh");
        }
    }
    for (std::size_t j = 0; j < points_.size(); ++j) {
        const std::string name = "pt_" + std::to_string(j);
        // Even points are orange and odd ones light blue, so the two ends of the drawn path,
        // points 0 and 1, differ in colour.
        const glm::vec3 color = j % 2 == 0 ? glm::vec3(1.0f, 0.55f, 0.0f) : glm::vec3(0.0f, 0.85f, 1.0f);
        visuals_.add(detail::add_sphere_visual(0.4f, name, color, points_[j], context_.light), name);
    }
}

// Also has to work after a start() that gave up early, when no scene was created. The drawer goes
// first because it was given the navmesh pointer.
void NavTerrainBenchmark::stop()
{
    navmesh_drawer_.reset();
    visuals_.clear();
    // Uses the name given to create_scene_nav() in start(); the two literals have to stay equal.
    erase_navigation_scene("nav_terrain_bench");
    scene_nav_ = nullptr;
    navmesh_ = nullptr;
}

} // namespace gam
