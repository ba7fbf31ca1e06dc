// Writes the indoor benchmark level "data/meshes/nav_dungeon.glb": a 30 m x 40 m block of three
// levels 3.5 m apart under a flat roof. Every level has a corridor along y with rooms off both
// sides behind thin walls and doors. East of the corridor an open hall rises through all levels
// between four pillars, and crates stand in the rooms; the top level crosses it on a railed bridge to a gallery along
// the far wall. Stairs join the levels in the west rooms, ramps in the east rooms, each under an opening in the slab
// above. Floors are laid in 1 m tiles, as level editors export them. A yard of ground surrounds the block. Nothing is
// random: the file is the same on every run. World coordinates, z up, every surface wound counter-clockwise seen from
// outside.
//
// Usage: make_nav_dungeon [output path]   (default: data/meshes/nav_dungeon.glb)

#include "nav_mesh_builder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>

namespace {

using tools::MeshBuilder;

constexpr int size_x = 30, size_y = 40; // footprint in whole metres
constexpr int levels = 3;
constexpr float level_height = 3.5f;
constexpr float slab = 0.2f;
constexpr float wall = 0.2f;
constexpr float door_width = 1.4f, door_height = 2.2f;
constexpr float railing = 1.0f;
constexpr int corridor_x0 = 13, corridor_x1 = 17;
// West rooms split along y at these walls; east rooms likewise, with the hall between.
const std::vector<float> west_partitions{8.0f, 16.0f, 24.0f, 32.0f};
const std::vector<float> east_partitions{7.0f, 33.0f};
constexpr int hall_y0 = 14, hall_y1 = 26;
constexpr int gallery_x0 = 28; // the top level's walkway along the hall's far wall
constexpr float bridge_y0 = 19.0f, bridge_y1 = 21.0f;
constexpr float step_rise = 0.175f, step_run = 0.3f;
constexpr float crate_height = 0.6f;
constexpr int yard = 5; // metres of ground around the block
constexpr int steps_per_flight = int(level_height / step_rise + 0.5f);

// Whole-metre rectangle in x-y, so that floor tiles fall wholly inside or outside of it.
struct Rect {
    float x0, y0, x1, y1;
    bool contains(float x, float y) const { return x > x0 && x < x1 && y > y0 && y < y1; }
};

float floor_top(int level) { return float(level) * level_height + slab; }
float ceiling_bottom(int level) { return float(level + 1) * level_height; }

// A climb from level k to k + 1: stairs or a ramp in a lane, rising towards +x, -x or -y, +y.
struct Climb {
    Rect lane;
    int from_level;
    bool ramp;
    glm::vec2 rising; // unit direction of the climb in x-y
};

const Climb climbs[] = {
    {{1, 1, 4, 7}, 0, false, {0, 1}},     // stairs in the first west room
    {{1, 33, 4, 39}, 1, false, {0, -1}},  // stairs in the last west room
    {{18, 1, 28, 4}, 0, true, {1, 0}},    // ramp in the first east room
    {{18, 36, 28, 39}, 1, true, {-1, 0}}, // ramp in the last east room
};

// Openings of the slab on top of `level`: the hall (spanned by the bridge on the top level) and
// the lanes of the climbs arriving from below.
std::vector<Rect> slab_openings(int level)
{
    std::vector<Rect> holes;
    if (level == levels - 1) {
        holes.push_back({float(corridor_x1), float(hall_y0), float(gallery_x0), bridge_y0});
        holes.push_back({float(corridor_x1), bridge_y1, float(gallery_x0), float(hall_y1)});
    } else if (level > 0) {
        holes.push_back({float(corridor_x1), float(hall_y0), float(size_x), float(hall_y1)});
    }
    for (const Climb& c : climbs)
        if (c.from_level + 1 == level)
            holes.push_back(c.lane);
    return holes;
}

// A slab whose top is laid in 1 m tiles, leaving the openings out, with its underside in one
// quad per row run of tiles.
void tiled_slab(MeshBuilder& m, float top, const std::vector<Rect>& openings)
{
    auto open = [&](int x, int y) {
        return std::any_of(openings.begin(), openings.end(),
                           [&](const Rect& r) { return r.contains(float(x) + 0.5f, float(y) + 0.5f); });
    };
    const float bottom = top - slab;
    for (int y = 0; y < size_y; ++y) {
        const float y0 = float(y), y1 = float(y + 1);
        int run_start = -1;
        for (int x = 0; x <= size_x; ++x) {
            const bool solid = x < size_x && !open(x, y);
            if (solid) {
                const float x0 = float(x), x1 = float(x + 1);
                m.quad({x0, y0, top}, {x1, y0, top}, {x1, y1, top}, {x0, y1, top}, {0, 0, 1});
                if (run_start < 0)
                    run_start = x;
            } else if (run_start >= 0) {
                const float x0 = float(run_start), x1 = float(x);
                m.quad({x0, y0, bottom}, {x1, y0, bottom}, {x1, y1, bottom}, {x0, y1, bottom}, {0, 0, -1});
                run_start = -1;
            }
        }
    }
}

// A wall of this level's thickness and doors, see tools::wall_with_doors.
void add_wall(MeshBuilder& m, bool along_x, float at, float from, float to, float z0, float z1,
              std::vector<float> doors)
{
    tools::wall_with_doors(m, {wall, door_width, door_height}, along_x, at, from, to, z0, z1, std::move(doors));
}

// Centres of the rooms between consecutive walls of `walls` (with 0 and the far side added),
// skipping the hall's band when `skip_hall`.
std::vector<float> room_centres(const std::vector<float>& walls, bool skip_hall)
{
    std::vector<float> edges{0.0f};
    edges.insert(edges.end(), walls.begin(), walls.end());
    edges.push_back(float(size_y));
    std::vector<float> centres;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const float c = 0.5f * (edges[i] + edges[i + 1]);
        if (skip_hall && c > float(hall_y0) && c < float(hall_y1))
            continue;
        centres.push_back(c);
    }
    return centres;
}

void add_rooms(MeshBuilder& m, int level)
{
    const float z0 = floor_top(level), z1 = ceiling_bottom(level);
    // West side: one wall along the corridor with a door per room, partitions between the rooms.
    add_wall(m, false, float(corridor_x0), 0.0f, float(size_y), z0, z1, room_centres(west_partitions, false));
    for (const float y : west_partitions)
        add_wall(m, true, y, wall, float(corridor_x0), z0, z1, {});
    // East side: rooms south and north of the hall; the hall's own walls have a door on the
    // ground level only, the upper levels look into it over a railing.
    std::vector<float> south, north;
    for (const float c : room_centres(east_partitions, true))
        (c < float(hall_y0) ? south : north).push_back(c);
    const std::vector<float> east_walls = {7.0f, float(hall_y0), float(hall_y1), 33.0f};
    for (std::size_t i = 0; i < east_walls.size(); ++i) {
        std::vector<float> doors;
        if (level == 0 && (i == 1 || i == 2))
            doors.push_back(22.5f);
        // On the top level the gallery reaches the rooms on both sides of the hall.
        if (level == levels - 1 && (i == 1 || i == 2))
            doors.push_back(29.0f);
        add_wall(m, true, east_walls[i], float(corridor_x1), float(size_x) - wall, z0, z1, doors);
    }
    add_wall(m, false, float(corridor_x1), 0.0f, float(hall_y0), z0, z1, south);
    add_wall(m, false, float(corridor_x1), float(hall_y1), float(size_y), z0, z1, north);
    if (level > 0)
        add_wall(m, false, float(corridor_x1), float(hall_y0), float(hall_y1), z0, z0 + railing, {});
}

void add_outer_walls(MeshBuilder& m, int level)
{
    const float z0 = floor_top(level), z1 = ceiling_bottom(level);
    const float entrance = 0.5f * float(corridor_x0 + corridor_x1);
    const std::vector<float> doors = level == 0 ? std::vector<float>{entrance} : std::vector<float>{};
    add_wall(m, true, 0.5f * wall, 0.0f, float(size_x), z0, z1, doors);
    add_wall(m, true, float(size_y) - 0.5f * wall, 0.0f, float(size_x), z0, z1, doors);
    add_wall(m, false, 0.5f * wall, wall, float(size_y) - wall, z0, z1, {});
    add_wall(m, false, float(size_x) - 0.5f * wall, wall, float(size_y) - wall, z0, z1, {});
}

// The railed bridge across the hall on the top level and the railing along the gallery's edge.
void add_bridge(MeshBuilder& m)
{
    const int top_level = levels - 1;
    const float z0 = floor_top(top_level), z1 = z0 + railing;
    m.box({float(corridor_x1), bridge_y0, z0 - slab}, {float(gallery_x0), bridge_y1, z0});
    add_wall(m, true, bridge_y0, float(corridor_x1), float(gallery_x0), z0, z1, {});
    add_wall(m, true, bridge_y1, float(corridor_x1), float(gallery_x0), z0, z1, {});
    add_wall(m, false, float(gallery_x0), float(hall_y0), bridge_y0, z0, z1, {});
    add_wall(m, false, float(gallery_x0), bridge_y1, float(hall_y1), z0, z1, {});
}

void add_pillars(MeshBuilder& m)
{
    const float top = ceiling_bottom(levels - 1);
    for (const float x : {20.0f, 25.0f})
        for (const float y : {16.5f, 23.5f})
            m.box({x - 0.3f, y - 0.3f, slab}, {x + 0.3f, y + 0.3f, top});
}

// Stairs: solid steps, each from the floor up to its tread and on to the end of the flight.
void add_stairs(MeshBuilder& m, const Climb& c)
{
    const float z0 = floor_top(c.from_level);
    const float rise = (floor_top(c.from_level + 1) - z0) / float(steps_per_flight);
    const bool along_y = c.rising.y != 0.0f;
    const float sign = along_y ? c.rising.y : c.rising.x;
    const float lo = along_y ? c.lane.y0 : c.lane.x0, hi = along_y ? c.lane.y1 : c.lane.x1;
    const float start = sign > 0 ? lo : hi, end = sign > 0 ? hi : lo;
    const float run = std::min(step_run, (hi - lo) / float(steps_per_flight));
    for (int i = 0; i < steps_per_flight; ++i) {
        const float a = start + sign * float(i) * run;
        const float top = z0 + float(i + 1) * rise;
        if (along_y)
            m.box({c.lane.x0, std::min(a, end), z0}, {c.lane.x1, std::max(a, end), top});
        else
            m.box({std::min(a, end), c.lane.y0, z0}, {std::max(a, end), c.lane.y1, top});
    }
}

// A ramp: a solid wedge over its lane, from the floor at its low end to the next level at its
// high end.
void add_ramp(MeshBuilder& m, const Climb& c)
{
    const float z0 = floor_top(c.from_level), z1 = floor_top(c.from_level + 1);
    const Rect& r = c.lane;
    // Corners of the lane's low and high ends, counter-clockwise seen from above.
    glm::vec3 low_a, low_b, high_a, high_b;
    if (c.rising.x > 0) {
        low_a = {r.x0, r.y0, z0}, low_b = {r.x0, r.y1, z0}, high_a = {r.x1, r.y0, z1}, high_b = {r.x1, r.y1, z1};
    } else {
        low_a = {r.x1, r.y1, z0}, low_b = {r.x1, r.y0, z0}, high_a = {r.x0, r.y1, z1}, high_b = {r.x0, r.y0, z1};
    }
    const glm::vec3 foot_a{high_a.x, high_a.y, z0}, foot_b{high_b.x, high_b.y, z0};
    const glm::vec3 slope_normal = glm::normalize(glm::cross(high_a - low_a, low_b - low_a));
    m.quad(low_a, high_a, high_b, low_b, slope_normal.z > 0 ? slope_normal : -slope_normal);
    m.quad(foot_a, foot_b, high_b, high_a, glm::vec3(c.rising, 0.0f));
    const glm::vec3 side(-c.rising.y, c.rising.x, 0.0f);
    m.triangle(low_a, foot_a, high_a, glm::dot(side, low_a - low_b) > 0 ? side : -side);
    m.triangle(low_b, foot_b, high_b, glm::dot(side, low_b - low_a) > 0 ? side : -side);
}

// Two crates in every room, clear of its door, stairs and ramp.
void add_crates(MeshBuilder& m, int level)
{
    const float z0 = floor_top(level), z1 = z0 + crate_height;
    auto crate = [&](float x, float y) { m.box({x, y, z0}, {x + 1.0f, y + 1.0f, z1}); };
    std::vector<float> west{0.0f};
    west.insert(west.end(), west_partitions.begin(), west_partitions.end());
    for (const float y0 : west) {
        crate(7.0f, y0 + 2.0f);
        crate(10.0f, y0 + 2.0f);
    }
    for (const float y : {5.0f, 12.0f, 27.0f, 34.0f}) {
        crate(22.0f, y);
        crate(25.0f, y);
    }
}

// The yard, 5 m around the block, in 1 m tiles like the floors.
void add_yard(MeshBuilder& m)
{
    for (int y = -yard; y < size_y + yard; ++y)
        for (int x = -yard; x < size_x + yard; ++x) {
            if (x >= 0 && x < size_x && y >= 0 && y < size_y)
                continue;
            const float x0 = float(x), x1 = float(x + 1), y0 = float(y), y1 = float(y + 1);
            m.quad({x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}, {0, 0, 1});
        }
}

void add_dungeon(MeshBuilder& m)
{
    add_yard(m);
    for (int level = 0; level < levels; ++level) {
        tiled_slab(m, floor_top(level), slab_openings(level));
        add_outer_walls(m, level);
        add_rooms(m, level);
        add_crates(m, level);
    }
    for (const Climb& c : climbs)
        c.ramp ? add_ramp(m, c) : add_stairs(m, c);
    add_bridge(m);
    add_pillars(m);
    // Flat roof, closed over the hall too.
    const float roof = ceiling_bottom(levels - 1);
    m.box({0.0f, 0.0f, roof}, {float(size_x), float(size_y), roof + slab});
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "data/meshes/nav_dungeon.glb";
    MeshBuilder m;
    add_dungeon(m);
    if (!tools::write_glb(m, "nav_dungeon", "vorn make_nav_dungeon", path)) {
        std::fprintf(stderr, "make_nav_dungeon: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s",
                fmt::format("make_nav_dungeon: {} vertices, {} triangles -> {}\n", m.positions.size() / 3,
                            m.indices.size() / 3, path)
                    .c_str());
    return 0;
}
