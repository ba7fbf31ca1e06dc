/*
 * Implements what the lights share: a colour, a common item name and the helper that writes a GLSL
 * call. It also registers the factories through which reflection creates ambient, directional and
 * point lights from argument lists.
 */
#include "gfx/light.hpp"

#include <memory>

#include "com/reflection/constructor.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/point_light.hpp"

namespace gfx {

// Every light starts with the same name, by which LightSystem finds it in its folder.
Light::Light(const glm::vec3& color) : com::File(default_name), color_(color) {}

Light::~Light() noexcept(false) = default;

namespace detail {

std::string glsl_call_text(const std::string& function, std::initializer_list<std::string> arguments)
{
    std::string text = function + "(";
    // Empty before the first argument only, so f with a and b becomes "f(a, b)" and an empty list
    // gives "f()".
    const char* separator = "";
    for (const std::string& argument : arguments) {
        text += separator;
        text += argument;
        separator = ", ";
    }
    return text + ")";
}

} // namespace detail

namespace {

using com::Reflection::Arguments;
using com::Reflection::slot_value;
using com::Reflection::Type;
using com::Reflection::ValueFLOAT;
using com::Reflection::ValueVEC3;

// Fits light types whose constructor takes just a colour; a type with more parameters needs its
// own registration, as the point light has below.
template <typename T>
void register_colour_light(const char* name)
{
    com::Reflection::Constructor constructor;
    constructor.name = name;
    constructor.parameters = {Type::VEC3};
    constructor.factory = [](const Arguments& arguments) -> std::unique_ptr<com::ContextItem> {
        return std::make_unique<T>(slot_value<ValueVEC3>(arguments, 0));
    };
    com::register_constructor(constructor);
}

} // namespace

void __com__reflection__detail__light_register_constructors()
{
    register_colour_light<AmbientLight>("gfx::AmbientLight");
    register_colour_light<DirectionalLight>("gfx::DirectionalLight");
    com::Reflection::Constructor point;
    point.name = "gfx::PointLight";
    // The order and types must agree with the slots the factory reads: the vector from slot 0, the
    // floats from slots 1 to 3.
    point.parameters = {Type::VEC3, Type::FLOAT, Type::FLOAT, Type::FLOAT};
    point.factory = [](const Arguments& arguments) -> std::unique_ptr<com::ContextItem> {
        return std::make_unique<PointLight>(slot_value<ValueVEC3>(arguments, 0), slot_value<ValueFLOAT>(arguments, 1),
                                            slot_value<ValueFLOAT>(arguments, 2), slot_value<ValueFLOAT>(arguments, 3));
    };
    com::register_constructor(point);
}

} // namespace gfx
