/*
 * Stores a mesh as vertices, half-edges and faces that link to one another, and answers lookups on
 * it. build_dcel creates the links from points and index triples, while copying clones the
 * features and redirects the links to the clones. Both end in index_triangles, which flattens the
 * faces into the corner list that raycasts read. Features carry a pointer back to their mesh and
 * their position in its lists, and lookups depend on both. World positions are cached per vertex
 * and go stale when the generation counter moves.
 */
#include "math/geometry/mesh.hpp"

#include <iostream>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "utils/assumptions.hpp"

namespace geometry {

namespace {

// Holds vertex indices in order, so (1, 2) and (2, 1) are distinct keys; the pairing of twins
// rests on that.
struct DirectedEdge {
    std::size_t start;
    std::size_t end;
    bool operator==(const DirectedEdge&) const = default;
};

struct DirectedEdgeHash {
    std::size_t operator()(const DirectedEdge& e) const noexcept
    {
        return std::hash<std::size_t>{}(e.start * 0x9E3779B97F4A7C15ull ^ e.end);
    }
};

// Translates an old feature pointer into its clone; null, or a feature that is not in the map,
// becomes null.
template <typename T>
std::shared_ptr<T> mapped(const std::unordered_map<const Feature*, std::shared_ptr<T>>& map, const T* old)
{
    if (old == nullptr)
        return nullptr;
    auto found = map.find(old);
    return found == map.end() ? nullptr : found->second;
}

} // namespace

Mesh::Mesh(std::span<const glm::vec3> points, std::span<const IndexTriple> faces) { build_dcel(points, faces); }

// The features are shared, not cloned, and are not renumbered here, so their indices must already
// match the list positions.
Mesh::Mesh(const VertexList& vertices, const HalfEdgeList& halfedges, const FaceList& faces)
    : vertices_(vertices), halfedges_(halfedges), faces_(faces)
{
    adopt_features();
}

Mesh::Mesh(const Mesh& other) { copy_features(other); }

Mesh& Mesh::operator=(const Mesh& other)
{
    if (this != &other) {
        // The lists must be empty first, because copy_features appends and then pairs old and new
        // features by position. The transform stays as it was.
        clear();
        copy_features(other);
        clear_cache();
    }
    return *this;
}

Mesh::Mesh(Mesh&& other) noexcept { take_features(other); }

Mesh& Mesh::operator=(Mesh&& other) noexcept
{
    if (this != &other) {
        clear();
        take_features(other);
        clear_cache();
    }
    return *this;
}

// The back pointers hold this object's address, so a move has to set them again just as a copy
// does.
void Mesh::adopt_features()
{
    for (const auto& v : vertices_)
        v->mesh_ = this;
    for (const auto& h : halfedges_)
        h->mesh_ = this;
    for (const auto& f : faces_)
        f->mesh_ = this;
    index_triangles();
}

// Splits a face into a fan around its first corner: five corners give (0, 1, 2), (0, 2, 3) and (0,
// 3, 4). Entry i of triangle_faces_ goes with corners 3i to 3i + 2. Positions are copied, so this
// must run again after faces or positions change.
void Mesh::index_triangles()
{
    triangle_corners_.clear();
    triangle_faces_.clear();
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        const Face& face = *faces_[i];
        const std::size_t corners = face.boundary_.size();
        auto corner = [&](std::size_t k) -> const Vertex* {
            const HalfEdge* h = face.boundary_[k].get();
            return h == nullptr ? nullptr : h->start_.get();
        };
        // One null half-edge or start vertex drops the whole face, as does having fewer than three
        // corners; this keeps position() off null pointers.
        bool alive = corners >= 3;
        for (std::size_t k = 0; alive && k < corners; ++k)
            alive = corner(k) != nullptr;
        if (!alive)
            continue;
        for (std::size_t k = 1; k + 1 < corners; ++k) {
            triangle_corners_.push_back(corner(0)->position());
            triangle_corners_.push_back(corner(k)->position());
            triangle_corners_.push_back(corner(k + 1)->position());
            triangle_faces_.push_back(i);
        }
    }
}

void Mesh::take_features(Mesh& other)
{
    vertices_ = std::move(other.vertices_);
    halfedges_ = std::move(other.halfedges_);
    faces_ = std::move(other.faces_);
    other.clear();
    other.clear_cache();
    adopt_features();
}

// Clones come first and links second, since a half-edge may refer to one that appears later in the
// list.
void Mesh::copy_features(const Mesh& other)
{
    std::unordered_map<const Feature*, std::shared_ptr<Vertex>> vertex_map;
    std::unordered_map<const Feature*, std::shared_ptr<Face>> face_map;
    std::unordered_map<const Feature*, std::shared_ptr<HalfEdge>> halfedge_map;
    vertices_.reserve(other.vertices_.size());
    faces_.reserve(other.faces_.size());
    halfedges_.reserve(other.halfedges_.size());
    for (const auto& v : other.vertices_)
        vertices_.push_back(vertex_map[v.get()] = std::make_shared<Vertex>(*v));
    for (const auto& f : other.faces_)
        faces_.push_back(face_map[f.get()] = std::make_shared<Face>(*f));
    for (const auto& h : other.halfedges_)
        halfedges_.push_back(halfedge_map[h.get()] = std::make_shared<HalfEdge>(*h));

    // A link without a clone is stored as null rather than dropped, so the order and count of
    // corners survive.
    auto relink = [&](const auto& old_links, auto& new_links) {
        new_links.clear();
        for (const auto& link : old_links)
            new_links.emplace_back(mapped(halfedge_map, link.get()));
    };
    for (std::size_t i = 0; i < vertices_.size(); ++i)
        relink(other.vertices_[i]->outgoing_, vertices_[i]->outgoing_);
    for (std::size_t i = 0; i < faces_.size(); ++i)
        relink(other.faces_[i]->boundary_, faces_[i]->boundary_);
    for (const auto& h : halfedges_) {
        h->start_ = mapped(vertex_map, h->start_.get());
        h->end_ = mapped(vertex_map, h->end_.get());
        h->twin_ = mapped(halfedge_map, h->twin_.get());
        h->next_ = mapped(halfedge_map, h->next_.get());
        h->prev_ = mapped(halfedge_map, h->prev_.get());
        h->face_ = mapped(face_map, h->face_.get());
    }
    adopt_features();
}

void Mesh::add_vertex(const std::shared_ptr<Vertex>& vertex)
{
    vertex->mesh_ = this;
    vertex->index_ = vertices_.size();
    vertices_.push_back(vertex);
}

void Mesh::add_halfedge(const std::shared_ptr<HalfEdge>& halfedge)
{
    halfedge->mesh_ = this;
    halfedge->index_ = halfedges_.size();
    halfedges_.push_back(halfedge);
}

// The index must equal the list position, because find_face turns a face's index back into a list
// lookup.
void Mesh::add_face(const std::shared_ptr<Face>& face)
{
    face->mesh_ = this;
    face->index_ = faces_.size();
    faces_.push_back(face);
}

// Neighbouring triangles must run along their shared edge in opposite directions. (0, 1, 2) and
// (2, 1, 3) do: 1 -> 2 in the first is paired with 2 -> 1 in the second, and the other four
// half-edges keep no twin.
void Mesh::build_dcel(std::span<const glm::vec3> points, std::span<const IndexTriple> faces)
{
    ASSUMPTION(points.size() >= 3);
    ASSUMPTION(!faces.empty());
    for (const IndexTriple& triple : faces)
        ASSUMPTION(triple[0] < points.size() && triple[1] < points.size() && triple[2] < points.size());

    clear();
    clear_cache();
    vertices_.reserve(points.size());
    faces_.reserve(faces.size());
    halfedges_.reserve(faces.size() * 3);
    for (const glm::vec3& p : points)
        add_vertex(std::make_shared<Vertex>(p));

    std::unordered_map<DirectedEdge, std::shared_ptr<HalfEdge>, DirectedEdgeHash> pairing;
    pairing.reserve(faces.size() * 3);
    for (const IndexTriple& triple : faces) {
        std::shared_ptr<HalfEdge> boundary[3];
        for (int k = 0; k < 3; ++k) {
            const std::size_t start = triple[k];
            const std::size_t end = triple[(k + 1) % 3];
            boundary[k] = std::make_shared<HalfEdge>(vertices_[start], vertices_[end]);
            add_halfedge(boundary[k]);
            // If two triangles use the same directed edge, the later half-edge replaces the
            // earlier one here, and only the later one can get a twin.
            pairing[DirectedEdge{start, end}] = boundary[k];
            vertices_[start]->add_outgoing(boundary[k]);
        }
        const glm::vec3 normal = triangle_normal(points[triple[0]], points[triple[1]], points[triple[2]]);
        auto face = std::make_shared<Face>(normal, glm::dot(normal, points[triple[0]]));
        add_face(face);
        for (int k = 0; k < 3; ++k) {
            face->add_boundary(boundary[k]);
            boundary[k]->face_ = face;
            boundary[k]->next_ = boundary[(k + 1) % 3];
            boundary[k]->prev_ = boundary[(k + 2) % 3];
        }
    }

    // A pair is met from both sides and written twice with the same values; an open border is only
    // reported and left without a twin.
    for (const auto& [edge, halfedge] : pairing) {
        auto opposite = pairing.find(DirectedEdge{edge.end, edge.start});
        if (opposite == pairing.end()) {
            std::cerr << "Twin edge not found\n";
            continue;
        }
        halfedge->twin_ = opposite->second;
        opposite->second->twin_ = halfedge;
    }
    // Has to wait until the boundaries are filled, as add_face received the faces without them.
    index_triangles();
}

void Mesh::clear()
{
    vertices_.clear();
    halfedges_.clear();
    faces_.clear();
    triangle_corners_.clear();
    triangle_faces_.clear();
}

std::weak_ptr<Vertex> Mesh::vertex(std::size_t index) const
{
    ASSUMPTION(index < vertices_.size());
    return vertices_[index];
}

std::weak_ptr<HalfEdge> Mesh::halfedge(std::size_t index) const
{
    ASSUMPTION(index < halfedges_.size());
    return halfedges_[index];
}

std::weak_ptr<Face> Mesh::face(std::size_t index) const
{
    ASSUMPTION(index < faces_.size());
    return faces_[index];
}

// The raw pointer does not keep the feature alive. An unknown type gives null, while an index out
// of range breaks the assumption in the typed getter.
Feature* Mesh::feature(int type, std::size_t index) const
{
    switch (type) {
    case Feature::vertex_type:
        return vertex(index).lock().get();
    case Feature::halfedge_type:
        return halfedge(index).lock().get();
    case Feature::face_type:
        return face(index).lock().get();
    default:
        return nullptr;
    }
}

// Matches the direction a to b only; the reverse half-edge is found with the arguments swapped.
// Comparing indices is enough because both vertices belong to this mesh.
std::optional<std::weak_ptr<HalfEdge>> Mesh::find_halfedge(const std::shared_ptr<Vertex>& a,
                                                           const std::shared_ptr<Vertex>& b) const
{
    if (!a || !b || a->mesh() != this || b->mesh() != this)
        return std::nullopt;
    for (const detail::FeatureLink<HalfEdge>& link : a->outgoing_) {
        const HalfEdge* h = link.get();
        if (h != nullptr && h->end_.get() != nullptr && h->end_.get()->index() == b->index())
            return link.weak();
    }
    return std::nullopt;
}

// Every face with corner a has a boundary half-edge leaving a, so a's outgoing half-edges lead to
// all candidates, on open meshes as on closed ones.
std::optional<std::weak_ptr<Face>> Mesh::find_face(const std::shared_ptr<Vertex>& a, const std::shared_ptr<Vertex>& b,
                                                   const std::shared_ptr<Vertex>& c) const
{
    if (!a || !b || !c || a->mesh() != this || b->mesh() != this || c->mesh() != this)
        return std::nullopt;
    for (const detail::FeatureLink<HalfEdge>& link : a->outgoing_) {
        const HalfEdge* h = link.get();
        const Face* f = h == nullptr ? nullptr : h->face_.get();
        if (f == nullptr || f->boundary_.size() != 3)
            continue;
        // The half-edge from a ends at the second corner and its successor at the third; both
        // orders are accepted, so winding does not matter.
        const HalfEdge* second = h->next_.get();
        const Vertex* v1 = h->end_.get();
        const Vertex* v2 = second == nullptr ? nullptr : second->end_.get();
        if ((v1 == b.get() && v2 == c.get()) || (v1 == c.get() && v2 == b.get()))
            return face(f->index());
    }
    return std::nullopt;
}

void Mesh::set_transform(const glm::mat4& transform)
{
    transform_ = transform;
    clear_cache();
}

// Raising the generation outdates the cached entries at once without touching them.
void Mesh::clear_cache()
{
    std::unique_lock lock(cache_mutex_);
    ++cache_generation_;
}

// Readers share the lock on a hit. On a miss the position is computed with no lock held and then
// stored under the exclusive lock.
glm::vec3 Mesh::vertex_position_ws(std::size_t index) const
{
    ASSUMPTION(index < vertices_.size());
    {
        std::shared_lock lock(cache_mutex_);
        if (index < cache_.size() && cache_[index].generation == cache_generation_)
            return cache_[index].position;
    }
    const glm::vec3 position = glm::vec3(transform_ * glm::vec4(vertices_[index]->position(), 1.0f));
    std::unique_lock lock(cache_mutex_);
    if (cache_.size() < vertices_.size())
        cache_.resize(vertices_.size());
    CachedPosition& entry = cache_[index];
    // Another thread may have filled the entry between the two locks; its value is then kept.
    if (entry.generation != cache_generation_) {
        entry.position = position;
        entry.generation = cache_generation_;
    }
    return entry.position;
}

std::string Mesh::print(const std::string& name) const
{
    std::string vertices = "Vertices: " + name + " = [";
    const char* separator = "";
    for (const std::weak_ptr<Vertex>& weak : this->vertices()) {
        vertices += separator;
        separator = ", ";
        if (std::shared_ptr<Vertex> v = weak.lock()) {
            const glm::vec3 p = v->position_ws();
            vertices += fmt::format("({:.6f}, {:.6f}, {:.6f})", p.x, p.y, p.z);
        } else {
            vertices += "(expired)";
        }
    }
    std::string edges = "Edges: [";
    separator = "";
    for (const std::weak_ptr<HalfEdge>& weak : this->halfedges()) {
        edges += separator;
        separator = ", ";
        if (std::shared_ptr<HalfEdge> h = weak.lock()) {
            // Printed numbers start at 1: with the name A, the half-edge from vertex 0 to vertex 1
            // gives (A[2] - A[1]) * t + A[1].
            const std::size_t from = h->start()->index() + 1;
            const std::size_t to = h->end()->index() + 1;
            edges += fmt::format("({}[{}] - {}[{}]) * t + {}[{}]", name, to, name, from, name, from);
        } else {
            edges += "(expired)";
        }
    }
    return vertices + "]\n" + edges + "]";
}

} // namespace geometry
