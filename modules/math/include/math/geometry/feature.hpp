#pragma once
// Base of the features of a half-edge mesh (vertices, half-edges, faces) and the links between
// them. Features never own each other: the mesh owns them all, and a link is a weak reference
// that reads as null once its target is gone.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "math/geometry/queries.hpp"

namespace geometry {

class Mesh;

class Feature {
public:
    static constexpr int vertex_type = 1;
    static constexpr int halfedge_type = 2;
    static constexpr int face_type = 3;

    explicit Feature(int type) : type_(type) {}
    Feature(const Feature&) = default;
    Feature& operator=(const Feature&) = delete;
    virtual ~Feature() = default;

    /// World-space closest points, first on this feature and second on `other` (not null).
    virtual ClosestPoints distance_to_ws(const Feature* other) const = 0;
    /// World-space text form.
    virtual std::string to_string() const = 0;
    virtual std::vector<Feature*> vertex_neighbours() const { return {}; }
    virtual std::vector<Feature*> halfedge_neighbours() const { return {}; }
    virtual std::vector<Feature*> face_neighbours() const { return {}; }

    /// The owning mesh; null until the feature is added to one.
    Mesh* mesh() const { return mesh_; }
    std::size_t index() const { return index_; }
    int type() const { return type_; }

    /// For mesh builders that wire features themselves.
    void set_index(std::size_t index) { index_ = index; }

private:
    friend class Mesh;

    Mesh* mesh_ = nullptr;
    std::size_t index_ = 0;
    int type_;
};

namespace detail {

/// A weak reference with the target's address beside it: reading it costs one load of the
/// reference count instead of a lock.
template <typename T>
class FeatureLink {
public:
    FeatureLink() = default;
    FeatureLink(const std::shared_ptr<T>& target) : weak_(target), raw_(target.get()) {}
    FeatureLink(const std::weak_ptr<T>& target) : weak_(target), raw_(target.lock().get()) {}

    /// The target, or null when the link is empty or its target is gone.
    T* get() const { return weak_.expired() ? nullptr : raw_; }
    const std::weak_ptr<T>& weak() const { return weak_; }

private:
    std::weak_ptr<T> weak_;
    T* raw_ = nullptr;
};

} // namespace detail

} // namespace geometry
