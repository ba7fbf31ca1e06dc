#include "phx/dyn/constraints_solver.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ostream>

#include "phx/detail/lanes.hpp"
#include "phx/dyn/rigid_body.hpp"
#include "utils/assumptions.hpp"

namespace phx::dyn {

ConstraintsSolver::ConstraintsSolver(std::uint64_t max_iterations, float tolerance, float third)
    : max_iterations_(max_iterations), tolerance_(tolerance), third_(third)
{
}

void ConstraintsSolver::set_tolerance(float tolerance)
{
    ASSUMPTION(std::isfinite(tolerance) && tolerance >= 0.0f);
    tolerance_ = tolerance;
}

void ConstraintsSolver::set_time_step(double dt)
{
    ASSUMPTION(std::isfinite(dt) && dt > 0.0);
    time_step_ = static_cast<float>(dt);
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

namespace {

using phx::detail::Lanes;

Lanes load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

void put(float* out, const LinearAngular& x)
{
    const float lanes[8] = {x.linear.x, x.linear.y, x.linear.z, 0.0f, x.angular.x, x.angular.y, x.angular.z, 0.0f};
    std::memcpy(out, lanes, sizeof lanes);
}

LinearAngular get(const float* in) { return {glm::vec3(in[0], in[1], in[2]), glm::vec3(in[4], in[5], in[6])}; }

// The sum across the lanes.
float lane_sum(Lanes s)
{
    const Lanes half = s + Lanes{s[2], s[3], s[2], s[3]};
    return half[0] + half[1];
}

// y += x * k over eight lanes.
void add_scaled8(float* y, const float* x, float k)
{
    store(y, load(y) + load(x) * k);
    store(y + 4, load(y + 4) + load(x + 4) * k);
}

} // namespace

void ConstraintsSolver::pack(double dt)
{
    const float h = static_cast<float>(1.0 / dt);
    const std::size_t n = bodies_a_.size();
    // A row's bound index has 32 bits.
    ASSUMPTION(n <= std::numeric_limits<std::uint32_t>::max());
    const std::uint64_t mark = start_slots();
    packed_.resize(n);
    order_rows(n);
    for (std::size_t i = 0; i < n; ++i)
        pack_row(i, h, mark);
    find_blocks();
}

void ConstraintsSolver::find_blocks()
{
    const std::size_t n = packed_.size();
    couplings_.resize(n);
    // What a unit change of row q does to row r's product with the accelerations.
    auto coupling = [](const Packed& r, const Packed& q) {
        float c = 0.0f;
        for (int k = 0; k < 8; ++k)
            c += r.ja[k] * q.wa[k] + r.jb[k] * q.wb[k];
        return c;
    };
    // Packing leaves these marks as the last solve had them at each place.
    for (Packed& row : packed_)
        row.block = row.chained = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Packed& normal = packed_[i];
        if (i + 2 >= n || normal.bound_kind != BoundKind::FIXED || normal.a == normal.b)
            continue;
        auto follows = [&normal, i](const Packed& t) {
            return t.bound_kind == BoundKind::FRICTION && t.bound_index == i && t.a == normal.a && t.b == normal.b;
        };
        const Packed& t1 = packed_[i + 1];
        const Packed& t2 = packed_[i + 2];
        if (!follows(t1) || !follows(t2))
            continue;
        normal.block = 3;
        couplings_[i + 1] = {coupling(t1, normal), 0.0f};
        couplings_[i + 2] = {coupling(t2, t1), coupling(t2, normal)};
        i += 2;
    }
    for (std::size_t i = 0; i + 3 < n; i += packed_[i].block == 3 ? 3 : 1) {
        Packed& first = packed_[i];
        const Packed& next = packed_[i + 3];
        if (first.block != 3 || next.block != 3 || next.a != first.a || next.b != first.b)
            continue;
        first.chained = 1;
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t q = 0; q < 3; ++q)
                couplings_[i + 3 + r].block[q] = coupling(packed_[i + 3 + r], packed_[i + q]);
    }
}

namespace {

// The free motion with the weight that the integrator adds in this step. A sleeping body is
// not integrated in this step: it stands still and takes no share of an impulse.
inline LinearAngular free_motion(const RigidBody* body, float h)
{
    if (body->is_sleeping())
        return LinearAngular();
    LinearAngular load = body->forces();
    if (!body->is_static())
        load.linear += body->weight();
    return body->velocity() * h + body->mass_matrix().apply_inverse(load);
}

} // namespace

inline std::uint64_t ConstraintsSolver::start_slots()
{
    slot_bodies_.clear();
    accelerations_.clear();
    free_motions_.clear();
    // Every solve of every solver has a mark of its own, so a body's slot from an earlier solve
    // is never taken for one of this solve.
    static std::atomic<std::uint64_t> last_mark{0};
    return ++last_mark;
}

inline std::uint32_t ConstraintsSolver::slot_of(RigidBody* body, std::uint64_t mark, float h)
{
    if (body->solve_mark() != mark) {
        body->set_solve_slot(mark, static_cast<std::uint32_t>(slot_bodies_.size()));
        slot_bodies_.push_back(body);
        put(accelerations_.emplace_back().v, body->constraint_accelerations());
        // Once per body: every row on the body reads it.
        free_motions_.push_back(corrects_positions_ ? LinearAngular() : free_motion(body, h));
    }
    return body->solve_slot();
}

inline void ConstraintsSolver::order_rows(std::size_t n)
{
    // With several streams, rows are swept in the order 0, m, 2m, .., 1, m + 1, .. (m the rows
    // per stream), so that neighbouring rows rarely share a body and can overlap in the processor.
    order_.resize(n);
    position_.resize(n);
    const std::size_t streams = std::max<std::size_t>(1, std::min<std::size_t>(streams_, n));
    const std::size_t per_stream = (n + streams - 1) / streams;
    for (std::size_t j = 0, p = 0; j < per_stream; ++j)
        for (std::size_t k = 0; k < streams; ++k)
            if (const std::size_t i = k * per_stream + j; i < n) {
                order_[p] = static_cast<std::uint32_t>(i);
                position_[i] = static_cast<std::uint32_t>(p++);
            }
}

inline void ConstraintsSolver::pack_row(std::size_t i, float h, std::uint64_t mark)
{
    RigidBody* a = bodies_a_[i];
    RigidBody* b = bodies_b_[i];
    Packed& row = packed_[position_[i]];
    const LinearAngular& ja = jacobians_a_[i];
    const LinearAngular& jb = jacobians_b_[i];
    // A sleeping body acts as immovable for this step, since it is not integrated.
    const LinearAngular wa = a->is_sleeping() ? LinearAngular() : a->mass_matrix().apply_inverse(ja);
    const LinearAngular wb = b->is_sleeping() ? LinearAngular() : b->mass_matrix().apply_inverse(jb);
    const float diagonal = ja.dot(wa) + jb.dot(wb);
    // A row that no body can answer keeps its multiplier, clamped.
    const float inverse_diagonal = std::abs(diagonal) < 1e-5f ? 0.0f : 1.0f / diagonal;
    // The sweep reads the Jacobian and the target divided by the diagonal: one product
    // less on the chain from one row to the next.
    put(row.ja, ja * inverse_diagonal);
    put(row.jb, jb * inverse_diagonal);
    put(row.wa, wa);
    put(row.wb, wb);
    row.a = slot_of(a, mark, h);
    row.b = slot_of(b, mark, h);
    biases_[i] = h * biases_[i] - (ja.dot(free_motions_[row.a]) + jb.dot(free_motions_[row.b]));
    row.rhs = biases_[i] * inverse_diagonal;
    // The warm start: the multiplier of the previous step, already acting on the bodies.
    row.lambda = lambdas_[i];
    add_scaled8(accelerations_[row.a].v, row.wa, row.lambda);
    add_scaled8(accelerations_[row.b].v, row.wb, row.lambda);
    pack_bounds(row, bounds_[i]);
}

inline void ConstraintsSolver::pack_bounds(Packed& row, const Bounds& bounds) const
{
    row.bound_kind = bounds.kind;
    row.bound_index = bounds.kind == BoundKind::FRICTION ? position_[bounds.row]
        : bounds.kind == BoundKind::FUNCTION             ? static_cast<std::uint32_t>(bounds.row)
                                                         : 0;
    row.lower = bounds.kind == BoundKind::FIXED ? bounds.lower : 0.0f;
    row.upper = bounds.upper;
}

std::uint32_t ConstraintsSolver::find_islands()
{
    const auto slots = static_cast<std::uint32_t>(slot_bodies_.size());
    slot_islands_.resize(slots);
    for (std::uint32_t k = 0; k < slots; ++k)
        slot_islands_[k] = k;
    auto root = [this](std::uint32_t k) {
        while (slot_islands_[k] != k) {
            slot_islands_[k] = slot_islands_[slot_islands_[k]];
            k = slot_islands_[k];
        }
        return k;
    };
    auto movable = [this](std::uint32_t k) { return !slot_bodies_[k]->is_static() && !slot_bodies_[k]->is_sleeping(); };
    for (const Packed& row : packed_)
        if (movable(row.a) && movable(row.b)) {
            const std::uint32_t x = root(row.a), y = root(row.b);
            if (x != y)
                slot_islands_[std::max(x, y)] = std::min(x, y);
        }
    // Islands numbered from 1 in the order of their first slot; 0 holds the rows that no body
    // answers, which settle in one sweep.
    std::uint32_t count = 1;
    for (std::uint32_t k = 0; k < slots; ++k)
        slot_islands_[k] = !movable(k) ? 0 : slot_islands_[k] == k ? count++ : slot_islands_[slot_islands_[k]];
    row_islands_.resize(packed_.size());
    for (std::size_t i = 0; i < packed_.size(); ++i)
        row_islands_[i] = movable(packed_[i].a) ? slot_islands_[packed_[i].a] : slot_islands_[packed_[i].b];
    return count;
}

bool ConstraintsSolver::settle_islands()
{
    bool all = true;
    for (std::size_t k = 0; k < island_settled_.size(); ++k) {
        if (island_settled_[k])
            continue;
        const float change = island_changes_[k];
        const bool stalled =
            stop_test_ == StopTest::CHANGE_OR_STALL && tolerance_ >= std::abs(change - island_previous_[k]);
        island_settled_[k] = tolerance_ >= change || stalled;
        island_previous_[k] = change;
        island_changes_[k] = 0.0f;
        all = all && island_settled_[k];
    }
    return all;
}

template <bool has_functions, bool by_island>
float ConstraintsSolver::sweep()
{
    const std::size_t n = packed_.size();
    Packed* rows = packed_.data();
    Acceleration* acc = accelerations_.data();
    const std::uint32_t* islands = row_islands_.data();
    float largest = 0.0f;
    // The accelerations of the last row's two bodies stay in registers: the three rows of a
    // contact follow each other on the same bodies, and reading back what the row before stored
    // would put the store on the chain from one row to the next. Memory is written every row.
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t held_a = none, held_b = none;
    Lanes a0{}, a1{}, b0{}, b1{};
    for (std::size_t i = 0; i < n; ++i) {
        Packed& row = rows[i];
        if constexpr (by_island)
            if (island_settled_[islands[i]])
                continue;
        float* acc_a = acc[row.a].v;
        float* acc_b = acc[row.b].v;
        if (row.a != held_a || row.b != held_b) {
            a0 = load(acc_a);
            a1 = load(acc_a + 4);
            b0 = load(acc_b);
            b1 = load(acc_b + 4);
            held_a = row.a;
            held_b = row.b;
        }
        if (row.block == 3) {
            float change = 0.0f;
            const std::size_t done = sweep_blocks<has_functions>(i, a0, a1, b0, b1, change);
            largest = std::max(largest, change);
            if constexpr (by_island)
                island_changes_[islands[i]] = std::max(island_changes_[islands[i]], change);
            store(acc_a, a0);
            store(acc_a + 4, a1);
            store(acc_b, b0);
            store(acc_b + 4, b1);
            i += done - 1;
            continue;
        }
        const float jv =
            lane_sum((load(row.ja) * a0 + load(row.ja + 4) * a1) + (load(row.jb) * b0 + load(row.jb + 4) * b1));
        // The unclamped multiplier; its first sum does not wait for the accelerations.
        const float wanted = (row.rhs + row.lambda) - jv;
        float lo = row.lower, hi = row.upper;
        if (row.bound_kind == BoundKind::FRICTION) {
            const float limit = row.upper * rows[row.bound_index].lambda;
            lo = -limit;
            hi = limit;
        } else if (has_functions && row.bound_kind == BoundKind::FUNCTION) {
            // Bound functions read the multipliers of this sweep so far.
            const std::size_t f = row.bound_index;
            lo = lower_bounds_[f](lambdas_);
            hi = upper_bounds_[f](lambdas_);
        }
        const float next = std::max(lo, std::min(hi, wanted));
        const float change = next - row.lambda;
        largest = std::max(largest, std::abs(change));
        if constexpr (by_island)
            island_changes_[islands[i]] = std::max(island_changes_[islands[i]], std::abs(change));
        row.lambda = next;
        if constexpr (has_functions)
            lambdas_[order_[i]] = next;
        a0 = a0 + load(row.wa) * change;
        a1 = a1 + load(row.wa + 4) * change;
        if (acc_a == acc_b) {
            // A row on one body alone: both shares go to the same accelerations.
            a0 = a0 + load(row.wb) * change;
            a1 = a1 + load(row.wb + 4) * change;
            b0 = a0;
            b1 = a1;
        } else {
            b0 = b0 + load(row.wb) * change;
            b1 = b1 + load(row.wb + 4) * change;
            store(acc_b, b0);
            store(acc_b + 4, b1);
        }
        store(acc_a, a0);
        store(acc_a + 4, a1);
    }
    return largest;
}

template <bool has_functions>
inline std::size_t ConstraintsSolver::sweep_blocks(std::size_t i, Lanes& a0, Lanes& a1, Lanes& b0, Lanes& b1,
                                                   float& largest)
{
    auto product = [&](const Packed& r) {
        return lane_sum((load(r.ja) * a0 + load(r.ja + 4) * a1) + (load(r.jb) * b0 + load(r.jb + 4) * b1));
    };
    auto update = [](Lanes& x, const float* w0, const float* w1, const float* w2, float c0, float c1, float c2) {
        x = x + (load(w0) * c0 + load(w1) * c1 + load(w2) * c2);
    };
    // The three products at once, before any change: the chain from row to row is one product
    // and one sum long.
    float p0 = product(packed_[i]), p1 = product(packed_[i + 1]), p2 = product(packed_[i + 2]);
    std::size_t k = i;
    largest = 0.0f;
    for (;;) {
        Packed& normal = packed_[k];
        Packed& t1 = packed_[k + 1];
        Packed& t2 = packed_[k + 2];
        // The next block's products on the accelerations before this block's changes, taken
        // while this block is solved.
        const bool chained = normal.chained != 0;
        float q0 = 0.0f, q1 = 0.0f, q2 = 0.0f;
        if (chained) {
            q0 = product(packed_[k + 3]);
            q1 = product(packed_[k + 4]);
            q2 = product(packed_[k + 5]);
        }
        const float n0 = std::max(normal.lower, std::min(normal.upper, (normal.rhs + normal.lambda) - p0));
        const float c0 = n0 - normal.lambda;
        // Friction is bounded by the normal multiplier just found.
        const float limit1 = t1.upper * n0;
        const float n1 =
            std::max(-limit1, std::min(limit1, (t1.rhs + t1.lambda) - (p1 + couplings_[k + 1].previous * c0)));
        const float c1 = n1 - t1.lambda;
        const float limit2 = t2.upper * n0;
        const Coupling& k2 = couplings_[k + 2];
        const float n2 =
            std::max(-limit2, std::min(limit2, (t2.rhs + t2.lambda) - (p2 + k2.second * c0 + k2.previous * c1)));
        const float c2 = n2 - t2.lambda;
        normal.lambda = n0;
        t1.lambda = n1;
        t2.lambda = n2;
        if constexpr (has_functions) {
            lambdas_[order_[k]] = n0;
            lambdas_[order_[k + 1]] = n1;
            lambdas_[order_[k + 2]] = n2;
        }
        update(a0, normal.wa, t1.wa, t2.wa, c0, c1, c2);
        update(a1, normal.wa + 4, t1.wa + 4, t2.wa + 4, c0, c1, c2);
        update(b0, normal.wb, t1.wb, t2.wb, c0, c1, c2);
        update(b1, normal.wb + 4, t1.wb + 4, t2.wb + 4, c0, c1, c2);
        largest = std::max(largest, std::max(std::abs(c0), std::max(std::abs(c1), std::abs(c2))));
        k += 3;
        if (!chained)
            return k - i;
        auto seen = [c0, c1, c2](const Coupling& c) { return c.block[0] * c0 + c.block[1] * c1 + c.block[2] * c2; };
        p0 = q0 + seen(couplings_[k]);
        p1 = q1 + seen(couplings_[k + 1]);
        p2 = q2 + seen(couplings_[k + 2]);
    }
}

void ConstraintsSolver::solve(double dt)
{
    previous_lambdas_.clear();
    const std::size_t n = bodies_a_.size();
    // Reset before the early return: a solve without rows must not report the last one's figures.
    statistics_.constraints = n;
    statistics_.iterations = 0;
    statistics_.max_lambda_change = 0.0f;
    statistics_.max_change_delta = 0.0f;
    statistics_.time_a = statistics_.time_b = 0.0;
    if (n == 0)
        return;
    pack(dt);
    const bool has_functions = !lower_bounds_.empty();
    // One island (beside island 0), or a fixed number of sweeps: every row is swept every time.
    const std::uint32_t islands = fixed_iterations_ ? 1 : find_islands();
    const bool by_island = islands > 2;
    if (by_island) {
        island_changes_.assign(islands, 0.0f);
        island_previous_.assign(islands, 0.0f);
        island_settled_.assign(islands, 0);
    }
    float previous = 0.0f;
    bool settled = false;
    do {
        const float largest = has_functions ? (by_island ? sweep<true, true>() : sweep<true, false>())
                                            : (by_island ? sweep<false, true>() : sweep<false, false>());
        ++statistics_.iterations;
        statistics_.max_lambda_change = largest;
        statistics_.max_change_delta = std::abs(largest - previous);
        previous = largest;
        settled = by_island && settle_islands();
        // By island, the islands' own tests decide; the sweeps stay bounded.
    } while (by_island ? !settled && statistics_.iterations < max_iterations_ : !should_stop());
    for (std::size_t i = 0; i < n; ++i)
        lambdas_[order_[i]] = packed_[i].lambda;
    for (std::size_t k = 0; k < slot_bodies_.size(); ++k)
        slot_bodies_[k]->constraint_accelerations() = get(accelerations_[k].v);
    statistics_.total_iterations += statistics_.iterations;
}

bool ConstraintsSolver::should_stop() const
{
    if (statistics_.iterations >= max_iterations_)
        return true;
    if (fixed_iterations_)
        return false;
    if (tolerance_ >= statistics_.max_lambda_change)
        return true;
    return stop_test_ == StopTest::CHANGE_OR_STALL && tolerance_ >= statistics_.max_change_delta;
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

void ConstraintsSolver::set_corrects_positions(bool corrects)
{
    corrects_positions_ = corrects;
    warm_start_ = !corrects;
}

void ConstraintsSolver::apply_corrections(double dt)
{
    const float step = static_cast<float>(dt);
    for (RigidBody* body : slot_bodies_) {
        if (!body->is_static() && !body->is_sleeping())
            body->add_correction_velocity(body->constraint_accelerations() * step);
        body->constraint_accelerations().set_zero();
    }
    slot_bodies_.clear();
    previous_lambdas_.clear();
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

} // namespace phx::dyn
