/*
 * Exercises navmesh and volume nodes through their life: unlinked, linked to inputs, generated,
 * searched and released. Most tests let a scene create the node, add meshes to its geometry,
 * adjust its config and then call generate(), which is the step that turns inputs into something
 * searchable. Later config changes therefore leave earlier results alone. Failures are reported on
 * stderr and queries return empty results, so the tests compare exact messages and check for empty
 * paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/voxel/voxel_agent.hpp"
#include "nav_world.hpp"

namespace {

using namespace nav::test;
using Items = NavWorld;

// A strip of ground from x0 to x1 across y in [-10, 10].
std::vector<float> strip(float x0, float x1) { return {x0, -10, 0, x1, -10, 0, x1, 10, 0, x0, 10, 0}; }

// Returns everything written to stderr while work runs, so an exact comparison also catches extra
// output. GoogleTest allows one stderr capture at a time, so calls must not be nested.
std::string stderr_of(const std::function<void()>& work)
{
    testing::internal::CaptureStderr();
    work();
    return testing::internal::GetCapturedStderr();
}

TEST_F(Items, NavmeshReportsWhatItCannotBuildFrom)
{
    // Built without a scene, so it has no inputs beside it: generate() reports that, while the
    // queries quietly return null or empty.
    nav::NavmeshNode loose("loose");
    EXPECT_EQ(stderr_of([&] { loose.generate(); }), "[NavmeshNode] generate() called before initialize()\n");
    EXPECT_EQ(loose.config(), nullptr);
    EXPECT_TRUE(loose.find_path({0, 0, 0}, {1, 0, 0}).empty());

    nav::SceneNavigation* s = scene();
    nav::NavmeshNode* node = s->create_navmesh("ground");
    // A linked mesh without vertices or triangles counts as no geometry at all.
    node->geometry()->add_geometry(s->create_mesh_data("empty", {}, {}), "walkable");
    EXPECT_EQ(stderr_of([&] { node->generate(); }), "[NavmeshNode] no geometry linked\n");
    // The same node without its scene fails with the longer message, so the two cases can be told
    // apart.
    node->set_scene(nullptr);
    EXPECT_EQ(stderr_of([&] { node->generate(); }),
              "[NavmeshNode] no geometry linked — call geometry()->add_geometry() first\n");
}

TEST_F(Items, NavmeshBuildsWithItsConfigOrTheDefaults)
{
    nav::SceneNavigation* s = scene();
    nav::MeshDataFile* ground = s->create_mesh_data("ground", square_vertices(10.0f), square_indices());
    // Builds a reference mesh straight from the pathfinder, bypassing the node. Equal vertices
    // then show which settings the node used, which relies on generate() giving the same output
    // for the same input.
    const auto built = [&](const nav::NavmeshSettings& settings) {
        nav::NavmeshPathfinder direct;
        direct.generate(ground->vertices(), ground->indices(), settings);
        return direct.navmesh_data().vertices;
    };
    nav::NavmeshNode* node = s->create_navmesh("n");
    node->geometry()->add_geometry(ground, "walkable");
    node->config()->settings().cell_size = 0.5f;
    node->generate();
    // All but the cell size stays at its default, so the match also shows that a new config node
    // starts from the defaults.
    nav::NavmeshSettings coarse;
    coarse.cell_size = 0.5f;
    EXPECT_EQ(node->pathfinder()->navmesh_data().vertices, built(coarse));
    node->config()->settings().cell_size = 0.3f; // no effect until the next generate
    EXPECT_EQ(node->pathfinder()->navmesh_data().vertices, built(coarse));

    // Erasing the config from the tree must make the node forget it rather than keep a stale
    // pointer; the next generate() then uses default settings.
    static_cast<com::Folder*>(s->locate({"generation", "navmeshes", "n"}))->erase("config");
    EXPECT_EQ(node->config(), nullptr);
    node->generate();
    EXPECT_EQ(node->pathfinder()->navmesh_data().vertices, built(nav::NavmeshSettings{}));
    EXPECT_FALSE(node->find_path({-8, -8, 0}, {8, 8, 0}).empty());
}

TEST_F(Items, NavmeshSearchesWithTheScenesAreaCosts)
{
    nav::SceneNavigation* s = scene();
    s->register_area("mud");
    nav::NavmeshNode* node = s->create_navmesh("n");
    node->geometry()->add_geometry(s->create_mesh_data("left", strip(-10, -2), square_indices()), "walkable");
    // The mud covers x from -2 to 2 over the full depth of the ground, so no route from x = -8 to
    // x = 8 can avoid it.
    node->geometry()->add_geometry(s->create_mesh_data("mud", strip(-2, 2), square_indices()), "mud");
    node->geometry()->add_geometry(s->create_mesh_data("right", strip(2, 10), square_indices()), "walkable");
    node->config()->settings().cell_size = 0.5f;
    node->generate();
    const glm::vec3 from(-8, 0, 0), to(8, 0, 0);
    EXPECT_FALSE(node->find_path_filtered(from, to, {{"mud", 3.0f}}).empty());
    // A cost of 0 closes the area instead of making it free, and with no way round the path is
    // empty. A cost of 3 above leaves it passable.
    EXPECT_TRUE(node->find_path_filtered(from, to, {{"mud", 0.0f}}).empty());
    EXPECT_EQ(node->find_path_filtered(from, to, {}), node->find_path(from, to));

    std::vector<glm::vec3> points;
    std::vector<std::int32_t> indices;
    node->area_mesh("mud", points, indices);
    EXPECT_FALSE(indices.empty());
    // Area borders follow the grid, so one cell of 0.5 is allowed beyond the strip's edges at -2
    // and 2.
    for (const glm::vec3& p : points)
        EXPECT_TRUE(p.x >= -2.5f && p.x <= 2.5f) << p.x;
    const auto kept = points.size();
    // An unknown area adds no points and does not clear those already in the buffer.
    node->area_mesh("unknown", points, indices);
    EXPECT_EQ(points.size(), kept);
}

TEST_F(Items, NavmeshReleaseForgetsItsInputs)
{
    nav::SceneNavigation* s = scene();
    nav::NavmeshNode* node = s->create_navmesh("n");
    ASSERT_NE(node->config(), nullptr);
    // Release returns the node to the state of a loose one although it still sits in the tree,
    // with the same message from generate().
    node->release();
    EXPECT_EQ(node->config(), nullptr);
    EXPECT_EQ(node->pathfinder(), nullptr);
    EXPECT_TRUE(node->find_path({0, 0, 0}, {1, 1, 0}).empty());
    EXPECT_EQ(stderr_of([&] { node->generate(); }), "[NavmeshNode] generate() called before initialize()\n");
    // Sets the node up again before the fixture takes the tree down.
    node->initialize();
}

TEST_F(Items, VolumeIsSilentUnlinkedAndReportsEmptyGeometry)
{
    nav::VolumeNode loose("loose");
    // Unlike a navmesh node, an unlinked volume node prints nothing; it reports missing geometry
    // once it has its inputs, as below.
    EXPECT_EQ(stderr_of([&] { loose.generate(); }), "");
    EXPECT_EQ(loose.config(), nullptr);
    EXPECT_TRUE(loose.find_path({0, 0, 0}, {1, 0, 0}).empty());
    EXPECT_TRUE(loose.find_path_smooth({0, 0, 0}, {1, 0, 0}).empty());
    EXPECT_TRUE(loose.debug_lines().empty());

    nav::SceneNavigation* s = scene();
    nav::VolumeNode* node = s->create_volume_nav("air");
    EXPECT_EQ(stderr_of([&] { node->generate(); }), "[VolumeNode] no geometry linked\n");
}

TEST_F(Items, VolumeBuildsWithItsConfigOrTheDefaults)
{
    nav::SceneNavigation* s = scene();
    nav::VolumeNode* node = s->create_volume_nav("air");
    // Two opposite corners span a cube of side 6. The one triangle repeats vertex 0, so it has no
    // area that could stand between the points searched below.
    node->geometry()->add_geometry(s->create_mesh_data("box", {-3, -3, -3, 3, 3, 3}, {0, 0, 0}), "walkable");
    node->config()->settings().cell_size = 1.0f;
    // Differs from the cell size on purpose: the grid must report 1.0, not 0.75.
    node->config()->settings().cell_height = 0.75f;
    node->generate();
    EXPECT_EQ(node->agent()->grid().cell_size, 1.0f);
    node->config()->settings().cell_size = 0.25f;
    EXPECT_EQ(node->agent()->grid().cell_size, 1.0f); // until the next generate
    const glm::vec3 a(-2, -2, -2), b(2, 2, 2);
    EXPECT_FALSE(node->find_path(a, b).empty());
    EXPECT_FALSE(node->find_path_astar(a, b).empty());
    EXPECT_FALSE(node->path_voxels(node->find_path(a, b)).empty());

    static_cast<com::Folder*>(s->locate({"generation", "volumetric", "air"}))->erase("config");
    node->generate();
    // The default, told apart from both the 1.0 of the last build and the 0.25 set just before the
    // config was erased.
    EXPECT_EQ(node->agent()->grid().cell_size, 0.5f);

    node->release();
    // Initializing links the inputs again but does not bring back the released grid, so searches
    // stay empty until another generate().
    node->initialize();
    EXPECT_TRUE(node->find_path(a, b).empty());
}

} // namespace
