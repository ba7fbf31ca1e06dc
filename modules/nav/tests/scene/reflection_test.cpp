/*
 * Builds navmeshes, voxel volumes and crowds by calling their functions by name, and checks the
 * results against the same calls made directly in C++. Arguments are wrapped as reflected values,
 * call runs the named function, and item_of or points_of unwraps what comes back. The two path
 * tests create a node, give it geometry and a cell size, generate, and then ask for a path. The
 * two refusal tests send wrong types, items of the wrong kind and out-of-range numbers, and check
 * that the crowds keep no trace of them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/managers/volume_navigation_manager.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/voxel/voxel_agent.hpp"
#include "nav_world.hpp"

namespace {

using namespace nav::test;
using Reflected = NavWorld;

R::ValuePtr text(const char* s) { return R::make_value(s); }
R::ValuePtr item(com::ContextItem* i) { return R::make_item_value(i); }

// Unpacks a reflected ARRAY into plain points. An element that is not a VEC3 is recorded as a test
// failure and left out, so the loop goes on without touching a null pointer. The array cast itself
// is dereferenced at once, so the caller must pass a value that holds an ARRAY.
std::vector<glm::vec3> points_of(const R::ValuePtr& value)
{
    std::vector<glm::vec3> out;
    for (const R::ValuePtr& element : R::value_cast<R::ValueARRAY>(value)->value) {
        auto* p = R::value_cast<R::ValueVEC3>(element);
        EXPECT_NE(p, nullptr);
        if (p)
            out.push_back(p->value);
    }
    return out;
}

// Two polygon centres of the navmesh that a path joins, far apart.
std::pair<glm::vec3, glm::vec3> joined_points(const nav::NavmeshNode& node)
{
    const nav::NavmeshData& d = node.pathfinder()->navmesh_data();
    // The centre is the mean of the polygon's first vertex_count corners, then converted, since
    // find_path is asked in world space. For corners (0,0,0), (3,0,0) and (0,0,3) the mean before
    // conversion is (1,0,1).
    const auto centre = [&](const nav::NavmeshPolygon& p) {
        glm::vec3 c(0.0f);
        for (int k = 0; k < p.vertex_count; ++k)
            c += d.vertex(p.vertices[k]);
        return nav::to_world_space(c / float(p.vertex_count));
    };
    // front() needs at least one polygon, which the caller asserts before it gets here. Both ends
    // start as a, so if no candidate qualifies the result is {a, a}.
    const glm::vec3 a = centre(d.polygons.front());
    std::pair<glm::vec3, glm::vec3> best{a, a};
    // Polygons 0, 7, 14 and so on are tried, which limits the number of path searches on a large
    // mesh.
    for (std::size_t i = 0; i < d.polygons.size(); i += 7) {
        const glm::vec3 b = centre(d.polygons[i]);
        // The cheap distance test comes first, so a path is searched only for a candidate farther
        // than the best so far. With reachable candidates 3, 2 and 5 units from a, the second is
        // skipped without a search and the third wins.
        if (glm::distance(a, b) > glm::distance(best.first, best.second) && node.find_path(a, b).size() >= 2)
            best.second = b;
    }
    return best;
}

// A script's whole road: everything below goes through reflected calls by name.
TEST_F(Reflected, SceneNavmeshAndPathThroughReflectionOnly)
{
    com::ContextItem* system =
        item_of(call(*root, "locate", {R::make_value(std::vector<std::string>{"nav", "navigation_system.lib"})}));
    ASSERT_NE(system, nullptr);
    com::ContextItem* s = item_of(call(*system, "create_scene_nav", {text("reflected")}));
    ASSERT_NE(s, nullptr);
    // Registering first gives grass an id of its own; a name that is not registered answers with
    // walkable's id instead.
    EXPECT_EQ(R::value_cast<R::ValueINT>(call(*s, "register_area", {text("grass")}))->value, 1);
    com::ContextItem* mesh = item_of(call(*s, "create_mesh_data_glb", {text("terrain"), text("meshes/nav_test.glb")}));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(item_of(call(*s, "find_mesh_data", {text("terrain")})), mesh);
    com::ContextItem* navmesh = item_of(call(*s, "create_navmesh", {text("ground")}));
    ASSERT_NE(navmesh, nullptr);
    EXPECT_EQ(item_of(call(*s, "find_navmesh", {text("ground")})), navmesh);
    com::ContextItem* config = item_of(call(*navmesh, "config"));
    ASSERT_NE(config, nullptr);
    call(*config, "set_cell_size", {R::make_value(0.5f)});
    // The geometry folder is reached by a path that contains the navmesh's name, so create_navmesh
    // has to come first.
    com::ContextItem* geometry = item_of(
        call(*s, "locate", {R::make_value(std::vector<std::string>{"generation", "navmeshes", "ground", "geometry"})}));
    ASSERT_NE(geometry, nullptr);
    call(*geometry, "add_geometry", {item(mesh), text("grass")});
    call(*navmesh, "generate");

    // The cast to a reference throws std::bad_cast if the item is of another kind. The node is
    // used directly just to pick the endpoints and as the yardstick for the reflected path.
    auto& node = dynamic_cast<nav::NavmeshNode&>(*navmesh);
    ASSERT_FALSE(node.pathfinder()->navmesh_data().polygons.empty());
    const auto [from, to] = joined_points(node);
    const R::ValuePtr path = call(*navmesh, "find_path", {R::make_value(from), R::make_value(to)});
    ASSERT_EQ(path->type(), R::Type::ARRAY);
    const std::vector<glm::vec3> reflected = points_of(path);
    EXPECT_GE(reflected.size(), 2u);
    // Compared exactly, with no tolerance: the reflected call must hand both points on unchanged
    // and return the same list as the direct call.
    EXPECT_EQ(reflected, node.find_path(from, to));

    // The crowd of the same scene, also by name.
    com::ContextItem* manager = item_of(call(*s, "create_terrain_manager", {text("walkers")}));
    ASSERT_NE(manager, nullptr);
    R::ValueOBJECT::payload_type params{{"radius", R::make_value(0.4f)}, {"max_speed", R::make_value(2.0f)}};
    com::ContextItem* agent =
        item_of(call(*manager, "add_agent",
                     {text("a"), R::make_value(from), item(navmesh), std::make_shared<R::ValueOBJECT>(params)}));
    ASSERT_NE(agent, nullptr);
    call(*agent, "request_move", {R::make_value(to)});
    // request_move alone does not shift the agent. No update has run since add_agent, so the
    // position is still exactly the start.
    EXPECT_EQ(R::value_cast<R::ValueVEC3>(call(*agent, "position"))->value, from);
    call(*manager, "remove_agent", {item(agent)});
    // Navmeshes and volumes are looked up separately: ground names a navmesh, so the volume lookup
    // finds nothing.
    EXPECT_EQ(item_of(call(*s, "find_volume_nav", {text("ground")})), nullptr);
}

TEST_F(Reflected, VolumeAnswersPathsByName)
{
    nav::SceneNavigation* s = scene();
    com::ContextItem* volume = item_of(call(*s, "create_volume_nav", {text("air")}));
    ASSERT_NE(volume, nullptr);
    // Two opposite corners, from -4 to 4 on each axis, and one triangle that names vertex 0 three
    // times: the mesh spans 8 units per axis but has no real surface. The query points, at -2.5
    // and 2.5, lie inside that span.
    com::ContextItem* box = s->create_mesh_data("box", {-4, -4, -4, 4, 4, 4}, {0, 0, 0});
    com::ContextItem* geometry = s->locate({"generation", "volumetric", "air", "geometry"});
    call(*geometry, "add_geometry", {item(box), text("walkable")});
    call(*item_of(call(*volume, "config")), "set_cell_size", {R::make_value(1.0f)});
    call(*volume, "generate");
    const auto& node = dynamic_cast<nav::VolumeNode&>(*volume);
    // A cell size set by name has to reach the grid that generate builds, so it is set before that
    // call.
    EXPECT_EQ(node.agent()->grid().cell_size, 1.0f);
    const glm::vec3 a(-2.5f, -2.5f, -2.5f), b(2.5f, 2.5f, 2.5f);
    // An ARRAY that already holds elements is replaced.
    const R::Function& f = volume->functions().at("find_path_smooth");
    // The two inputs are given here, and slot 0 of the finished arguments is the array that
    // receives the points.
    R::Arguments args = R::make_arguments(f, {R::make_value(a), R::make_value(b)});
    // The 7 is a marker: if the function appended to the array, points_of would meet an element
    // that is not a VEC3 and fail.
    R::value_cast<R::ValueARRAY>(args[0])->value.push_back(R::make_value(7));
    R::invoke(f, args);
    EXPECT_EQ(points_of(args[0]), node.find_path_smooth(a, b));
    EXPECT_FALSE(points_of(call(*volume, "find_path", {R::make_value(a), R::make_value(b)})).empty());
}

// Scripts and peers reach every function: a value of the wrong type is a TypeError, an item
// of the wrong kind is no item, and nothing is cast blindly.
TEST_F(Reflected, WrongValuesAreRefusedBeforeUse)
{
    nav::SceneNavigation* s = scene();
    nav::NavmeshNode* navmesh = s->create_navmesh("ground");
    nav::VolumeNode* volume = s->create_volume_nav("air");
    nav::TerrainNavigationManager* walkers = s->create_terrain_manager("walkers", 0.5f);
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.5f);
    const auto object = [](R::ValueOBJECT::payload_type members) {
        return std::make_shared<R::ValueOBJECT>(std::move(members));
    };

    EXPECT_THROW(call(*s, "register_area", {R::make_value(1)}), R::TypeError);
    // A missing argument is refused in the same way as one of the wrong type.
    EXPECT_THROW(call(*s, "create_navmesh", {}), R::TypeError);
    EXPECT_THROW(call(*navmesh, "find_path", {R::make_value(1.0f), R::make_value(glm::vec3(0.0f))}), R::TypeError);
    // The check reaches into the object: radius holds text, so the call throws before an agent
    // exists.
    EXPECT_THROW(call(*walkers, "add_agent",
                      {text("a"), R::make_value(glm::vec3(0.0f)), item(navmesh), object({{"radius", text("wide")}})}),
                 R::TypeError);
    // The second argument is a float, and 2.0 is refused rather than converted to the integer 2.
    EXPECT_THROW(call(*walkers, "set_rvo_samples", {R::make_value(8), R::make_value(2.0f)}), R::TypeError);
    EXPECT_THROW(call(*flyers, "add_obstacle", {text("o"), R::make_value(glm::vec3(0.0f)), R::make_value(1)}),
                 R::TypeError);
    EXPECT_TRUE(walkers->agents_folder()->empty());
    EXPECT_TRUE(walkers->crowd()->owns(nav::TerrainAgentHandle("x")) == false);

    // Items of another kind: no agent, no slot taken.
    EXPECT_EQ(
        item_of(call(*walkers, "add_agent", {text("a"), R::make_value(glm::vec3(0.0f)), item(volume), object({})})),
        nullptr);
    EXPECT_EQ(
        item_of(call(*flyers, "add_agent", {text("a"), R::make_value(glm::vec3(0.0f)), item(navmesh), object({})})),
        nullptr);
    // Slot 0 goes to the first accepted agent, as the end of this test shows, so finding it
    // inactive means the refused add took nothing.
    EXPECT_FALSE(flyers->crowd()->is_active(0));
    // A navmesh, a volume and a null item in turn: removal must neither throw nor delete what it
    // was handed, which the lookup afterwards confirms for the navmesh.
    call(*walkers, "remove_agent", {item(navmesh)});
    call(*walkers, "remove_obstacle", {item(volume)});
    call(*walkers, "remove_agent", {item(nullptr)});
    EXPECT_EQ(s->find_navmesh("ground"), navmesh);

    // An agent handle of one manager is not removed by the other.
    com::ContextItem* flyer =
        item_of(call(*flyers, "add_agent", {text("f"), R::make_value(glm::vec3(0.0f)), item(volume), object({})}));
    ASSERT_NE(flyer, nullptr);
    // Capture opens just before the call and closes just after it, so the message found belongs to
    // this removal.
    testing::internal::CaptureStderr();
    call(*walkers, "remove_agent", {item(flyer)});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[nav]"), std::string::npos);
    EXPECT_TRUE(flyers->crowd()->is_active(0));
    EXPECT_EQ(flyers->agents_folder()->find("f"), flyer);
}

// Every agent parameter outside its range, through both managers and both entry points: the
// agent is refused with a line naming the parameter, and no slot is taken.
TEST_F(Reflected, AgentParametersOutOfRangeAreRefused)
{
    nav::SceneNavigation* s = scene();
    nav::NavmeshNode* navmesh = s->create_navmesh("ground");
    nav::VolumeNode* volume = s->create_volume_nav("air");
    nav::TerrainNavigationManager* walkers = s->create_terrain_manager("walkers", 0.5f);
    nav::VolumeNavigationManager* flyers = s->create_volume_manager("flyers", 0.5f);
    // NaN compares false with any number, so a check written as value < low || value > high would
    // let it pass. Each list below therefore tests it apart from the infinities.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each row ties a reflected member name to the C++ field of the same parameter, so one bad
    // value can go down both entry points. Zero is absent from the lists of height and
    // neighbor_dist because it is in range for them.
    const struct {
        const char* key;
        float nav::AgentParams::*field;
        std::vector<float> bad;
    } cases[] = {
        {"radius", &nav::AgentParams::radius, {nan, inf, -inf, 1e30f, 0.0f, -0.6f, 51.0f}},
        {"height", &nav::AgentParams::height, {nan, inf, -1.0f, 101.0f}},
        {"max_speed", &nav::AgentParams::max_speed, {nan, inf, 0.0f, -3.5f, 101.0f}},
        {"max_acceleration", &nav::AgentParams::max_acceleration, {nan, inf, 0.0f, -8.0f, 1e5f}},
        {"neighbor_dist", &nav::AgentParams::neighbor_dist, {nan, inf, -5.0f, 1001.0f}},
        {"time_horizon", &nav::AgentParams::time_horizon, {nan, inf, 0.0f, 0.05f, -2.5f, 61.0f}},
    };
    // Runs one add while stderr is captured, then requires a null result and a line that names the
    // parameter. The add is passed as a function so that it runs inside the capture and not while
    // the arguments are being built.
    const auto refused = [](const std::function<com::ContextItem*()>& add, const std::string& what) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(add(), nullptr) << what;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[nav] Agent parameter " + what), std::string::npos) << said;
    };
    // The lists hold 7, 4, 5, 5, 4 and 6 values, 31 in all, and each goes through four adds, so
    // 124 refusals are checked.
    for (const auto& c : cases)
        for (const float value : c.bad) {
            const std::string what = std::string(c.key) + " must lie in";
            nav::AgentParams params;
            // The other fields keep their defaults, so the refusal must come from this one.
            params.*c.field = value;
            const auto members =
                std::make_shared<R::ValueOBJECT>(R::ValueOBJECT::payload_type{{c.key, R::make_value(value)}});
            const R::ValuePtr at = R::make_value(glm::vec3(0.0f));
            refused([&] { return walkers->add_agent("a", glm::vec3(0.0f), navmesh, params); }, what);
            refused([&] { return flyers->add_agent("a", glm::vec3(0.0f), volume, params); }, what);
            refused(
                [&] {
                    return item_of(call(*walkers, "add_agent", {text("a"), at, item(navmesh), members}));
                },
                what);
            refused([&] { return item_of(call(*flyers, "add_agent", {text("a"), at, item(volume), members})); }, what);
        }
    // Checked once after the whole table: a slot or folder entry left behind by a refusal would
    // still show here.
    EXPECT_FALSE(walkers->crowd()->is_active(0));
    EXPECT_FALSE(flyers->crowd()->is_active(0));
    EXPECT_TRUE(walkers->agents_folder()->empty());
    EXPECT_TRUE(flyers->agents_folder()->empty());

    // A start that is no point is refused as well; the ends of the ranges are taken.
    testing::internal::CaptureStderr();
    EXPECT_EQ(walkers->add_agent("a", glm::vec3(nan, 0, 0), navmesh, nav::AgentParams{}), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[nav] Agent position"), std::string::npos);
    // Read in the order of the table above, least has a time_horizon of 0.1 where 0.05 was
    // refused, and most has a radius of 50 where 51 was refused. A change to a limit must
    // therefore be made in both places.
    nav::AgentParams least{0.01f, 0.0f, 0.01f, 0.01f, 0.0f, 0.1f}, most{50.0f, 100.0f, 100.0f, 1e4f, 1000.0f, 60.0f};
    EXPECT_NE(walkers->add_agent("least", glm::vec3(0.0f), navmesh, least), nullptr);
    EXPECT_NE(flyers->add_agent("most", glm::vec3(0.0f), volume, most), nullptr);
}

} // namespace
