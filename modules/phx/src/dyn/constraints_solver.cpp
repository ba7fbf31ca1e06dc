#include "phx/dyn/constraints_solver.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "phx/dyn/rigid_body.hpp"

namespace phx::dyn {

ConstraintsSolver::ConstraintsSolver(std::uint64_t max_iterations, float tolerance, float third)
    : max_iterations_(max_iterations), tolerance_(tolerance), third_(third)
{
}

std::uint64_t ConstraintsSolver::push(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a,
                                      const LinearAngular& jacobian_b, float bias, const Bounds& bounds,
                                      std::uint64_t previous_id)
{
    const std::uint64_t id = bodies_a_.size();
    bodies_a_.push_back(a);
    bodies_b_.push_back(b);
    jacobians_a_.push_back(jacobian_a);
    jacobians_b_.push_back(jacobian_b);
    biases_.push_back(bias);
    bounds_.push_back(bounds);
    const bool warm = warm_start_ && previous_id != no_row && previous_id < previous_lambdas_.size();
    lambdas_.push_back(warm ? previous_lambdas_[previous_id] : 0.0f);
    return id;
}

std::uint64_t ConstraintsSolver::add(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a,
                                     const LinearAngular& jacobian_b, float bias, ConstraintBound lower,
                                     ConstraintBound upper, std::uint64_t previous_id)
{
    Bounds bounds;
    bounds.kind = BoundKind::FUNCTION;
    bounds.row = lower_bounds_.size();
    lower_bounds_.push_back(std::move(lower));
    upper_bounds_.push_back(std::move(upper));
    return push(a, b, jacobian_a, jacobian_b, bias, bounds, previous_id);
}

std::uint64_t ConstraintsSolver::add(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a,
                                     const LinearAngular& jacobian_b, float bias, float lower, float upper,
                                     std::uint64_t previous_id)
{
    Bounds bounds;
    bounds.lower = lower;
    bounds.upper = upper;
    return push(a, b, jacobian_a, jacobian_b, bias, bounds, previous_id);
}

std::uint64_t ConstraintsSolver::add_friction(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a,
                                              const LinearAngular& jacobian_b, float mu, std::uint64_t normal_row,
                                              std::uint64_t previous_id)
{
    Bounds bounds;
    bounds.kind = BoundKind::FRICTION;
    bounds.upper = mu;
    bounds.row = normal_row;
    return push(a, b, jacobian_a, jacobian_b, 0.0f, bounds, previous_id);
}

void ConstraintsSolver::clamp(std::size_t i, float& lo, float& hi) const
{
    const Bounds& bounds = bounds_[i];
    switch (bounds.kind) {
    case BoundKind::FIXED:
        lo = bounds.lower;
        hi = bounds.upper;
        break;
    case BoundKind::FUNCTION:
        lo = lower_bounds_[bounds.row](lambdas_);
        hi = upper_bounds_[bounds.row](lambdas_);
        break;
    case BoundKind::FRICTION: {
        const float limit = bounds.upper * lambdas_[bounds.row];
        lo = -limit;
        hi = limit;
        break;
    }
    }
}

void ConstraintsSolver::solve(double dt)
{
    previous_lambdas_.clear();
    const std::size_t n = bodies_a_.size();
    if (n == 0)
        return;
    const float h = static_cast<float>(1.0 / dt);
    w_a_.resize(n);
    w_b_.resize(n);
    diagonals_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        RigidBody* a = bodies_a_[i];
        RigidBody* b = bodies_b_[i];
        w_a_[i] = a->mass_matrix().apply_inverse(jacobians_a_[i]);
        w_b_[i] = b->mass_matrix().apply_inverse(jacobians_b_[i]);
        // The free motion with the weight that the integrator adds in this step.
        auto free_motion = [h](RigidBody* body) {
            LinearAngular load = body->forces();
            if (!body->is_static())
                load.linear += body->weight();
            return body->velocity() * h + body->mass_matrix().apply_inverse(load);
        };
        biases_[i] = h * biases_[i] - (jacobians_a_[i].dot(free_motion(a)) + jacobians_b_[i].dot(free_motion(b)));
        a->add_constraint_acceleration(w_a_[i] * lambdas_[i]);
        b->add_constraint_acceleration(w_b_[i] * lambdas_[i]);
        diagonals_[i] = jacobians_a_[i].dot(w_a_[i]) + jacobians_b_[i].dot(w_b_[i]);
    }
    statistics_.constraints = n;
    statistics_.iterations = 0;
    statistics_.max_lambda_change = 0.0f;
    statistics_.max_change_delta = 0.0f;
    statistics_.time_a = statistics_.time_b = 0.0;
    float previous = 0.0f;
    do {
        float largest = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            RigidBody* a = bodies_a_[i];
            RigidBody* b = bodies_b_[i];
            float delta = 0.0f;
            if (std::abs(diagonals_[i]) >= 1e-5f)
                delta = (biases_[i] - jacobians_a_[i].dot(a->constraint_accelerations()) -
                         jacobians_b_[i].dot(b->constraint_accelerations())) /
                        diagonals_[i];
            float lo = 0.0f, hi = 0.0f;
            clamp(i, lo, hi);
            const float next = std::max(lo, std::min(hi, lambdas_[i] + delta));
            const float change = next - lambdas_[i];
            largest = std::max(largest, std::abs(change));
            lambdas_[i] = next;
            a->add_constraint_acceleration(w_a_[i] * change);
            b->add_constraint_acceleration(w_b_[i] * change);
        }
        ++statistics_.iterations;
        statistics_.max_lambda_change = largest;
        statistics_.max_change_delta = std::abs(largest - previous);
        previous = largest;
    } while (!should_stop());
    statistics_.total_iterations += statistics_.iterations;
}

bool ConstraintsSolver::should_stop() const
{
    if (statistics_.iterations >= max_iterations_)
        return true;
    if (fixed_iterations_)
        return false;
    return tolerance_ >= statistics_.max_lambda_change || tolerance_ >= statistics_.max_change_delta;
}

void ConstraintsSolver::apply()
{
    for (std::size_t i = 0; i < bodies_a_.size(); ++i) {
        bodies_a_[i]->add_constraint_force(jacobians_a_[i] * lambdas_[i]);
        bodies_b_[i]->add_constraint_force(jacobians_b_[i] * lambdas_[i]);
        bodies_a_[i]->constraint_accelerations().set_zero();
        bodies_b_[i]->constraint_accelerations().set_zero();
    }
    std::swap(lambdas_, previous_lambdas_);
    lambdas_.clear();
    bodies_a_.clear();
    bodies_b_.clear();
    jacobians_a_.clear();
    jacobians_b_.clear();
    biases_.clear();
    bounds_.clear();
    lower_bounds_.clear();
    upper_bounds_.clear();
}

void ConstraintsSolver::clear()
{
    bodies_a_.clear();
    bodies_b_.clear();
    jacobians_a_.clear();
    jacobians_b_.clear();
    biases_.clear();
    bounds_.clear();
    lower_bounds_.clear();
    upper_bounds_.clear();
    lambdas_.clear();
    previous_lambdas_.clear();
}

void ConstraintsSolver::print(std::ostream& out) const
{
    out << "ConstraintsSolver Statistics: " << '\n'
        << "Iterations Count: " << statistics_.iterations << '\n'
        << "Total Time: " << statistics_.time_b << '\n'
        << "Max abs lambda change: " << statistics_.max_lambda_change;
}

}  // namespace phx::dyn
