// Forward Phong shading: the lit vertex code, colours clamped in place, then the lights.

#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/point_light.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// Assigns back to the source node's own variable, so later code that reads the same input_name
// sees the limited value. The input must therefore name something assignable in the fragment
// shader.
std::string clamped_in_place(const std::string& variable)
{
    return variable + " = clamp(" + variable + ", vec3(0.), vec3(1.))";
}

} // namespace

// The transparency slots are appended after the eight Phong slots, so alpha is slot 8 and the
// threshold slot 9 when the mode has them.
ShaderGraph::MasterNodeLit::MasterNodeLit(transparency transparency_mode_)
    : MasterNode(detail::with_transparency_inputs(detail::phong_inputs(), transparency_mode_)),
      transparency_mode(transparency_mode_)
{
}

ShaderGraph::stage ShaderGraph::MasterNodeLit::output_to_input_stage(stage, std::size_t input) const
{
    // The bound of 9 covers the longest list, the alpha cutoff one; an opaque node has slots 0 to
    // 7.
    return detail::master_input_stage(input, 2, 9);
}

void ShaderGraph::MasterNodeLit::add_code(StageCodes& code, stage)
{
    code[VERTEX].declarations.push_back(detail::lit_vertex_declaration());
    code[FRAGMENT].declarations.push_back(detail::lit_fragment_inputs());
    code[VERTEX].statements.push_back(detail::lit_vertex_statement(input_name(0), input_name(1), input_name(2)));
    // Ambient, diffuse and specular are limited before the lighting code is added, since the light
    // calls read these same variables. Emission, slot 7, is left as given.
    code[FRAGMENT].statements.push_back(clamped_in_place(input_name(4)) + ";\n    " + clamped_in_place(input_name(5)) +
                                        ";\n    " + clamped_in_place(input_name(6)));
    add_lighting_code(code[FRAGMENT]);
}

void ShaderGraph::MasterNodeLit::add_lighting_code(StageCode& fragment) const
{
    // The light definitions precede the uniform arrays because GLSL needs a struct to be declared
    // before an array of it.
    fragment.declarations.push_back(AmbientLight::glsl_definition());
    fragment.declarations.push_back(DirectionalLight::glsl_definition());
    fragment.declarations.push_back(PointLight::glsl_definition());
    fragment.declarations.push_back("uniform vec3 " + uniform_names::camera_pos);
    // The array sizes bound the loops below: a count uniform set above 1 for ambient or
    // directional lights, or above 20 for point lights, would index past the array.
    fragment.declarations.push_back(
        "out vec4 fragColor;\n" +
        detail::light_uniform_pair(AmbientLight::count_uniform_name(), AmbientLight::struct_name(),
                                   AmbientLight::array_uniform_name(), 1) +
        ";\n" +
        detail::light_uniform_pair(DirectionalLight::count_uniform_name(), DirectionalLight::struct_name(),
                                   DirectionalLight::array_uniform_name(), 1) +
        ";\n" +
        detail::light_uniform_pair(PointLight::count_uniform_name(), PointLight::struct_name(),
                                   PointLight::array_uniform_name(), 20));

    // Placed ahead of the lighting so that rejected fragments do not reach it. The comparison is
    // strict: alpha 0.5 against threshold 0.5 is kept.
    if (transparency_mode == ALPHA_CUTOFF)
        fragment.statements.push_back("if (" + input_name(8) + " < " + input_name(9) + ")\n        discard");

    const std::string ambient = AmbientLight::array_uniform_name() + "[i]";
    const std::string directional = DirectionalLight::array_uniform_name() + "[i]";
    const std::string point = PointLight::array_uniform_name() + "[i]";
    // The locals normal, viewDir and result cannot collide with node variables, whose names end in
    // a token and an output index. Member names are joined straight onto the array element, so
    // those accessors have to supply the dot themselves. A point light adds nothing where the
    // fragment lies beyond its radius.
    fragment.statements.push_back(
        "vec3 normal = " + detail::lit_shading_normal(input_name(3)) + ";\n    vec3 viewDir = normalize(" +
        uniform_names::camera_pos +
        " - position);\n    vec3 result = vec3(0, 0, 0);\n    for (int i = 0; i "
        "< " +
        AmbientLight::count_uniform_name() +
        "; i++)\n        result += " + AmbientLight::glsl_call(ambient, input_name(4)) + ";\n    for (int i = 0; i < " +
        DirectionalLight::count_uniform_name() + "; i++)\n        result += " +
        DirectionalLight::glsl_call(directional, input_name(5), input_name(6), "normal", "viewDir") +
        ";\n    for (int i = 0; i < " + PointLight::count_uniform_name() + "; i++)\n        if (length(" + point +
        PointLight::position_member_name() + " - position) <= " + point + PointLight::radius_member_name() +
        ")\n            result += " +
        PointLight::glsl_call(point, input_name(5), input_name(6), "normal", "position", "viewDir"));

    // Alpha cutoff writes alpha 1 like the opaque mode, as its test has already dropped the
    // rejected fragments. Blending passes slot 8 through unclamped.
    switch (transparency_mode) {
    case OPAQUE:
    case ALPHA_CUTOFF:
        fragment.statements.push_back("fragColor = vec4(result + " + input_name(7) + ", 1.)");
        break;
    case BLENDED:
        fragment.statements.push_back("fragColor = vec4(result + " + input_name(7) + ", " + input_name(8) + ")");
        break;
    default:
        UNREACHABLE();
    }
}

} // namespace gfx
