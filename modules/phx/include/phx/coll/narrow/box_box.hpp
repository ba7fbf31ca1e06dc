#pragma once
// Box-box contact generation by separating axes: the 15 axes of two oriented boxes, then either
// one edge-edge contact or the incident face clipped against the reference face (at most eight
// points, reduced to four spread around the deepest). Works on fixed arrays only.

#include <array>
#include <cstddef>

#include <glm/glm.hpp>

namespace phx::coll {

/// A box in world space: centre, rotation (columns are the box axes) and half extents.
struct BoxPose {
    glm::vec3 position{0.0f};
    glm::mat3 rotation{1.0f};
    glm::vec3 half_extents{0.5f};
};

/// One world-space contact: point_b = point_a + normal * depth, depth < 0 while overlapping.
struct ContactPoint {
    glm::vec3 point_a{0.0f};
    glm::vec3 point_b{0.0f};
    glm::vec3 normal{0.0f};
    float depth = 0.0f;
};

struct BoxContacts {
    std::array<ContactPoint, 4> points{};
    std::size_t count = 0;
    /// The winning axis: 1 to 3 a face of box a, 4 to 6 a face of box b, 7 to 15 an edge pair.
    int axis_code = 0;
};

/// Contacts of box a against box b with the normal from a to b; false (count 0) when apart.
bool box_box_contacts(const BoxPose& a, const BoxPose& b, BoxContacts& out);

/// Clips the quadrilateral against the rectangle |x| <= h.x, |y| <= h.y; returns the number of
/// points written to out (at most eight: clipping stops once eight are produced).
std::size_t intersect_rect_quad(const glm::vec2& h, const std::array<glm::vec2, 4>& quad,
                                std::array<glm::vec2, 8>& out);

/// Picks m of the n points, starting with i0, spread evenly by angle about their centroid.
void cullPoints2(const glm::vec2* points, std::size_t n, std::size_t m, std::size_t i0, std::size_t* picked);

/// Parameters (alpha, beta) of the closest approach of the lines pa + alpha ua and pb + beta ub
/// (unit directions); both 0 for nearly parallel lines.
glm::vec2 line_closest_approach(const glm::vec3& pa, const glm::vec3& ua, const glm::vec3& pb, const glm::vec3& ub);

} // namespace phx::coll
