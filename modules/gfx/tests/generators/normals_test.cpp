// Every solid winds its triangles counter-clockwise seen from outside: each geometric normal
// points away from the shape's centre, and agrees with the vertex normals of its corners.

#include <functional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "generators_testing.hpp"

namespace {

using gfx::Buffer;
using Path = gfx::BufferGenerators::Path;

// The label doubles as the buffer's name, so labels must differ within the table.
struct Solid {
    const char* what;
    std::function<Buffer*(const std::string&, const Path&)> make;
};

// Every solid is convex around the origin, so outward means away from the origin.
void expect_outward(const Buffer& buffer)
{
    // The buffer must hold positions, normals and indices, with three indices to a triangle; none
    // of this is checked here.
    const auto& positions = *buffer.get_positions();
    const auto& normals = *buffer.get_normals();
    const auto& indices = *buffer.get_indices();
    // Faults are counted and reported once at the end, since the finest sphere alone has 21608
    // triangles.
    int wrong_winding = 0, wrong_vertex_normals = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const glm::vec3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
        // Points towards the side from which a, b, c run counter-clockwise. For (1, 0, 0), (0, 1,
        // 0), (0, 0, 1) it is (1, 1, 1), away from the origin.
        const glm::vec3 face = glm::cross(b - a, c - a);
        const glm::vec3 centroid = (a + b + c) / 3.0f;
        // Written as a negated comparison so that NaN counts as wrong too, as does a triangle of
        // no area, whose product is 0.
        if (!(glm::dot(face, centroid) > 0.0f))
            ++wrong_winding;
        // A vertex normal need not equal the face normal, as on a smooth sphere; it only has to
        // lie within 90 degrees of it.
        for (std::size_t k = 0; k < 3; ++k)
            if (!(glm::dot(face, normals[indices[t + k]]) > 0.0f))
                ++wrong_vertex_normals;
    }
    EXPECT_EQ(wrong_winding, 0) << "of " << indices.size() / 3 << " triangles";
    EXPECT_EQ(wrong_vertex_normals, 0);
}

TEST(GeneratedNormals, EverySolidFacesOutward)
{
    auto& g = generators_testing::generators();
    // The flat and the tall cone stretch the slope both ways, which would expose side normals that
    // ignore the ratio of radius to height.
    const std::vector<Solid> solids{
        {"box",
         [&](auto& n, auto& p) {
             return g.insert_procedural_box_solid({1, 2, 3}, n, p);
         }},
        {"skinned box",
         [&](auto& n, auto& p) {
             return g.insert_procedural_box_skinned({3, 2, 1}, n, p);
         }},
        {"diamond", [&](auto& n, auto& p) { return g.insert_procedural_diamond_solid(1, n, p); }},
        {"sphere 2", [&](auto& n, auto& p) { return g.insert_procedural_sphere_solid(1, 2, n, p); }},
        {"sphere 5", [&](auto& n, auto& p) { return g.insert_procedural_sphere_solid(2, 5, n, p); }},
        {"sphere 37", [&](auto& n, auto& p) { return g.insert_procedural_sphere_solid(1, 37, n, p); }},
        {"capsule 1", [&](auto& n, auto& p) { return g.insert_procedural_capsule_solid(0.5f, 2, 1, n, p); }},
        {"capsule 6", [&](auto& n, auto& p) { return g.insert_procedural_capsule_solid(1, 5, 6, n, p); }},
        {"cylinder 3", [&](auto& n, auto& p) { return g.insert_procedural_cylinder_solid(1, 1, 3, n, p); }},
        {"cylinder 32", [&](auto& n, auto& p) { return g.insert_procedural_cylinder_solid(0.5f, 2, 32, n, p); }},
        {"cone 3", [&](auto& n, auto& p) { return g.insert_procedural_cone_solid(1, 1, 3, n, p); }},
        {"flat cone 32", [&](auto& n, auto& p) { return g.insert_procedural_cone_solid(3, 0.5f, 32, n, p); }},
        {"tall cone 32", [&](auto& n, auto& p) { return g.insert_procedural_cone_solid(0.5f, 3, 32, n, p); }},
    };
    // Holds all solids until the test ends, then erases them together.
    generators_testing::Scratch scratch;
    for (const Solid& solid : solids) {
        SCOPED_TRACE(solid.what);
        expect_outward(*solid.make(solid.what, scratch.path));
    }
}

TEST(GeneratedNormals, FlatShapesFaceUp)
{
    auto& g = generators_testing::generators();
    generators_testing::Scratch scratch;
    // A flat shape has no inside to face away from, so the test here is a positive z of the face
    // normal instead of expect_outward.
    for (Buffer* flat : {g.insert_procedural_rectangle({1, 2}, "rectangle", scratch.path),
                         g.insert_procedural_rectangle_variable({1, 2}, {0.5f, 3}, "variable", scratch.path)}) {
        const auto& p = *flat->get_positions();
        const auto& i = *flat->get_indices();
        // A failure prints t, the place of the triangle's first index, not the number of the
        // triangle.
        for (std::size_t t = 0; t < i.size(); t += 3)
            EXPECT_GT(glm::cross(p[i[t + 1]] - p[i[t]], p[i[t + 2]] - p[i[t]]).z, 0.0f) << flat->name() << " " << t;
    }
}

} // namespace
