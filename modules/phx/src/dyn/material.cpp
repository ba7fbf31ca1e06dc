/*
 * Blends the surface values of two touching materials into one coefficient for the contact. Each
 * combined_ function picks a single mode for the pair and passes both values to combine();
 * restitution is then reshaped as well.
 */
#include "phx/dyn/material.hpp"

#include "utils/assumptions.hpp"

#include <algorithm>
#include <cmath>

namespace phx::dyn {

namespace {

const double e = std::exp(1.0);

} // namespace

// For 0.2 and 0.6 the maximum is 0.6, the product 0.12, the minimum 0.2 and the average 0.4. An
// unknown mode falls back to the average.
float combine(float a, float b, std::int32_t mode)
{
    switch (mode) {
    case MAXIMUM:
        return std::max(a, b);
    case MULTIPLY:
        return a * b;
    case MINIMUM:
        return std::min(a, b);
    default:
        return (a + b) * 0.5f;
    }
}

// Keeps 0 at 0 and 1 at 1 but lifts the values between: 0.5 becomes 0.574 after the power and
// about 0.687 after the logarithm.
float reshape_restitution(float r)
{
    const float power = std::pow(r, 0.8f);
    return static_cast<float>(std::log(static_cast<double>(power) * (e - 1.0) + 1.0));
}

Material::Material(std::string name, float static_friction_, float dynamic_friction_, float restitution_,
                   std::int32_t friction_combine_, std::int32_t restitution_combine_)
    : com::File(std::move(name)),
      static_friction(static_friction_),
      dynamic_friction(dynamic_friction_),
      restitution(restitution_),
      friction_combine(friction_combine_),
      restitution_combine(restitution_combine_)
{
    ASSUMPTION(std::isfinite(static_friction) && static_friction >= 0.0f);
    ASSUMPTION(std::isfinite(dynamic_friction) && dynamic_friction >= 0.0f);
    ASSUMPTION(std::isfinite(restitution) && restitution >= 0.0f && restitution <= 1.0f);
}

Material::~Material() noexcept(false) = default;

Material* Material::default_material()
{
    // Outside the tree and alive for the whole process.
    static Material* const material = new Material("default.material");
    return material;
}

// Taking the smaller of the two modes makes the result independent of the order of a and b.
// Neither may be null.
float Material::combined_restitution(const Material* a, const Material* b)
{
    return reshape_restitution(
        combine(a->restitution, b->restitution, std::min(a->restitution_combine, b->restitution_combine)));
}

float Material::combined_dynamic_friction(const Material* a, const Material* b)
{
    return combine(a->dynamic_friction, b->dynamic_friction, std::min(a->friction_combine, b->friction_combine));
}

float Material::combined_static_friction(const Material* a, const Material* b)
{
    return combine(a->static_friction, b->static_friction, std::min(a->friction_combine, b->friction_combine));
}

MaterialSystem::MaterialSystem() : com::System(item_name, {"materials"}) {}
MaterialSystem::~MaterialSystem() noexcept(false) = default;

} // namespace phx::dyn
