#pragma once

// Creates joints in the folder "joints" of a world, one folder per body pair holding the links
// to the two bodies, and hands every joint of a world its step's rows.

#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>

#include <glm/glm.hpp>

#include "com/system.hpp"
#include "utils/file_cache.hpp"

namespace com {
class Folder;
class Link;
} // namespace com

namespace phx::dyn {

class ConstraintsSolver;
class Joint;
class DistanceJoint;
class SliderJoint;
class FixedJoint;
class HingeJoint;
class BallSocketJoint;

class JointSystem : public com::System {
public:
    static inline const std::string item_name = "joint_system.lib";

    JointSystem();
    ~JointSystem() noexcept(false) override;

    void release() override;
    void on_erase(com::ContextItem* item) override;

    void apply_joints(com::Folder* world, ConstraintsSolver& solver);
    // Every joint of the world that has its two bodies; none before the world's first step.
    void for_each_joint(com::Folder* world, const std::function<void(Joint&)>& visit) const;
    // The folder of the pair below the world's "joints", with its two links made when missing.
    std::tuple<com::Folder*, com::Link*, com::Link*> joint_folder(com::Folder* world, com::Folder* a, com::Folder* b);

    DistanceJoint* insert_distance_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& anchor_a,
                                         const glm::vec3& anchor_b, float distance);
    SliderJoint* insert_slider_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& axis,
                                     const glm::vec3& anchor);
    FixedJoint* insert_fixed_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& anchor);
    HingeJoint* insert_hinge_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& axis,
                                   const glm::vec3& anchor);
    BallSocketJoint* insert_ball_socket_joint(com::Folder* world, com::Folder* a, com::Folder* b, const glm::vec3& axis,
                                              const glm::vec3& anchor);
    void erase_joint(Joint* joint);

private:
    std::unordered_map<com::Folder*, utils::FileCache<Joint>*> joint_caches_;
};

} // namespace phx::dyn
