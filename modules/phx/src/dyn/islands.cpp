/*
 * Wakes and sleeps bodies in groups joined by touching contacts or joints. wake_joined spreads
 * outwards from moving or freshly woken bodies, while sleep_still merges the awake bodies into
 * islands with a union-find and puts an island to sleep only when each of its bodies is ready.
 * Both walk the same links through for_each_joined, which needs collect_joints to have run first,
 * and both reuse bodies_ as their work list.
 */
#include "phx/dyn/islands.hpp"

#include <algorithm>

#include "phx/dyn/contact_manifold.hpp"
#include "phx/dyn/joint.hpp"
#include "phx/dyn/joint_system.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"

namespace phx::dyn {

namespace {

// Static and unprepared bodies carry no island.
bool joins(const RigidBody* body) { return body != nullptr && !body->is_static() && body->is_prepared(); }

} // namespace

void Islands::collect_joints(com::Folder* world)
{
    // Cleared before the early return, so no pairs of an earlier call remain when there is no
    // joint system.
    jointed_.clear();
    JointSystem* joints = get_joint_system();
    if (joints == nullptr)
        return;
    joints->for_each_joint(world, [this](Joint& joint) {
        RigidBody* a = joint.rigid_body_a();
        RigidBody* b = joint.rigid_body_b();
        if (!joins(a) || !joins(b) || a == b)
            return;
        // Stored in both directions, so a lookup from either body finds the other.
        jointed_.emplace(a, b);
        jointed_.emplace(b, a);
    });
}

// The same neighbour can be visited more than once, by several manifolds or by a contact and a
// joint, so a visitor must stand repeats.
template <typename Visit>
void Islands::for_each_joined(WorldState& s, RigidBody* body, Visit&& visit)
{
    const std::uint64_t own = body->item_index(s.all->id());
    for (std::uint64_t id : body->manifold_ids()) {
        if (!s.manifolds->is_valid(id))
            continue;
        const ContactManifold& manifold = s.manifolds->at(id);
        if (!manifold.touches())
            continue;
        const std::uint64_t handle = manifold.bodies.first == own ? manifold.bodies.second : manifold.bodies.first;
        RigidBody* other = nullptr;
        if (s.all->try_get(handle, other) && joins(other))
            visit(other);
    }
    auto [from, to] = jointed_.equal_range(body);
    for (; from != to; ++from)
        visit(from->second);
}

void Islands::wake_joined(com::Folder* world, WorldState& s)
{
    // Every body awake (or waiting to be prepared): nobody to wake.
    if (s.awake->size() >= s.all->size())
        return;
    bodies_.clear();
    // Only a moving body, or one woken since the last step, wakes what it touches: a still body
    // beside a sleeper holds still for the solver as the sleeper does.
    s.awake->for_each([this](RigidBody*& body) {
        if (joins(body) && (body->is_moving() || body->still_steps() == 0))
            bodies_.push_back(body);
    });
    if (bodies_.empty())
        return;
    collect_joints(world);
    // The list grows with the sleepers woken: they wake those joined to them in turn.
    for (std::size_t i = 0; i < bodies_.size(); ++i)
        for_each_joined(s, bodies_[i], [this](RigidBody* other) {
            if (other->is_sleeping()) {
                other->wake_up();
                bodies_.push_back(other);
            }
        });
}

std::uint32_t Islands::root(std::uint32_t slot)
{
    while (parent_[slot] != slot) {
        // Halves the path while climbing: with parents {0, 0, 1, 2}, root(3) points 3 at 1 and
        // returns 0.
        parent_[slot] = parent_[parent_[slot]];
        slot = parent_[slot];
    }
    return slot;
}

// Tells whether a contact overlaps by more than the slop and the margin. Such a body must stay
// awake, since the solver's apply_corrections gives a sleeping body no correction velocity.
bool Islands::sunk(WorldState& s, RigidBody* body)
{
    const float deepest = -(s.contact_slop + sink_margin);
    for (std::uint64_t id : body->manifold_ids()) {
        if (!s.manifolds->is_valid(id))
            continue;
        const ContactManifold& manifold = s.manifolds->at(id);
        for (int i = 0; i < manifold.count; ++i)
            if (manifold.contacts[i].depth < deepest)
                return true;
    }
    return false;
}

bool Islands::sleep_still(com::Folder* world, WorldState& s)
{
    bodies_.clear();
    s.awake->for_each([this](RigidBody*& body) { bodies_.push_back(body); });
    ready_.assign(bodies_.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        // count_still_step stands first so that it runs for each awake body, sunk or not.
        ready_[i] = bodies_[i]->count_still_step() && !sunk(s, bodies_[i]) ? 1 : 0;
        any = any || ready_[i];
    }
    if (!any)
        return false;
    // A new mark makes slots from earlier calls invalid, so a body outside this list is not taken
    // for one in it.
    ++mark_;
    parent_.resize(bodies_.size());
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        parent_[i] = static_cast<std::uint32_t>(i);
        bodies_[i]->set_island_slot(mark_, static_cast<std::uint32_t>(i));
    }
    collect_joints(world);
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        if (!joins(bodies_[i]))
            continue;
        for_each_joined(s, bodies_[i], [this, i](RigidBody* other) {
            // Only the awake bodies listed here: a sleeping neighbour's island is asleep already.
            if (other->island_mark() != mark_)
                return;
            const std::uint32_t a = root(static_cast<std::uint32_t>(i));
            const std::uint32_t b = root(other->island_slot());
            // The larger root hangs under the smaller, so parents never point to a higher slot and
            // no cycle can form.
            if (a != b)
                parent_[std::max(a, b)] = std::min(a, b);
        });
    }
    // Indexed by root slot; one body that is not ready holds its whole island awake. With bodies 0
    // and 1 joined, 2 alone and only 1 not ready, entry 0 is cleared and only body 2 sleeps.
    island_ready_.assign(bodies_.size(), 1);
    for (std::size_t i = 0; i < bodies_.size(); ++i)
        if (!ready_[i])
            island_ready_[root(static_cast<std::uint32_t>(i))] = 0;
    bool slept = false;
    for (std::size_t i = 0; i < bodies_.size(); ++i)
        if (island_ready_[root(static_cast<std::uint32_t>(i))]) {
            bodies_[i]->sleep();
            slept = true;
        }
    return slept;
}

} // namespace phx::dyn
