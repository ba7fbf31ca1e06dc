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
    for (std::size_t i = 0; i < triangle_faces_.size(); ++i) {
        const glm::vec3* corner = &triangle_corners_[3 * i];
        const std::optional<float> t =
            detail::segment_triangle_parameter(from, to, corner[0], corner[1], corner[2], 1e-6f);
        if (!t)
            continue;
        const glm::vec3& local_normal = faces_[triangle_faces_[i]]->plane().normal();
        glm::vec3 normal = detail::normalised_or(normal_matrix * local_normal, -ray.direction());
        if (glm::dot(normal, ray.direction()) > 0.0f)
            normal = -normal;
        hits.insert(RayHit{ray.point_at(*t), *t, normal});
    }
    return true;
}

} // namespace geometry
