#pragma once

// The dynamic state of one body: mass properties summed from the complete parts below its
// folder, the pose of its body frame ("center_of_mass_frame/frame": origin at the centre of
// mass, axes along the principal axes), velocity, force accumulators and sleep state. Mass
// properties are recomputed lazily whenever the parts change.

#include <cstdint>
#include <string>
#include <unordered_set>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/file.hpp"
#include "math/math.hpp"
#include "phx/dyn/linear_angular.hpp"
#include "phx/detail/ordinal.hpp"
#include "phx/dyn/mass.hpp"
#include "utils/file_cache.hpp"
#include "utils/storage.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace phx::dyn {

class RigidBodyPart;

class RigidBody : public com::File, public utils::StoredItem {
public:
    static inline const std::string default_name = "rigid_body";
    static inline const std::string parts_cache_name = "rigid_body_parts.cache";
    static inline const std::string dirty_parts_cache_name = "rigid_body_parts_dirty.cache";

    enum DirtyFlag : std::uint32_t { WEIGHT = 1, PARTS = 2, MASS_PROPERTIES = 4, ALL = 7 };

    RigidBody();
    ~RigidBody() noexcept(false) override;

    void initialize() override;
    void release() override;
    void on_erase(com::ContextItem* item) override;
    com::ContextItem* clone() override;
    void on_content_changed(com::File* file) override;

    // Brings mass properties, frame and weight up to date; true when the body is usable.
    bool prepare();

    // The centre of mass's pose; before the first preparation, where the body's folder frame puts it.
    glm::vec3 position() const;
    glm::quat rotation() const;
    LinearAngular acceleration() const;
    glm::vec3 velocity_at(const glm::vec3& p) const;
    // The velocity of other relative to this one at p, without its part along n.
    glm::vec3 tangential_velocity(const RigidBody& other, const glm::vec3& p, const glm::vec3& n) const;

    bool is_static() const { return mass_.is_zero; }
    bool is_prepared() const { return dirty_flags_ == 0; }
    bool is_sleeping() const { return still_steps_ >= steps_to_sleep_; }
    bool is_moving() const;
    bool is_awake() const { return is_prepared() && still_steps_ == 0; }

    // Takes effect at the next step: the weight is recomputed by the next prepare.
    void set_gravity(const glm::vec3& g);
    void set_velocity(const LinearAngular& v);
    void set_sleep_parameters(float sleep_bias, float sleep_threshold, std::int32_t steps_to_sleep);
    void set_can_sleep(bool can_sleep) { can_sleep_ = can_sleep; }
    void add_force(const glm::vec3& f);
    void add_torque(const glm::vec3& t);
    void add_force_at(const glm::vec3& f, const glm::vec3& r);
    void apply_impulse(const glm::vec3& p);
    void apply_angular_impulse(const glm::vec3& l);
    void apply_impulse_at(const glm::vec3& p, const glm::vec3& r);
    void set_position(const glm::vec3& p);
    void set_rotation(const glm::quat& q);
    void add_constraint_force(const LinearAngular& x) { constraint_forces_ += x; }
    void add_constraint_acceleration(const LinearAngular& x) { constraint_accelerations_ += x; }
    // Waking and sleeping also tell the body's colliders whether they are at rest.
    void wake_up();
    void sleep();
    // Tells the colliders again whether the body rests (static or asleep).
    void settle_colliders();
    // Counts one more still step, or wakes the body when it moves; true when it has been still
    // long enough to sleep. The count then waits there: its island decides.
    bool count_still_step();
    // A body on its own: sleeps once it has been still long enough.
    void update_sleep();

    // The integrators' steps.
    void add_weight();
    void add_constraint_forces() { forces_ += constraint_forces_; }
    void integrate_velocity(float dt);
    void integrate_position(const LinearAngular& v, float dt);
    void clear_forces() { forces_.set_zero(); }
    void clear_constraint_forces() { constraint_forces_.set_zero(); }
    // What pushes the body out of a deep penetration in this step: it moves the pose only and is
    // gone after the step, so it never becomes motion.
    void add_correction_velocity(const LinearAngular& v) { correction_velocity_ += v; }
    LinearAngular take_correction_velocity()
    {
        const LinearAngular v = correction_velocity_;
        correction_velocity_.set_zero();
        return v;
    }
    // After integration: a state that is no longer finite is put back at rest at the last finite
    // pose seen here (true then); a finite one becomes that pose.
    bool settle_if_not_finite();
    // Whether the body has not yet been reported for the given reason (a bit), marking it.
    bool first_report(std::uint32_t reason)
    {
        const bool first = (reported_ & reason) == 0;
        reported_ |= reason;
        return first;
    }

    const LinearAngular& velocity() const { return velocity_; }
    const LinearAngular& forces() const { return forces_; }
    const LinearAngular& constraint_forces() const { return constraint_forces_; }
    LinearAngular& constraint_accelerations() { return constraint_accelerations_; }
    const Mass& mass() const { return mass_; }
    const InertiaTensor& inertia() const { return inertia_; }
    const InertiaTensor& world_inertia() const { return world_inertia_; }
    const MassMatrix& mass_matrix() const { return mass_matrix_; }
    const glm::vec3& gravity() const { return gravity_; }
    const glm::vec3& weight() const { return weight_; }
    float linear_damping() const { return linear_damping_; }
    float angular_damping() const { return angular_damping_; }
    void set_damping(float linear, float angular);
    std::uint32_t dirty_flags() const { return dirty_flags_; }
    std::int32_t still_steps() const { return still_steps_; }
    std::int32_t steps_to_sleep() const { return steps_to_sleep_; }
    float sleep_threshold() const { return sleep_threshold_; }
    float sleep_bias() const { return sleep_bias_; }
    bool can_sleep() const { return can_sleep_; }
    com::Frame* frame() const { return frame_; }
    com::Folder* body_folder() const { return body_folder_; }
    com::Folder* world() const { return world_; }
    void set_world(com::Folder* world) { world_ = world; }
    std::unordered_set<std::uint64_t>& manifold_ids() { return manifold_ids_; }
    // The body's place in every order the step follows.
    const phx::detail::Ordinal& ordinal() const noexcept { return ordinal_; }
    utils::FileCache<RigidBodyPart>* parts() const { return parts_; }
    // The body's place among the bodies of one solve, valid while `solve_mark` matches that solve.
    std::uint64_t solve_mark() const { return solve_mark_; }
    std::uint32_t solve_slot() const { return solve_slot_; }
    void set_solve_slot(std::uint64_t mark, std::uint32_t slot)
    {
        solve_mark_ = mark;
        solve_slot_ = slot;
    }

    // The body's place among the bodies of one island search, valid while the mark matches.
    std::uint64_t island_mark() const { return island_mark_; }
    std::uint32_t island_slot() const { return island_slot_; }
    void set_island_slot(std::uint64_t mark, std::uint32_t slot)
    {
        island_mark_ = mark;
        island_slot_ = slot;
    }

private:
    void compute_mass_properties(glm::vec3& centre, Mass& mass, InertiaTensor& inertia, glm::quat& axes) const;
    // The frame whose world pose is the body's: the centre-of-mass frame once it is placed.
    const com::Frame* pose_frame() const;
    // Points the slot at the frame, watching its erasure and its changes instead of the old one's.
    void watch_frame(com::Frame*& slot, com::Frame* frame);
    void set_placement(com::Frame* frame);
    void parts_changed();
    void moved_while_static();
    // Marks the colliders of the parts at rest or not; only on a change unless forced.
    void rest_colliders(bool resting, bool force = false);

    LinearAngular constraint_accelerations_;
    LinearAngular correction_velocity_;
    std::uint64_t solve_mark_ = 0;
    std::uint32_t solve_slot_ = 0;
    std::uint64_t island_mark_ = 0;
    std::uint32_t island_slot_ = 0;
    bool colliders_resting_ = false;
    float sleep_threshold_ = 0.05f;
    std::int32_t steps_to_sleep_ = 5;
    float sleep_bias_ = 0.8f;
    std::int32_t still_steps_ = 0;
    std::uint32_t dirty_flags_ = ALL;
    com::Folder* body_folder_ = nullptr;
    utils::FileCache<RigidBodyPart>* parts_ = nullptr;
    utils::FileCache<RigidBodyPart>* dirty_parts_ = nullptr;
    com::Frame* frame_ = nullptr;
    // The body folder's own frame, below the centre-of-mass frame: where the parts hang. A
    // caller may write it, so the settle checks it too.
    com::Frame* placement_ = nullptr;
    LinearAngular velocity_;
    LinearAngular forces_;
    LinearAngular constraint_forces_;
    float linear_damping_ = 0.995f;
    float angular_damping_ = 0.995f;
    glm::vec3 gravity_{0.0f};
    glm::vec3 weight_{0.0f};
    Mass mass_;
    InertiaTensor inertia_;
    InertiaTensor world_inertia_;
    MassMatrix mass_matrix_{&mass_, &world_inertia_};
    std::unordered_set<std::uint64_t> manifold_ids_;
    bool can_sleep_ = true;
    com::Folder* world_ = nullptr;
    bool preparing_ = false;
    phx::detail::Ordinal ordinal_;
    glm::vec3 last_finite_position_{0.0f};
    glm::quat last_finite_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    frame3 last_finite_placement_;
    bool has_finite_pose_ = false;
    std::uint32_t reported_ = 0;
    // A copy's sleep counter, set at its first prepare; -1 for none.
    std::int32_t copied_still_steps_ = -1;
};

} // namespace phx::dyn
