/*
 * Turns joints between two bodies into velocity rows for the constraints solver. The base class
 * finds its bodies through two links in its own folder and follows those links as they are
 * retargeted or erased. Initialization measures the rest state, anchors and axes in body space, so
 * it needs the links in place and the bodies posed. In a step, apply() filters out pairs that need
 * no rows, then apply_impl() takes the current world poses from frames() and calls row() for a
 * constrained direction or limit. Each row has a fixed slot whose solver id is carried from step
 * to step.
 */
#include "phx/dyn/joint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "math/constants.hpp"
#include "math/finite.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/constraints_solver.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "utils/assumptions.hpp"

namespace phx::dyn {

namespace {

// Stands for no bound on a row: two-sided rows run from minus this to plus this, limit rows from 0
// to this.
constexpr float free_bound = std::numeric_limits<float>::max();
using geometry::pi;
using geometry::two_pi;

// Zero and non-finite axes are refused, but the length is kept as given, so HingeJoint normalises
// the axis before measuring an angle about it.
glm::vec3 checked_axis(const glm::vec3& axis)
{
    ASSUMPTION(geometry::finite(axis) && glm::dot(axis, axis) > 0.0f);
    return axis;
}

// A body's frame, prepared first when it is stale.
com::Frame* body_frame(RigidBody* body)
{
    ASSUMPTION(body != nullptr);
    // Preparing moves the centre-of-mass frame to the computed centre and axes, so a local anchor
    // measured before it would belong to a frame that has since moved.
    if (!body->is_prepared())
        body->prepare();
    ASSUMPTION(body->frame() != nullptr);
    return body->frame();
}

glm::vec3 vec(const glm::quat& q) { return glm::vec3(q.x, q.y, q.z); }

} // namespace

// The vector part of a unit quaternion is sin(angle / 2) times the turn's axis, so the axis must
// be of unit length. A quarter turn about it gives a dot of 0.707, an asin of 0.785 and a result
// of 1.571; results stay within -pi to pi.
float angle_about(const glm::quat& relative, const glm::vec3& axis)
{
    // Rounding can take the sine just past 1.
    return 2.0f * std::asin(std::clamp(glm::dot(vec(relative), axis), -1.0f, 1.0f));
}

glm::vec2 fold_angle_limits(glm::vec2 limits)
{
    // fmod keeps the sign of its input, so whole turns drop out and each limit lands strictly
    // between -2 pi and 2 pi: 2 pi + 0.5 becomes 0.5.
    float lo = std::fmod(limits.x, two_pi);
    float hi = std::fmod(limits.y, two_pi);
    if (lo < -pi)
        lo += two_pi;
    else if (hi > pi)
        hi -= two_pi;
    return {lo, hi};
}

// Slots start at the largest size_t and hold it until row() stores the id that the solver returns.
// The count must cover the highest slot the kind's apply_impl() uses, limits included.
Joint::Joint(std::string name, std::int32_t kind, std::size_t constraint_count)
    : com::File(std::move(name)),
      kind_(kind),
      constraint_ids_(constraint_count, std::numeric_limits<std::size_t>::max())
{
}

// After release() both links are already null and this does nothing; it matters for a joint
// destroyed without being released.
Joint::~Joint() noexcept(false)
{
    unsubscribe(body_a_link_);
    unsubscribe(body_b_link_);
}

void Joint::initialize()
{
    com::File::initialize();
    resolve_links();
    // Must stand before the registrations, which dereference both links.
    ASSUMPTION(has_bodies());
    body_a_link_->register_on_target_changed(this);
    body_a_link_->register_on_erase(this);
    body_b_link_->register_on_target_changed(this);
    body_b_link_->register_on_erase(this);
}

// initialize() measures the rest state from the poses the bodies have at that moment, which for a
// copy made in mid-motion may be strained. The source's measured values are taken over instead.
void Joint::on_clone_integrated(com::ContextItem* source)
{
    const auto* original = dynamic_cast<const Joint*>(source);
    // Equal kinds are what make the static_casts in the keep_rest_of() overrides valid.
    if (original == nullptr || original->kind_ != kind_)
        return;
    local_anchor_a_ = original->local_anchor_a_;
    local_anchor_b_ = original->local_anchor_b_;
    initial_rotation_ = original->initial_rotation_;
    // With the spin history the copy guesses the same turn in its next step as the source does.
    last_spin_a_ = original->last_spin_a_;
    last_spin_b_ = original->last_spin_b_;
    has_last_spin_ = original->has_last_spin_;
    keep_rest_of(*original);
}

// Takes the pointer by reference and nulls it, so a second call on the same side is harmless.
void Joint::unsubscribe(com::Link*& link)
{
    if (link == nullptr)
        return;
    // resolve_links() sets the pointers before initialize() registers, so a link can be held
    // without a subscription. Both registrations are made together, so looking for one answers for
    // both.
    const auto watchers = link->registered_on_target_changed();
    if (std::find(watchers.begin(), watchers.end(), this) != watchers.end()) {
        link->unregister_on_target_changed(this);
        link->unregister_on_erase(this);
    }
    link = nullptr;
}

void Joint::release()
{
    // Both subscriptions go, so a destroyed joint hears nothing more.
    unsubscribe(body_a_link_);
    unsubscribe(body_b_link_);
    com::File::release();
}

// Only the side whose link goes away loses its body; the other keeps its folder and subscription.
void Joint::on_erase(com::ContextItem* item)
{
    if (item != nullptr && item == static_cast<com::ContextItem*>(body_a_link_)) {
        unsubscribe(body_a_link_);
        set_bodies(nullptr, body_b_folder_);
    } else if (item != nullptr && item == static_cast<com::ContextItem*>(body_b_link_)) {
        unsubscribe(body_b_link_);
        set_bodies(body_a_folder_, nullptr);
    }
}

// Only the concrete kinds can be copied, and each of them overrides this.
com::ContextItem* Joint::clone()
{
    ASSUMPTION(false);
    return nullptr;
}

// A target that is not a folder leaves that side null. The anchors and rest rotation are not
// measured again for a new body.
void Joint::on_target_changed(com::Link* link)
{
    if (link != nullptr && link == body_a_link_)
        set_bodies(dynamic_cast<com::Folder*>(link->target()), body_b_folder_);
    else if (link != nullptr && link == body_b_link_)
        set_bodies(body_a_folder_, dynamic_cast<com::Folder*>(link->target()));
}

void Joint::resolve_links()
{
    com::Folder* own = folder();
    body_a_link_ = own ? own->find<com::Link>(body_a_link_name) : nullptr;
    body_b_link_ = own ? own->find<com::Link>(body_b_link_name) : nullptr;
    set_bodies(body_a_link_ ? dynamic_cast<com::Folder*>(body_a_link_->target()) : nullptr,
               body_b_link_ ? dynamic_cast<com::Folder*>(body_b_link_->target()) : nullptr);
}

void Joint::set_bodies(com::Folder* a, com::Folder* b)
{
    body_a_folder_ = a;
    body_b_folder_ = b;
    // has_bodies() may answer differently now, and the joint cache of JointSystem filters on it.
    notify_content_changed();
}

// The folder must be set, but the result may still be null when the folder has no rigid body;
// apply() and wake_bodies() check for that.
RigidBody* Joint::rigid_body_a() const
{
    ASSUMPTION(body_a_folder_ != nullptr);
    return BodySystem::rigid_body(body_a_folder_);
}

RigidBody* Joint::rigid_body_b() const
{
    ASSUMPTION(body_b_folder_ != nullptr);
    return BodySystem::rigid_body(body_b_folder_);
}

void Joint::apply(ConstraintsSolver& solver)
{
    RigidBody* a = rigid_body_a();
    RigidBody* b = rigid_body_b();
    // A side without a rigid body forms no rows.
    if (a == nullptr || b == nullptr)
        return;
    // A body the step left out (it could not be prepared) forms no rows either.
    if (!a->is_prepared() || !b->is_prepared())
        return;
    // One awake body is enough to need the rows; only a pair asleep on both sides is skipped.
    if (a->is_sleeping() && b->is_sleeping())
        return;
    apply_impl(solver);
}

// Being awake is not enough to wake the partner: the body must move above its own sleep threshold,
// so a pair that is settling can still fall asleep.
void Joint::wake_bodies()
{
    RigidBody* a = rigid_body_a();
    RigidBody* b = rigid_body_b();
    if (a == nullptr || b == nullptr)
        return;
    if (a->is_moving() && b->is_sleeping())
        b->wake_up();
    if (b->is_moving() && a->is_sleeping())
        a->wake_up();
}

// Called for the effect of body_frame(): stale bodies are prepared, and a missing body or frame
// fails here.
void Joint::check_bodies() const
{
    body_frame(rigid_body_a());
    body_frame(rigid_body_b());
}

// Both local anchors come from one world point, so the gap between them starts at zero. The rest
// rotation is B's rotation seen from A.
void Joint::derive_anchors(const glm::vec3& anchor)
{
    com::Frame* fa = body_frame(rigid_body_a());
    com::Frame* fb = body_frame(rigid_body_b());
    local_anchor_a_ = fa->transform_position_in(anchor);
    local_anchor_b_ = fb->transform_position_in(anchor);
    initial_rotation_ = glm::conjugate(fa->rotation_in_world_space()) * fb->rotation_in_world_space();
}

// The arms ra and rb run from the centres of mass to the anchors, and u runs from A's anchor to
// B's, so it is the positional error itself. row() divides by dt, which therefore must not be
// zero.
Joint::Frames Joint::frames(const ConstraintsSolver& solver, const glm::vec3& local_anchor_a,
                            const glm::vec3& local_anchor_b) const
{
    Frames f{};
    f.a = rigid_body_a();
    f.b = rigid_body_b();
    com::Frame* fa = body_frame(f.a);
    com::Frame* fb = body_frame(f.b);
    f.xa = f.a->position();
    f.xb = f.b->position();
    f.pa = fa->transform_position_out(local_anchor_a);
    f.pb = fb->transform_position_out(local_anchor_b);
    f.ra = f.pa - f.xa;
    f.rb = f.pb - f.xb;
    f.u = f.pb - f.pa;
    // World rotations: a body in a rotated group has a local rotation that is not its pose.
    f.qa = fa->rotation_in_world_space();
    f.qb = fb->rotation_in_world_space();
    f.dt = solver.time_step();
    return f;
}

// The Jacobians must give the rate at which error grows, since the bias is a target for that rate.
// With dt 0.02, a limit still 0.05 away gives -0.05 / 0.02 = -2.5, the fastest approach allowed.
// One violated by 0.05 at beta 0.1 gives +0.25, a push back out.
void Joint::row(ConstraintsSolver& solver, std::size_t slot, const Frames& f, const LinearAngular& ja,
                const LinearAngular& jb, float error, float beta, bool push, float ahead)
{
    // A limit not reached yet lets the bodies close the whole gap in this step and no more, so
    // a swing stops at the limit instead of easing towards it; a violated one is corrected by beta.
    const float bias = (push && error > 0.0f ? -error : -beta * error - ahead) / f.dt;
    // The id from the last step goes in with the row and the returned one replaces it. A one-sided
    // row has a lower bound of 0, so it can push away from its limit but never pull towards it.
    constraint_ids_[slot] =
        solver.add(f.a, f.b, ja, jb, bias, push ? 0.0f : -free_bound, free_bound, constraint_ids_[slot]);
}

// Takes e in A's space. At rest qb equals qa * initial_rotation_, so the product reduces to e
// turned into the world, and gb is half of it. Error and beta are zero, so the row only asks for
// no relative spin along that direction.
void Joint::angular_row(ConstraintsSolver& solver, std::size_t slot, const Frames& f, const glm::vec3& e)
{
    const glm::quat pure(0.0f, e.x, e.y, e.z);
    const glm::vec3 gb = 0.5f * vec(f.qa * pure * initial_rotation_ * glm::conjugate(f.qb));
    row(solver, slot, f, LinearAngular(glm::vec3(0.0f), -gb), LinearAngular(glm::vec3(0.0f), gb), 0.0f, 0.0f, false);
}

glm::vec3 Joint::turning_offset(const Frames& f)
{
    // An anchor on a turning body moves on an arc, not on the straight line that the rows'
    // velocities give: it falls inside it by about ½ (ω × (ω × r)) dt². Taken into the rows with
    // the turn that the integrator will make (the step's quaternion (1, ½ ω dt), normalised), it
    // keeps the anchors together and the bodies' energy, which a correction a step late takes away.
    // The integrator turns by the spin at the step's end, guessed from the change over the last
    // step (none on a joint's first step).
    const bool guess = has_last_spin_;
    // Each call replaces the stored spin after reading it, so this may run only once per joint and
    // step: a second run would see no change and guess no acceleration.
    auto off_line = [&f, guess](const RigidBody* body, const glm::vec3& r, glm::vec3& last) {
        const glm::vec3& now = body->velocity().angular;
        const glm::vec3 w = guess ? now + (now - last) : now;
        last = now;
        const glm::vec3 half = 0.5f * f.dt * w;
        const glm::quat turn = glm::normalize(glm::quat(1.0f, half.x, half.y, half.z));
        // With w = 10 about z, r = 1 along x and dt = 0.02, the turn ends at (0.9802, 0.1980)
        // while the straight line ends at (1, 0.2). The difference is about (-0.0198, -0.0020),
        // close to the 0.02 inward of the formula.
        return (turn * r - r) - glm::cross(w, r) * f.dt;
    };
    has_last_spin_ = true;
    return off_line(f.b, f.rb, last_spin_b_) - off_line(f.a, f.ra, last_spin_a_);
}

// Fills slots 0 to 2, one for each world axis, so callers number their own rows from 3.
void Joint::point_rows(ConstraintsSolver& solver, const Frames& f, float beta)
{
    const glm::vec3 ahead = turning_offset(f);
    for (int i = 0; i < 3; ++i) {
        glm::vec3 e(0.0f);
        e[i] = 1.0f;
        row(solver, std::size_t(i), f, LinearAngular(-e, -glm::cross(f.ra, e)), LinearAngular(e, glm::cross(f.rb, e)),
            f.u[i], beta, false, ahead[i]);
    }
}

// Identity at rest. Otherwise it is B's turn away from rest in A's axes, so angles about A's local
// axes can be read from it directly.
glm::quat Joint::relative_rotation(const Frames& f) const
{
    return glm::conjugate(f.qa) * f.qb * glm::conjugate(initial_rotation_);
}

// Distance: the anchors held `distance` apart.

DistanceJoint::DistanceJoint(std::string name, const glm::vec3& anchor_a, const glm::vec3& anchor_b, float distance)
    : Joint(std::move(name), DISTANCE, 1), anchor_a_(anchor_a), anchor_b_(anchor_b), distance_(distance)
{
    ASSUMPTION(std::isfinite(distance) && distance >= 0.0f);
}

// The two anchors are separate world points, so each is taken into its own body. No rest rotation
// is needed, as this joint leaves rotation free.
void DistanceJoint::initialize()
{
    Joint::initialize();
    local_anchor_a_ = body_frame(rigid_body_a())->transform_position_in(anchor_a_);
    local_anchor_b_ = body_frame(rigid_body_b())->transform_position_in(anchor_b_);
}

com::ContextItem* DistanceJoint::clone() { return new DistanceJoint(name(), anchor_a_, anchor_b_, distance_); }

void DistanceJoint::apply_impl(ConstraintsSolver& solver)
{
    const Frames f = frames(solver, local_anchor_a_, local_anchor_b_);
    const glm::vec3 d = f.u;
    // Anchors closer than about 0.003 give no usable direction, and normalising a zero vector
    // would yield NaN, so the x axis stands in.
    const glm::vec3 n = std::abs(glm::dot(d, d) - 0.0f) < 1e-5f ? glm::vec3(1, 0, 0) : glm::normalize(d);
    row(solver, 0, f, LinearAngular(-n, -glm::cross(f.ra, n)), LinearAngular(n, glm::cross(f.rb, n)),
        glm::length(d) - distance_, 0.1f, false);
}

// Slider: B moves along the axis through A's anchor and keeps its rotation.

SliderJoint::SliderJoint(std::string name, const glm::vec3& axis, const glm::vec3& anchor)
    : Joint(std::move(name), SLIDER, 7), axis_(checked_axis(axis)), anchor_(anchor)
{
}

void SliderJoint::initialize()
{
    Joint::initialize();
    derive_anchors(anchor_);
    local_axis_ = body_frame(rigid_body_a())->transform_direction_in(axis_);
}

com::ContextItem* SliderJoint::clone()
{
    auto* copy = new SliderJoint(name(), axis_, anchor_);
    copy->set_limits(limits_);
    return copy;
}

void SliderJoint::keep_rest_of(const Joint& source)
{
    local_axis_ = static_cast<const SliderJoint&>(source).local_axis_;
}

// Slots 0 and 1 stop sideways motion, 2 to 4 hold the rotation, and 5 and 6 are the ends of the
// travel.
void SliderJoint::apply_impl(ConstraintsSolver& solver)
{
    const Frames f = frames(solver, local_anchor_a_, local_anchor_b_);
    const glm::vec3 w = body_frame(f.a)->transform_direction_out(local_axis_);
    const auto [t1, t2] = tangent_basis(w);
    // The axis turns with A, so A's lever must reach to B's anchor rather than its own. With f.ra
    // alone, A's spin would be left out of the sideways error once B has slid away.
    const glm::vec3 arm = f.ra + f.u;
    std::size_t slot = 0;
    for (const glm::vec3& t : {t1, t2})
        row(solver, slot++, f, LinearAngular(-t, -glm::cross(arm, t)), LinearAngular(t, glm::cross(f.rb, t)),
            glm::dot(f.u, t), 0.1f, false);
    const glm::mat3 axes = glm::mat3_cast(f.qa);
    for (int i = 0; i < 3; ++i)
        angular_row(solver, slot++, f, axes[i]);
    if (!limits_)
        return;
    // Travel of B along the axis from A's anchor. For limits (0, 2) and s = 0.5 the errors are 0.5
    // and 1.5; both are positive, so neither end is reached. The upper row has its Jacobians
    // negated because its error shrinks as s grows.
    const float s = glm::dot(f.u, w);
    row(solver, 5, f, LinearAngular(-w, -glm::cross(arm, w)), LinearAngular(w, glm::cross(f.rb, w)), s - limits_->x,
        0.1f, true);
    row(solver, 6, f, LinearAngular(w, glm::cross(arm, w)), LinearAngular(-w, -glm::cross(f.rb, w)), limits_->y - s,
        0.1f, true);
}

// Fixed: anchors joined and the relative rotation held.

FixedJoint::FixedJoint(std::string name, const glm::vec3& anchor) : Joint(std::move(name), FIXED, 6), anchor_(anchor) {}

void FixedJoint::initialize()
{
    Joint::initialize();
    derive_anchors(anchor_);
}

com::ContextItem* FixedJoint::clone() { return new FixedJoint(name(), anchor_); }

void FixedJoint::apply_impl(ConstraintsSolver& solver)
{
    const Frames f = frames(solver, local_anchor_a_, local_anchor_b_);
    // Half of the remaining gap is corrected in a step, against a tenth in the hinge and the ball
    // and socket.
    point_rows(solver, f, 0.5f);
    const glm::mat3 axes = glm::mat3_cast(f.qa);
    for (int i = 0; i < 3; ++i)
        angular_row(solver, std::size_t(3 + i), f, axes[i]);
}

// Hinge: anchors joined, rotation free about the axis only.

HingeJoint::HingeJoint(std::string name, const glm::vec3& axis, const glm::vec3& anchor)
    : Joint(std::move(name), HINGE, 7), axis_(checked_axis(axis)), anchor_(anchor)
{
}

void HingeJoint::initialize()
{
    Joint::initialize();
    derive_anchors(anchor_);
    // The axis is given in world space and kept in each body's space; A's copy is the one the rows
    // are built from.
    local_axis_a_ = body_frame(rigid_body_a())->transform_direction_in(axis_);
    local_axis_b_ = body_frame(rigid_body_b())->transform_direction_in(axis_);
}

com::ContextItem* HingeJoint::clone()
{
    auto* copy = new HingeJoint(name(), axis_, anchor_);
    copy->set_limits(limits_);
    return copy;
}

void HingeJoint::keep_rest_of(const Joint& source)
{
    local_axis_a_ = static_cast<const HingeJoint&>(source).local_axis_a_;
    local_axis_b_ = static_cast<const HingeJoint&>(source).local_axis_b_;
}

void HingeJoint::set_limits(const std::optional<glm::vec2>& limits)
{
    limits_ = limits;
    if (limits_)
        limits_ = fold_angle_limits(*limits_);
}

void HingeJoint::apply_impl(ConstraintsSolver& solver)
{
    const Frames f = frames(solver, local_anchor_a_, local_anchor_b_);
    point_rows(solver, f, 0.1f);
    // Left in A's space, since angular_row() turns its direction into the world itself. Blocking
    // the two directions across the axis leaves only the spin about it.
    const glm::vec3 a = local_axis_a_;
    const auto [t1, t2] = tangent_basis(a);
    angular_row(solver, 3, f, t1);
    angular_row(solver, 4, f, t2);
    if (!limits_)
        return;
    const float theta = angle_about(relative_rotation(f), glm::normalize(a));
    // The limit acts about the hinge axis in the world.
    const glm::vec3 world = glm::normalize(f.qa * a);
    // For limits (-0.5, 1.0) and theta = 1.2 the errors are 1.7 and -0.2: the lower row stays
    // slack, while the upper one is violated and pushes the angle back.
    row(solver, 5, f, LinearAngular(glm::vec3(0.0f), -world), LinearAngular(glm::vec3(0.0f), world), theta - limits_->x,
        0.1f, true);
    row(solver, 6, f, LinearAngular(glm::vec3(0.0f), world), LinearAngular(glm::vec3(0.0f), -world), limits_->y - theta,
        0.1f, true);
}

// Ball and socket: anchors joined, the twist about the axis held, the swings free or limited.

BallSocketJoint::BallSocketJoint(std::string name, const glm::vec3& axis, const glm::vec3& anchor)
    : Joint(std::move(name), BALL_SOCKET, 8), axis_(checked_axis(axis)), anchor_(anchor)
{
}

void BallSocketJoint::initialize()
{
    Joint::initialize();
    derive_anchors(anchor_);
    local_axis_a_ = body_frame(rigid_body_a())->transform_direction_in(axis_);
    local_axis_b_ = body_frame(rigid_body_b())->transform_direction_in(axis_);
}

com::ContextItem* BallSocketJoint::clone()
{
    auto* copy = new BallSocketJoint(name(), axis_, anchor_);
    // Set directly rather than through set_limits(), so the stored values are not folded a second
    // time.
    copy->limits_ = limits_;
    return copy;
}

void BallSocketJoint::keep_rest_of(const Joint& source)
{
    local_axis_a_ = static_cast<const BallSocketJoint&>(source).local_axis_a_;
    local_axis_b_ = static_cast<const BallSocketJoint&>(source).local_axis_b_;
}

void BallSocketJoint::set_limits(const std::optional<glm::vec4>& limits)
{
    limits_ = limits;
    if (!limits_)
        return;
    const glm::vec2 second = fold_angle_limits(glm::vec2(limits_->z, limits_->w));
    limits_->z = second.x;
    limits_->w = second.y;
}

void BallSocketJoint::apply_impl(ConstraintsSolver& solver)
{
    const Frames f = frames(solver, local_anchor_a_, local_anchor_b_);
    point_rows(solver, f, 0.1f);
    const glm::vec3 a = local_axis_a_;
    // Holds the twist; the swings across the axis stay free unless limits are set.
    angular_row(solver, 3, f, a);
    if (!limits_)
        return;
    const auto [t1, t2] = tangent_basis(a);
    const glm::quat relative = relative_rotation(f);
    const float angles[2] = {angle_about(relative, t1), angle_about(relative, t2)};
    const glm::vec3 world[2] = {glm::normalize(f.qa * t1), glm::normalize(f.qa * t2)};
    const float bounds[4] = {limits_->x, limits_->y, limits_->z, limits_->w};
    // Bounds are packed as min, max for the first swing and then for the second. The first uses
    // slots 4 and 5 with bounds 0 and 1, the second slots 6 and 7 with bounds 2 and 3.
    for (int k = 0; k < 2; ++k) {
        const glm::vec3& w = world[k];
        row(solver, std::size_t(4 + 2 * k), f, LinearAngular(glm::vec3(0.0f), -w), LinearAngular(glm::vec3(0.0f), w),
            angles[k] - bounds[2 * k], 0.1f, true);
        row(solver, std::size_t(5 + 2 * k), f, LinearAngular(glm::vec3(0.0f), w), LinearAngular(glm::vec3(0.0f), -w),
            bounds[2 * k + 1] - angles[k], 0.1f, true);
    }
}

} // namespace phx::dyn
