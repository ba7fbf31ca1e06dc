/*
 * Advances one prepared body by a time step with a choice of three methods, which differ in the
 * velocity that moves the position. If a step takes the velocity from 0 to -1 with dt 0.1, euler
 * moves the body by 0, midpoint by -0.05 and euler_semi_implicit by -0.1. In each, the correction
 * velocity enters the position step alone, and weight and constraint forces must be added before
 * the velocity step and cleared after it.
 */
#include "phx/dyn/integrators.hpp"

#include "phx/dyn/rigid_body.hpp"
#include "utils/assumptions.hpp"

namespace phx::dyn::ODE {

void euler(RigidBody* body, float dt)
{
    ASSUMPTION(body->is_prepared());
    if (body->is_static())
        return;
    const LinearAngular before = body->velocity();
    body->integrate_position(before + body->take_correction_velocity(), dt);
    body->add_weight();
    body->add_constraint_forces();
    body->integrate_velocity(dt);
    body->clear_forces();
    body->clear_constraint_forces();
}

void midpoint(RigidBody* body, float dt)
{
    ASSUMPTION(body->is_prepared());
    if (body->is_static())
        return;
    body->add_weight();
    body->add_constraint_forces();
    const LinearAngular before = body->velocity();
    body->integrate_velocity(dt);
    body->integrate_position((before + body->velocity()) * 0.5f + body->take_correction_velocity(), dt);
    body->clear_forces();
    body->clear_constraint_forces();
}

void euler_semi_implicit(RigidBody* body, float dt)
{
    ASSUMPTION(body->is_prepared());
    if (body->is_static())
        return;
    body->add_weight();
    body->add_constraint_forces();
    body->integrate_velocity(dt);
    body->integrate_position(body->velocity() + body->take_correction_velocity(), dt);
    body->clear_forces();
    body->clear_constraint_forces();
}

const std::array<Integrator, 3>& integrators()
{
    // The place in this table is the method number that integrate takes, so reordering it changes
    // what callers get.
    static const std::array<Integrator, 3> table{euler, midpoint, euler_semi_implicit};
    return table;
}

void integrate(RigidBody* body, float dt, int method)
{
    ASSUMPTION(method >= 0 && method < 3);
    integrators()[static_cast<std::size_t>(method)](body, dt);
}

} // namespace phx::dyn::ODE
