// Writes the indoor benchmark level "data/meshes/nav_building.glb": a 60 m x 40 m building of
// three storeys 3 m apart under a flat roof. Every storey has a corridor along its length with
// rooms on both sides behind thin walls and doors; an open hall in the middle rises through all
// storeys, ringed on the upper ones by balconies behind railings; two stairwells climb from
// storey to storey in straight flights through holes in the slabs. A yard of ground surrounds it.
// World coordinates, z up, every surface wound counter-clockwise seen from outside.
//
// Usage: make_nav_building [output path]   (default: data/meshes/nav_building.glb)

#include "nav_mesh_builder.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>

namespace {

using tools::MeshBuilder;

constexpr float length = 60.0f, width = 40.0f; // x and y extent of the building
constexpr int storeys = 3;
constexpr float storey_height = 3.0f;
constexpr float slab = 0.2f; // floor thickness
constexpr float wall = 0.2f; // wall thickness
constexpr float door_width = 1.0f, door_height = 2.1f;
constexpr float corridor_lo = 18.0f, corridor_hi = 22.0f; // corridor band in y
constexpr float room_length = 6.0f;                       // rooms along x
// The open hall, rising through every storey.
constexpr float hall_x0 = 24.0f, hall_x1 = 36.0f, hall_y0 = 10.0f, hall_y1 = 30.0f;
constexpr float balcony = 2.0f; // walkway width around the hall on upper storeys
constexpr float railing = 1.0f;

struct Rect {
    float x0, y0, x1, y1;
    bool contains(float x, float y) const { return x > x0 && x < x1 && y > y0 && y < y1; }
};

// The flights of one stairwell: flight k climbs from storey k to k + 1 inside `well`, in a lane
// of its own so that the slab above can open over it.
struct Stairwell {
    Rect well;
    bool rising_along_x; // first flight climbs towards +x, the next back towards -x
};

const Stairwell stairwells[] = {
    {{0.2f, 22.2f, 6.0f, 27.8f}, true},
    {{54.0f, 12.2f, 59.8f, 17.8f}, false},
};

constexpr float step_rise = 0.2f, step_run = 0.3f;
constexpr int steps_per_flight = int(storey_height / step_rise + 0.5f);

// Lane of flight k in its well: alternating halves along y.
Rect flight_lane(const Stairwell& s, int k)
{
    const float mid = 0.5f * (s.well.y0 + s.well.y1);
    return k % 2 == 0 ? Rect{s.well.x0, s.well.y0, s.well.x1, mid - 0.1f}
                      : Rect{s.well.x0, mid + 0.1f, s.well.x1, s.well.y1};
}

// A horizontal slab over `area` at top height z, leaving `holes` open: the area is cut along every
// hole edge and the pieces outside all holes become boxes (runs along x merged).
void slab_with_holes(MeshBuilder& m, const Rect& area, float z, const std::vector<Rect>& holes)
{
    std::vector<float> xs{area.x0, area.x1}, ys{area.y0, area.y1};
    for (const Rect& h : holes) {
        xs.insert(xs.end(), {std::clamp(h.x0, area.x0, area.x1), std::clamp(h.x1, area.x0, area.x1)});
        ys.insert(ys.end(), {std::clamp(h.y0, area.y0, area.y1), std::clamp(h.y1, area.y0, area.y1)});
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto open = [&](float x, float y) {
        return std::any_of(holes.begin(), holes.end(), [&](const Rect& h) { return h.contains(x, y); });
    };
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        const float yc = 0.5f * (ys[j] + ys[j + 1]);
        std::size_t i = 0;
        while (i + 1 < xs.size()) {
            if (open(0.5f * (xs[i] + xs[i + 1]), yc)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end + 1 < xs.size() && !open(0.5f * (xs[end] + xs[end + 1]), yc))
                ++end;
            m.box({xs[i], ys[j], z - slab}, {xs[end], ys[j + 1], z});
            i = end;
        }
    }
}

// A wall of this level's thickness and doors, see tools::wall_with_doors.
void add_wall(MeshBuilder& m, bool along_x, float at, float from, float to, float z0, float z1,
              std::vector<float> doors)
{
    tools::wall_with_doors(m, {wall, door_width, door_height}, along_x, at, from, to, z0, z1, std::move(doors));
}

bool in_hall_x(float x0, float x1) { return x1 > hall_x0 && x0 < hall_x1; }

// Rooms on both sides of the corridor, each with a door onto it; none where the hall or a
// stairwell stands.
void add_rooms(MeshBuilder& m, float floor_z)
{
    const float top = floor_z + storey_height - slab;
    for (int side = 0; side < 2; ++side) {
        const float wall_y = side == 0 ? corridor_lo : corridor_hi;
        std::vector<float> doors;
        for (float x0 = 0.0f; x0 < length - 1e-3f; x0 += room_length) {
            const float x1 = x0 + room_length;
            if (in_hall_x(x0, x1))
                continue;
            doors.push_back(x0 + 0.5f * room_length);
            // Partition between this room and the next one.
            if (x1 < length - 1e-3f && !in_hall_x(x1, x1 + room_length)) {
                const float y0 = side == 0 ? 0.0f : corridor_hi, y1 = side == 0 ? corridor_lo : width;
                add_wall(m, false, x1, y0, y1, floor_z, top, {});
            }
        }
        // The corridor wall stops at the hall on both sides.
        std::vector<float> west, east;
        for (const float d : doors)
            (d < hall_x0 ? west : east).push_back(d);
        add_wall(m, true, wall_y, 0.0f, hall_x0, floor_z, top, west);
        add_wall(m, true, wall_y, hall_x1, length, floor_z, top, east);
    }
}

// The outer walls of one storey; the ground storey has an entrance in the middle of each long side.
void add_outer_walls(MeshBuilder& m, float floor_z, bool ground)
{
    const float top = floor_z + storey_height - slab;
    const std::vector<float> entrance = ground ? std::vector<float>{0.5f * length} : std::vector<float>{};
    add_wall(m, true, 0.5f * wall, 0.0f, length, floor_z, top, entrance);
    add_wall(m, true, width - 0.5f * wall, 0.0f, length, floor_z, top, entrance);
    add_wall(m, false, 0.5f * wall, wall, width - wall, floor_z, top, {});
    add_wall(m, false, length - 0.5f * wall, wall, width - wall, floor_z, top, {});
}

// Railings around the hall opening of an upper storey, with a balcony slab hanging into the hall.
void add_balcony(MeshBuilder& m, float floor_z)
{
    const Rect opening{hall_x0 + balcony, hall_y0 + balcony, hall_x1 - balcony, hall_y1 - balcony};
    const float z1 = floor_z + railing;
    add_wall(m, true, opening.y0, opening.x0, opening.x1, floor_z, z1, {});
    add_wall(m, true, opening.y1, opening.x0, opening.x1, floor_z, z1, {});
    add_wall(m, false, opening.x0, opening.y0, opening.y1, floor_z, z1, {});
    add_wall(m, false, opening.x1, opening.y0, opening.y1, floor_z, z1, {});
}

// Flight k of a stairwell: solid steps from storey k up to storey k + 1, with the stairwell's walls.
void add_flight(MeshBuilder& m, const Stairwell& s, int k)
{
    const Rect lane = flight_lane(s, k);
    const float z0 = float(k) * storey_height, level = z0 + slab;
    const bool towards_x = s.rising_along_x == (k % 2 == 0);
    const float run = float(steps_per_flight) * step_run;
    const float start = towards_x ? lane.x0 + 0.3f : lane.x1 - 0.3f;
    for (int i = 0; i < steps_per_flight; ++i) {
        const float a = start + (towards_x ? 1.0f : -1.0f) * float(i) * step_run;
        const float b = start + (towards_x ? 1.0f : -1.0f) * run; // each step reaches the end of the flight
        m.box({std::min(a, b), lane.y0, z0}, {std::max(a, b), lane.y1, level + float(i + 1) * step_rise});
    }
}

std::vector<Rect> slab_holes(int storey)
{
    std::vector<Rect> holes;
    holes.push_back({hall_x0 + balcony, hall_y0 + balcony, hall_x1 - balcony, hall_y1 - balcony});
    // The flight arriving from the storey below needs the slab above it open.
    for (const Stairwell& s : stairwells)
        holes.push_back(flight_lane(s, storey - 1));
    return holes;
}

void add_building(MeshBuilder& m)
{
    // The yard: ground around the building, 5 m on every side.
    m.quad({-5.0f, -5.0f, 0.0f}, {length + 5.0f, -5.0f, 0.0f}, {length + 5.0f, width + 5.0f, 0.0f},
           {-5.0f, width + 5.0f, 0.0f}, {0, 0, 1});
    const Rect footprint{0.0f, 0.0f, length, width};
    for (int k = 0; k < storeys; ++k) {
        const float floor_z = float(k) * storey_height;
        if (k == 0)
            m.box({0.0f, 0.0f, 0.0f}, {length, width, slab}); // ground slab, a step up from the yard
        else
            slab_with_holes(m, footprint, floor_z + slab, slab_holes(k));
        const float level = floor_z + slab;
        add_outer_walls(m, level, k == 0);
        add_rooms(m, level);
        if (k > 0)
            add_balcony(m, level);
        if (k + 1 < storeys)
            for (const Stairwell& s : stairwells)
                add_flight(m, s, k);
    }
    // Flat roof over everything, closed over the hall too, with a parapet.
    const float roof = float(storeys) * storey_height + slab;
    m.box({0.0f, 0.0f, roof - slab}, {length, width, roof});
    add_wall(m, true, 0.5f * wall, 0.0f, length, roof, roof + railing, {});
    add_wall(m, true, width - 0.5f * wall, 0.0f, length, roof, roof + railing, {});
    add_wall(m, false, 0.5f * wall, wall, width - wall, roof, roof + railing, {});
    add_wall(m, false, length - 0.5f * wall, wall, width - wall, roof, roof + railing, {});
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "data/meshes/nav_building.glb";
    MeshBuilder m;
    add_building(m);
    if (!tools::write_glb(m, "nav_building", "vorn make_nav_building", path)) {
        std::fprintf(stderr, "make_nav_building: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s",
                fmt::format("make_nav_building: {} vertices, {} triangles -> {}\n", m.positions.size() / 3,
                            m.indices.size() / 3, path)
                    .c_str());
    return 0;
}
