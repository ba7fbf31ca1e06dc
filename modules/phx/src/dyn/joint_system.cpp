/*
 * Keeps a cache of usable joints for each world and builds the folders that joints live in.
 * apply_joints() makes a world's cache on first use and passes its joints to the solver. The
 * insert methods go through joint_folder(), which finds or makes the folder of a body pair and its
 * two links before the joint is added, because a joint looks up those links in its own folder when
 * it initializes. The cache map also records which worlds this system is subscribed to, so entries
 * and subscriptions must come and go together.
 */
#include "phx/dyn/joint_system.hpp"

#include "com/folder.hpp"
#include "com/link.hpp"
#include "phx/dyn/joint.hpp"
#include "phx/index.hpp"
#include "phx/names.hpp"
#include "utils/assumptions.hpp"
#include "utils/cache_system.hpp"

namespace phx::dyn {

JointSystem::JointSystem() : com::System(item_name, {names::joints}) {}
JointSystem::~JointSystem() noexcept(false) = default;

void JointSystem::release()
{
    // Unsubscribes before the map is cleared, as the map is the only record of the worlds watched.
    for (auto& [world, cache] : joint_caches_)
        world->unregister_on_erase(this);
    joint_caches_.clear();
    com::System::release();
}

// Items that are not folders, and folders without a cache, are ignored. The map entry goes with
// its world, so no dangling key or cache pointer is left behind.
void JointSystem::on_erase(com::ContextItem* item)
{
    auto* world = dynamic_cast<com::Folder*>(item);
    auto it = world ? joint_caches_.find(world) : joint_caches_.end();
    if (it == joint_caches_.end())
        return;
    world->unregister_on_erase(this);
    joint_caches_.erase(it);
    // The system may itself be out of the tree by now, hence the check.
    if (folder() != nullptr)
        folder()->erase(world->name());
}

void JointSystem::apply_joints(com::Folder* world, ConstraintsSolver& solver)
{
    auto it = joint_caches_.find(world);
    if (it == joint_caches_.end()) {
        utils::CacheSystem* caches = get_cache_system();
        ASSUMPTION(caches != nullptr);
        // The filter admits only joints with both bodies, because apply() reaches rigid_body_a()
        // and rigid_body_b(), which fail on a missing folder.
        auto* cache =
            caches->insert_file_cache<Joint>(names::joints_cache, world, world, false,
                                             [](utils::IStorage*, Joint* joint) { return joint->has_bodies(); });
        // Runs only when the cache is created, so a world is subscribed to once however many steps
        // follow.
        world->register_on_erase(this);
        it = joint_caches_.emplace(world, cache).first;
    }
    it->second->for_each([&solver](Joint*& joint) { joint->apply(solver); });
}

// Never creates a cache: a world that has not been through apply_joints() yet visits nothing.
void JointSystem::for_each_joint(com::Folder* world, const std::function<void(Joint&)>& visit) const
{
    auto it = joint_caches_.find(world);
    if (it != joint_caches_.end())
        it->second->for_each([&visit](Joint*& joint) { visit(*joint); });
}

namespace {

// Null covers a missing link, a link without a target and a target that is not a folder.
com::Folder* link_target(com::Folder* pair, const std::string& name)
{
    auto* link = pair->find<com::Link>(name);
    return link != nullptr ? dynamic_cast<com::Folder*>(link->target()) : nullptr;
}

// The folder named "<a>_<b>" (or the first free "<a>_<b><n>") that links a and b: bodies of one
// name in different groups get folders of their own.
com::Folder* pair_folder(com::Folder* joints, com::Folder* a, com::Folder* b)
{
    // The order of the bodies counts: "arm" and "hand" give "arm_hand", while the swapped pair
    // gives "hand_arm" and a folder of its own.
    const std::string base = a->name() + "_" + b->name();
    for (com::Folder* found = joints->find<com::Folder>(base); found != nullptr;) {
        com::Folder* target_a = link_target(found, Joint::body_a_link_name);
        com::Folder* target_b = link_target(found, Joint::body_b_link_name);
        // A missing link counts as a match, so a folder without links is taken over and
        // joint_folder() adds them.
        if ((target_a == a || target_a == nullptr) && (target_b == b || target_b == nullptr))
            return found;
        found = nullptr;
        for (com::ContextItem* item : joints->items()) {
            auto* other = dynamic_cast<com::Folder*>(item);
            // This is only a prefix test, so for "arm_hand" it lets through "arm_hand2" but also
            // "arm_handle". The exact comparison of both link targets below decides.
            if (other == nullptr || other->name().rfind(base, 0) != 0 || other->name() == base)
                continue;
            if (link_target(other, Joint::body_a_link_name) == a && link_target(other, Joint::body_b_link_name) == b)
                return other;
        }
        return joints->push_back<com::Folder>(joints->generate_unique_name(base, ""));
    }
    return joints->push_back<com::Folder>(base);
}

} // namespace

std::tuple<com::Folder*, com::Link*, com::Link*> JointSystem::joint_folder(com::Folder* world, com::Folder* a,
                                                                           com::Folder* b)
{
    ASSUMPTION(world != nullptr && a != nullptr && b != nullptr);
    com::Folder* pair = pair_folder(world->push_back_folders({names::joints}), a, b);
    auto* link_a = pair->find<com::Link>(Joint::body_a_link_name);
    // Links already present are kept, so further joints between the same bodies share them.
    if (link_a == nullptr)
        link_a = pair->push_back<com::DynamicLink>(Joint::body_a_link_name, a);
    auto* link_b = pair->find<com::Link>(Joint::body_b_link_name);
    if (link_b == nullptr)
        link_b = pair->push_back<com::DynamicLink>(Joint::body_b_link_name, b);
    return {pair, link_a, link_b};
}

DistanceJoint* JointSystem::insert_distance_joint(com::Folder* world, com::Folder* a, com::Folder* b,
                                                  const glm::vec3& anchor_a, const glm::vec3& anchor_b, float distance)
{
    com::Folder* pair = std::get<0>(joint_folder(world, a, b));
    // The unique name lets several distance joints share one pair folder.
    return pair->push_back<DistanceJoint>(pair->generate_unique_name(names::distance_joint, ""), anchor_a, anchor_b,
                                          distance);
}

// Axis and anchor are in world space; the joint converts them to body space when it initializes.
// The axis may have any finite length except zero.
SliderJoint* JointSystem::insert_slider_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& axis,
                                              const glm::vec3& anchor)
{
    com::Folder* pair = std::get<0>(joint_folder(world, a, b));
    return pair->push_back<SliderJoint>(pair->generate_unique_name(names::slider_joint, ""), axis, anchor);
}

// The relative rotation to hold is not passed in: it is taken from the poses the bodies have when
// the joint initializes.
FixedJoint* JointSystem::insert_fixed_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& anchor)
{
    com::Folder* pair = std::get<0>(joint_folder(world, a, b));
    return pair->push_back<FixedJoint>(pair->generate_unique_name(names::fixed_joint, ""), anchor);
}

HingeJoint* JointSystem::insert_hinge_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& axis,
                                            const glm::vec3& anchor)
{
    com::Folder* pair = std::get<0>(joint_folder(world, a, b));
    return pair->push_back<HingeJoint>(pair->generate_unique_name(names::hinge_joint, ""), axis, anchor);
}

BallSocketJoint* JointSystem::insert_ball_socket_joint(com::Folder* world, com::Folder* a, com::Folder* b,
                                                       const glm::vec3& axis, const glm::vec3& anchor)
{
    com::Folder* pair = std::get<0>(joint_folder(world, a, b));
    return pair->push_back<BallSocketJoint>(names::ballsocket_joint, axis, anchor);
}

// A null joint or one outside a folder is ignored. Only the joint goes; the pair folder and its
// links stay for later joints.
void JointSystem::erase_joint(Joint* joint)
{
    if (joint != nullptr && joint->folder() != nullptr)
        joint->folder()->erase(joint);
}

} // namespace phx::dyn
