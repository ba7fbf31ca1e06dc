#pragma once
// Half-edge form (doubly connected edge list) of a triangle surface. The mesh owns its vertices,
// half-edges and faces; features link each other weakly and name their mesh by a plain pointer.
// The mesh keeps a local-to-world transform and caches world-space vertex positions under a
// reader/writer lock, so that several threads may ask for positions at once. The structure
// never changes after construction; set_transform must not run while others read positions.

#include <cstdint>
#include <memory>
#include <optional>
#include <cstddef>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "math/geometry/face.hpp"
#include "math/geometry/halfedge.hpp"
#include "math/geometry/queries.hpp"
#include "math/geometry/ray.hpp"
#include "math/geometry/vertex.hpp"

namespace geometry {

namespace detail {

// Read-only walk over owned features that hands out weak references. Written by hand rather
// than as a transform view so that every compiler the project builds with (the fuzz build uses
// clang with this standard library) accepts it.
template <typename T>
class WeakView {
public:
    using List = std::vector<std::shared_ptr<T>>;

    class iterator {
    public:
        using value_type = std::weak_ptr<T>;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(typename List::const_iterator at) : at_(at) {}
        std::weak_ptr<T> operator*() const { return *at_; }
        iterator& operator++()
        {
            ++at_;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const iterator& other) const = default;

    private:
        typename List::const_iterator at_{};
    };

    explicit WeakView(const List& list) : list_(&list) {}
    iterator begin() const { return iterator(list_->begin()); }
    iterator end() const { return iterator(list_->end()); }
    std::size_t size() const { return list_->size(); }

private:
    const List* list_;
};

} // namespace detail

class Mesh {
public:
    using VertexList = std::vector<std::shared_ptr<Vertex>>;
    using HalfEdgeList = std::vector<std::shared_ptr<HalfEdge>>;
    using FaceList = std::vector<std::shared_ptr<Face>>;

    /// Builds the structure of a triangle mesh (build_dcel).
    Mesh(std::span<const glm::vec3> points, std::span<const IndexTriple> faces);
    /// Shares features that the caller has wired; only their mesh pointers are set here.
    Mesh(const VertexList& vertices, const HalfEdgeList& halfedges, const FaceList& faces);
    /// Deep copy with the identity transform.
    Mesh(const Mesh& other);
    /// Deep copy of the features; the transform stays, the position cache is emptied.
    Mesh& operator=(const Mesh& other);
    /// Takes the features over and makes them name this mesh; identity transform.
    Mesh(Mesh&& other) noexcept;
    /// Takes the features over and makes them name this mesh; the transform stays, the position
    /// cache is emptied.
    Mesh& operator=(Mesh&& other) noexcept;
    ~Mesh() = default;

    /// Replaces the structure: point i becomes vertex i, triple j face j with the half-edges
    /// 3j, 3j + 1, 3j + 2. Needs at least 3 points and one triple, every index naming a point.
    /// A half-edge without opposite is reported on standard error and keeps no twin.
    void build_dcel(std::span<const glm::vec3> points, std::span<const IndexTriple> faces);
    /// Empties the three lists.
    void clear();

    std::size_t vertex_count() const { return vertices_.size(); }
    std::size_t halfedge_count() const { return halfedges_.size(); }
    std::size_t face_count() const { return faces_.size(); }

    /// Index must be below the count.
    std::weak_ptr<Vertex> vertex(std::size_t index) const;
    std::weak_ptr<HalfEdge> halfedge(std::size_t index) const;
    std::weak_ptr<Face> face(std::size_t index) const;

    /// Views yielding one weak reference per feature, in list order; nothing is copied.
    detail::WeakView<Vertex> vertices() const { return detail::WeakView<Vertex>(vertices_); }
    detail::WeakView<HalfEdge> halfedges() const { return detail::WeakView<HalfEdge>(halfedges_); }
    detail::WeakView<Face> faces() const { return detail::WeakView<Face>(faces_); }

    /// Type code 1 vertex, 2 half-edge, 3 face; null for any other code.
    Feature* feature(int type, std::size_t index) const;

    /// The half-edge from a to b, if both are vertices of this mesh and it exists.
    std::optional<std::weak_ptr<HalfEdge>> find_halfedge(const std::shared_ptr<Vertex>& a,
                                                         const std::shared_ptr<Vertex>& b) const;
    /// The face with corners a, b and c in either winding, if all three are vertices of this mesh.
    std::optional<std::weak_ptr<Face>> find_face(const std::shared_ptr<Vertex>& a, const std::shared_ptr<Vertex>& b,
                                                 const std::shared_ptr<Vertex>& c) const;

    const glm::mat4& transform() const { return transform_; }
    /// Stores the matrix and empties the position cache.
    void set_transform(const glm::mat4& transform);
    void clear_cache();
    /// World position of a vertex, computed once per transform.
    glm::vec3 vertex_position_ws(std::size_t index) const;

    /// Adds the crossings of the world ray with the faces under the mesh's transform, normals
    /// facing against the ray; false when the transform is singular or the ray has no extent.
    bool raycast(const Ray& ray, RayHits& hits) const;

    /// "Vertices: <name> = [...]" and "Edges: [...]" on two lines.
    std::string print(const std::string& name) const;

private:
    struct CachedPosition {
        glm::vec3 position{0.0f};
        std::uint64_t generation = 0;
    };

    void add_vertex(const std::shared_ptr<Vertex>& vertex);
    void add_halfedge(const std::shared_ptr<HalfEdge>& halfedge);
    void add_face(const std::shared_ptr<Face>& face);
    void adopt_features();
    /// Lists the fan triangles of every face for the ray cast.
    void index_triangles();
    void copy_features(const Mesh& other);
    void take_features(Mesh& other);

    VertexList vertices_;
    HalfEdgeList halfedges_;
    FaceList faces_;
    glm::mat4 transform_{1.0f};

    // Local corners of the faces' fan triangles, three per triangle, and the face of each.
    std::vector<glm::vec3> triangle_corners_;
    std::vector<std::size_t> triangle_faces_;

    // The cache holds an entry per vertex; an entry counts only when its generation is the
    // current one, so emptying the cache is one increment.
    mutable std::shared_mutex cache_mutex_;
    mutable std::vector<CachedPosition> cache_;
    std::uint64_t cache_generation_ = 1;
};

} // namespace geometry
