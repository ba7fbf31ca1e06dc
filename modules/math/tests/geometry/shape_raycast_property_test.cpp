// Analytic ray casts against the ray cast of each shape's generated mesh. The mesh of a box is
// the box itself, so both must agree; the meshes of the round kinds are inscribed, so a ray that
// meets the mesh meets the shape, entering no later and leaving no earlier. Every analytic hit
// must lie on the shape's surface with a unit normal facing the ray.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "helpers.hpp"
#include "math/geometry/shape.hpp"

namespace {

using namespace geometry;
using geometry_test::RandomPoints;

struct Kind {
    const char* name;
    std::shared_ptr<Shape> shape;
    /// Zero on the surface, in local coordinates.
    std::function<float(const glm::vec3&)> surface;
    bool inscribed_mesh;
};

float axial_distance(const glm::vec3& p, float half)
{
    return glm::length(p - glm::vec3(0, 0, glm::clamp(p.z, -half, half)));
}

/// The five kinds at a common size.
std::vector<Kind> kinds(float size)
{
    const float r = 0.8f * size, h = 2.0f * size;
    const glm::vec3 half = glm::vec3(0.5f, 1.0f, 1.5f) * size;
    return {
        {"sphere", std::make_shared<Sphere>(r), [=](const glm::vec3& p) { return glm::length(p) - r; }, true},
        {"box", std::make_shared<Box>(half),
         [=](const glm::vec3& p) {
             const glm::vec3 d = glm::abs(p) - half;
             return std::max({d.x, d.y, d.z});
         },
         false},
        {"cylinder", std::make_shared<Cylinder>(r, h),
         [=](const glm::vec3& p) { return std::max(glm::length(glm::vec2(p)) - r, std::abs(p.z) - h / 2); }, true},
        {"cone", std::make_shared<Cone>(r, h),
         [=](const glm::vec3& p) {
             const float slant = (glm::length(glm::vec2(p)) - r * (h / 2 - p.z) / h) * h / std::sqrt(r * r + h * h);
             return std::max(slant, -h / 2 - p.z);
         },
         true},
        {"capsule", std::make_shared<Capsule>(r, 3.0f * size),
         [=](const glm::vec3& p) { return axial_distance(p, 1.5f * size - r) - r; }, true},
    };
}

glm::mat4 random_placement(RandomPoints& random, float size)
{
    const glm::vec3 axis = glm::normalize(random() + glm::vec3(0, 0, 1e-3f));
    return glm::rotate(glm::translate(glm::mat4(1.0f), random() * 5.0f * size), random.scalar() * 3.1415927f, axis);
}

class RaycastProperties : public testing::TestWithParam<float> {};

// Small, unit and large shapes alike: the tolerances follow the size.
TEST_P(RaycastProperties, AnalyticAgreesWithTheGeneratedMesh)
{
    const float size = GetParam();
    RandomPoints random(21);
    for (const Kind& kind : kinds(size)) {
        Mesh* mesh = kind.shape->mesh();
        int both = 0;
        for (int k = 0; k < 400; ++k) {
            const glm::mat4 placement = random_placement(random, size);
            mesh->set_transform(placement);
            const glm::vec3 centre(placement[3]);
            const glm::vec3 from = centre + glm::normalize(random() + glm::vec3(1e-3f)) * (4.0f * size);
            // Through a point near the centre and on to well beyond the shape.
            const glm::vec3 aim =
                centre + glm::normalize(random() + glm::vec3(1e-3f)) * (1.2f * size * std::abs(random.scalar()));
            const Ray ray = Ray::from_points(from, from + (aim - from) * 3.0f);

            RayHits analytic, meshed;
            kind.shape->raycast(ray, analytic, placement);
            mesh->raycast(ray, meshed);
            const glm::mat4 to_local = glm::inverse(placement);
            for (const RayHit& hit : analytic) {
                const glm::vec3 local = glm::vec3(to_local * glm::vec4(hit.point, 1.0f));
                EXPECT_NEAR(kind.surface(local), 0.0f, 2e-5f * size) << kind.name << " ray " << k;
                EXPECT_NEAR(glm::length(hit.normal), 1.0f, 1e-5f) << kind.name;
                EXPECT_LE(glm::dot(hit.normal, ray.direction()), 1e-6f) << kind.name;
                EXPECT_TRUE(geometry_test::near(hit.point, ray.point_at(hit.parameter), 1e-5f * size));
            }
            if (meshed.empty())
                continue;
            ++both;
            ASSERT_FALSE(analytic.empty()) << kind.name << " ray " << k;
            if (kind.inscribed_mesh) {
                EXPECT_LE(analytic.begin()->parameter, meshed.begin()->parameter + 1e-5f) << kind.name << " ray " << k;
                EXPECT_GE(analytic.rbegin()->parameter, meshed.rbegin()->parameter - 1e-5f)
                    << kind.name << " ray " << k;
            } else {
                ASSERT_EQ(analytic.size(), meshed.size()) << kind.name << " ray " << k;
                for (auto a = analytic.begin(), m = meshed.begin(); a != analytic.end(); ++a, ++m) {
                    EXPECT_NEAR(a->parameter, m->parameter, 1e-5f) << kind.name << " ray " << k;
                    EXPECT_TRUE(geometry_test::near(a->normal, m->normal, 1e-4f)) << kind.name << " ray " << k;
                }
            }
        }
        EXPECT_GT(both, 100) << kind.name << ": too few rays met the shape to tell";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RaycastProperties, testing::Values(0.02f, 1.0f, 30.0f));

} // namespace
