#include "phx/dyn/rigid_body.hpp"

#include <cmath>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "math/finite.hpp"
#include "math/geometry/linear_algebra.hpp"
#include "phx/coll/collider.hpp"
#include "phx/dyn/rigid_body_part.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/names.hpp"
#include "utils/assumptions.hpp"
#include "utils/cache_system.hpp"

namespace phx::dyn {

namespace {

using geometry::finite;

} // namespace

RigidBody::RigidBody() : com::File(default_name) {}

RigidBody::~RigidBody() noexcept(false) = default;

void RigidBody::initialize()
{
    com::File::initialize();
    body_folder_ = folder();
    utils::CacheSystem* caches = get_cache_system();
    ASSUMPTION(caches != nullptr);
    // Held parts that change (their mass, say) count as a change of the parts.
    parts_ = caches->insert_file_cache<RigidBodyPart>(
        parts_cache_name, body_folder_, body_folder_, false,
        [](utils::IStorage*, RigidBodyPart* part) { return part->is_complete(); }, {},
        // A part that leaves keeps no rest of this body on its collider.
        [](utils::IStorage*, RigidBodyPart*& part) {
            if (coll::Collider* collider = part->collider())
                collider->set_resting(false);
        },
        [this](utils::IStorage*, RigidBodyPart*&) { parts_changed(); });
    parts_->register_on_content_changed(this);
    dirty_parts_ = caches->insert_file_cache<RigidBodyPart>(
        dirty_parts_cache_name, body_folder_, body_folder_, false,
        [](utils::IStorage*, RigidBodyPart* part) { return !part->is_complete(); });
    dirty_flags_ = ALL;
}

void RigidBody::release()
{
    if (parts_ != nullptr && parts_->ref())
        parts_->unregister_on_content_changed(this);
    parts_ = nullptr;
    dirty_parts_ = nullptr;
    watch_frame(frame_, nullptr);
    set_placement(nullptr);
    com::File::release();
}

void RigidBody::on_erase(com::ContextItem* item)
{
    if (item != nullptr && item == static_cast<com::ContextItem*>(frame_)) {
        watch_frame(frame_, nullptr);
        dirty_flags_ |= WEIGHT;
        notify_content_changed();
    } else if (item != nullptr && item == static_cast<com::ContextItem*>(parts_)) {
        parts_ = nullptr;
    } else if (item != nullptr && item == static_cast<com::ContextItem*>(placement_)) {
        set_placement(nullptr);
    }
}

com::ContextItem* RigidBody::clone()
{
    auto* copy = new RigidBody();
    copy->ordinal_.follow(ordinal_);
    // The motion goes with the copy, so that it steps on as its source does.
    copy->velocity_ = velocity_;
    copy->forces_ = forces_;
    copy->sleep_threshold_ = sleep_threshold_;
    copy->steps_to_sleep_ = steps_to_sleep_;
    copy->sleep_bias_ = sleep_bias_;
    // The sleep counter takes effect at the copy's first prepare, once the copy holds the
    // place among the awake bodies that its source holds.
    copy->copied_still_steps_ = still_steps_;
    copy->can_sleep_ = can_sleep_;
    copy->linear_damping_ = linear_damping_;
    copy->angular_damping_ = angular_damping_;
    copy->gravity_ = gravity_;
    copy->weight_ = weight_;
    copy->inertia_ = inertia_;
    copy->world_inertia_ = world_inertia_;
    return copy;
}

void RigidBody::on_content_changed(com::File* file)
{
    if (file == nullptr)
        return;
    if (file == static_cast<com::File*>(parts_)) {
        parts_changed();
    } else if (file == static_cast<com::File*>(frame_) && is_static() && is_prepared() && !preparing_) {
        moved_while_static();
    } else if (file == static_cast<com::File*>(placement_) && is_sleeping() && !preparing_) {
        wake_up();
    }
}

void RigidBody::moved_while_static()
{
    // Its pairs with sleepers are at rest and not looked at: the sleepers it touches are woken,
    // and until the next detection its colliders are not at rest either, so that it meets the
    // sleepers it was moved into.
    // Listed once until the next detection settles it.
    const bool listed = !colliders_resting_;
    rest_colliders(false, true);
    RigidBodySimulator::static_body_moved(this, !listed);
}

void RigidBody::parts_changed()
{
    dirty_flags_ |= PARTS;
    if (!preparing_)
        prepare();
    notify_content_changed();
}

bool RigidBody::prepare()
{
    if (is_prepared())
        return true;
    if (body_folder_ == nullptr || parts_ == nullptr || preparing_)
        return false;
    const std::uint32_t flags = dirty_flags_;
    if (flags & (WEIGHT | PARTS)) {
        auto* com_folder = body_folder_->find<com::Folder>(names::center_of_mass_frame);
        com::Frame* frame = com_folder ? com_folder->find<com::Frame>(com::Frame::default_name) : nullptr;
        // A static body moved by hand must wake what rests on it.
        watch_frame(frame_, frame);
        set_placement(body_folder_->find<com::Frame>(com::Frame::default_name));
        if (frame_ == nullptr)
            return false;
    }
    bool recomputed = false;
    if (flags & (PARTS | MASS_PROPERTIES)) {
        preparing_ = true;
        try {
            dirty_parts_->for_each([](RigidBodyPart*& part) { part->link(); });
        } catch (...) {
            preparing_ = false;
            throw;
        }
        preparing_ = false;
        if (!dirty_parts_->empty())
            return false;
        glm::vec3 centre;
        Mass mass;
        InertiaTensor inertia;
        glm::quat axes;
        compute_mass_properties(centre, mass, inertia, axes);
        // Parts far apart can still sum to an inertia the floats cannot hold.
        ASSUMPTION(finite(centre) && std::isfinite(mass.inverse_mass) && finite(axes));
        for (int i = 0; i < 3; ++i)
            ASSUMPTION(finite(inertia.tensor[i]) && finite(inertia.inverse[i]));
        com::Frame rebased;
        rebased.set_frame(frame3(centre, axes));
        preparing_ = true;
        parts_->for_each([&rebased](RigidBodyPart*& part) { part->rebase_frame(rebased); });
        mass_ = mass;
        inertia_ = inertia;
        set_position(centre);
        set_rotation(axes);
        // The centre-of-mass frame holds the pose from here on.
        dirty_flags_ &= ~std::uint32_t(PARTS | MASS_PROPERTIES);
        preparing_ = false;
        recomputed = true;
    }
    // A new gravity or new mass: the weight follows.
    if ((flags & WEIGHT) || recomputed)
        weight_ = gravity_ * mass_.mass;
    dirty_flags_ = 0;
    notify_content_changed();
    wake_up();
    if (copied_still_steps_ >= 0) {
        still_steps_ = copied_still_steps_;
        copied_still_steps_ = -1;
        if (is_sleeping())
            notify_content_changed();
    }
    // The parts may be new: every collider learns the body's state. A static body's parts that
    // moved or came may touch sleepers.
    rest_colliders(is_static() || is_sleeping(), true);
    if (is_static() && recomputed)
        moved_while_static();
    return true;
}

void RigidBody::compute_mass_properties(glm::vec3& centre, Mass& mass, InertiaTensor& inertia, glm::quat& axes) const
{
    // Each part's mass sits at its own centre, which a cone or a hull has off its frame's origin.
    auto part_centre = [](const RigidBodyPart* part) { return part->frame()->transform_position_out(part->centre()); };
    centre = glm::vec3(0.0f);
    float total = 0.0f;
    for (RigidBodyPart* part : parts_->elements()) {
        const float m = part->mass();
        centre += m * part_centre(part);
        total += m;
    }
    mass = Mass(total);
    centre = centre * mass.inverse_mass;
    glm::mat3 sum(0.0f);
    for (RigidBodyPart* part : parts_->elements()) {
        // The whole tensor turns with the part: a hull's is not diagonal in the part's axes.
        const glm::mat3& own = part->inertia_tensor().tensor;
        const basis3& basis = part->frame()->basis_in_world_space();
        const glm::mat3 r(basis.x, basis.y, basis.z);
        sum += r * own * glm::transpose(r);
        // Parallel axes: the part's mass about the common centre.
        const glm::vec3 arm = part_centre(part) - centre;
        sum += part->mass() * (glm::dot(arm, arm) * glm::mat3(1.0f) - glm::outerProduct(arm, arm));
    }
    glm::mat3 v(1.0f);
    geometry::jacobi_diagonalize(sum, v, 1e-5f, 60);
    inertia = InertiaTensor(glm::vec3(sum[0][0], sum[1][1], sum[2][2]));
    axes = glm::normalize(glm::quat_cast(v));
}

const com::Frame* RigidBody::pose_frame() const
{
    // Until its mass properties are computed the centre-of-mass frame still sits at the origin
    // and the placement is all in the body folder's frame: the body is where that frame put it.
    if ((frame_ == nullptr || (dirty_flags_ & (PARTS | MASS_PROPERTIES))) && body_folder_ != nullptr)
        if (const auto* placed = body_folder_->find<com::Frame>(com::Frame::default_name))
            return placed;
    return frame_;
}

glm::vec3 RigidBody::position() const
{
    const com::Frame* pose = pose_frame();
    return pose ? pose->position_in_world_space() : glm::vec3(0.0f);
}

glm::quat RigidBody::rotation() const
{
    const com::Frame* pose = pose_frame();
    return pose ? pose->rotation_in_world_space() : glm::quat(1, 0, 0, 0);
}

LinearAngular RigidBody::acceleration() const { return mass_matrix_.apply_inverse(forces_); }

glm::vec3 RigidBody::velocity_at(const glm::vec3& p) const
{
    return velocity_.linear + glm::cross(velocity_.angular, p - position());
}

glm::vec3 RigidBody::tangential_velocity(const RigidBody& other, const glm::vec3& p, const glm::vec3& n) const
{
    const glm::vec3 d = other.velocity_at(p) - velocity_at(p);
    return d - glm::dot(d, n) * n;
}

bool RigidBody::is_moving() const
{
    return sleep_bias_ * glm::dot(velocity_.linear, velocity_.linear) +
        (1.0f - sleep_bias_) * glm::dot(velocity_.angular, velocity_.angular) >
        sleep_threshold_;
}

void RigidBody::set_gravity(const glm::vec3& g)
{
    ASSUMPTION(finite(g));
    gravity_ = g;
    dirty_flags_ |= WEIGHT;
    notify_content_changed();
}

void RigidBody::set_velocity(const LinearAngular& v)
{
    ASSUMPTION(finite(v.linear) && finite(v.angular));
    velocity_ = v;
    // A sleeper is not integrated: the new motion would wait for something to wake it.
    if (is_sleeping())
        wake_up();
}

void RigidBody::set_sleep_parameters(float sleep_bias, float sleep_threshold, std::int32_t steps_to_sleep)
{
    ASSUMPTION(std::isfinite(sleep_bias) && sleep_bias >= 0.0f && sleep_bias <= 1.0f);
    ASSUMPTION(std::isfinite(sleep_threshold) && sleep_threshold >= 0.0f);
    ASSUMPTION(steps_to_sleep > 0);
    sleep_bias_ = sleep_bias;
    sleep_threshold_ = sleep_threshold;
    steps_to_sleep_ = steps_to_sleep;
}

void RigidBody::set_damping(float linear, float angular)
{
    // The fraction of velocity kept per second.
    ASSUMPTION(std::isfinite(linear) && std::isfinite(angular) && linear >= 0.0f && angular >= 0.0f);
    ASSUMPTION(linear <= 1.0f && angular <= 1.0f);
    linear_damping_ = linear;
    angular_damping_ = angular;
}

void RigidBody::add_force(const glm::vec3& f)
{
    ASSUMPTION(finite(f));
    if (is_static())
        return;
    forces_.linear += f;
    wake_up();
}

void RigidBody::add_torque(const glm::vec3& t)
{
    ASSUMPTION(finite(t));
    if (is_static())
        return;
    forces_.angular += t;
    wake_up();
}

void RigidBody::add_force_at(const glm::vec3& f, const glm::vec3& r)
{
    ASSUMPTION(finite(f) && finite(r));
    if (is_static())
        return;
    add_force(f);
    add_torque(glm::cross(r, f));
}

void RigidBody::apply_impulse(const glm::vec3& p)
{
    ASSUMPTION(finite(p));
    if (is_static())
        return;
    velocity_.linear += p * mass_.inverse_mass;
    wake_up();
}

void RigidBody::apply_angular_impulse(const glm::vec3& l)
{
    ASSUMPTION(finite(l));
    if (is_static())
        return;
    velocity_.angular += world_inertia_.inverse * l;
    wake_up();
}

void RigidBody::apply_impulse_at(const glm::vec3& p, const glm::vec3& r)
{
    ASSUMPTION(finite(p) && finite(r));
    if (is_static())
        return;
    apply_impulse(p);
    apply_angular_impulse(glm::cross(r, p));
}

void RigidBody::set_position(const glm::vec3& p)
{
    ASSUMPTION(finite(p));
    ASSUMPTION(frame_ != nullptr);
    frame_->set_position_in_world_space(p);
}

void RigidBody::set_rotation(const glm::quat& q)
{
    ASSUMPTION(finite(q));
    ASSUMPTION(frame_ != nullptr);
    frame_->set_rotation_in_world_space(q);
    const glm::mat3 r = glm::mat3_cast(q);
    world_inertia_ = InertiaTensor(r * inertia_.tensor * glm::transpose(r));
}

void RigidBody::wake_up()
{
    if (is_static())
        return;
    still_steps_ = 0;
    constraint_forces_.set_zero();
    constraint_accelerations_.set_zero();
    rest_colliders(false);
    notify_content_changed();
}

void RigidBody::sleep()
{
    still_steps_ = steps_to_sleep_;
    velocity_.set_zero();
    constraint_accelerations_.set_zero();
    constraint_forces_.set_zero();
    rest_colliders(true);
    notify_content_changed();
}

bool RigidBody::count_still_step()
{
    if (is_sleeping() || !can_sleep_)
        return false;
    if (is_moving()) {
        // A body that has not begun to count is awake already: nothing to tell its caches.
        if (still_steps_ != 0)
            wake_up();
        return false;
    }
    if (still_steps_ + 1 >= steps_to_sleep_)
        return true;
    ++still_steps_;
    return false;
}

void RigidBody::update_sleep()
{
    if (count_still_step())
        sleep();
}

void RigidBody::settle_colliders() { rest_colliders(is_static() || is_sleeping(), true); }

void RigidBody::rest_colliders(bool resting, bool force)
{
    if (resting == colliders_resting_ && !force)
        return;
    colliders_resting_ = resting;
    if (parts_ == nullptr)
        return;
    for (RigidBodyPart* part : parts_->elements())
        if (coll::Collider* collider = part->collider())
            collider->set_resting(resting);
}

void RigidBody::add_weight()
{
    if (!is_static())
        forces_.linear += weight_;
}

void RigidBody::watch_frame(com::Frame*& slot, com::Frame* frame)
{
    if (slot == frame)
        return;
    if (slot != nullptr) {
        slot->unregister_on_erase(this);
        slot->unregister_on_content_changed(this);
    }
    slot = frame;
    if (slot != nullptr) {
        slot->register_on_erase(this);
        slot->register_on_content_changed(this);
    }
}

void RigidBody::set_placement(com::Frame* frame)
{
    if (placement_ == frame)
        return;
    // A sleeper is not integrated, so it would never see a pose written to it by hand.
    watch_frame(placement_, frame);
    if (placement_ != nullptr)
        last_finite_placement_ = placement_->frame();
}

bool RigidBody::settle_if_not_finite()
{
    const glm::vec3 p = position();
    const glm::quat q = rotation();
    const bool placed =
        placement_ == nullptr || (finite(placement_->frame().origin) && finite(placement_->frame().rotation));
    if (placed && finite(velocity_.linear) && finite(velocity_.angular) && finite(p) && finite(q)) {
        last_finite_position_ = p;
        last_finite_rotation_ = q;
        if (placement_ != nullptr)
            last_finite_placement_ = placement_->frame();
        has_finite_pose_ = true;
        return false;
    }
    velocity_.set_zero();
    clear_forces();
    clear_constraint_forces();
    constraint_accelerations_.set_zero();
    // The parts hang below the placement: a non-finite one would leave every collider's box
    // non-finite, and the body passing through everything.
    if (!placed)
        placement_->set_frame(last_finite_placement_);
    if (has_finite_pose_ && frame_ != nullptr) {
        set_position(last_finite_position_);
        set_rotation(last_finite_rotation_);
    }
    return true;
}

void RigidBody::integrate_velocity(float dt)
{
    const LinearAngular a = acceleration();
    velocity_ += a * dt;
    velocity_.linear *= std::pow(linear_damping_, dt);
    velocity_.angular *= std::pow(angular_damping_, dt);
}

void RigidBody::integrate_position(const LinearAngular& v, float dt)
{
    const glm::vec3 p = position() + v.linear * dt;
    const glm::quat q = rotation();
    const glm::quat w(0.0f, v.angular.x, v.angular.y, v.angular.z);
    const glm::quat spun = w * q;
    glm::quat next(q.w + 0.5f * dt * spun.w, q.x + 0.5f * dt * spun.x, q.y + 0.5f * dt * spun.y,
                   q.z + 0.5f * dt * spun.z);
    const float length = glm::length(next);
    // A pose that is no longer finite is not written: the frame's checks would refuse it.
    if (!(length > 0.0f) || !std::isfinite(length) || !finite(p))
        return;
    next = next / length;
    // One change of the frame, so its followers (parts, colliders) update once.
    if (com::Frame* parent = frame_->parent())
        frame_->set_frame(frame3(parent->transform_position_in(p),
                                 glm::normalize(glm::conjugate(parent->rotation_in_world_space()) * next)));
    else
        frame_->set_frame(frame3(p, next));
    const glm::mat3 r = glm::mat3_cast(next);
    world_inertia_ = InertiaTensor(r * inertia_.tensor * glm::transpose(r));
}

} // namespace phx::dyn
