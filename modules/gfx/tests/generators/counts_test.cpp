// Exact array sizes of every generator, the refusals that leave no buffer, and the few values
// that pin a shape down.

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "generators_testing.hpp"

namespace {

using generators_testing::ArraySizes;
using generators_testing::generators;
using gfx::Buffer;
using Path = gfx::BufferGenerators::Path;
using Make = std::function<Buffer*(const std::string& name, const Path& path)>;

// Shape parameters are bound inside make, so the test only has to supply a name and a path, and
// generators with different parameter lists fit into one table.
struct Generated {
    const char* what;
    Make make;
    Buffer::PrimitiveType type;
    // Filled by position; entries left out stay 0, which stands for an absent array. {0, 24} thus
    // means 24 positions and nothing else, not even indices.
    ArraySizes sizes; // indices, positions, normals, tangents, texcoords, weights, colors, bones
};

// The rows outlive this call. That works because g is bound to the object that generators() hands
// out, not to a local, and the shape values are copied into the closures.
std::vector<Generated> generated()
{
    auto& g = generators();
    // r and n are captured by copy because the returned closure runs long after this call has
    // ended. At resolution n the sphere has 4n(2n - 1) + 2 vertices and 24n(2n - 1) indices: n = 2
    // gives 8 * 3 + 2 = 26 and 48 * 3 = 144.
    const auto sphere = [&g](float r, std::uint8_t n) {
        return [&g, r, n](const std::string& name, const Path& path) {
            return g.insert_procedural_sphere_solid(r, n, name, path);
        };
    };
    // The solid has (4n + 1)(2n + 2) vertices and 48n² indices, so n = 3 gives 13 * 8 = 104 and
    // 432. The wireframe has 32n + 20 positions and no indices, so n = 2 gives 84.
    const auto capsule = [&g](float r, float h, std::uint8_t n, bool wireframe) {
        return [&g, r, h, n, wireframe](const std::string& name, const Path& path) {
            return wireframe ? g.insert_procedural_capsule_wireframe(r, h, n, name, path)
                             : g.insert_procedural_capsule_solid(r, h, n, name, path);
        };
    };
    // Each whole unit of the half extent adds 8 positions to a constant 12: 8 * 50 + 12 = 412 and
    // 8 * 10 + 12 = 92. A half extent of 0.5 contains no whole unit, which leaves the 12.
    const auto grid = [&g](float half) {
        return [&g, half](const std::string& name, const Path& path) {
            return g.insert_procedural_grid(half, name, path);
        };
    };
    // Three circles of 4n segments with two ends each make 24n positions, so n = 4 gives 96.
    const auto sphere_wireframe = [&g](std::uint8_t n) {
        return [&g, n](const std::string& name, const Path& path) {
            return g.insert_procedural_sphere_wireframe(1.0f, n, name, path);
        };
    };
    using P = Buffer;
    // Some rows sit right at a limit that RefusedShapesLeaveNoBuffer tests from the other side:
    // resolution 37 for the solid sphere, radius 0.00011, a capsule exactly twice as high as its
    // radius, and 63 for the capsule wireframe. Changing a limit in a generator means changing
    // both tables.
    return {
        {"empty triangle", [&](auto& n, auto& p) { return g.insert_empty_triangle(n, p); }, P::TRIANGLES, {}},
        {"rectangle",
         [&](auto& n, auto& p) {
             return g.insert_procedural_rectangle({1, 2}, n, p);
         },
         P::TRIANGLES,
         {6, 4, 4, 0, 4}},
        {"rectangle, two extents",
         [&](auto& n, auto& p) {
             return g.insert_procedural_rectangle_variable({1, 2}, {3, 4}, n, p);
         },
         P::TRIANGLES,
         {6, 4, 4, 0, 4}},
        {"box",
         [&](auto& n, auto& p) {
             // Twelve triangles need 36 indices. The 24 vertices are four for each of the six
             // sides, since a corner shared between sides could not carry a separate normal for
             // each of them.
             return g.insert_procedural_box_solid({1, 2, 3}, n, p);
         },
         P::TRIANGLES,
         {36, 24, 24, 24, 24}},
        {"skinned box",
         [&](auto& n, auto& p) {
             // Same counts as the plain box, plus one weight and one bone entry for each vertex.
             // The 0 between them is the absent colour array.
             return g.insert_procedural_box_skinned({1, 2, 3}, n, p);
         },
         P::TRIANGLES,
         {36, 24, 24, 24, 24, 24, 0, 24}},
        {"sphere 1", sphere(1, 1), P::TRIANGLES, {24, 6, 6}},
        {"sphere 2", sphere(1, 2), P::TRIANGLES, {144, 26, 26}},
        {"sphere 5", sphere(1, 5), P::TRIANGLES, {1080, 182, 182}},
        {"sphere 37", sphere(1, 37), P::TRIANGLES, {64824, 10806, 10806}},
        {"sphere of radius 0.00011", sphere(0.00011f, 1), P::TRIANGLES, {24, 6, 6}},
        {"diamond",
         [&](auto& n, auto& p) { return g.insert_procedural_diamond_solid(2, n, p); },
         P::TRIANGLES,
         {24, 6, 6}},
        {"capsule 1", capsule(0.5f, 2, 1, false), P::TRIANGLES, {48, 20, 20}},
        {"capsule of height twice its radius", capsule(0.5f, 1, 1, false), P::TRIANGLES, {48, 20, 20}},
        {"capsule 3", capsule(0.5f, 2, 3, false), P::TRIANGLES, {432, 8 * 13, 8 * 13}},
        {"cylinder 3",
         [&](auto& n, auto& p) { return g.insert_procedural_cylinder_solid(1, 1, 3, n, p); },
         P::TRIANGLES,
         {36, 18, 18, 0, 18}},
        {"cone 3",
         [&](auto& n, auto& p) { return g.insert_procedural_cone_solid(1, 1, 3, n, p); },
         P::TRIANGLES,
         {18, 10, 10, 0, 10}},
        {"explicit, two triangles",
         [&](auto& n, auto& p) {
             // Three positions go in and six come out: a vertex is written for each index, so that
             // both triangles can have their own flat normal at the same corners.
             return g.insert_explicit({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 0}, n, p);
         },
         P::TRIANGLES,
         {6, 6, 6, 0, 6}},
        {"basis",
         [&](auto& n, auto& p) { return g.insert_procedural_basis(2, n, p); },
         P::LINES,
         {0, 6, 0, 0, 0, 0, 6}},
        {"grid 50", grid(50), P::LINES, {0, 412, 0, 0, 0, 0, 412}},
        {"grid 10", grid(10), P::LINES, {0, 92, 0, 0, 0, 0, 92}},
        {"grid 0.5", grid(0.5f), P::LINES, {0, 12, 0, 0, 0, 0, 12}},
        {"rectangle wireframe",
         [&](auto& n, auto& p) {
             // Lines take indices in pairs, so four edges need 8 indices over the four shared
             // corners.
             return g.insert_procedural_rectangle_wireframe({1, 2}, n, p);
         },
         P::LINES,
         {8, 4, 4, 0, 4}},
        {"rectangle wireframe, two extents",
         [&](auto& n, auto& p) {
             return g.insert_procedural_rectangle_variable_wireframe({1, 2}, {3, 4}, n, p);
         },
         P::LINES,
         {8, 4, 4, 0, 4}},
        {"box wireframe",
         [&](auto& n, auto& p) {
             // Twelve edges with two ends each, written out in full without indices.
             return g.insert_procedural_box_wireframe({1, 2, 3}, n, p);
         },
         P::LINES,
         {0, 24}},
        {"sphere wireframe 1", sphere_wireframe(1), P::LINES, {0, 24}},
        {"sphere wireframe 4", sphere_wireframe(4), P::LINES, {0, 96}},
        {"diamond wireframe",
         [&](auto& n, auto& p) { return g.insert_procedural_diamond_wireframe(1, n, p); },
         P::LINES,
         {0, 24}},
        {"capsule wireframe 1", capsule(0.5f, 2, 1, true), P::LINES, {0, 52}},
        {"capsule wireframe 2", capsule(0.5f, 2, 2, true), P::LINES, {0, 84}},
        {"capsule wireframe 63", capsule(0.5f, 2, 63, true), P::LINES, {0, 32 * 63 + 20}},
        {"cylinder wireframe 3",
         [&](auto& n, auto& p) { return g.insert_procedural_cylinder_wireframe(1, 2, 3, n, p); },
         P::LINES,
         {0, 20}},
        {"cone wireframe 3",
         [&](auto& n, auto& p) { return g.insert_procedural_cone_wireframe(1, 2, 3, n, p); },
         P::LINES,
         {0, 14}},
    };
}

TEST(GeneratedCounts, EveryGeneratorBuildsItsExactArrays)
{
    // Its destructor erases the folder, so the meshes are also removed when the ASSERT below
    // leaves the test early.
    generators_testing::Scratch scratch;
    int row = 0;
    for (const Generated& g : generated()) {
        SCOPED_TRACE(g.what);
        // All rows share one folder, so each needs a name of its own; a repeated name would reach
        // a buffer that an earlier row has already filled.
        const std::string name = "mesh_" + std::to_string(row++);
        Buffer* buffer = g.make(name, scratch.path);
        // Fatal, unlike the checks after it, because they dereference the pointer.
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer, scratch.find(name));
        EXPECT_EQ(buffer->get_primitive_type(), g.type);
        EXPECT_EQ(generators_testing::sizes(*buffer), g.sizes);
        // Generators only fill the arrays; compiling is left to the caller.
        EXPECT_FALSE(buffer->is_compiled());
        // Buffers without indices skip the range check. For the others an index must stay below
        // the vertex count: the box with 24 vertices may use 0 to 23.
        if (const auto* indices = buffer->get_indices()) {
            const std::size_t vertices = buffer->get_positions()->size();
            EXPECT_TRUE(std::all_of(indices->begin(), indices->end(), [&](std::uint32_t i) { return i < vertices; }));
        }
    }
}

struct Refused {
    const char* what;
    Make make;
    // Names the exception type that the row expects. The switch in the test turns it into a type,
    // which EXPECT_THROW needs at compile time.
    enum { ASSUMPTION, INVARIANT, OUT_OF_RANGE } failure;
};

TEST(GeneratedCounts, RefusedShapesLeaveNoBuffer)
{
    auto& g = generators();
    // Each row breaks one rule, mostly by the smallest step. Sphere 38 would need 24 * 38 * 75 =
    // 68400 indices, more than the 65535 that 16 bits hold, while 37 needs 64824 and still fits.
    // The capsule of height 0.99 is just below 2 * 0.5.
    const std::vector<Refused> refused{
        {"sphere 38: the 16-bit index count",
         [&](auto& n, auto& p) { return g.insert_procedural_sphere_solid(1, 38, n, p); }, Refused::INVARIANT},
        {"sphere 0", [&](auto& n, auto& p) { return g.insert_procedural_sphere_solid(1, 0, n, p); },
         Refused::ASSUMPTION},
        {"sphere of radius 1e-4", [&](auto& n, auto& p) { return g.insert_procedural_sphere_solid(1e-4f, 1, n, p); },
         Refused::ASSUMPTION},
        {"sphere wireframe 0", [&](auto& n, auto& p) { return g.insert_procedural_sphere_wireframe(1, 0, n, p); },
         Refused::ASSUMPTION},
        {"capsule lower than twice its radius",
         [&](auto& n, auto& p) { return g.insert_procedural_capsule_solid(0.5f, 0.99f, 1, n, p); },
         Refused::ASSUMPTION},
        {"capsule 0", [&](auto& n, auto& p) { return g.insert_procedural_capsule_solid(0.5f, 2, 0, n, p); },
         Refused::ASSUMPTION},
        {"capsule wireframe 64: its circle steps would wrap to 0",
         [&](auto& n, auto& p) { return g.insert_procedural_capsule_wireframe(0.5f, 2, 64, n, p); },
         Refused::ASSUMPTION},
        {"capsule wireframe 255",
         [&](auto& n, auto& p) { return g.insert_procedural_capsule_wireframe(0.5f, 2, 255, n, p); },
         Refused::ASSUMPTION},
        {"cylinder 2", [&](auto& n, auto& p) { return g.insert_procedural_cylinder_solid(1, 1, 2, n, p); },
         Refused::ASSUMPTION},
        {"cylinder of half height 1e-4",
         [&](auto& n, auto& p) { return g.insert_procedural_cylinder_solid(1, 1e-4f, 3, n, p); }, Refused::ASSUMPTION},
        {"cone 2", [&](auto& n, auto& p) { return g.insert_procedural_cone_solid(1, 1, 2, n, p); },
         Refused::ASSUMPTION},
        {"cylinder wireframe of radius 0",
         [&](auto& n, auto& p) { return g.insert_procedural_cylinder_wireframe(0, 1, 3, n, p); }, Refused::ASSUMPTION},
        {"cone wireframe 2", [&](auto& n, auto& p) { return g.insert_procedural_cone_wireframe(1, 1, 2, n, p); },
         Refused::ASSUMPTION},
        {"explicit without positions",
         [&](auto& n, auto& p) {
             // The index count is a multiple of three, so the missing positions are what gets
             // refused.
             return g.insert_explicit({}, {0, 1, 2}, n, p);
         },
         Refused::ASSUMPTION},
        {"explicit with four indices",
         [&](auto& n, auto& p) {
             // All four indices are in range; only the count is wrong, because it is not a
             // multiple of three.
             return g.insert_explicit({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0}, n, p);
         },
         Refused::ASSUMPTION},
        {"explicit index past the positions",
         [&](auto& n, auto& p) {
             // Three positions allow the indices 0 to 2. This is the one row that expects
             // std::out_of_range instead of a failed assumption or invariant.
             return g.insert_explicit({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3}, n, p);
         },
         Refused::OUT_OF_RANGE},
    };
    // One folder and one buffer name serve all rows, since a refused call leaves nothing behind
    // that the next could collide with.
    generators_testing::Scratch scratch;
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        switch (r.failure) {
        case Refused::ASSUMPTION:
            EXPECT_THROW(r.make("refused", scratch.path), assumption_failure);
            break;
        case Refused::INVARIANT:
            EXPECT_THROW(r.make("refused", scratch.path), invariant_failure);
            break;
        case Refused::OUT_OF_RANGE:
            EXPECT_THROW(r.make("refused", scratch.path), std::out_of_range);
            break;
        }
        // Checked after each row, so a leftover folder is reported under the shape that first made
        // it.
        EXPECT_EQ(scratch.folder(), nullptr) << "not even the folder is made";
    }
}

TEST(GeneratedCounts, ShapesHoldTheirDefiningValues)
{
    auto& g = generators();
    generators_testing::Scratch scratch;
    const Path& path = scratch.path;

    // The diamond: four points on the equator, then the poles, and eight faces.
    Buffer* diamond = g.insert_procedural_diamond_solid(2, "diamond", path);
    // Compared by distance with a small tolerance, which allows for rounding in the computed
    // coordinates.
    const std::vector<glm::vec3> corners{{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}, {0, -2, 0}, {0, 0, -2}, {0, 0, 2}};
    for (std::size_t i = 0; i < corners.size(); ++i)
        EXPECT_LT(glm::distance((*diamond->get_positions())[i], corners[i]), 1e-5f) << i;
    // The first four faces meet at pole 4, the last four at pole 5. The order within a face sets
    // its winding: for 0, 3, 4 the cross product of the edges is (4, -4, -4), which points out of
    // that octant.
    EXPECT_EQ(*diamond->get_indices(),
              (Buffer::Indices{0, 3, 4, 1, 0, 4, 2, 1, 4, 3, 2, 4, 3, 0, 5, 0, 1, 5, 1, 2, 5, 2, 3, 5}));

    // The last vertex of the capsule's south pole row is never used.
    Buffer* capsule = g.insert_procedural_capsule_solid(0.5f, 2, 1, "capsule", path);
    const auto& capsule_indices = *capsule->get_indices();
    // At resolution 1 there are 20 vertices, numbered 0 to 19, so a maximum of 18 means that only
    // the last one is left out.
    EXPECT_EQ(*std::max_element(capsule_indices.begin(), capsule_indices.end()), 18u);

    // Flat shading: the reversed triangle faces down; a triangle of no area faces up.
    Buffer* flat =
        g.insert_explicit({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}}, {0, 1, 2, 2, 1, 0, 3, 3, 3}, "flat", path);
    const auto& normals = *flat->get_normals();
    // Vertices 0 to 2 belong to the first triangle, 3 to 5 to the reversed one. 6 to 8 all come
    // from position 3; their cross product is zero and cannot be normalized, so a fixed upward
    // normal is expected.
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(normals[i], glm::vec3(0, 0, i < 3 ? 1 : (i < 6 ? -1 : 1))) << i;
    // The input indices are not kept: each corner became a vertex of its own, so the new indices
    // simply count up.
    EXPECT_EQ(*flat->get_indices(), (Buffer::Indices{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ((*flat->get_texcoords())[2], glm::vec2(0.5f, 1.0f));

    // The cone whose radius is its height has its side normals at 45 degrees.
    Buffer* cone = g.insert_procedural_cone_solid(1, 1, 8, "cone", path);
    // Eight segments have nine side normals. The one at i = 8 lies a full turn on and points the
    // same way as the one at i = 0.
    for (std::size_t i = 0; i <= 8; ++i) {
        const float angle = float(i) * (6.2831855f / 8.0f);
        // This vector has length sqrt(2), hence the division below. For i = 0 the expected normal
        // is about (0.7071, 0, 0.7071).
        const glm::vec3 expected(std::cos(angle), std::sin(angle), 1.0f);
        EXPECT_LT(glm::distance((*cone->get_normals())[i], expected / std::sqrt(2.0f)), 1e-6f) << i;
    }

    // The skinned box: the bottom side follows bone 0, the rest bone 1.
    Buffer* skinned = g.insert_procedural_box_skinned({1, 1, 1}, "skinned", path);
    EXPECT_EQ((*skinned->get_bones())[0], glm::uvec4(0, 1, 0, 0));
    // Weights pair with bone slots by position. With bones (0, 1, 0, 0), the weight (0, 1, 0, 0)
    // gives vertex 4 wholly to bone 1, and (1, 0, 0, 0) gives vertex 8 wholly to bone 0.
    EXPECT_EQ((*skinned->get_weights())[4], glm::vec4(0, 1, 0, 0));
    EXPECT_EQ((*skinned->get_weights())[8], glm::vec4(1, 0, 0, 0));

    // The grid: fine lines dark grey, the tenths light grey; no line but the axes at 0.
    Buffer* grid = g.insert_procedural_grid(50, "grid", path);
    const auto& colors = *grid->get_colors();
    // Each direction has 100 lines at whole units other than 0, of which 10 are tenths. The 90
    // fine ones, in two directions with two ends each, make 360 vertices.
    EXPECT_TRUE(std::all_of(colors.begin(), colors.begin() + 360, [](auto c) { return c == glm::vec3(0.4f); }));
    // The 20 tenth lines follow with 40 vertices. The order matters, as the checks go by position;
    // the last 12 vertices are not checked here.
    EXPECT_TRUE(std::all_of(colors.begin() + 360, colors.begin() + 400, [](auto c) { return c == glm::vec3(0.5f); }));

    // The basis of scale 2.
    Buffer* basis = g.insert_procedural_basis(2, "basis", path);
    EXPECT_EQ(*basis->get_positions(),
              (Buffer::Vec3s{{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 0, 2}}));
    EXPECT_EQ(*basis->get_colors(), (Buffer::Vec3s{{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}}));

    // The first circle of the sphere wireframe lies in z = 0 on the sphere.
    Buffer* circles = g.insert_procedural_sphere_wireframe(3, 4, "circles", path);
    // Resolution 4 gives 16 segments to a circle, so its first 32 positions are one circle of the
    // three.
    for (std::size_t i = 0; i < 32; ++i) {
        const glm::vec3 p = (*circles->get_positions())[i];
        EXPECT_EQ(p.z, 0.0f) << i;
        EXPECT_NEAR(glm::length(p), 3.0f, 1e-5f) << i;
    }
}

TEST(GeneratedCounts, ASecondCallKeepsTheFirstMesh)
{
    auto& g = generators();
    generators_testing::Scratch scratch;
    Buffer* first = g.insert_procedural_box_solid({1, 1, 1}, "box", scratch.path);
    // A copy, not a reference: it has to keep the old values for the comparison after the second
    // call.
    const Buffer::Vec3s positions = *first->get_positions();
    // The second box has another size, so overwriting the first mesh would show in its positions.
    EXPECT_THROW(g.insert_procedural_box_solid({2, 2, 2}, "box", scratch.path), assumption_failure);
    EXPECT_EQ(scratch.find("box"), first);
    EXPECT_EQ(*first->get_positions(), positions);

    // An empty triangle buffer is there to be filled by a triangle generator.
    Buffer* empty = g.insert_empty_triangle("sphere", scratch.path);
    // The existing buffer is filled in place and returned, so pointers taken while it was empty
    // stay valid.
    EXPECT_EQ(g.insert_procedural_sphere_solid(1, 2, "sphere", scratch.path), empty);
    EXPECT_EQ(empty->get_positions()->size(), 26u);
    // The buffer now holds triangles, while a wireframe needs lines.
    EXPECT_THROW(g.insert_procedural_sphere_wireframe(1, 2, "sphere", scratch.path), assumption_failure)
        << "a name held by a buffer of another type";

    // Takes neither name nor path, so the buffer lands at a fixed place outside the scratch
    // folder.
    Buffer* lines = g.insert_empty();
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->get_primitive_type(), Buffer::LINES);
    EXPECT_EQ(lines->path(gfx::buffer_system()->get_buffers_folder()), (Path{"procedural", "empty"}));
    // Still empty and of the right type, so the second call returns the same buffer.
    EXPECT_EQ(g.insert_empty(), lines);
    // Scratch erases only its own folder, so this buffer has to be removed by hand.
    gfx::buffer_system()->erase_buffer(lines);
}

} // namespace
