#include <cmath>

#include "geometry/shape_detail.hpp"
#include "math/geometry/mesh.hpp"

namespace geometry {

// Each face is tested in local space against the world segment mapped by the inverse transform;
// a segment parameter is the same in both spaces under an affine map.
bool Mesh::raycast(const Ray& ray, RayHits& hits) const
{
    if (!(ray.length() > 0.0f) || !std::isfinite(ray.length()) || glm::dot(ray.direction(), ray.direction()) == 0.0f)
        return false;
    const float det = glm::determinant(glm::mat3(transform_));
    if (!(std::abs(det) > 0.0f) || !std::isfinite(det))
        return false;
    const glm::mat4 inverse = glm::inverse(transform_);
    const glm::mat3 normal_matrix = glm::transpose(glm::mat3(inverse));
    const glm::vec3 from = detail::map_point(inverse, ray.origin());
    const glm::vec3 to = detail::map_point(inverse, ray.origin() + ray.displacement());
    for (const std::shared_ptr<Face>& face : faces_) {
        const std::size_t corners = face->boundary_size();
        if (corners < 3)
            continue;
        const glm::vec3 first = face->boundary_halfedge(0)->start()->position();
        glm::vec3 previous = face->boundary_halfedge(1)->start()->position();
        for (std::size_t i = 2; i < corners; ++i) {
            const glm::vec3 current = face->boundary_halfedge(i)->start()->position();
            if (std::optional<float> t = detail::segment_triangle_parameter(from, to, first, previous, current, 1e-6f)) {
                glm::vec3 normal = detail::normalised_or(normal_matrix * face->plane().normal(), -ray.direction());
                if (glm::dot(normal, ray.direction()) > 0.0f)
                    normal = -normal;
                hits.insert(RayHit{ray.point_at(*t), *t, normal});
                break;
            }
            previous = current;
        }
    }
    return true;
}

}  // namespace geometry
