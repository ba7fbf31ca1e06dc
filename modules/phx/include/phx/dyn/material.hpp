#pragma once

// Surface materials and how two of them combine at a contact.

#include <cstdint>
#include <string>

#include "com/file.hpp"
#include "com/system.hpp"

namespace phx::dyn {

enum CombineMode : std::int32_t { MAXIMUM = 0, MULTIPLY = 1, MINIMUM = 2, AVERAGE = 3 };

// Any mode other than the first three averages.
float combine(float a, float b, std::int32_t mode);
// ln(r^0.8 (e - 1) + 1): 0 and 1 stay, values between are raised.
float reshape_restitution(float r);

class Material : public com::File {
public:
    static inline const std::string default_name = "material";

    // Defaults: static friction 0.6, dynamic friction 0.4, no bounce, both combined by averaging.
    explicit Material(std::string name = default_name, float static_friction = 0.6f, float dynamic_friction = 0.4f,
                      float restitution = 0.0f, std::int32_t friction_combine = AVERAGE,
                      std::int32_t restitution_combine = AVERAGE);
    ~Material() noexcept(false) override;

    // The material of parts without one.
    static Material* default_material();

    // The pair's mode is the smaller of the two.
    static float combined_restitution(const Material* a, const Material* b);
    static float combined_dynamic_friction(const Material* a, const Material* b);
    static float combined_static_friction(const Material* a, const Material* b);

    float static_friction;
    float dynamic_friction;
    float restitution;
    std::int32_t friction_combine;
    std::int32_t restitution_combine;
};

class MaterialSystem : public com::System {
public:
    static inline const std::string item_name = "material_system.lib";
    MaterialSystem();
    ~MaterialSystem() noexcept(false) override;
};

} // namespace phx::dyn
