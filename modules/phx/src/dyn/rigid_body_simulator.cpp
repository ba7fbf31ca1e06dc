/*
 * Advances the rigid bodies of each registered world by one time step. step() prepares changed
 * bodies, turns detected collisions into contact manifolds that last across steps, makes solver
 * rows from them and from the joints, solves for velocities and deep overlaps, then integrates the
 * awake bodies. A WorldState per world holds the body caches, the manifolds and the two solvers. A
 * manifold is known in three places, the storage, the pair map and the id sets of both bodies, and
 * these have to change together. Bodies and colliders report moves and departures through static
 * calls to the one live simulator.
 */
#include "phx/dyn/rigid_body_simulator.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/tree_pin.hpp"
#include "math/finite.hpp"
#include "math/geometry/linear_algebra.hpp"
#include "phx/body_system.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/collision_info.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/dyn/integrators.hpp"
#include "phx/dyn/joint_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_part.hpp"
#include "phx/index.hpp"
#include "phx/timer.hpp"
#include "utils/assumptions.hpp"
#include "utils/context_utils.hpp"
#include "utils/cache_system.hpp"
#include "utils/log.hpp"

namespace phx::dyn {

namespace {

using geometry::finite;

// Summed by step() over all worlds and simulators of the process, from the velocity solver alone.
// Being atomic, it can be read from another thread.
std::atomic<std::uint64_t> all_iterations{0};

// Why a body is reported: each reason once per body.
enum Report : std::uint32_t { NOT_PREPARED = 1, NOT_FINITE = 2 };

// The simulator that colliders tell of their leaving; null while none lives.
RigidBodySimulator* live_simulator = nullptr;

// The material of the part that the collider shapes; the default one when there is none.
const Material* material_of(const coll::Collider* collider)
{
    com::Folder* folder = collider->folder();
    auto* part = folder ? folder->find<RigidBodyPart>(RigidBodyPart::default_name) : nullptr;
    return part && part->material() ? part->material() : Material::default_material();
}

} // namespace

// Target speed along the normal after the solve; negative depth means overlap. With restitution
// 0.5, normal speed -4, threshold 1 and load speed -0.1 the bounce is 0.5 * 4 - 0.1 = 1.9. With
// depth -0.03, slop 0.01, factor 0.2 and step 0.01 the correction is 0.2 * 0.02 / 0.01 = 0.4, if
// the cap allows it. The larger one, 1.9, is returned; their sum would push the bodies apart too
// fast.
float contact_bias(float restitution, float normal_speed, float depth, float bias_factor, float time_step, float slop,
                   float max_correction_speed, float bounce_threshold, float load_speed)
{
    // A point kept while apart neither bounces nor pulls.
    const float approach = -normal_speed;
    const float bounce =
        depth <= 0.0f && approach > bounce_threshold ? std::max(0.0f, restitution * approach + load_speed) : 0.0f;
    const float penetration = std::max(0.0f, -(depth + slop));
    const float correction = std::min(max_correction_speed, bias_factor * penetration / time_step);
    return std::max(bounce, correction);
}

// Two unit vectors at right angles to n and to each other, used as friction directions. They
// follow from n alone, so a contact whose normal stays keeps its directions from step to step. n
// must not be zero.
std::pair<glm::vec3, glm::vec3> tangent_basis(const glm::vec3& n)
{
    const glm::vec3 t1 = glm::normalize(geometry::orthogonal(n));
    return {t1, glm::normalize(glm::cross(n, t1))};
}

RigidBodySimulator::RigidBodySimulator() : com::Library(item_name) { live_simulator = this; }

RigidBodySimulator::~RigidBodySimulator() noexcept(false)
{
    // A simulator built later may have taken the place; it must not be cleared by the end of an
    // older one.
    if (live_simulator == this)
        live_simulator = nullptr;
}

// Queues the bare address for the next step. It is only compared from then on, never read through,
// so the collider may be gone by that time.
void RigidBodySimulator::forget_collider(const coll::Collider* collider)
{
    if (live_simulator != nullptr)
        live_simulator->forgotten_.push_back(collider);
}

std::uint64_t RigidBodySimulator::total_iterations() { return all_iterations.load(); }

void RigidBodySimulator::release()
{
    // unregister_world() erases the entry from worlds_, so the first one is taken anew each time
    // instead of iterating.
    while (!worlds_.empty())
        unregister_world(worlds_.begin()->first);
    if (live_simulator == this)
        live_simulator = nullptr;
    forgotten_.clear();
    roles_.clear();
    moved_statics_.clear();
    com::Library::release();
}

// The world itself is going, so only the record is dropped; its caches are not erased one by one
// as in unregister_world().
void RigidBodySimulator::on_erase(com::ContextItem* item)
{
    auto* world = dynamic_cast<com::Folder*>(item);
    if (world != nullptr && has_world(world))
        drop(world);
}

// Registers an unknown world on first use, so the setters and queries that come through here need
// no earlier call.
WorldState& RigidBodySimulator::state(com::Folder* world)
{
    if (!has_world(world))
        register_world(world);
    return worlds_.at(world);
}

void RigidBodySimulator::register_world(com::Folder* world)
{
    ASSUMPTION(world != nullptr);
    utils::CacheSystem* caches = get_cache_system();
    ASSUMPTION(caches != nullptr);
    WorldState s;
    s.awake = caches->insert_file_cache<RigidBody>(awake_cache, world, world, false,
                                                   [](utils::IStorage*, RigidBody* body) { return body->is_awake(); });
    s.dirty = caches->insert_file_cache<RigidBody>(
        dirty_cache, world, world, false, [](utils::IStorage*, RigidBody* body) { return !body->is_prepared(); });
    worlds_.emplace(world, std::move(s));
    WorldState& kept = worlds_.at(world);
    kept.solver = std::make_unique<ConstraintsSolver>();
    kept.solver->set_tolerance(default_solver_tolerance);
    // A second solver for deep overlaps, kept apart so that pushing bodies out of each other does
    // not end up in their velocities.
    kept.corrector = std::make_unique<ConstraintsSolver>();
    kept.corrector->set_tolerance(default_solver_tolerance);
    kept.corrector->set_corrects_positions(true);
    kept.manifolds = std::make_unique<utils::Storage<ContactManifold>>(utils::no_index);
    // This cache comes last because its removal callback looks the world up in worlds_ and reads
    // the manifolds, so both have to exist by then.
    kept.all = caches->insert_file_cache<RigidBody>(
        bodies_cache, world, world, false, {}, [world](utils::IStorage*, RigidBody*& body) { body->set_world(world); },
        [this, world](utils::IStorage*, RigidBody*& body) { on_body_removed(world, body); });
    world->register_on_erase(this);
}

void RigidBodySimulator::drop(com::Folder* world)
{
    world->unregister_on_erase(this);
    worlds_.erase(world);
}

void RigidBodySimulator::unregister_world(com::Folder* world)
{
    if (!has_world(world))
        return;
    utils::CacheSystem* caches = get_cache_system();
    // The bodies leave without waking anyone: the whole record goes.
    WorldState& s = worlds_.at(world);
    // With the manifolds gone first, the ids still held by the bodies are no longer valid. When
    // erasing the body cache then calls on_body_removed(), it finds no partner to wake.
    s.manifolds->clear();
    s.pair_to_manifold.clear();
    for (const std::string* name : {&bodies_cache, &awake_cache, &dirty_cache}) {
        if (caches != nullptr)
            caches->erase_file_cache(world, *name);
        else
            world->erase(*name);
    }
    // Last, since the removal callbacks above still look for the world's record.
    drop(world);
}

void RigidBodySimulator::set_integrator(com::Folder* world, std::int32_t method)
{
    ASSUMPTION(method >= 0 && method <= 2);
    state(world).integrator = method;
}

// The share of the overlap beyond the slop that one step is to remove. With 0.2, an overlap of
// 0.02 and a step of 0.01 the speed is 0.4, which covers 0.004 in the step, a fifth. Zero turns
// the correction off.
void RigidBodySimulator::set_contact_bias_factor(com::Folder* world, float factor)
{
    ASSUMPTION(std::isfinite(factor) && factor >= 0.0f);
    state(world).contact_bias_factor = factor;
}

// Overlap up to this depth is left alone, so resting contacts stay in touch instead of being
// pushed apart and falling back.
void RigidBodySimulator::set_contact_slop(com::Folder* world, float slop)
{
    ASSUMPTION(std::isfinite(slop) && slop >= 0.0f);
    state(world).contact_slop = slop;
}

void RigidBodySimulator::set_max_correction_speed(com::Folder* world, float speed)
{
    ASSUMPTION(std::isfinite(speed) && speed >= 0.0f);
    state(world).max_correction_speed = speed;
}

// The approach speed has to exceed this for a bounce; slower contacts get none, which lets a body
// come to rest.
void RigidBodySimulator::set_bounce_threshold(com::Folder* world, float speed)
{
    ASSUMPTION(std::isfinite(speed) && speed >= 0.0f);
    state(world).bounce_threshold = speed;
}

RigidBody* RigidBodySimulator::body_at(com::Folder* world, std::uint64_t handle)
{
    WorldState::BodyCache& all = rigid_bodies(world);
    RigidBody* body = nullptr;
    return all.try_get(handle, body) ? body : nullptr;
}

// The inverse of body_at(): the body's index in this world's cache, or no_index if the folder has
// no body or it belongs to another world.
std::uint64_t RigidBodySimulator::body_index(com::Folder* world, com::Folder* body_folder)
{
    RigidBody* body = BodySystem::rigid_body(body_folder);
    WorldState::BodyCache& all = rigid_bodies(world);
    return body && all.contains(body) ? body->item_index(all.id()) : utils::no_index;
}

std::uint64_t RigidBodySimulator::state_hash(com::Folder* world)
{
    std::vector<RigidBody*> bodies;
    rigid_bodies(world).for_each([&bodies](RigidBody*& body) { bodies.push_back(body); });
    std::sort(bodies.begin(), bodies.end(),
              [](const RigidBody* a, const RigidBody* b) { return a->ordinal() < b->ordinal(); });
    // FNV-1a over the floats' bytes.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](const float* values, std::size_t count) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        for (std::size_t i = 0; i < count * sizeof(float); ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    };
    for (const RigidBody* body : bodies) {
        const glm::vec3 p = body->position();
        const glm::quat q = body->rotation();
        const float state[13] = {p.x,
                                 p.y,
                                 p.z,
                                 q.w,
                                 q.x,
                                 q.y,
                                 q.z,
                                 body->velocity().linear.x,
                                 body->velocity().linear.y,
                                 body->velocity().linear.z,
                                 body->velocity().angular.x,
                                 body->velocity().angular.y,
                                 body->velocity().angular.z};
        mix(state, 13);
    }
    return hash;
}

void RigidBodySimulator::sleep_bodies(com::Folder* world)
{
    awake_rigid_bodies(world).for_each([](RigidBody*& body) { body->sleep(); });
}

void RigidBodySimulator::awake_bodies(com::Folder* world)
{
    rigid_bodies(world).for_each([](RigidBody*& body) { body->wake_up(); });
}

// Reaches the bodies that are in the world now; nothing is stored for those added later.
void RigidBodySimulator::set_bodies_sleep_parameters(com::Folder* world, float threshold, float bias,
                                                     std::int32_t steps)
{
    rigid_bodies(world).for_each([=](RigidBody*& body) { body->set_sleep_parameters(bias, threshold, steps); });
}

void RigidBodySimulator::set_bodies_can_sleep(com::Folder* world, bool can_sleep)
{
    rigid_bodies(world).for_each([=](RigidBody*& body) { body->set_can_sleep(can_sleep); });
}

// Takes each manifold out of the storage, the pair map and both bodies' id sets. Ids no longer
// valid are skipped, so a repeated one does no harm. No body is woken; that is up to the caller.
void RigidBodySimulator::remove_manifolds(com::Folder* world, const std::vector<std::uint64_t>& ids)
{
    WorldState& s = state(world);
    for (std::uint64_t id : ids) {
        if (!s.manifolds->is_valid(id))
            continue;
        // A copy, because the manifold it comes from is erased before the handles are used.
        const WorldState::BodyPair pair = s.manifolds->at(id).bodies;
        s.pair_to_manifold.erase(pair);
        s.manifolds->erase(id);
        for (std::uint64_t handle : {pair.first, pair.second})
            if (RigidBody* body = body_at(world, handle))
                body->manifold_ids().erase(id);
    }
}

void RigidBodySimulator::static_body_moved(RigidBody* body, bool first_move)
{
    if (live_simulator == nullptr)
        return;
    // Queued on the first move only, as a reference that turns null if the body goes before the
    // next step. The partners are woken on every move.
    if (first_move)
        live_simulator->moved_statics_.push_back(body->ref());
    live_simulator->wake_partners(body);
}

void RigidBodySimulator::wake_partners(RigidBody* body)
{
    auto it = worlds_.find(body->world());
    if (it == worlds_.end())
        return;
    WorldState& s = it->second;
    for (std::uint64_t id : body->manifold_ids()) {
        if (!s.manifolds->is_valid(id))
            continue;
        const WorldState::BodyPair pair = s.manifolds->at(id).bodies;
        for (std::uint64_t handle : {pair.first, pair.second}) {
            RigidBody* other = nullptr;
            if (s.all->try_get(handle, other) && other != body && other->is_sleeping())
                other->wake_up();
        }
    }
}

// The predicate does the work as it filters: gone bodies are dropped, those of this world are
// settled and dropped, and those of other worlds wait for their own step.
void RigidBodySimulator::settle_moved_statics(com::Folder* world)
{
    std::erase_if(moved_statics_, [world](const com::ItemRef& ref) {
        auto* body = static_cast<RigidBody*>(ref.get());
        if (body == nullptr)
            return true;
        if (body->world() != world)
            return false;
        body->settle_colliders();
        return true;
    });
}

// Wakes the partners first, since a sleeper that lay on this body would otherwise stay hanging in
// the air, then removes the manifolds. The ids are gathered beforehand because the body's own set
// is cleared before the second pass.
void RigidBodySimulator::on_body_removed(com::Folder* world, RigidBody* body)
{
    auto it = worlds_.find(world);
    if (it == worlds_.end())
        return;
    WorldState& s = it->second;
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id : body->manifold_ids()) {
        if (!s.manifolds->is_valid(id))
            continue;
        ids.push_back(id);
        const WorldState::BodyPair pair = s.manifolds->at(id).bodies;
        for (std::uint64_t handle : {pair.first, pair.second}) {
            RigidBody* other = nullptr;
            if (s.all->try_get(handle, other) && other != body)
                other->wake_up();
        }
    }
    body->manifold_ids().clear();
    for (std::uint64_t id : ids) {
        const WorldState::BodyPair pair = s.manifolds->at(id).bodies;
        s.pair_to_manifold.erase(pair);
        s.manifolds->erase(id);
        for (std::uint64_t handle : {pair.first, pair.second}) {
            RigidBody* other = nullptr;
            if (s.all->try_get(handle, other) && other != body)
                other->manifold_ids().erase(id);
        }
    }
}

void RigidBodySimulator::step(com::Folder* world, double dt)
{
    ASSUMPTION(std::isfinite(dt) && dt > 0.0);
    ASSUMPTION(world != nullptr);
    // The pose writes call out to subscribers: what the step walks stays until it ends.
    const com::TreePin services{this, get_collision_system(), get_joint_system(), get_body_system()};
    const com::TreePin bodies(world, com::TreePin::with_contents);
    // A new number makes every cached collider role out of date, so role() looks up body and
    // material afresh in this step.
    ++steps_;
    WorldState& s = state(world);
    // Has to come before anything reads a collider through a stored contact, as the contacts may
    // still name colliders that have left.
    drop_forgotten_contacts();
    prepare_bodies(s);
    // Set before the rows are made: insert_contacts_constraints() reads the time step back from
    // the solver.
    s.solver->set_time_step(dt);
    if (coll::CollisionSystem* collisions = get_collision_system())
        collisions->detect(world, [this, world, &s](const coll::CollisionInfo& info) { on_collision(world, s, info); });
    report_manifold_cap(world, s);
    // After detection, because on_collision() wakes sleepers by asking whether a static body's
    // collider is still not at rest.
    settle_moved_statics(world);
    islands_.wake_joined(world, s);
    insert_contacts_constraints(world);
    if (JointSystem* joints = get_joint_system())
        joints->apply_joints(world, *s.solver);
    s.solver->solve(dt);
    s.solver->apply();
    // Deep contacts are corrected separately once the velocities are known, and before the bodies
    // are integrated from them.
    s.corrector->solve(dt);
    s.corrector->apply_corrections(dt);
    integrate_bodies(s, static_cast<float>(dt));
    islands_.sleep_still(world, s);
    all_iterations += s.solver->statistics().iterations;
}

// first_report() lets a reason through once per body, so a body that fails in every step does not
// fill the log. The values of Report are single bits, so several fit in one mask.
void RigidBodySimulator::report(RigidBody* body, std::uint32_t reason, const std::string& what)
{
    if (!body->first_report(reason))
        return;
    const com::Folder* folder = body->body_folder();
    say("phx: body \"" + (folder != nullptr ? utils::join_path(folder->path()) : std::string()) + "\" " + what);
}

void RigidBodySimulator::say(std::string line)
{
    reports_.push_back(std::move(line));
    // Logged from the stored copy, since the line itself has been moved from.
    VORN_LOG(utils::log_warning, reports_.back());
}

void RigidBodySimulator::report_manifold_cap(com::Folder* world, WorldState& s)
{
    if (s.refused_manifolds > 0 && !s.told_manifold_cap) {
        s.told_manifold_cap = true;
        say(fmt::format("phx: world \"{}\" holds {} contact manifolds, its cap: {} more pairs of bodies got no "
                        "contacts this step (said once a world)",
                        utils::join_path(world->path()), s.manifolds->size(), s.refused_manifolds));
    }
    // The count is of one step.
    s.refused_manifolds = 0;
}

// Goes through the bodies not yet prepared. One that throws or is incomplete does not stop the
// others; it stays unprepared, is ignored by on_collision() and comes up again in the next step.
void RigidBodySimulator::prepare_bodies(WorldState& s)
{
    s.dirty->for_each([this](RigidBody*& body) {
        bool prepared = false;
        try {
            prepared = body->prepare();
        } catch (const std::exception& e) {
            report(body, NOT_PREPARED, std::string("cannot be prepared (") + e.what() + "): left out of the step");
            return;
        }
        // Not complete yet (no part, no frame): left out until it is, without failing the world.
        if (!prepared)
            report(body, NOT_PREPARED, "is not complete: left out of the step");
    });
}

void RigidBodySimulator::integrate_bodies(WorldState& s, float dt)
{
    const std::int32_t method = s.integrator;
    s.awake->for_each([this, dt, method](RigidBody*& body) {
        ODE::integrate(body, dt, method);
        // Checked right after each body's own integration, so a NaN is not carried into the next
        // detection.
        if (body->settle_if_not_finite())
            report(body, NOT_FINITE, "turned non-finite: put back at rest at its last finite pose");
    });
}

// Removes the contacts of colliders that have left, in all worlds, as the queue does not say which
// world a collider was in. Bodies that lose a contact are woken, since it may have held them up.
void RigidBodySimulator::drop_forgotten_contacts()
{
    if (forgotten_.empty())
        return;
    // Sorted for the binary search, which runs twice for each stored contact.
    std::sort(forgotten_.begin(), forgotten_.end());
    for (const coll::Collider* c : forgotten_)
        roles_.erase(c);
    auto named = [this](const coll::Collider* c) {
        return std::binary_search(forgotten_.begin(), forgotten_.end(), c);
    };
    for (auto& [world, s] : worlds_) {
        emptied_.clear();
        s.manifolds->for_each([&](ContactManifold& manifold) {
            bool dropped = false;
            // Backwards, so that closing the gap left by a removed contact does not move one that
            // is still to be looked at.
            for (int i = manifold.count - 1; i >= 0; --i)
                if (named(manifold.contacts[i].collider_a) || named(manifold.contacts[i].collider_b)) {
                    manifold.remove_contact(i);
                    dropped = true;
                }
            if (!dropped)
                return;
            for (std::uint64_t handle : {manifold.bodies.first, manifold.bodies.second}) {
                RigidBody* body = nullptr;
                if (s.all->try_get(handle, body))
                    body->wake_up();
            }
            // Only noted here and removed after the walk, which must not have its storage changed
            // under it.
            if (manifold.count == 0)
                emptied_.push_back(manifold.item_index(s.manifolds->id()));
        });
        remove_manifolds(world, emptied_);
    }
    emptied_.clear();
    forgotten_.clear();
}

// Looked up at most once per step for each collider, however many contacts it has. A changed body
// or material therefore counts from the next step on.
const RigidBodySimulator::ColliderRole& RigidBodySimulator::role(const coll::Collider* collider)
{
    ColliderRole& r = roles_[collider];
    if (r.step != steps_) {
        r.step = steps_;
        r.body = BodySystem::rigid_body(collider->body_folder());
        r.material = material_of(collider);
    }
    return r;
}

// Files one detected collision under the manifold of its two bodies, made on first contact.
// Colliders of the same body do not collide, and both bodies have to be prepared and belong to
// this world.
void RigidBodySimulator::on_collision(com::Folder* world, WorldState& s, const coll::CollisionInfo& info)
{
    // A collider without a rigid body of this world takes no part in the dynamics, nor does a
    // body that could not be prepared.
    RigidBody* a = role(info.collider_a).body;
    RigidBody* b = role(info.collider_b).body;
    if (a == nullptr || b == nullptr || a == b || !s.all->contains(a) || !s.all->contains(b))
        return;
    if (!a->is_prepared() || !b->is_prepared())
        return;
    // A static body moved into a sleeper since the last detection.
    for (auto [mover, other, moved] : {std::tuple(a, b, info.collider_a), std::tuple(b, a, info.collider_b)})
        if (mover->is_static() && !moved->is_resting() && other->is_sleeping())
            other->wake_up();
    // The pair is seen from the body of the lower ordinal, the same body in every run; only a
    // pair seen from the other side is copied, into storage kept across steps.
    const coll::CollisionInfo* seen = &info;
    if (b->ordinal() < a->ordinal()) {
        std::swap(a, b);
        // The contacts change sides together with the bodies. Otherwise the normal would point
        // from b to a, and point_a would be measured from the wrong body.
        swapped_ = info;
        swapped_.swap();
        seen = &swapped_;
    }
    // The manifold takes no contact that is not finite: a pair with none else makes none.
    if (std::none_of(seen->contacts.begin(), seen->contacts.end(), [](const coll::Contact& c) { return is_finite(c); }))
        return;
    // Since a has the lower ordinal, two bodies give one key whichever way round they are
    // detected.
    const WorldState::BodyPair pair(a->item_index(s.all->id()), b->item_index(s.all->id()));
    auto it = s.pair_to_manifold.find(pair);
    std::uint64_t id = 0;
    if (it == s.pair_to_manifold.end()) {
        // Manifolds outlive the detection that made them: the cap holds over steps, not only
        // within one, so a pile in one spot keeps a bounded number of contact rows.
        if (s.manifolds->size() >= max_manifolds) {
            // Only new pairs are refused; a pair that already has a manifold is still updated at
            // the cap.
            ++s.refused_manifolds;
            return;
        }
        id = s.manifolds->insert(ContactManifold(world, pair));
        s.pair_to_manifold.emplace(pair, id);
    } else {
        id = it->second;
    }
    s.manifolds->at(id).update(seen->contacts);
    // These sets are how the manifolds are found again from a body, for waking partners, for its
    // removal and for ordering the rows.
    a->manifold_ids().insert(id);
    b->manifold_ids().insert(id);
}

// Makes the solver rows of the step from the stored manifolds, and wakes sleepers where contacts
// call for it. It works on manifolds kept from earlier steps too, not just on those detected now.
void RigidBodySimulator::insert_contacts_constraints(com::Folder* world)
{
    ASSUMPTION(has_world(world));
    WorldState& s = worlds_.at(world);
    emptied_.clear();
    // The memo is keyed by collider addresses alone, so it is emptied each step; otherwise a
    // changed material would go unnoticed.
    pair_materials_ = PairMaterials();
    const float time_step = s.solver->time_step();
    // Storage slots are reused in the order of erasures: the rows follow the bodies' order.
    ordered_.clear();
    order_manifolds(s);
    for (const OrderedManifold& entry : ordered_) {
        ContactManifold& manifold = s.manifolds->at(entry.id);
        RigidBody* a = nullptr;
        RigidBody* b = nullptr;
        // Both lookups succeed, as order_manifolds() takes only manifolds whose two bodies are
        // present.
        s.all->try_get(manifold.bodies.first, a);
        s.all->try_get(manifold.bodies.second, b);
        if (manifold.refresh()) {
            // No contact is left in this manifold. Both bodies are woken, as either may have
            // rested on the other, and the manifold is removed after the loop.
            emptied_.push_back(entry.id);
            if (b->is_sleeping())
                b->wake_up();
            if (a->is_sleeping())
                a->wake_up();
            continue;
        }
        // Points kept while apart do not wake anyone; a moving body wakes a sleeper only when they
        // really touch.
        if (manifold.touches()) {
            if (a->is_moving() && b->is_sleeping())
                b->wake_up();
            if (b->is_moving() && a->is_sleeping())
                a->wake_up();
        }
        if (a->is_sleeping() && b->is_sleeping())
            continue;
        // Built once per manifold, so its contacts share the positions and loads. Neither changes
        // while the rows are being made.
        const PairBodies bodies(a, b);
        for (int i = 0; i < manifold.count; ++i)
            insert_contact_constraint(s, time_step, manifold.contacts[i], bodies);
    }
    remove_manifolds(world, emptied_);
}

namespace {

// The linear acceleration that weight and forces give the body's centre over the step; none for a
// body that the step does not integrate.
glm::vec3 load_acceleration(const RigidBody* body)
{
    if (body->is_static() || body->is_sleeping())
        return glm::vec3(0.0f);
    // Force times inverse mass: a weight of -19.62 on a mass of 2 gives -9.81.
    return (body->weight() + body->forces().linear) * body->mass().inverse_mass;
}

// Sleeping or static: nothing between two such bodies changes.
bool rests(const RigidBody* body) { return body->is_sleeping() || body->is_static(); }

} // namespace

// Lists the manifolds that need rows, sorted by the ordinals of their bodies so that the order is
// the same in every run. Pairs in which both bodies rest are left out.
void RigidBodySimulator::order_manifolds(WorldState& s)
{
    auto take = [this, &s](ContactManifold& manifold, std::uint64_t id) {
        RigidBody* a = nullptr;
        RigidBody* b = nullptr;
        s.all->try_get(manifold.bodies.first, a);
        s.all->try_get(manifold.bodies.second, b);
        if (a != nullptr && b != nullptr && !(rests(a) && rests(b)))
            ordered_.push_back({a->ordinal(), b->ordinal(), id});
    };
    // With nobody asleep the storage is walked directly. Otherwise the walk starts from awake
    // bodies that are not static, which reaches every pair where one of the two can move.
    if (s.awake->size() >= s.all->size()) {
        s.manifolds->for_each(
            [&](ContactManifold& manifold) { take(manifold, manifold.item_index(s.manifolds->id())); });
    } else {
        // Some bodies sleep: only the manifolds of awake bodies are read, each once.
        s.awake->for_each([&](RigidBody*& body) {
            if (body->is_static())
                return;
            for (std::uint64_t id : body->manifold_ids())
                if (s.manifolds->is_valid(id))
                    take(s.manifolds->at(id), id);
        });
    }
    std::sort(ordered_.begin(), ordered_.end(), [](const OrderedManifold& x, const OrderedManifold& y) {
        return x.a < y.a || (x.a == y.a && x.b < y.b);
    });
    // A manifold between two awake bodies was taken from both sides. The pair 1 and 2 with id 7
    // then stands there twice, side by side after the sort, and one entry stays.
    ordered_.erase(std::unique(ordered_.begin(), ordered_.end(),
                               [](const OrderedManifold& x, const OrderedManifold& y) { return x.id == y.id; }),
                   ordered_.end());
}

// Remembers the last pair of colliders, as neighbouring contacts often share it. Another pair is
// looked up through role() and combined again.
const RigidBodySimulator::PairMaterials& RigidBodySimulator::pair_materials(const coll::Contact& contact)
{
    PairMaterials& m = pair_materials_;
    if (m.a != contact.collider_a || m.b != contact.collider_b) {
        const Material* ma = role(contact.collider_a).material;
        const Material* mb = role(contact.collider_b).material;
        m.a = contact.collider_a;
        m.b = contact.collider_b;
        m.restitution = Material::combined_restitution(ma, mb);
        m.static_friction = Material::combined_static_friction(ma, mb);
        m.dynamic_friction = Material::combined_dynamic_friction(ma, mb);
    }
    return m;
}

RigidBodySimulator::PairBodies::PairBodies(RigidBody* a, RigidBody* b)
    : a(a),
      b(b),
      position_a(a->position()),
      position_b(b->position()),
      load_a(load_acceleration(a)),
      load_b(load_acceleration(b))
{
}

// Adds one normal row and two friction rows for a contact, plus a corrector row if it is deep. The
// normal points from a to b, so a negative relative speed along it means that the bodies approach.
void RigidBodySimulator::insert_contact_constraint(WorldState& s, float time_step, coll::Contact& contact,
                                                   const PairBodies& bodies)
{
    const PairMaterials& materials = pair_materials(contact);
    const float e = materials.restitution;
    const float beta = s.contact_bias_factor;
    const float step = time_step;
    RigidBody* a = bodies.a;
    RigidBody* b = bodies.b;
    const LinearAngular& va = a->velocity();
    const LinearAngular& vb = b->velocity();

    const glm::vec3 n = contact.normal;
    const glm::vec3 ra = contact.point_a - bodies.position_a;
    const glm::vec3 rb = contact.point_b - bodies.position_b;
    const glm::vec3 relative = (vb.linear + glm::cross(vb.angular, rb)) - (va.linear + glm::cross(va.angular, ra));
    // Speed along the normal that weight and forces add within the step: -9.81 over 0.01 gives
    // about -0.098 for a body pressed onto a static one. contact_bias() takes it off the bounce.
    const float load_speed = glm::dot(bodies.load_b - bodies.load_a, n) * step;
    // A deep penetration is left to the corrector: the velocities' row only bounces.
    const bool deep = -(contact.depth + s.contact_slop) > deep_penetration;
    // For a deep contact the depth is given as exactly -slop. The penetration then comes out as
    // zero, so there is no correction, while the depth still counts as touching and the bounce is
    // kept.
    const float bias = contact_bias(e, glm::dot(relative, n), deep ? -s.contact_slop : contact.depth, beta, step,
                                    s.contact_slop, s.max_correction_speed, s.bounce_threshold, load_speed);
    // A body moving too fast for floats gives rows that are not finite: such a contact adds none.
    if (!std::isfinite(bias) || !finite(ra) || !finite(rb)) {
        // Overwrites the ids of the last step, so the next one does not refer to rows that were
        // not made here.
        contact.set_constraint_ids(coll::no_constraint, coll::no_constraint, coll::no_constraint);
        return;
    }
    ConstraintsSolver& solver = *s.solver;
    // With these factors the row measures the relative speed along n, because dot(cross(w, r), n)
    // equals dot(w, cross(r, n)).
    const LinearAngular normal_a(-n, -glm::cross(ra, n));
    const LinearAngular normal_b(n, glm::cross(rb, n));
    const float unbounded = std::numeric_limits<float>::max();
    // Bounded below by zero, so a contact can push the bodies apart but cannot hold them together.
    const std::uint64_t normal_row =
        solver.add(a, b, normal_a, normal_b, bias, 0.0f, unbounded, contact.normal_constraint_id);
    if (deep) {
        // Zero restitution and speed with an unreachable threshold rule out the bounce; what
        // remains is the correction speed for the real depth.
        const float correction =
            contact_bias(0.0f, 0.0f, contact.depth, beta, step, s.contact_slop, s.max_correction_speed, unbounded);
        s.corrector->add(a, b, normal_a, normal_b, correction, 0.0f, unbounded, no_row);
    }

    const auto [t1, t2] = tangent_basis(n);
    // Both bodies' velocities at point_a, as RigidBody::tangential_velocity takes them.
    const glm::vec3 sliding = (vb.linear + glm::cross(vb.angular, contact.point_a - bodies.position_b)) -
        (va.linear + glm::cross(va.angular, contact.point_a - bodies.position_a));
    // Takes out the part along the normal. With n = (0, 0, 1) a sliding of (0.3, 0, -2) becomes
    // (0.3, 0, 0), which is above 0.001 and picks dynamic friction; below that the contact counts
    // as sticking.
    const glm::vec3 tangential = sliding - glm::dot(sliding, n) * n;
    const float mu = glm::length(tangential) > 0.001f ? materials.dynamic_friction : materials.static_friction;
    // Friction is tied to the normal row by its id, so that row has to be added first.
    const std::uint64_t row1 =
        solver.add_friction(a, b, LinearAngular(-t1, -glm::cross(ra, t1)), LinearAngular(t1, glm::cross(rb, t1)), mu,
                            normal_row, contact.tangent1_constraint_id);
    const std::uint64_t row2 =
        solver.add_friction(a, b, LinearAngular(-t2, -glm::cross(ra, t2)), LinearAngular(t2, glm::cross(rb, t2)), mu,
                            normal_row, contact.tangent2_constraint_id);
    // The contact belongs to the manifold and is not a copy, so while it is kept its ids are there
    // for the add calls of the next step.
    contact.set_constraint_ids(normal_row, row1, row2);
}

} // namespace phx::dyn
