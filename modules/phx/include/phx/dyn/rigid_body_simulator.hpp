#pragma once

// Steps the rigid bodies of a world: prepare the dirty bodies, detect collisions, merge the
// contacts into persistent manifolds, add contact and joint rows, solve and apply, integrate
// the awake bodies and update their sleep. One record per world, made on first use and dropped
// with the world folder.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/dyn/constraints_solver.hpp"
#include "phx/detail/ordinal.hpp"
#include "phx/dyn/contact_manifold.hpp"
#include "phx/dyn/islands.hpp"
#include "utils/file_cache.hpp"
#include "utils/storage.hpp"

namespace com {
class Folder;
}

namespace phx::coll {
class Collider;
struct CollisionInfo;
struct Contact;
} // namespace phx::coll

namespace phx::dyn {

class Material;
class RigidBody;

struct BodyPairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const noexcept
    {
        return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ (p.second + 0x632BE59BD9B4E019ull));
    }
};

// Contact position correction: the part of a penetration deeper than the slop that a step
// pushes out. The defaults keep resting bodies within a millimetre of their support; a slop of
// 0.02 with a factor of 0.05 is the wide, soft correction of earlier versions, under which bodies
// rest up to 2 cm deep.
inline constexpr float default_contact_slop = 0.0005f;
inline constexpr float default_contact_bias_factor = 0.2f;
inline constexpr float wide_contact_slop = 0.02f;
inline constexpr float wide_contact_bias_factor = 0.05f;
// The fastest separation that the correction of a penetration asks for. Bodies made inside each
// other part at this speed instead of the depth over a step, which would throw them out at tens
// of metres a second.
inline constexpr float default_max_correction_speed = 1.0f;
// A penetration this much past the slop is pushed out by correction velocities, which move the
// poses only: a pile made in one spot would otherwise turn its corrections into motion, step
// after step, as its contacts' normals turn. Shallower ones are corrected through the velocities,
// so that a resting body costs no second solve.
inline constexpr float deep_penetration = 0.02f;
// Contacts approaching slower than this do not bounce: a resting body does not jitter.
inline constexpr float default_bounce_threshold = 0.5f;

// A world's solver stops once no multiplier changes by more than this in a sweep (at most
// ConstraintsSolver::default_max_iterations sweeps). 0.01, with the stall test of
// ConstraintsSolver::StopTest::CHANGE_OR_STALL, ends a tall stack's solves early enough for its
// upper boxes to creep off.
inline constexpr float default_solver_tolerance = 0.001f;

struct WorldState {
    using BodyCache = utils::FileCache<RigidBody>;
    using BodyPair = std::pair<std::uint64_t, std::uint64_t>;

    std::unique_ptr<ConstraintsSolver> solver;
    // The rows that push deep penetrations out, solved after the solver's.
    std::unique_ptr<ConstraintsSolver> corrector;
    std::unique_ptr<utils::Storage<ContactManifold>> manifolds;
    std::unordered_map<BodyPair, std::uint64_t, BodyPairHash> pair_to_manifold;
    BodyCache* awake = nullptr;
    BodyCache* dirty = nullptr;
    BodyCache* all = nullptr;
    std::int32_t integrator = 2;
    float contact_bias_factor = default_contact_bias_factor;
    float contact_slop = default_contact_slop;
    // New pairs of bodies refused a manifold in this step, the cap being reached; whether the
    // world was told so (once a world).
    std::size_t refused_manifolds = 0;
    bool told_manifold_cap = false;
    float max_correction_speed = default_max_correction_speed;
    float bounce_threshold = default_bounce_threshold;
};

class RigidBodySimulator : public com::Library {
public:
    static inline const std::string item_name = "rigid_body_simulator.lib";
    static inline const std::string bodies_cache = "rigid_bodies.cache";
    static inline const std::string awake_cache = "rigid_bodies_awake.cache";
    static inline const std::string dirty_cache = "rigid_bodies_dirty.cache";

    RigidBodySimulator();
    ~RigidBodySimulator() noexcept(false) override;

    void release() override;
    void on_erase(com::ContextItem* item) override;

    // dt must be finite and positive.
    void step(com::Folder* world, double dt);
    // Also erases the world's three body caches, so the world can be registered again.
    void unregister_world(com::Folder* world);
    bool has_world(const com::Folder* world) const { return worlds_.count(const_cast<com::Folder*>(world)) > 0; }

    WorldState::BodyCache& rigid_bodies(com::Folder* world) { return *state(world).all; }
    WorldState::BodyCache& awake_rigid_bodies(com::Folder* world) { return *state(world).awake; }
    WorldState::BodyCache& dirty_rigid_bodies(com::Folder* world) { return *state(world).dirty; }
    utils::Storage<ContactManifold>& contact_manifolds(com::Folder* world) { return *state(world).manifolds; }
    std::unordered_map<WorldState::BodyPair, std::uint64_t, BodyPairHash>& bodies_pair_to_manifold(com::Folder* world)
    {
        return state(world).pair_to_manifold;
    }
    ConstraintsSolver& constraints_solver(com::Folder* world) { return *state(world).solver; }
    std::int32_t integrator(com::Folder* world) { return state(world).integrator; }
    // 0 explicit Euler, 1 midpoint, 2 semi-implicit Euler.
    void set_integrator(com::Folder* world, std::int32_t method);
    float contact_bias_factor(com::Folder* world) { return state(world).contact_bias_factor; }
    void set_contact_bias_factor(com::Folder* world, float factor);
    float contact_slop(com::Folder* world) { return state(world).contact_slop; }
    // Finite and not negative.
    void set_contact_slop(com::Folder* world, float slop);
    float max_correction_speed(com::Folder* world) { return state(world).max_correction_speed; }
    // Finite and not negative.
    void set_max_correction_speed(com::Folder* world, float speed);
    float bounce_threshold(com::Folder* world) { return state(world).bounce_threshold; }
    // Finite and not negative.
    void set_bounce_threshold(com::Folder* world, float speed);

    ContactManifold& contact_manifold(com::Folder* world, std::uint64_t id) { return contact_manifolds(world).at(id); }
    // Null for a handle that names no body.
    RigidBody* body_at(com::Folder* world, std::uint64_t handle);
    std::uint64_t body_index(com::Folder* world, com::Folder* body_folder);

    // One hash of the bits of every body's pose and velocity, in the bodies' order: equal for
    // worlds in equal states, whatever process or address they live at.
    std::uint64_t state_hash(com::Folder* world);

    void sleep_bodies(com::Folder* world);
    void awake_bodies(com::Folder* world);
    void set_bodies_sleep_parameters(com::Folder* world, float threshold, float bias, std::int32_t steps);
    void set_bodies_can_sleep(com::Folder* world, bool can_sleep);
    void remove_manifolds(com::Folder* world, const std::vector<std::uint64_t>& ids);
    // A static body was moved by hand: the bodies it touches wake, and until the next detection
    // of its world its colliders meet the sleepers it was moved into, which wake too. Told to
    // the live simulator, if any, as colliders tell of their leaving.
    static void static_body_moved(RigidBody* body, bool first_move);

    // A collider leaves (erased, or without its frame): the manifold contacts that name it are
    // dropped at the next step of any world, before anything reads them.
    // Told to the live simulator, if any: colliders outlive it at shutdown.
    static void forget_collider(const coll::Collider* collider);
    // The lines reported about bodies left out of a step or put back at rest, and about worlds
    // past the manifold cap, oldest first.
    const std::vector<std::string>& reports() const { return reports_; }

    std::uint64_t step_count() const { return steps_; }
    static std::uint64_t total_iterations();

private:
    WorldState& state(com::Folder* world);
    void register_world(com::Folder* world);
    void drop(com::Folder* world);
    void on_collision(com::Folder* world, WorldState& s, const coll::CollisionInfo& info);
    // A world keeps at most this many contact manifolds (of four contacts each); new pairs wait.
    static constexpr std::size_t max_manifolds = coll::CollisionSystem::max_collisions_per_step;
    void insert_contacts_constraints(com::Folder* world);
    // The combined coefficients of a contact's two colliders.
    struct PairMaterials {
        const coll::Collider* a = nullptr;
        const coll::Collider* b = nullptr;
        float restitution = 0.0f;
        float static_friction = 0.0f;
        float dynamic_friction = 0.0f;
    };
    // The contacts of a manifold nearly always share their colliders: combined once for them.
    const PairMaterials& pair_materials(const coll::Contact& contact);
    // The two bodies of a manifold as its contacts' rows read them, taken once for all of them.
    struct PairBodies {
        PairBodies(RigidBody* a, RigidBody* b);
        RigidBody* a;
        RigidBody* b;
        glm::vec3 position_a, position_b;
        glm::vec3 load_a, load_b;
    };
    void insert_contact_constraint(WorldState& s, float time_step, coll::Contact& contact, const PairBodies& bodies);
    void on_body_removed(com::Folder* world, RigidBody* body);
    void drop_forgotten_contacts();
    // The moved static bodies of the world rest again: their new contacts are known now.
    void settle_moved_statics(com::Folder* world);
    void wake_partners(RigidBody* body);
    // Adds the manifolds of the step in the bodies' order, but for those whose two bodies rest.
    void order_manifolds(WorldState& s);
    void prepare_bodies(WorldState& s);
    void integrate_bodies(WorldState& s, float dt);
    void report(RigidBody* body, std::uint32_t reason, const std::string& what);
    void say(std::string line);
    void report_manifold_cap(com::Folder* world, WorldState& s);

    // What a collider stands for in the dynamics, looked up once per step. The entry stays from
    // step to step, so that a step does not allocate it anew; it goes with its collider.
    struct ColliderRole {
        RigidBody* body = nullptr;
        const Material* material = nullptr;
        std::uint64_t step = 0;
    };
    const ColliderRole& role(const coll::Collider* collider);

    std::unordered_map<com::Folder*, WorldState> worlds_;
    std::unordered_map<const coll::Collider*, ColliderRole> roles_;
    std::uint64_t steps_ = 0;
    std::vector<std::uint64_t> emptied_;
    std::vector<const coll::Collider*> forgotten_;
    std::vector<std::string> reports_;
    // The manifolds of one step in the bodies' order, the ids beside.
    struct OrderedManifold {
        phx::detail::Ordinal a;
        phx::detail::Ordinal b;
        std::uint64_t id = 0;
    };
    std::vector<OrderedManifold> ordered_;
    PairMaterials pair_materials_;
    Islands islands_;
    std::vector<com::ItemRef> moved_statics_;
    coll::CollisionInfo swapped_;
};

// The target separating speed of a contact, from its normal speed before the solve: the bounce,
// restitution times an approach faster than the threshold, or the correction of a penetration
// beyond the slop, at most max_correction_speed, whichever is faster. Never their sum: a bounce
// from deep in a surface would otherwise come out faster than the body went in. load_speed is
// the normal speed that the bodies' loads (weight, forces) add over the step, negative when they
// press the bodies together: the bounce leaves with it, as if the loads acted after the bounce,
// since the step that bounces also moves the body out by the whole bounce speed.
float contact_bias(float restitution, float normal_speed, float depth, float bias_factor, float time_step,
                   float slop = wide_contact_slop, float max_correction_speed = default_max_correction_speed,
                   float bounce_threshold = default_bounce_threshold, float load_speed = 0.0f);

// (t1, t2): unit tangents orthogonal to n and to each other.
std::pair<glm::vec3, glm::vec3> tangent_basis(const glm::vec3& n);

} // namespace phx::dyn
