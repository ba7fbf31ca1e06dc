#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nav/navmesh/navmesh_pathfinder.hpp"

namespace nav {
namespace {

// Closed world-space box (z up), faces wound counter-clockwise seen from outside.
void add_box(std::vector<float>& v, std::vector<std::int32_t>& idx, const glm::vec3& lo, const glm::vec3& hi)
{
    const std::int32_t b = std::int32_t(v.size() / 3);
    for (int k = 0; k < 8; ++k) {
        const glm::vec3 p((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
        v.insert(v.end(), {p.x, p.y, p.z});
    }
    // Corner k has x from bit 0, y from bit 1, z from bit 2.
    const std::int32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        idx.insert(idx.end(), {b + f[0], b + f[1], b + f[2], b + f[0], b + f[2], b + f[3]});
}

NavmeshSettings fine_settings(float cell)
{
    NavmeshSettings s;
    s.cell_size = cell;
    s.cell_height = 0.1f;
    s.agent_climb = 0.5f;
    s.agent_radius = 0.3f;
    s.min_region_area = 0.0f;
    return s;
}

// A slab with a 0.2 m wall across its whole width, moved in 0.1 m steps: at fine cells many of the
// wall's faces lie on column boundaries. A path between points 3 m either side of the wall can
// only exist through it, so every position must give none, while each side alone stays walkable.
TEST(ThinWalls, SlabWallBlocksAtEveryPositionAndCell)
{
    constexpr float slab_x0 = -8.0f, slab_x1 = 31.2f, slab_y0 = 0.0f, slab_y1 = 8.0f;
    constexpr float wall_thickness = 0.2f, wall_height = 2.5f;
    constexpr int positions = 230;
    for (const float cell : {0.1f, 0.15f, 0.2f, 0.3f, 0.5f, 1.0f}) {
        int leaks = 0, unwalkable = 0;
        std::string leaking;
        for (int k = 0; k < positions; ++k) {
            const float wall_x = 0.1f * float(k);
            std::vector<float> v;
            std::vector<std::int32_t> idx;
            add_box(v, idx, {slab_x0, slab_y0, -0.2f}, {slab_x1, slab_y1, 0.0f});
            add_box(v, idx, {wall_x, slab_y0, 0.0f}, {wall_x + wall_thickness, slab_y1, wall_height});
            NavmeshPathfinder pathfinder;
            pathfinder.generate(v, idx, fine_settings(cell));
            const float y = 0.5f * (slab_y0 + slab_y1);
            const glm::vec3 left(wall_x - 3.0f, y, 0.0f), right(wall_x + wall_thickness + 3.0f, y, 0.0f);
            if (!pathfinder.find_path(left, right).empty()) {
                ++leaks;
                leaking += " " + std::to_string(wall_x);
            }
            // Each side on its own still has a path: the test would otherwise pass on an empty navmesh.
            const glm::vec3 left_far(wall_x - 4.5f, y, 0.0f), right_far(wall_x + wall_thickness + 4.5f, y, 0.0f);
            if (pathfinder.find_path(left, left_far).empty() || pathfinder.find_path(right, right_far).empty())
                ++unwalkable;
        }
        EXPECT_EQ(leaks, 0) << "cell " << cell << ": paths through the wall at x =" << leaking;
        EXPECT_EQ(unwalkable, 0) << "cell " << cell;
    }
}

// A slab 8 m deep cut by a 0.2 m wall at x = 5 with one door of the given width in its middle.
bool path_through_door(float door_width, float radius, float cell)
{
    constexpr float depth = 8.0f, wall_x = 5.0f, wall_thickness = 0.2f, wall_height = 2.5f;
    std::vector<float> v;
    std::vector<std::int32_t> idx;
    add_box(v, idx, {0.0f, 0.0f, -0.2f}, {10.0f, depth, 0.0f});
    const float door_lo = 0.5f * (depth - door_width), door_hi = door_lo + door_width;
    add_box(v, idx, {wall_x, 0.0f, 0.0f}, {wall_x + wall_thickness, door_lo, wall_height});
    add_box(v, idx, {wall_x, door_hi, 0.0f}, {wall_x + wall_thickness, depth, wall_height});
    NavmeshSettings s = fine_settings(cell);
    s.agent_radius = radius;
    NavmeshPathfinder pathfinder;
    pathfinder.generate(v, idx, s);
    const glm::vec3 left(2.0f, 0.5f * depth, 0.0f), right(8.0f, 0.5f * depth, 0.0f);
    // Both rooms must be walkable, or a closed door would prove nothing.
    EXPECT_FALSE(pathfinder.find_path(left, {2.0f, 0.5f * depth + 1.0f, 0.0f}).empty());
    EXPECT_FALSE(pathfinder.find_path(right, {8.0f, 0.5f * depth + 1.0f, 0.0f}).empty());
    return !pathfinder.find_path(left, right).empty();
}

// A door narrower than the agent's diameter stays closed; one wider by the grid's rounding (a
// column of wall growth and of erosion on each side) is open. In between either may hold.
TEST(ThinWalls, DoorsOpenOnlyWhereTheAgentFits)
{
    struct Case {
        float door_width;
        float radius;
        float cell;
    };
    const Case cases[] = {
        {1.0f, 0.3f, 0.1f}, {1.0f, 0.3f, 0.15f}, {1.0f, 0.3f, 0.3f}, {0.5f, 0.3f, 0.1f}, {0.5f, 0.3f, 0.15f},
        {0.5f, 0.3f, 0.3f}, {1.4f, 0.6f, 0.1f},  {1.4f, 0.6f, 0.2f}, {1.1f, 0.6f, 0.1f}, {1.1f, 0.6f, 0.3f},
        {0.8f, 0.2f, 0.1f}, {0.3f, 0.2f, 0.1f},  {2.0f, 0.6f, 0.3f}, {1.0f, 0.5f, 0.1f}, {1.0f, 0.5f, 0.2f},
        {0.9f, 0.5f, 0.5f}, {2.4f, 0.5f, 0.5f},  {0.6f, 0.3f, 0.1f}, {1.6f, 0.6f, 0.1f}, {1.3f, 0.3f, 0.15f},
        {3.2f, 0.6f, 0.5f}, {1.4f, 0.3f, 0.2f},
    };
    for (const Case& c : cases) {
        const bool open = path_through_door(c.door_width, c.radius, c.cell);
        const float diameter = 2.0f * c.radius;
        const float rounding = 4.0f * c.cell;
        if (c.door_width < diameter) {
            EXPECT_FALSE(open) << "door " << c.door_width << " radius " << c.radius << " cell " << c.cell;
        } else if (c.door_width >= diameter + rounding) {
            EXPECT_TRUE(open) << "door " << c.door_width << " radius " << c.radius << " cell " << c.cell;
        }
    }
}

} // namespace
} // namespace nav
