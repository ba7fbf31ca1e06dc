#pragma once
// Convex solids in local coordinates: support points, world boxes under a transform, ray casts
// and the surface as a half-edge mesh built on first request. Each shape is centred at the local
// origin; the axial kinds (cylinder, cone, capsule) stand along local z. A transform maps local
// to world: points as M * (p, 1), directions as M * (v, 0), never divided by w.
//
// The geometric values are read-only after construction (the box's half extents excepted, whose
// setter drops the mesh), so a built mesh always matches its shape.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "math/bounding_volume.hpp"
#include "math/geometry/mesh.hpp"
#include "math/geometry/queries.hpp"
#include "math/geometry/ray.hpp"

namespace geometry {

class Shape {
public:
    Shape() = default;
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    virtual bool is_convex() const { return false; }
    /// True when the shape's own ray cast answers; false routes ray casts elsewhere.
    virtual bool is_primitive() const { return false; }
    virtual ~Shape();

    /// The point of the shape farthest along the local direction d (any length).
    virtual glm::vec3 support(const glm::vec3& d) const;
    /// World box of the shape placed by the transform.
    virtual AABB aabb(const glm::mat4& transform) const;
    /// Adds the crossings of the world ray with the shape placed by the transform. False when the
    /// ray was rejected before any hit test (nothing added).
    virtual bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const;
    virtual std::vector<glm::vec3> generate_vertices() const;
    /// Triangles wound counter-clockwise seen from outside.
    virtual std::vector<IndexTriple> generate_indices() const;
    /// Builds the mesh and puts it in place of any earlier one.
    virtual void generate_mesh();

    /// The surface mesh, built on the first call (not thread-safe); never null afterwards.
    Mesh* mesh();
    /// The mesh if it has been built, else null.
    Mesh* mesh_if_built() const { return mesh_.get(); }

protected:
    void set_mesh(std::unique_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }
    void drop_mesh() { mesh_.reset(); }

private:
    std::unique_ptr<Mesh> mesh_;
};

/// Solid kinds with an analytic ray cast and a fixed coarse mesh.
class PrimitiveSolid : public Shape {
public:
    bool is_convex() const override { return true; }
    bool is_primitive() const override { return true; }
};

class Sphere final : public PrimitiveSolid {
public:
    explicit Sphere(float radius) : radius_(radius) {}
    float radius() const { return radius_; }

    /// A zero direction gives the top point (0, 0, r).
    glm::vec3 support(const glm::vec3& d) const override;
    /// Rotation and scale of the transform are ignored.
    AABB aabb(const glm::mat4& transform) const override;
    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    std::vector<glm::vec3> generate_vertices() const override;
    std::vector<IndexTriple> generate_indices() const override;

private:
    float radius_;
};

class Box final : public PrimitiveSolid {
public:
    explicit Box(const glm::vec3& half_extents) : half_extents_(half_extents) {}
    const glm::vec3& half_extents() const { return half_extents_; }
    /// Replaces the half extents; a mesh built for the old ones is dropped.
    void set_half_extents(const glm::vec3& half_extents);
    glm::vec3 max_corner() const { return half_extents_; }
    glm::vec3 min_corner() const { return -half_extents_; }

    glm::vec3 support(const glm::vec3& d) const override;
    AABB aabb(const glm::mat4& transform) const override;
    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    std::vector<glm::vec3> generate_vertices() const override;
    std::vector<IndexTriple> generate_indices() const override;

private:
    glm::vec3 half_extents_;
};

/// Base of the kinds given by a radius and a height along local z.
class AxialSolid : public PrimitiveSolid {
public:
    AxialSolid(float radius, float height) : radius_(radius), height_(height) {}
    float radius() const { return radius_; }
    float height() const { return height_; }

private:
    float radius_;
    float height_;
};

/// From z = -height/2 to +height/2.
class Cylinder final : public AxialSolid {
public:
    using AxialSolid::AxialSolid;

    glm::vec3 support(const glm::vec3& d) const override;
    /// The radius is not scaled by the transform.
    AABB aabb(const glm::mat4& transform) const override;
    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    std::vector<glm::vec3> generate_vertices() const override;
    std::vector<IndexTriple> generate_indices() const override;
};

/// Apex at (0, 0, height/2), base disc at z = -height/2.
class Cone final : public AxialSolid {
public:
    using AxialSolid::AxialSolid;

    glm::vec3 support(const glm::vec3& d) const override;
    AABB aabb(const glm::mat4& transform) const override;
    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    std::vector<glm::vec3> generate_vertices() const override;
    std::vector<IndexTriple> generate_indices() const override;
};

/// The points within radius of the axis segment; height is the total length, caps included. A
/// height below the diameter leaves no straight part: the capsule is then a sphere.
class Capsule final : public AxialSolid {
public:
    using AxialSolid::AxialSolid;

    /// Half the length of the straight part, (height - 2 radius) / 2, never below 0.
    float half_segment() const;

    /// A zero direction gives the top point.
    glm::vec3 support(const glm::vec3& d) const override;
    AABB aabb(const glm::mat4& transform) const override;
    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    std::vector<glm::vec3> generate_vertices() const override;
    std::vector<IndexTriple> generate_indices() const override;
};

/// A convex polyhedron given by its points and outward-wound triangles, tested on construction.
class ConvexHull final : public Shape {
public:
    /// Fails (assumption) when a triple names a missing point or the hull test fails.
    ConvexHull(std::vector<glm::vec3> points, std::vector<IndexTriple> faces);
    /// Triangles from a flat index list; one or two trailing indices are ignored.
    ConvexHull(std::vector<glm::vec3> points, const std::vector<std::uint32_t>& indices);

    const std::vector<glm::vec3>& points() const { return points_; }
    const std::vector<IndexTriple>& faces() const { return faces_; }

    bool is_convex() const override { return true; }
    /// The first listed of equally far points; the origin without points.
    glm::vec3 support(const glm::vec3& d) const override;
    /// Without points, the inverted box of the largest floats.
    AABB aabb(const glm::mat4& transform) const override;
    /// Not supported: convex hulls are ray-cast by the physics narrow phase.
    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    std::vector<glm::vec3> generate_vertices() const override { return points_; }
    std::vector<IndexTriple> generate_indices() const override { return faces_; }

private:
    void check() const;

    std::vector<glm::vec3> points_;
    std::vector<IndexTriple> faces_;
};

class LineSegment final : public Shape {
public:
    LineSegment(const glm::vec3& start, const glm::vec3& end) : start_(start), end_(end) {}
    const glm::vec3& start() const { return start_; }
    const glm::vec3& end() const { return end_; }

    bool is_convex() const override { return true; }
    bool is_primitive() const override { return true; }
    /// The end when d points along the segment, else the start (ties go to the start).
    glm::vec3 support(const glm::vec3& d) const override;
    AABB aabb(const glm::mat4& transform) const override;
    /// Not supported.
    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    std::vector<glm::vec3> generate_vertices() const override { return {start_, end_}; }
    /// Two vertices joined by a pair of twin half-edges, start to end first; no faces.
    void generate_mesh() override;

private:
    glm::vec3 start_;
    glm::vec3 end_;
};

/// A single point: only its mesh and its (unsupported) ray cast exist.
class Point final : public Shape {
public:
    explicit Point(const glm::vec3& position) : position_(position) {}
    const glm::vec3& position() const { return position_; }

    bool raycast(const Ray& ray, RayHits& hits, const glm::mat4& transform) const override;
    /// One vertex, no half-edges, no faces.
    void generate_mesh() override;

private:
    glm::vec3 position_;
};

} // namespace geometry
