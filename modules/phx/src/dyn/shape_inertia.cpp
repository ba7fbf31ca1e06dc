#include "phx/dyn/shape_inertia.hpp"

#include <cmath>

#include "math/constants.hpp"

namespace phx::dyn {

namespace {

using geometry::pi;

InertiaTensor axial(float across, float along) { return InertiaTensor(glm::vec3(across, across, along)); }

} // namespace

InertiaTensor box_inertia(const glm::vec3& half_extents, float mass)
{
    const glm::vec3 s = 2.0f * half_extents;
    const float k = mass * 0.083333336f;
    return InertiaTensor(
        glm::vec3(k * (s.y * s.y + s.z * s.z), k * (s.x * s.x + s.z * s.z), k * (s.x * s.x + s.y * s.y)));
}

InertiaTensor sphere_inertia(float radius, float mass)
{
    return InertiaTensor(glm::vec3(0.4f * mass * radius * radius));
}

InertiaTensor cylinder_inertia(float radius, float height, float mass)
{
    const float r2 = radius * radius;
    return axial(mass * (3.0f * r2 + height * height) / 12.0f, 0.5f * mass * r2);
}

InertiaTensor cone_inertia(float radius, float height, float mass)
{
    const float r2 = radius * radius;
    return axial(mass * (0.15f * r2 + 0.0375f * height * height), 0.3f * mass * r2);
}

InertiaTensor capsule_inertia(float radius, float height, float mass)
{
    // A cylinder of the straight length between two half balls; the halves' moments are taken
    // about their flat faces (2/5 m r^2) and carried to the centre.
    const float r = radius;
    const float length = std::max(0.0f, height - 2.0f * r);
    const float cylinder_volume = pi * r * r * length;
    const float ball_volume = 4.0f / 3.0f * pi * r * r * r;
    const float density = mass / (cylinder_volume + ball_volume);
    const float mc = density * cylinder_volume;
    const float mh = 0.5f * density * ball_volume;
    const float along = 0.5f * mc * r * r + 2.0f * mh * 0.4f * r * r;
    const float across = mc * (length * length / 12.0f + r * r / 4.0f) +
        2.0f * mh * (0.4f * r * r + length * length / 4.0f + 0.375f * length * r);
    return axial(across, along);
}

SolidMoments solid_moments(const std::vector<glm::vec3>& points, const std::vector<geometry::IndexTriple>& faces)
{
    SolidMoments out;
    if (points.empty())
        return out;
    // Every face spans a tetrahedron with a reference point inside the point cloud, which keeps
    // the sums small; the second moments of a tetrahedron (0, a, b, c) of signed volume v are
    // v / 20 (a a^T + b b^T + c c^T + s s^T) with s = a + b + c.
    glm::dvec3 reference(0.0);
    for (const glm::vec3& p : points)
        reference += glm::dvec3(p);
    reference /= static_cast<double>(points.size());
    double volume = 0.0;
    glm::dvec3 first(0.0);
    glm::dmat3 second(0.0);
    for (const geometry::IndexTriple& f : faces) {
        const glm::dvec3 a = glm::dvec3(points[f[0]]) - reference;
        const glm::dvec3 b = glm::dvec3(points[f[1]]) - reference;
        const glm::dvec3 c = glm::dvec3(points[f[2]]) - reference;
        const double v = glm::dot(a, glm::cross(b, c)) / 6.0;
        const glm::dvec3 s = a + b + c;
        volume += v;
        first += v * s / 4.0;
        second += v / 20.0 *
            (glm::outerProduct(a, a) + glm::outerProduct(b, b) + glm::outerProduct(c, c) + glm::outerProduct(s, s));
    }
    if (!(volume > 0.0))
        return out;
    const glm::dvec3 centre = first / volume;
    // Second moments about the centroid, then the inertia: trace(C) E - C.
    const glm::dmat3 about = second - volume * glm::outerProduct(centre, centre);
    const double trace = about[0][0] + about[1][1] + about[2][2];
    out.volume = static_cast<float>(volume);
    out.centroid = glm::vec3(reference + centre);
    out.inertia = glm::mat3(trace * glm::dmat3(1.0) - about);
    return out;
}

InertiaTensor hull_inertia(const std::vector<glm::vec3>& points, const std::vector<geometry::IndexTriple>& faces,
                           float mass)
{
    const SolidMoments moments = solid_moments(points, faces);
    if (!(moments.volume > 0.0f))
        return InertiaTensor(glm::vec3(0.0f));
    return InertiaTensor(moments.inertia * (mass / moments.volume));
}

} // namespace phx::dyn
