#pragma once

// Projected Gauss-Seidel over bounded constraint rows on the acceleration level, warm-started
// from the multipliers of the rows' previous step. The free motion of every body includes the
// weight that the integrator adds in the same step, so a resting contact holds its body still.
// A sleeping body, which the step does not integrate, counts as immovable. Rows that share no
// movable body form islands that cannot act on each other: each island stops on its own, once
// its rows meet the stop test, so a small island is solved as it would be alone.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <unordered_map>
#include <vector>

#include "phx/detail/lanes.hpp"
#include "phx/dyn/linear_angular.hpp"
#include "phx/time_step.hpp"

namespace phx::dyn {

class RigidBody;

// A row's bound as a function of all current multipliers.
using ConstraintBound = std::function<float(const std::vector<float>&)>;

inline constexpr std::uint64_t no_row = std::numeric_limits<std::uint64_t>::max();

class ConstraintsSolver {
public:
    struct Statistics {
        std::uint64_t constraints = 0;
        std::uint64_t iterations = 0;
        std::uint64_t total_iterations = 0;
        float max_lambda_change = 0.0f;
        float max_change_delta = 0.0f;
        double time_a = 0.0;
        double time_b = 0.0;
    };

    // The defaults of every solver. The simulator's worlds take them too, all but the tolerance,
    // which they set tighter.
    static constexpr std::uint64_t default_max_iterations = 50;
    static constexpr float default_tolerance = 0.01f;
    static constexpr float default_third = 0.025f;

    ConstraintsSolver(std::uint64_t max_iterations = default_max_iterations, float tolerance = default_tolerance,
                      float third = default_third);

    std::uint64_t add(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a, const LinearAngular& jacobian_b,
                      float bias, ConstraintBound lower, ConstraintBound upper, std::uint64_t previous_id);
    // Bounds fixed for the whole solve, without a callable.
    std::uint64_t add(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a, const LinearAngular& jacobian_b,
                      float bias, float lower, float upper, std::uint64_t previous_id);
    // Bounds ±mu times the multiplier of another row: friction, allocation free.
    std::uint64_t add_friction(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a,
                               const LinearAngular& jacobian_b, float mu, std::uint64_t normal_row,
                               std::uint64_t previous_id);
    void solve(double dt);
    void apply();
    // For a solver of position corrections: the rows' targets are velocities that move the poses
    // only, from rest, without the bodies' motion or loads and without warm starts. After solve,
    // gives each body the velocity that its rows ask for over dt as its correction velocity.
    void set_corrects_positions(bool corrects);
    void apply_corrections(double dt);
    void clear();
    bool should_stop() const;

    // When a solve stops short of max_iterations. CHANGE: once no multiplier changed by more than
    // the tolerance in a sweep (the default). CHANGE_OR_STALL: also once the largest change stays
    // within the tolerance of the sweep before, which ends slow solves such as tall stacks early.
    enum class StopTest : std::uint8_t { CHANGE, CHANGE_OR_STALL };
    void set_stop_test(StopTest test) { stop_test_ = test; }
    StopTest stop_test() const { return stop_test_; }
    // A fixed number of sweeps: the tolerance tests are skipped. Off by default.
    void set_fixed_iterations(bool fixed) { fixed_iterations_ = fixed; }
    void set_max_iterations(std::uint64_t n) { max_iterations_ = n; }
    // Finite and not negative.
    void set_tolerance(float tolerance);
    // The step the rows being added are built for: their position corrections are spread over it.
    // The simulator sets it from the dt given to its step before any row is added.
    void set_time_step(double dt);
    float time_step() const { return time_step_; }
    // Sweeps the rows as this many interleaved streams instead of in the order they were added
    // (1, the default): the same Gauss-Seidel sweep in another order, which the processor can
    // overlap. Changes the results within the solver's tolerance.
    void set_streams(std::uint32_t streams) { streams_ = std::max<std::uint32_t>(1, streams); }
    std::uint64_t max_iterations() const { return max_iterations_; }
    float tolerance() const { return tolerance_; }
    const Statistics& statistics() const { return statistics_; }
    std::size_t size() const { return bodies_a_.size(); }
    float lambda(std::uint64_t row) const { return lambdas_.at(row); }
    const std::vector<float>& lambdas() const { return lambdas_; }
    void print(std::ostream& out) const;

private:
    enum class BoundKind : std::uint8_t { FIXED, FUNCTION, FRICTION };
    struct Bounds {
        BoundKind kind = BoundKind::FIXED;
        float lower = 0.0f;
        float upper = 0.0f;
        std::uint64_t row = 0;
    };
    std::uint64_t push(RigidBody* a, RigidBody* b, const LinearAngular& jacobian_a, const LinearAngular& jacobian_b,
                       float bias, const Bounds& bounds, std::uint64_t previous_id);
    void clear_rows();
    // Lays the rows out for the sweeps and adds the warm start to the bodies' accelerations.
    void pack(double dt);
    // pack's steps: a new mark for this solve's body slots; a body's slot, its accelerations
    // taken on first sight; the place of each row in the sweep order; one row at its place; its
    // bounds.
    std::uint64_t start_slots();
    std::uint32_t slot_of(RigidBody* body, std::uint64_t mark, float h);
    void order_rows(std::size_t n);
    void pack_row(std::size_t i, float h, std::uint64_t mark);
    // One Gauss-Seidel pass over the packed rows; the largest change of a multiplier. By island,
    // the rows of settled islands are skipped and each island's largest change is kept.
    template <bool has_functions, bool by_island>
    float sweep();
    // Gives every packed row the island of its movable bodies; the number of islands.
    std::uint32_t find_islands();
    // After a sweep by island: marks the islands that meet the stop test; true when all do.
    bool settle_islands();

    Statistics statistics_;
    std::vector<RigidBody*> bodies_a_;
    std::vector<RigidBody*> bodies_b_;
    std::vector<float> lambdas_;
    std::vector<float> previous_lambdas_;
    std::vector<LinearAngular> jacobians_a_;
    std::vector<LinearAngular> jacobians_b_;
    std::vector<float> biases_;
    std::vector<Bounds> bounds_;
    std::vector<ConstraintBound> lower_bounds_;
    std::vector<ConstraintBound> upper_bounds_;
    // Scratch of one solve, packed for the sweeps: each row with its bodies' slots in a dense
    // array of accelerations. Vectors are stored as (x, y, z, 0) quadruples, linear then angular,
    // so that a sweep works on four lanes at a time.
    struct alignas(16) Packed {
        float ja[8], jb[8], wa[8], wb[8];
        // Jacobians (ja, jb) and target (rhs) divided by the row's diagonal.
        float rhs = 0.0f;
        float lambda = 0.0f;
        float lower = 0.0f, upper = 0.0f;
        std::uint32_t a = 0, b = 0;
        // FRICTION: the place of the row whose multiplier bounds this one; FUNCTION: the number
        // of the bound functions; FIXED: unused.
        std::uint32_t bound_index = 0;
        BoundKind bound_kind = BoundKind::FIXED;
        // At the normal row of a contact whose two friction rows follow it on the same two
        // bodies: 3, the rows that a sweep solves together; 0 elsewhere.
        std::uint8_t block = 0;
        // At a block's normal row: 1 when the next block (the next contact of the manifold) is
        // on the same two bodies.
        std::uint8_t chained = 0;
    };
    static_assert(sizeof(Packed) == 160);
    // Marks the blocks of rows and works out how each row of a block sees the changes of the
    // rows before it, in its block and in the block before when chained to it.
    void find_blocks();
    // The blocks chained from the one at i: the accelerations of their bodies read once, each
    // row's view of them moved on by the changes before it instead of read back, and a block's
    // products taken before the block ahead of it is done. Sets the largest change; the rows done.
    template <bool has_functions>
    std::size_t sweep_blocks(std::size_t i, phx::detail::Lanes& a0, phx::detail::Lanes& a1, phx::detail::Lanes& b0,
                             phx::detail::Lanes& b1, float& largest);
    void pack_bounds(Packed& row, const Bounds& bounds) const;
    struct alignas(32) Acceleration {
        float v[8];
    };
    std::vector<Packed> packed_;
    // Per row of a block: how much its Jacobian's product with the accelerations moves per unit
    // change of the row before it and of the row two before (friction rows), and of each row of
    // the block before (rows of a chained block).
    struct Coupling {
        float previous = 0.0f;
        float second = 0.0f;
        float block[3] = {0.0f, 0.0f, 0.0f};
    };
    std::vector<Coupling> couplings_;
    // Each packed row's island, beside the rows: a sweep by island reads it first and skips
    // the rows of settled islands without touching them.
    std::vector<std::uint32_t> row_islands_;
    // The row swept at each place, and each row's place.
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> position_;
    std::uint32_t streams_ = 1;
    float time_step_ = default_time_step;
    std::vector<Acceleration> accelerations_;
    std::vector<RigidBody*> slot_bodies_;
    // Per body slot: the body's free motion over the step (none for a solver of position
    // corrections).
    std::vector<LinearAngular> free_motions_;
    // Per body slot while islands are found: the union-find parent, then the island.
    std::vector<std::uint32_t> slot_islands_;
    // Per island: the largest change of the last sweep and of the one before, and whether the
    // island has met the stop test.
    std::vector<float> island_changes_;
    std::vector<float> island_previous_;
    std::vector<char> island_settled_;
    std::uint64_t max_iterations_;
    float tolerance_;
    float third_;
    bool warm_start_ = true;
    bool corrects_positions_ = false;
    bool fixed_iterations_ = false;
    StopTest stop_test_ = StopTest::CHANGE;
};

} // namespace phx::dyn
