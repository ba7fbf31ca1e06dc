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

void ConstraintsSolver::solve(double dt)
{
    previous_lambdas_.clear();
    const std::size_t n = bodies_a_.size();
    if (n == 0)
        return;
    const float h = static_cast<float>(1.0 / dt);
    slots_.clear();
    slot_bodies_.clear();
    accelerations_.clear();
    auto slot_of = [this](RigidBody* body) {
        auto [it, added] = slots_.try_emplace(body, static_cast<std::uint32_t>(slot_bodies_.size()));
        if (added) {
            slot_bodies_.push_back(body);
            accelerations_.push_back(body->constraint_accelerations());
        }
        return it->second;
    };
    // The free motion with the weight that the integrator adds in this step. A sleeping body is
    // not integrated in this step: it stands still and takes no share of an impulse.
    auto free_motion = [h](RigidBody* body) {
        if (body->is_sleeping())
            return LinearAngular();
        LinearAngular load = body->forces();
        if (!body->is_static())
            load.linear += body->weight();
        return body->velocity() * h + body->mass_matrix().apply_inverse(load);
    };
    packed_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        RigidBody* a = bodies_a_[i];
        RigidBody* b = bodies_b_[i];
        Packed& row = packed_[i];
        row.ja = jacobians_a_[i];
        row.jb = jacobians_b_[i];
        row.a = slot_of(a);
        row.b = slot_of(b);
        // A sleeping body acts as immovable for this step, since it is not integrated.
        row.wa = a->is_sleeping() ? LinearAngular() : a->mass_matrix().apply_inverse(row.ja);
        row.wb = b->is_sleeping() ? LinearAngular() : b->mass_matrix().apply_inverse(row.jb);
        biases_[i] = h * biases_[i] - (row.ja.dot(free_motion(a)) + row.jb.dot(free_motion(b)));
        row.rhs = biases_[i];
        accelerations_[row.a] += row.wa * lambdas_[i];
        accelerations_[row.b] += row.wb * lambdas_[i];
        row.lambda = lambdas_[i];
        const Bounds& bounds = bounds_[i];
        row.normal = bounds.kind == BoundKind::FRICTION ? static_cast<std::int32_t>(bounds.row) : -1;
        row.function = bounds.kind == BoundKind::FUNCTION ? static_cast<std::int32_t>(bounds.row) : -1;
        row.lower = bounds.kind == BoundKind::FIXED ? bounds.lower : 0.0f;
        row.upper = bounds.upper;
        const float diagonal = row.ja.dot(row.wa) + row.jb.dot(row.wb);
        // A row that no body can answer keeps its multiplier, clamped.
        row.inverse_diagonal = std::abs(diagonal) < 1e-5f ? 0.0f : 1.0f / diagonal;
    }
    statistics_.constraints = n;
    statistics_.iterations = 0;
    statistics_.max_lambda_change = 0.0f;
    statistics_.max_change_delta = 0.0f;
    statistics_.time_a = statistics_.time_b = 0.0;
    const bool has_functions = !lower_bounds_.empty();
    float previous = 0.0f;
    do {
        float largest = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            Packed& row = packed_[i];
            LinearAngular& acc_a = accelerations_[row.a];
            LinearAngular& acc_b = accelerations_[row.b];
            const float delta = (row.rhs - row.ja.dot(acc_a) - row.jb.dot(acc_b)) * row.inverse_diagonal;
            float lo = row.lower, hi = row.upper;
            if (row.normal >= 0) {
                const float limit = row.upper * packed_[static_cast<std::size_t>(row.normal)].lambda;
                lo = -limit;
                hi = limit;
            } else if (row.function >= 0) {
                // Bound functions read the multipliers of this sweep so far.
                lo = lower_bounds_[static_cast<std::size_t>(row.function)](lambdas_);
                hi = upper_bounds_[static_cast<std::size_t>(row.function)](lambdas_);
            }
            const float next = std::max(lo, std::min(hi, row.lambda + delta));
            const float change = next - row.lambda;
            largest = std::max(largest, std::abs(change));
            row.lambda = next;
            if (has_functions)
                lambdas_[i] = next;
            acc_a += row.wa * change;
            acc_b += row.wb * change;
        }
        ++statistics_.iterations;
        statistics_.max_lambda_change = largest;
        statistics_.max_change_delta = std::abs(largest - previous);
        previous = largest;
    } while (!should_stop());
    for (std::size_t i = 0; i < n; ++i)
        lambdas_[i] = packed_[i].lambda;
    for (std::size_t k = 0; k < slot_bodies_.size(); ++k)
        slot_bodies_[k]->constraint_accelerations() = accelerations_[k];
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
    clear_rows();
}

void ConstraintsSolver::clear_rows()
{
    // The vectors keep their storage for the next step.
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
    clear_rows();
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
