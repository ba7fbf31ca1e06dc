/*
 * Builds the vertices and triangle indices of a level quad and an axis-aligned box, and hands them
 * to the scene as named mesh data. Vertices are flattened to x, y, z triples, so an index counts
 * triples and not floats.
 */
#include "game/glb/mesh_shapes.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "nav/scene/scene_navigation.hpp"

namespace gam {

namespace {

std::vector<float> flat(std::initializer_list<glm::vec3> points)
{
    std::vector<float> out;
    out.reserve(points.size() * 3);
    for (const glm::vec3& p : points)
        out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

} // namespace

// The corners run counter-clockwise seen from +z. Both triangles share the diagonal from corner 0
// to corner 2 and run the other way round, clockwise from +z.
nav::MeshDataFile* create_quad_mesh_data(nav::SceneNavigation& scene, const std::string& name, const glm::vec3& c,
                                         float hx, float hy)
{
    std::vector<float> vertices = flat(
        {{c.x - hx, c.y - hy, c.z}, {c.x + hx, c.y - hy, c.z}, {c.x + hx, c.y + hy, c.z}, {c.x - hx, c.y + hy, c.z}});
    return scene.create_mesh_data(name, std::move(vertices), {0, 3, 2, 0, 2, 1});
}

// `h` holds half extents. Corners 0 to 3 form the lower face and corner i + 4 lies straight above
// corner i. The triangles run counter-clockwise seen from outside, so reordering the corners means
// rewriting the indices.
nav::MeshDataFile* create_box_mesh_data(nav::SceneNavigation& scene, const std::string& name, const glm::vec3& c,
                                        const glm::vec3& h)
{
    const glm::vec3 lo = c - h, hi = c + h;
    std::vector<float> vertices = flat({{lo.x, lo.y, lo.z},
                                        {hi.x, lo.y, lo.z},
                                        {hi.x, hi.y, lo.z},
                                        {lo.x, hi.y, lo.z},
                                        {lo.x, lo.y, hi.z},
                                        {hi.x, lo.y, hi.z},
                                        {hi.x, hi.y, hi.z},
                                        {lo.x, hi.y, hi.z}});
    // Top, bottom, then the sides at low y, high y, low x and high x.
    std::vector<std::int32_t> indices{4, 5, 6, 4, 6, 7, 0, 2, 1, 0, 3, 2, 0, 1, 5, 0, 5, 4,
                                      3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    return scene.create_mesh_data(name, std::move(vertices), std::move(indices));
}

} // namespace gam
