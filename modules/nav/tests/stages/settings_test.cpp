/*
 * Pins how navigation settings are turned into whole grid units and which settings or grid sizes
 * are turned down. The first test fixes the defaults and traces them through derive_build_params.
 * The other two feed broken values to the validators and search the returned message for the
 * setting to blame, so the wording of those messages is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nav/inputs/settings.hpp"

namespace {

TEST(NavmeshSettings, DefaultsAndDerivedGridParameters)
{
    const nav::NavmeshSettings s;
    EXPECT_EQ(s.cell_size, 0.3f);
    EXPECT_EQ(s.cell_height, 0.2f);
    EXPECT_EQ(s.walkable_slope_angle, 45.0f);
    EXPECT_EQ(s.agent_height, 2.0f);
    EXPECT_EQ(s.agent_climb, 0.9f);
    EXPECT_EQ(s.agent_radius, 0.6f);
    EXPECT_EQ(s.max_edge_len, 12.0f);
    EXPECT_EQ(s.max_simplification_error, 1.3f);
    EXPECT_EQ(s.min_region_area, 8.0f);
    EXPECT_EQ(s.merge_region_area, 20.0f);
    EXPECT_EQ(s.max_verts_per_poly, 6);
    EXPECT_EQ(s.detail_sample_dist, 6.0f);
    EXPECT_EQ(s.detail_sample_max_error, 1.0f);
    const nav::VolumeSettings v;
    EXPECT_EQ(v.cell_size, 0.5f);
    EXPECT_EQ(v.cell_height, 0.5f);
    EXPECT_EQ(v.agent_radius, 0.4f);

    const nav::NavmeshBuildParams p = nav::derive_build_params(s);
    // Lengths become counts of cells: 2.0 / 0.2 gives 10 height steps, while 0.9 / 0.2 is 4.5 and
    // becomes 4, so the climb is rounded down.
    EXPECT_EQ(p.walkable_height, 10);
    EXPECT_EQ(p.walkable_climb, 4);
    EXPECT_EQ(p.walkable_radius, 2);
    // Region sizes are given as a side length in cells and squared into an area: 8 gives 64 and 20
    // gives 400, whatever the cell size.
    EXPECT_EQ(p.min_region_area, 64);
    EXPECT_EQ(p.merge_region_area, 400);
    EXPECT_EQ(p.max_edge_len, 40);
    // The detail values go the other way, from cells to metres: 6 x 0.3 is 1.8 and 1 x 0.2 is 0.2.
    EXPECT_FLOAT_EQ(p.detail_sample_dist, 1.8f);
    EXPECT_FLOAT_EQ(p.detail_sample_max_error, 0.2f);
    EXPECT_NEAR(p.walkable_slope_cos, 0.70710677f, 1e-6f);
    EXPECT_EQ(p.border_size, 0);
    EXPECT_EQ(nav::validate_navmesh_settings(s), "");
}

struct BadSetting {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*apply)(nav::NavmeshSettings&);
};

TEST(NavmeshSettings, ValidationNamesTheUnusableSetting)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Static so that the captureless lambdas can read it; the loop below sets it before they run.
    static float bad_float;
    const BadSetting cases[] = {
        {"cell_size", [](nav::NavmeshSettings& s) { s.cell_size = 0.0f; }},
        {"cell_size", [](nav::NavmeshSettings& s) { s.cell_size = -0.3f; }},
        {"cell_size", [](nav::NavmeshSettings& s) { s.cell_size = bad_float; }},
        {"cell_height", [](nav::NavmeshSettings& s) { s.cell_height = 0.0f; }},
        {"agent_height", [](nav::NavmeshSettings& s) { s.agent_height = -1.0f; }},
        {"agent_climb", [](nav::NavmeshSettings& s) { s.agent_climb = bad_float; }},
        // 77 m at 0.3 m cells is 257 cells: the 8-bit erosion threshold would wrap.
        {"agent_radius", [](nav::NavmeshSettings& s) { s.agent_radius = 77.0f; }},
        {"agent_radius", [](nav::NavmeshSettings& s) { s.agent_radius = -0.5f; }},
        {"max_edge_len", [](nav::NavmeshSettings& s) { s.max_edge_len = bad_float; }},
        {"min_region_area", [](nav::NavmeshSettings& s) { s.min_region_area = 1e6f; }},
        {"merge_region_area", [](nav::NavmeshSettings& s) { s.merge_region_area = -3.0f; }},
        {"max_verts_per_poly", [](nav::NavmeshSettings& s) { s.max_verts_per_poly = 2; }},
        {"max_verts_per_poly", [](nav::NavmeshSettings& s) { s.max_verts_per_poly = 7; }},
        {"detail_sample_max_error", [](nav::NavmeshSettings& s) { s.detail_sample_max_error = bad_float; }},
        {"max_build_mib", [](nav::NavmeshSettings& s) { s.max_build_mib = -1.0f; }},
        {"max_build_mib", [](nav::NavmeshSettings& s) { s.max_build_mib = std::numeric_limits<float>::quiet_NaN(); }},
    };
    // The whole table runs once with NaN and once with infinity; rows that do not read bad_float
    // just repeat.
    for (float bad : {nan, inf}) {
        bad_float = bad;
        for (const BadSetting& c : cases) {
            // Fresh defaults for each row leave one bad value at a time, so the name found in the
            // message can only come from that value.
            nav::NavmeshSettings s;
            c.apply(s);
            const std::string message = nav::validate_navmesh_settings(s);
            EXPECT_NE(message.find(c.name), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(NavmeshSettings, GridValidationRefusesUnallocatableGrids)
{
    nav::NavmeshSettings s;
    EXPECT_EQ(nav::validate_navmesh_grid(s, {0, 0, 0}, {100, 20, 100}), "");
    s.cell_size = 1e-4f; // a million columns per side
    EXPECT_NE(nav::validate_navmesh_grid(s, {0, 0, 0}, {100, 20, 100}).find("cell_size"), std::string::npos);
    // One side past 65535 columns, well within the total: a 16-bit polygon vertex cannot reach it.
    s.cell_size = 1.0f;
    // 65535 columns is the longest side allowed; the next line adds one more.
    EXPECT_EQ(nav::validate_navmesh_grid(s, {0, 0, 0}, {65535, 1, 1}), "");
    EXPECT_NE(nav::validate_navmesh_grid(s, {0, 0, 0}, {65536, 1, 1}).find("16-bit"), std::string::npos);
    EXPECT_NE(nav::validate_navmesh_grid(s, {0, 0, 0}, {1, 1, 70000}).find("cell_size 1 gives a grid of 1 x 70000"),
              std::string::npos);
    // Back to a usable cell size, so that the height step is the only thing left to complain
    // about.
    s.cell_size = 0.3f;
    s.cell_height = 1e-4f; // 200000 height steps
    EXPECT_NE(nav::validate_navmesh_grid(s, {0, 0, 0}, {100, 20, 100}).find("cell_height"), std::string::npos);
    s.cell_height = 0.2f;
    EXPECT_NE(nav::validate_navmesh_grid(s, {0, 0, 0}, {std::numeric_limits<float>::infinity(), 1, 1}), "");
}

} // namespace
