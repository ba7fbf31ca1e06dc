#pragma once

// Joints couple two bodies through the links "body_a.link" and "body_b.link" in their folder.
// The poses of the two bodies when the joint enters the tree are its rest configuration; each
// step the joint hands its kind's rows to the world's solver.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/file.hpp"
#include "phx/dyn/linear_angular.hpp"
#include "utils/storage.hpp"

namespace com {
class Folder;
class Link;
} // namespace com

namespace phx::dyn {

class ConstraintsSolver;
class RigidBody;

class Joint : public com::File, public utils::StoredItem {
public:
    static inline const std::string body_a_link_name = "body_a.link";
    static inline const std::string body_b_link_name = "body_b.link";
    enum Kind : std::int32_t { DISTANCE = 0, SLIDER = 1, FIXED = 2, HINGE = 3, BALL_SOCKET = 4 };

    Joint(std::string name, std::int32_t kind, std::size_t constraint_count);
    ~Joint() noexcept(false) override;

    void initialize() override;
    void initialize_clone() override { initialize(); }
    // A copy keeps its source's rest configuration instead of the one of the poses it meets.
    void on_clone_integrated(com::ContextItem* source) override;
    void release() override;
    void on_erase(com::ContextItem* item) override;
    com::ContextItem* clone() override;
    void on_target_changed(com::Link* link) override;

    // Nothing when both bodies sleep.
    void apply(ConstraintsSolver& solver);
    virtual void apply_impl(ConstraintsSolver& solver) = 0;

    void resolve_links();
    void set_bodies(com::Folder* a, com::Folder* b);
    bool has_bodies() const { return body_a_folder_ != nullptr && body_b_folder_ != nullptr; }
    RigidBody* rigid_body_a() const;
    RigidBody* rigid_body_b() const;
    void wake_bodies();

    std::int32_t kind() const { return kind_; }
    com::Folder* body_a_folder() const { return body_a_folder_; }
    com::Folder* body_b_folder() const { return body_b_folder_; }
    const std::vector<std::size_t>& constraint_ids() const { return constraint_ids_; }

protected:
    // The world values at the start of a step: body positions, anchors, lever arms.
    struct Frames {
        RigidBody* a;
        RigidBody* b;
        glm::vec3 xa, xb, pa, pb, ra, rb, u;
        glm::quat qa, qb;
        float dt;
    };
    // With the time step the solver's rows are built for.
    Frames frames(const ConstraintsSolver& solver, const glm::vec3& local_anchor_a,
                  const glm::vec3& local_anchor_b) const;
    // Row k: warm-starts from slot k and stores the new row there.
    // ahead: what the error will grow by over the step whatever the row does (bounded rows
    // ignore it).
    void row(ConstraintsSolver& solver, std::size_t slot, const Frames& f, const LinearAngular& ja,
             const LinearAngular& jb, float error, float beta, bool push, float ahead = 0.0f);
    // How far the bodies' turning alone moves anchor b from anchor a over the step.
    glm::vec3 turning_offset(const Frames& f);
    // Holds the relative rotation's component along e (measured in A's frame).
    void angular_row(ConstraintsSolver& solver, std::size_t slot, const Frames& f, const glm::vec3& e);
    // Three rows holding anchor a on anchor b.
    void point_rows(ConstraintsSolver& solver, const Frames& f, float beta);
    // The rotation since the rest configuration, in A's frame.
    glm::quat relative_rotation(const Frames& f) const;
    void derive_anchors(const glm::vec3& anchor);
    // The kind's own rest values (local axes) taken from a source of the same kind.
    virtual void keep_rest_of(const Joint&) {}
    // The bodies' prepared frames must exist.
    void check_bodies() const;

    glm::vec3 local_anchor_a_{0.0f};
    glm::vec3 local_anchor_b_{0.0f};
    glm::quat initial_rotation_{1, 0, 0, 0};

private:
    void unsubscribe(com::Link*& link);

    std::int32_t kind_;
    com::Folder* body_a_folder_ = nullptr;
    com::Folder* body_b_folder_ = nullptr;
    com::Link* body_a_link_ = nullptr;
    com::Link* body_b_link_ = nullptr;
    std::vector<std::size_t> constraint_ids_;
    // The bodies' spins at the last step's rows, to guess those at this step's end.
    glm::vec3 last_spin_a_{0.0f};
    glm::vec3 last_spin_b_{0.0f};
    bool has_last_spin_ = false;
};

class DistanceJoint final : public Joint {
public:
    DistanceJoint(std::string name, const glm::vec3& anchor_a, const glm::vec3& anchor_b, float distance);
    void initialize() override;
    com::ContextItem* clone() override;
    void apply_impl(ConstraintsSolver& solver) override;

private:
    glm::vec3 anchor_a_, anchor_b_;
    float distance_;
};

class SliderJoint final : public Joint {
public:
    SliderJoint(std::string name, const glm::vec3& axis, const glm::vec3& anchor);
    void initialize() override;
    com::ContextItem* clone() override;
    void apply_impl(ConstraintsSolver& solver) override;
    void set_limits(const std::optional<glm::vec2>& limits) { limits_ = limits; }
    const std::optional<glm::vec2>& limits() const { return limits_; }

protected:
    void keep_rest_of(const Joint& source) override;

private:
    glm::vec3 axis_, anchor_;
    glm::vec3 local_axis_{0.0f};
    std::optional<glm::vec2> limits_;
};

class FixedJoint final : public Joint {
public:
    FixedJoint(std::string name, const glm::vec3& anchor);
    void initialize() override;
    com::ContextItem* clone() override;
    void apply_impl(ConstraintsSolver& solver) override;

private:
    glm::vec3 anchor_;
};

// Limits in radians, folded into (-2 pi, 2 pi) with at most one end moved by a turn.
glm::vec2 fold_angle_limits(glm::vec2 limits);
// The turn of a relative rotation about a unit axis, from the sine of half of it along the axis;
// finite for every unit quaternion, also where rounding takes that sine past 1.
float angle_about(const glm::quat& relative, const glm::vec3& axis);

class HingeJoint final : public Joint {
public:
    HingeJoint(std::string name, const glm::vec3& axis, const glm::vec3& anchor);
    void initialize() override;
    com::ContextItem* clone() override;
    void apply_impl(ConstraintsSolver& solver) override;
    void set_limits(const std::optional<glm::vec2>& limits);
    const std::optional<glm::vec2>& limits() const { return limits_; }

protected:
    void keep_rest_of(const Joint& source) override;

private:
    glm::vec3 axis_, anchor_;
    glm::vec3 local_axis_a_{0.0f}, local_axis_b_{0.0f};
    std::optional<glm::vec2> limits_;
};

class BallSocketJoint final : public Joint {
public:
    BallSocketJoint(std::string name, const glm::vec3& axis, const glm::vec3& anchor);
    void initialize() override;
    com::ContextItem* clone() override;
    void apply_impl(ConstraintsSolver& solver) override;
    void set_limits(const std::optional<glm::vec4>& limits);
    const std::optional<glm::vec4>& limits() const { return limits_; }

protected:
    void keep_rest_of(const Joint& source) override;

private:
    glm::vec3 axis_, anchor_;
    glm::vec3 local_axis_a_{0.0f}, local_axis_b_{0.0f};
    std::optional<glm::vec4> limits_;
};

} // namespace phx::dyn
