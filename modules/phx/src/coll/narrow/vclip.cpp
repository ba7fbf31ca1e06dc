// The V-Clip walk: dispatch on the kinds of the two current features and the state handlers.

#include "phx/coll/narrow/vclip.hpp"

#include <cmath>
#include <limits>

#include "coll/narrow/vclip_names.hpp"
#include "math/geometry/mesh.hpp"
#include "phx/coll/narrow/voronoi.hpp"

namespace phx::coll {

namespace {

// Slope below which edge_face_steps takes an edge as parallel to the face: 0.000004 counts as
// parallel, 0.0001 does not.
constexpr float parallel_derivative = 1e-5f;

} // namespace

// Lets walk() enter its loop again. ray_mode is dropped too, so cast_segment has to set it after
// this call, not before.
void VClip::reset()
{
    state = not_started;
    clear();
    ray_mode = false;
}

void VClip::clear()
{
    feature_a = nullptr;
    feature_b = nullptr;
    swapped = false;
}

Face* VClip::current_face() const { return as_face(current()); }
HalfEdge* VClip::current_halfedge() const { return as_edge(current()); }
Vertex* VClip::current_vertex() const { return as_vertex(current()); }
Face* VClip::other_face() const { return as_face(other()); }
HalfEdge* VClip::other_halfedge() const { return as_edge(other()); }
Vertex* VClip::other_vertex() const { return as_vertex(other()); }

Feature* VClip::of_kind(int type) const
{
    if (feature_a != nullptr && feature_a->type() == type)
        return feature_a;
    if (feature_b != nullptr && feature_b->type() == type)
        return feature_b;
    return nullptr;
}

// The pair must hold one feature of the kind: when feature_a does not match, feature_b is
// overwritten unchecked. Going by kind keeps each collider's feature in its own slot.
void VClip::replace_kind(int type, Feature* f)
{
    if (feature_a != nullptr && feature_a->type() == type)
        feature_a = f;
    else
        feature_b = f;
}

Vertex* VClip::vertex_of_pair() const { return as_vertex(of_kind(Feature::vertex_type)); }
HalfEdge* VClip::halfedge_of_pair() const { return as_edge(of_kind(Feature::halfedge_type)); }
Face* VClip::face_of_pair() const { return as_face(of_kind(Feature::face_type)); }

// Steps until a handler returns something other than moved. It needs the state reset() leaves,
// since an end state from an earlier walk would skip the loop. Without a start pair both features
// are null and the first step picks them.
bool VClip::walk(const std::optional<FeaturePair>& start)
{
    feature_a = start ? start->first : nullptr;
    feature_b = start ? start->second : nullptr;
    calls_ = 0;
    while (state == not_started || state == moved) {
        state = step();
        ++calls_;
        // Bounds a walk that cycles. The check follows the step, so a walk that reaches an end
        // state on the last step still returns false.
        if (calls_ >= call_limit)
            return false;
    }
    return true;
}

int VClip::step()
{
    if (feature_a == nullptr || feature_b == nullptr)
        return init_features();
    const int ta = feature_a->type();
    const int tb = feature_b->type();
    auto pair_is = [&](int x, int y) { return (ta == x && tb == y) || (ta == y && tb == x); };
    if (ta == Feature::vertex_type && tb == Feature::vertex_type)
        return vertex_vertex();
    if (pair_is(Feature::vertex_type, Feature::halfedge_type))
        return ray_mode ? vertex_edge_ray() : vertex_edge();
    if (pair_is(Feature::vertex_type, Feature::face_type))
        return vertex_face();
    if (ta == Feature::halfedge_type && tb == Feature::halfedge_type)
        return ray_mode ? edge_edge_ray() : edge_edge();
    if (pair_is(Feature::halfedge_type, Feature::face_type))
        return ray_mode ? edge_face_ray() : edge_face();
    // The handlers never turn a pair into two faces, so only a start pair can lead here.
    return unresolved; // face against face
}

int VClip::init_features()
{
    feature_a = collider_a->mesh()->vertex(0).lock().get();
    feature_b = collider_b->mesh()->vertex(0).lock().get();
    return moved;
}

int VClip::vertex_vertex()
{
    Vertex* va = as_vertex(feature_a);
    Vertex* vb = as_vertex(feature_b);
    if (VoronoiTest t = voronoi_test(va, vb->position_ws()); t.neighbour != nullptr) {
        feature_a = t.neighbour;
        return moved;
    }
    if (VoronoiTest t = voronoi_test(vb, va->position_ws()); t.neighbour != nullptr) {
        feature_b = t.neighbour;
        return moved;
    }
    return separated;
}

// Replaces the edge first if v lies outside its region, then clips the edge to v's region. An edge
// wholly beyond one plane carries the same neighbour at both ends, and that replaces v. Otherwise
// the slope of the distance at the clipped ends decides.
int VClip::vertex_edge_steps(Vertex* v, HalfEdge* e, bool test_vertex_in_edge)
{
    if (test_vertex_in_edge) {
        if (VoronoiTest t = voronoi_test(e, v->position_ws()); t.neighbour != nullptr) {
            replace_kind(Feature::halfedge_type, t.neighbour);
            return moved;
        }
    }
    ClipResult c = clip_edge_against(e, v);
    if (c.neighbour_low != nullptr && c.neighbour_low == c.neighbour_high) {
        replace_kind(Feature::vertex_type, c.neighbour_low);
        return moved;
    }
    if (std::optional<Feature*> next = post_clip_derivative_check(c)) {
        replace_kind(Feature::vertex_type, *next);
        return moved;
    }
    return separated;
}

int VClip::vertex_edge() { return vertex_edge_steps(vertex_of_pair(), halfedge_of_pair(), true); }

int VClip::vertex_edge_ray()
{
    // The ray's edge is b's; the collider's vertex needs no test against it.
    bool edge_on_a = as_edge(feature_a) != nullptr;
    return vertex_edge_steps(vertex_of_pair(), halfedge_of_pair(), edge_on_a);
}

int VClip::vertex_face()
{
    Vertex* v = vertex_of_pair();
    Face* f = face_of_pair();
    const glm::vec3 pv = v->position_ws();
    if (std::optional<ViolatedPlane> worst = most_violated_plane(f, pv)) {
        replace_kind(Feature::face_type, worst->neighbour);
        return moved;
    }
    const geometry::Plane plane = unit_plane_ws(f);
    const float a = plane.signed_distance(pv);
    // v stays only if no edge at it leads nearer to the plane or through it. With a = 2, an edge
    // ending at 1 or -3 is followed, one ending at 2 or 5 is not.
    for (Feature* h : v->halfedge_neighbours()) {
        float b = plane.signed_distance(as_edge(h)->end()->position_ws());
        if (a * b < 0.0f || std::abs(b) < std::abs(a)) {
            replace_kind(Feature::vertex_type, h);
            return moved;
        }
    }
    return a >= 0.0f ? separated : local_minimum();
}

// The vertex is behind the held face, which alone does not prove penetration: it must be in front
// of no face of the mesh. Otherwise the face it is farthest in front of takes over. Distances are
// compared across faces, hence the unit planes.
int VClip::local_minimum()
{
    Face* f = face_of_pair();
    const glm::vec3 pv = vertex_of_pair()->position_ws();
    float largest = -std::numeric_limits<float>::max();
    Face* best = nullptr;
    for (const std::weak_ptr<Face>& weak : f->mesh()->faces()) {
        Face* g = weak.lock().get();
        float d = unit_plane_ws(g).signed_distance(pv);
        if (d > largest) {
            largest = d;
            best = g;
        }
    }
    if (largest <= 0.0f)
        return penetration;
    replace_kind(Feature::face_type, best);
    return moved;
}

// Clips e2 to e1's region and moves only e1's side, so move_a must be true exactly when e1 is
// feature_a. The end vertices' planes come first; the face planes then narrow the interval those
// left.
int VClip::edge_edge_half(HalfEdge* e1, HalfEdge* e2, bool move_a)
{
    auto move = [&](Feature* f) {
        (move_a ? feature_a : feature_b) = f;
        return moved;
    };
    const std::vector<Feature*> ends = e1->vertex_neighbours();
    ClipResult c = clip_edge(e2, e1, ends, std::nullopt);
    if (is_simply_excluded(c))
        return move(c.neighbour_low);
    if (std::optional<Feature*> next = post_clip_derivative_check(c))
        return move(*next);
    std::vector<Feature*> sides;
    for (Face* f : edge_faces(e1))
        sides.push_back(f);
    ClipResult c2 = clip_edge(e2, e1, sides, c);
    if (is_simply_excluded(c2))
        return move(c2.neighbour_low);
    if (std::optional<Feature*> next = post_clip_derivative_check(c2))
        return move(*next);
    return separated;
}

int VClip::edge_edge()
{
    HalfEdge* ea = as_edge(feature_a);
    HalfEdge* eb = as_edge(feature_b);
    int r = edge_edge_half(ea, eb, true);
    if (r == separated)
        r = edge_edge_half(eb, ea, false);
    return r;
}

// Only the collider's edge moves here, as cast_segment passes the segment's edge as feature_b.
int VClip::edge_edge_ray() { return edge_edge_half(as_edge(feature_a), as_edge(feature_b), true); }

int VClip::edge_face_steps(bool parallel_case)
{
    HalfEdge* e = halfedge_of_pair();
    Face* f = face_of_pair();
    ClipResult c = clip_edge_against(e, f);
    if (c.not_excluded == 0) {
        if (c.neighbour_low == nullptr && c.neighbour_high == nullptr)
            return unresolved;
        replace_kind(Feature::face_type, closest_face_boundary(e, f));
        return moved;
    }
    const geometry::Plane plane = unit_plane_ws(f);
    // Ends at 2 and -1 mean a crossing, and an end at exactly 0 counts as one too. Past that check
    // both ends lie strictly on one side, so the derivative has a defined sign.
    float dl = plane.signed_distance(c.point_low);
    float dh = plane.signed_distance(c.point_high);
    if (dl * dh <= 0.0f)
        return penetration; // the edge crosses the face
    std::optional<float> d = distance_derivative(c.point_low, e, f);
    if (!d)
        return unresolved;
    if (parallel_case && std::abs(*d) < parallel_derivative)
        return edge_face_parallel();
    // The low end is the nearer one: ends at 1 and 3, or at -1 and -3, both give a positive slope.
    // If a plane cut that end, its neighbour replaces the face; if not, the edge shrinks to its
    // start vertex.
    if (*d >= 0.0f) {
        if (c.neighbour_low != nullptr)
            replace_kind(Feature::face_type, c.neighbour_low);
        else
            replace_kind(Feature::halfedge_type, e->start());
    } else {
        if (c.neighbour_high != nullptr)
            replace_kind(Feature::face_type, c.neighbour_high);
        else
            replace_kind(Feature::halfedge_type, e->end());
    }
    return moved;
}

int VClip::edge_face() { return edge_face_steps(true); }

int VClip::edge_face_ray() { return edge_face_steps(false); }

// Takes the first edge of the faces beside e that is nearer to f, not the nearest one. The strict
// comparison makes each such move shorten the distance, so equally near edges cannot alternate.
int VClip::edge_face_parallel()
{
    HalfEdge* e = halfedge_of_pair();
    Face* f = face_of_pair();
    const float d0 = feature_distance(f, e).distance;
    for (Face* g : edge_faces(e)) {
        for (HalfEdge* h : g->halfedges()) {
            if (h == e)
                continue;
            if (feature_distance(h, f).distance < d0) {
                replace_kind(Feature::halfedge_type, h);
                return moved;
            }
        }
    }
    return separated;
}

} // namespace phx::coll
