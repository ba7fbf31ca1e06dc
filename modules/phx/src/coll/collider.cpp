/*
 * Binds a shape to a frame and keeps two world boxes for it: a tight one that follows every frame
 * change, and a fat one that is replaced only when the tight one leaves it. Leaving it marks the
 * collider dirty and notifies the observers, and refresh recomputes both boxes and makes it clean
 * again. The frame is observed and not owned, so each registration made in set_frame is undone in
 * unset_frame.
 */
#include "phx/coll/collider.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "math/finite.hpp"
#include "phx/body_system.hpp"
#include "phx/coll/colliders_pair.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/names.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

namespace {

using geometry::finite;

} // namespace

// Puts the lower ordinal first, so both argument orders give the same pair: ordinals 7 and 3 are
// stored as 3, 7. A null on either side leaves the order as given.
CollidersPair::CollidersPair(Collider* a, Collider* b) : first(a), second(b)
{
    if (a != nullptr && b != nullptr && b->ordinal() < a->ordinal())
        std::swap(first, second);
}

// Orders pairs by the first ordinal, then the second, so the result does not depend on addresses.
// Equal pairs give false, as a sort needs, and no member may be null.
bool precedes(const CollidersPair& a, const CollidersPair& b)
{
    if (a.first != b.first)
        return a.first->ordinal() < b.first->ordinal();
    return a.second != b.second && a.second->ordinal() < b.second->ordinal();
}

Collider::Collider(std::int32_t kind, std::unique_ptr<geometry::Shape> shape)
    : com::File(default_name), kind_(kind), shape_(std::move(shape))
{
    ASSUMPTION(shape_ != nullptr);
}

// The frame must not keep a registration for a collider that is gone.
Collider::~Collider() noexcept(false) { unset_frame(); }

void Collider::initialize()
{
    com::File::initialize();
    auto* own = folder() ? folder()->find<com::Frame>(com::Frame::default_name) : nullptr;
    // A collider needs a frame to stand in the world: refuse the insertion without one.
    ASSUMPTION(own != nullptr);
    // The frame comes before the box, which is computed from it. The collider is left dirty, and
    // its fat box is not set until refresh.
    set_frame(own);
    update_aabb();
}

void Collider::release()
{
    unset_frame();
    com::File::release();
}

void Collider::on_erase(com::ContextItem* item)
{
    if (item == nullptr || item != static_cast<com::ContextItem*>(frame_))
        return;
    unset_frame();
    // Without a frame the collider leaves the broad phase's caches.
    notify_content_changed();
}

com::ContextItem* Collider::clone()
{
    // Only a concrete collider knows its shape's parameters.
    ASSUMPTION(false);
    return nullptr;
}

// Carries over what the concrete clone's constructor does not know. The frame is not among it.
com::ContextItem* Collider::cloned(Collider* copy) const
{
    copy->ordinal_.follow(ordinal_);
    copy->layer_ = layer_;
    return copy;
}

void Collider::on_content_changed(com::File* file)
{
    if (file == nullptr || file != static_cast<com::File*>(frame_))
        return;
    ASSUMPTION(shape_ != nullptr);
    // An unbuilt mesh takes the transform when it is built.
    if (geometry::Mesh* built = shape_->mesh_if_built())
        built->set_transform(frame_->out());
    update_aabb();
    // Small moves end here without notifying anyone, which spares the broad phase. A half size of
    // 1 gives a margin of 0.2, so a shift of 0.1 stays inside a freshly made fat box.
    if (fat_aabb_.contains(aabb_))
        return;
    // The fat box is replaced before mark_dirty, because that call notifies the observers.
    enlarge();
    mark_dirty();
}

// Scans the mesh vertices in world space for the one farthest along d. The first of equal vertices
// wins; an empty mesh gives -1 and leaves out untouched.
std::int32_t Collider::support_vertex(const glm::vec3& d, glm::vec3& out) const
{
    ASSUMPTION(frame_ != nullptr);
    geometry::Mesh* m = mesh();
    std::int32_t best = -1;
    float best_dot = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < m->vertex_count(); ++i) {
        const glm::vec3 p = frame_->transform_position_out(m->vertex(i).lock()->position());
        const float dot = glm::dot(p, d);
        if (best < 0 || dot > best_dot) {
            best = static_cast<std::int32_t>(i);
            best_dot = dot;
            out = p;
        }
    }
    return best;
}

bool Collider::has_finite_boxes() const
{
    return finite(aabb_.min) && finite(aabb_.max) && finite(fat_aabb_.min) && finite(fat_aabb_.max);
}

void Collider::set_frame(com::Frame* frame)
{
    unset_frame();
    if (frame == nullptr)
        return;
    frame_ = frame;
    frame_->register_on_erase(this);
    frame_->register_on_content_changed(this);
    if (geometry::Mesh* built = shape_->mesh_if_built())
        built->set_transform(frame_->out());
    mark_dirty();
}

// Does nothing without a frame, so release, the erase callback and the destructor can each call it
// in any order.
void Collider::unset_frame()
{
    if (frame_ == nullptr)
        return;
    // Contacts kept in manifolds are measured through this frame.
    dyn::RigidBodySimulator::forget_collider(this);
    frame_->unregister_on_erase(this);
    frame_->unregister_on_content_changed(this);
    frame_ = nullptr;
}

void Collider::set_collision_layer(std::uint64_t layer)
{
    ASSUMPTION(layer < layer_count);
    layer_ = layer;
}

void Collider::mark_dirty()
{
    is_dirty_ = true;
    notify_content_changed();
}

void Collider::update_aabb()
{
    ASSUMPTION(frame_ != nullptr);
    aabb_ = shape_->aabb(frame_->out());
}

// Adds a fifth of the half size per axis: half sizes 1, 2 and 5 give margins 0.2, 0.4 and 1. An
// axis without extent gets no margin.
void Collider::enlarge()
{
    margin_ = aabb_.half_size() * 1.2f - aabb_.half_size();
    fat_aabb_ = aabb_.expanded(margin_);
}

void Collider::refresh()
{
    if (geometry::Mesh* built = shape_->mesh_if_built())
        built->clear_cache();
    update_aabb();
    enlarge();
    // The flag drops after the boxes are new and before the notification, so an observer that acts
    // only on clean colliders reads the current fat box.
    is_dirty_ = false;
    notify_content_changed();
}

geometry::Mesh* Collider::mesh() const
{
    // This must be read before mesh(), which may build the mesh. Only a newly built one needs the
    // transform here, since frame changes update an existing one.
    const bool built = shape_->mesh_if_built() != nullptr;
    geometry::Mesh* m = shape_->mesh();
    if (!built && frame_ != nullptr)
        m->set_transform(frame_->out());
    return m;
}

glm::vec3 Collider::get_vertex(std::size_t index) const
{
    geometry::Mesh* m = mesh();
    ASSUMPTION(index < m->vertex_count());
    return m->vertex_position_ws(index);
}

// Turns d into the shape's space, asks the shape there, and brings the answer back by rotation and
// position. The index is -1 because the point belongs to no particular mesh vertex.
SupportPoint Collider::support_point(const glm::vec3& d) const
{
    ASSUMPTION(frame_ != nullptr);
    const glm::quat& rotation = frame_->rotation_in_world_space();
    const glm::vec3 local = shape_->support(glm::inverse(rotation) * d);
    return SupportPoint{-1, rotation * local + frame_->position_in_world_space(), d};
}

// Works on the hull's untransformed points, so d must be in the hull's own space. Ties keep the
// lowest index.
std::size_t Collider::extreme_hull_point(const glm::vec3& d) const
{
    auto* hull = dynamic_cast<const geometry::ConvexHull*>(shape_.get());
    ASSUMPTION(hull != nullptr && !hull->points().empty());
    const std::vector<glm::vec3>& points = hull->points();
    std::size_t best = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (glm::dot(points[i], d) > glm::dot(points[best], d))
            best = i;
    return best;
}

bool Collider::raycast(const geometry::Ray& ray, RayCastResult& out) const
{
    ASSUMPTION(frame_ != nullptr);
    geometry::RayHits hits;
    const bool answered = shape_->raycast(ray, hits, frame_->out());
    // The result is overwritten on a miss too.
    out = RayCastResult(const_cast<Collider*>(this), hits);
    return answered;
}

com::Folder* Collider::body_folder() const { return BodySystem::root_body(folder()); }

// Starts at the folder around the root body and climbs while that folder holds a group frame, so a
// body two groups deep climbs twice. Null when there is no body or the climb runs out of folders.
com::Folder* Collider::world() const
{
    com::Folder* body = body_folder();
    com::Folder* world = body ? body->folder() : nullptr;
    // Groups of bodies lie inside their world.
    while (world != nullptr && world->contains(names::group_frame))
        world = world->folder();
    return world;
}

} // namespace phx::coll
