#pragma once
// A plane as a normal and an offset: x lies on it when dot(normal, x) = d.

#include <string>

#include <glm/glm.hpp>

namespace geometry {

class Plane {
public:
    Plane() = default;
    Plane(const glm::vec3& normal, float d) : normal_(normal), d_(d) {}

    /// The plane through q with normal n: d = dot(n, q).
    static Plane from_normal_point(const glm::vec3& n, const glm::vec3& q) { return Plane(n, glm::dot(n, q)); }

    const glm::vec3& normal() const { return normal_; }
    float d() const { return d_; }

    /// The same plane facing the other way: normal and offset negated.
    Plane operator-() const { return Plane(-normal_, -d_); }

    /// Positive on the side the normal points to.
    float signed_distance(const glm::vec3& p) const { return glm::dot(normal_, p) - d_; }

    /// True on the plane itself as well, so a point on a shared boundary belongs to both sides' tests.
    bool is_on_positive_side(const glm::vec3& p) const { return signed_distance(p) >= 0.0f; }

    /// The plane moved by m: the normal mapped as a direction (not renormalised, so the result is
    /// exact for rotations and translations) through the image of the point n * d.
    Plane transformed(const glm::mat4& m) const;

    /// "Plane(normal: (x, y, z), d: d)", six digits after the point.
    std::string to_string() const;

private:
    glm::vec3 normal_{0.0f, 0.0f, 1.0f};
    float d_ = 0.0f;
};

} // namespace geometry
