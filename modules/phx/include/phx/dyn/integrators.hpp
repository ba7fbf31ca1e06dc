#pragma once

// The three integration schemes of awake bodies, by index: 0 explicit Euler, 1 midpoint,
// 2 semi-implicit Euler (the default).

#include <array>
#include <functional>

namespace phx::dyn {

class RigidBody;

namespace ODE {

using Integrator = std::function<void(RigidBody*, float)>;

void euler(RigidBody* body, float dt);
void midpoint(RigidBody* body, float dt);
void euler_semi_implicit(RigidBody* body, float dt);

const std::array<Integrator, 3>& integrators();
// The method must be 0, 1 or 2.
void integrate(RigidBody* body, float dt, int method);

} // namespace ODE
} // namespace phx::dyn
