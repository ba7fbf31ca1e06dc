/*
 * Measures how long navmesh and volume builds take over a grid of build settings, on one test
 * terrain read from a GLB file. start() loads the mesh and creates one navmesh node and one volume
 * node over it. A headless run then does the whole sweep inside a single update(), writes an XML
 * report and ends the run. A visual run instead builds one navmesh variant and one volume variant
 * in start(), and update() just draws them. Both nodes are rebuilt in place, so a variant's
 * settings have to be applied before its generate() call.
 */
#include "game/benchmarks/nav_gen_benchmark.hpp"

#include <array>

#include "game/benchmarks/navigation_scene.hpp"
#include "game/benchmarks/variant_list.hpp"
#include "game/benchmarks/visuals.hpp"
#include "game/debug/navmesh_debug_draw.hpp"
#include "game/debug/volume_debug_draw.hpp"
#include "game/glb/glb_objects.hpp"
#include "game/index.hpp"
#include "game/reports/console.hpp"
#include "game/reports/xml_report.hpp"
#include "game/shell/data_paths.hpp"
#include "game/shell/run_end.hpp"
#include "nav/index.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"

namespace gam {

namespace {

constexpr const char* tag = "nav_gen_bench";
constexpr const char* report_file = "nav_gen_benchmark.xml";

// These tables are the axes of the sweep: 6 x 3 x 4 = 72 navmesh combinations and 5 x 3 = 15
// volume combinations. The divisors in the two lookup functions come from the table lengths, so a
// table that grows or shrinks needs new divisors too.
constexpr std::array<float, 6> navmesh_cells{1.0f, 0.5f, 0.3f, 0.2f, 0.15f, 0.1f};
constexpr std::array<float, 3> navmesh_radii{0.3f, 0.6f, 1.0f};
constexpr std::array<float, 4> simplification_errors{0.5f, 0.8f, 1.3f, 3.0f};
constexpr std::array<float, 5> volume_cells{1.5f, 1.0f, 0.75f, 0.5f, 0.4f};
constexpr std::array<float, 3> volume_radii{0.2f, 0.4f, 0.8f};

// Overwrites just the three swept settings. The others stay as they were after
// use_terrain_build_settings() in start(), so that call has to come first.
void apply(nav::NavmeshNode& navmesh, const NavmeshGenVariant& variant)
{
    nav::NavmeshSettings& s = navmesh.config()->settings();
    s.cell_size = variant.cell_size;
    s.agent_radius = variant.agent_radius;
    s.max_simplification_error = variant.max_simplification_error;
}

void apply(nav::VolumeNode& volume, const VolumeGenVariant& variant)
{
    nav::VolumeSettings& s = volume.config()->settings();
    s.cell_size = variant.cell_size;
    // One size serves both directions, so cells are as high as they are wide and the report needs
    // no separate height.
    s.cell_height = variant.cell_size;
    s.agent_radius = variant.agent_radius;
}

} // namespace

// Decodes a flat index with the simplification error changing fastest and the cell size slowest.
// For v = 29, 29 / 12 = 2 gives cell 0.3, (29 / 4) % 3 = 1 gives radius 0.6 and 29 % 4 = 1 gives
// error 0.8. The tables are indexed unchecked, so v must lie in 0 to 71.
NavmeshGenVariant navmesh_gen_variant(int v)
{
    return {navmesh_cells[std::size_t(v / 12)], navmesh_radii[std::size_t((v / 4) % 3)],
            simplification_errors[std::size_t(v % 4)]};
}

// Same scheme with two axes: w = 7 gives 7 / 3 = 2, cell 0.75, and 7 % 3 = 1, radius 0.4. Valid
// from 0 to 14.
VolumeGenVariant volume_gen_variant(int w)
{
    return {volume_cells[std::size_t(w / 3)], volume_radii[std::size_t(w % 3)]};
}

std::vector<int> NavGenBenchmark::all_navmesh_variants() { return all_variants(navmesh_gen_variant_count); }
std::vector<int> NavGenBenchmark::all_volume_variants() { return all_variants(volume_gen_variant_count); }

// The lookup functions do no range check, so both lists pass through valid_variants() with their
// count before they are stored.
NavGenBenchmark::NavGenBenchmark(std::vector<int> navmesh_variants, std::vector<int> volume_variants)
    : navmesh_variants_(valid_variants(std::move(navmesh_variants), navmesh_gen_variant_count)),
      volume_variants_(valid_variants(std::move(volume_variants), volume_gen_variant_count))
{
}

NavGenBenchmark::~NavGenBenchmark() = default;

void NavGenBenchmark::start(const SceneContext& context)
{
    context_ = context;
    // Leaving here keeps the drawers unset, so update() has nothing to draw for a refused variant.
    if (context_.visual && !accept_visual_variant(tag, context_.variant, navmesh_gen_variant_count))
        return;
    scene_nav_ = nav::navigation_system()->create_scene_nav("nav_gen_bench");
    GlbNavMeshData data;
    // On failure navmesh_ is still null, which is what keeps update() from starting the sweep.
    if (!parse_glb(data_file(nav_test_mesh_path).string(), data)) {
        log_line("[nav_gen_bench] failed to load nav_test.glb\n");
        // Headless nobody could close the idle window: end the run as failed.
        if (!context_.visual)
            request_end(RunEnd::failure);
        return;
    }
    // Both nodes take their geometry from this one mesh, so their build times refer to the same
    // terrain.
    nav::MeshDataFile* mesh = scene_nav_->create_mesh_data("nav_test", data.vertices, data.nav_indices);
    navmesh_ = scene_nav_->create_navmesh("terrain");
    navmesh_->geometry()->add_geometry(mesh, "walkable");
    use_terrain_build_settings(*navmesh_);
    volume_ = scene_nav_->create_volume_nav("aerial");
    volume_->geometry()->add_geometry(mesh, "walkable");
    if (!context_.visual)
        return;

    const NavmeshGenVariant shown = navmesh_gen_variant(context_.variant);
    apply(*navmesh_, shown);
    log_line("[nav_gen_bench] render nm %d: cell=%.2f  radius=%.2f  simp=%.2f\n", context_.variant,
             double(shown.cell_size), double(shown.agent_radius), double(shown.max_simplification_error));
    navmesh_->generate();
    // The scene variant selects a navmesh only; the volume shown beside it is fixed at index 0.
    const VolumeGenVariant first_volume = volume_gen_variant(0);
    apply(*volume_, first_volume);
    log_line("[nav_gen_bench] render vol %d: cell=%.2f  radius=%.2f\n", 0, double(first_volume.cell_size),
             double(first_volume.agent_radius));
    volume_->generate();
    mesh_object_ = create_nav_gen_mesh_object(data, "nav_gen_mesh", context_);
    navmesh_drawer_ = std::make_unique<NavmeshDebugDraw>(navmesh_, "nav_gen_nm");
    navmesh_drawer_->show_wire(true, {0.0f, 0.8f, 0.2f});
    volume_drawer_ = std::make_unique<VolumeDebugDraw>(volume_, "nav_gen_vol");
    volume_drawer_->show_volume(true, {0.2f, 0.6f, 1.0f});
}

void NavGenBenchmark::update()
{
    if (context_.visual) {
        if (navmesh_drawer_)
            navmesh_drawer_->draw();
        if (volume_drawer_)
            volume_drawer_->draw();
        return;
    }
    if (!report_written_ && navmesh_) {
        // Set before the sweep so that later updates, which may still come before the run ends, do
        // not repeat it.
        report_written_ = true;
        run_all();
    }
}

void NavGenBenchmark::run_all()
{
    XmlReport report(report_file);
    report.open("nav_gen_benchmark").nest();
    report.open("navmesh_variants").nest();
    std::vector<glm::vec3> lines;
    // A refused build leaves nothing to draw: no edges, no voxels.
    int built = 0;
    float navmesh_total_ms = 0.0f, volume_total_ms = 0.0f;
    for (const int v : navmesh_variants_) {
        const NavmeshGenVariant variant = navmesh_gen_variant(v);
        apply(*navmesh_, variant);
        // The clock encloses generate() alone; applying settings, collecting lines and reporting
        // stay out of gen_ms.
        const Clock::time_point before = Clock::now();
        navmesh_->generate();
        const float gen_ms = elapsed_ms(before);
        navmesh_total_ms += gen_ms;
        // The vector is reused between variants and has to be empty here, or edges of an earlier
        // build could be counted again.
        lines.clear();
        navmesh_->debug_lines(lines);
        // An edge is two consecutive points, so 300 points make 150 edges.
        const int edges = int(lines.size() / 2);
        built += edges > 0;
        // The log counts variants from 1, while idx in the report is the zero-based index that
        // navmesh_gen_variant() takes.
        log_line("[nav_gen_bench] nm %2d/%d  cell=%.2f  radius=%.2f  simp=%.1f  gen=%.1f ms  edges=%d\n", v + 1,
                 navmesh_gen_variant_count, double(variant.cell_size), double(variant.agent_radius),
                 double(variant.max_simplification_error), double(gen_ms), edges);
        report.open("variant")
            .attribute("idx", v)
            .attribute("cell_size", variant.cell_size)
            .attribute("agent_radius", variant.agent_radius)
            .attribute("max_simplification_error", variant.max_simplification_error)
            .attribute("gen_ms", gen_ms)
            .attribute("edge_count", edges)
            .end();
    }
    report.close("navmesh_variants");
    report.open("volume_variants").nest();
    for (const int w : volume_variants_) {
        const VolumeGenVariant variant = volume_gen_variant(w);
        apply(*volume_, variant);
        const Clock::time_point before = Clock::now();
        volume_->generate();
        const float gen_ms = elapsed_ms(before);
        volume_total_ms += gen_ms;
        built += !volume_->debug_lines().empty();
        log_line("[nav_gen_bench] vol %2d/%d  cell=%.2f  radius=%.2f  gen=%.1f ms\n", w + 1, volume_gen_variant_count,
                 double(variant.cell_size), double(variant.agent_radius), double(gen_ms));
        report.open("variant")
            .attribute("idx", w)
            .attribute("cell_size", variant.cell_size)
            .attribute("agent_radius", variant.agent_radius)
            .attribute("gen_ms", gen_ms)
            .end();
    }
    report.close("volume_variants");
    report.close("nav_gen_benchmark");
    log_line("[nav_gen_bench] summary: %zu navmesh builds in %.1f ms, %zu volume builds in %.1f ms\n",
             navmesh_variants_.size(), double(navmesh_total_ms), volume_variants_.size(), double(volume_total_ms));
    const bool written = close_report(report, tag, "[nav_gen_bench] nav_gen_benchmark.xml written.\n");
    // Fails the run only if builds were asked for and none gave output. With both lists empty,
    // built is 0 as well, but that is no failure.
    const bool nothing_built = built == 0 && !(navmesh_variants_.empty() && volume_variants_.empty());
    if (nothing_built)
        log_line("[nav_gen_bench] FAILED: every build was refused, nothing was built.\n");
    end_run_after_report(written && !nothing_built);
}

void NavGenBenchmark::stop()
{
    // The drawers were given pointers to the nodes, so they go before the scene that holds those
    // nodes is erased.
    navmesh_drawer_.reset();
    volume_drawer_.reset();
    if (mesh_object_) {
        detail::remove_visual(mesh_object_, "nav_gen_mesh");
        mesh_object_ = nullptr;
    }
    // The name must match the one passed to create_scene_nav() in start(). The pointers obtained
    // from that scene are cleared afterwards so that update() cannot use them.
    erase_navigation_scene("nav_gen_bench");
    scene_nav_ = nullptr;
    navmesh_ = nullptr;
    volume_ = nullptr;
}

} // namespace gam
