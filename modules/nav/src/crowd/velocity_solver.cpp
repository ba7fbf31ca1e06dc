/*
 * Converts solvers to names and back; the lookup compares against velocity_solver_name itself, so
 * both directions agree, and an unknown name gives nullopt.
 */
#include "nav/crowd/velocity_solver.hpp"

namespace nav {

const char* velocity_solver_name(VelocitySolver solver)
{
    return solver == VelocitySolver::optimal ? "optimal" : "sampled";
}

std::optional<VelocitySolver> velocity_solver_named(std::string_view name)
{
    for (VelocitySolver solver : {VelocitySolver::sampled, VelocitySolver::optimal})
        if (name == velocity_solver_name(solver))
            return solver;
    return std::nullopt;
}

} // namespace nav
