// Forward metallic-roughness shading: a Cook-Torrance specular term (GGX distribution, Smith
// geometry with the Schlick-GGX form, Schlick's Fresnel) plus a Lambert diffuse term, summed over
// the point and directional lights, plus a constant ambient term and the emission. No tone mapping
// or gamma: the colour is written as computed.

#include "gfx/directional_light.hpp"
#include "gfx/point_light.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// Declared at global scope ahead of main. PI is also used by the diffuse term in
// light_contribution, so it has to stay in this text. Roughness is squared before use in the
// distribution: 0.5 gives a = 0.25 and a2 = 0.0625. In the geometry term k runs from 0.125 at
// roughness 0 to 0.5 at roughness 1. The Fresnel term returns F0 when cosTheta is 1 and rises to 1
// when it is 0.
const char* const brdf_functions = R"(const float PI = 3.14159265359;
float DistributionGGX(vec3 N, vec3 H, float roughness)
{
    float a = roughness * roughness;
    float a2 = a * a;
    float NdotH = max(dot(N, H), 0.0);
    float NdotH2 = NdotH * NdotH;
    float denom = NdotH2 * (a2 - 1.0) + 1.0;
    denom = PI * denom * denom;
    return a2 / denom;
}
float GeometrySchlickGGX(float NdotV, float roughness)
{
    float r = roughness + 1.0;
    float k = (r * r) / 8.0;
    return NdotV / (NdotV * (1.0 - k) + k);
}
float GeometrySmith(vec3 N, vec3 V, vec3 L, float roughness)
{
    float NdotV = max(dot(N, V), 0.0);
    float NdotL = max(dot(N, L), 0.0);
    return GeometrySchlickGGX(NdotL, roughness) * GeometrySchlickGGX(NdotV, roughness);
}
vec3 fresnelSchlick(float cosTheta, vec3 F0)
{
    return F0 + (1.0 - F0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
})";

// The reflected radiance of one light, once L, H and radiance are known; `note` ends the
// denominator's line.
std::string light_contribution(const std::string& note)
{
    // Both loops share this text, so each must first define L, H and radiance, and the names N, V,
    // F0, Lo, albedo, metallic and roughness must exist outside the loop. The piece after the note
    // starts with a line break, without which a // note would swallow the specular line. What F
    // reflects is taken from the diffuse share, and a metallic value of 1 removes the diffuse part
    // entirely.
    return "\n        float NDF = DistributionGGX(N, H, roughness);"
           "\n        float G = GeometrySmith(N, V, L, roughness);"
           "\n        vec3 F = fresnelSchlick(max(dot(H, V), 0.0), F0);"
           "\n        vec3 numerator = NDF * G * F;"
           "\n        float denominator = 4.0 * max(dot(N, V), 0.0) * max(dot(N, "
           "L), 0.0) + 0.0001;" +
        note +
        "\n        vec3 specular = numerator / denominator;"
        "\n        vec3 kS = F;"
        "\n        vec3 kD = vec3(1.0) - kS;"
        "\n        kD *= 1.0 - metallic;"
        "\n        float NdotL = max(dot(N, L), 0.0);"
        "\n        Lo += (kD * albedo / PI + specular) * radiance * NdotL;";
}

// Begins in the middle of an expression, right after the light's position inside normalize, and
// ends inside the header of the directional loop, where the caller adds that loop's count. The
// pieces fit together only in the order used by add_lighting_code.
std::string point_light_body()
{
    return " - position);\n        vec3 H = normalize(V + L);" +
        light_contribution(" // + 0.0001 to prevent divide by zero") + "\n    }\n    for(int i = 0; i < ";
}

std::string directional_light_body()
{
    // The leading semicolon ends the radiance line begun by the caller, and the trailing plus
    // waits for the emission input. The ambient part depends on no light: white albedo with ao 1
    // gives 0.03 per channel.
    return ";" + light_contribution("") +
        "\n    }\n\n    vec3 ambient = vec3(0.03) * albedo * ao;\n    vec3 "
        "color = ambient + Lo + ";
}

std::string clamped_scalar(const std::string& variable) { return variable + " = clamp(" + variable + ", 0., 1.)"; }

} // namespace

// Transparency slots follow the nine PBR slots, which puts alpha at 9 and the threshold at 10.
ShaderGraph::MasterNodePBR::MasterNodePBR(transparency transparency_mode_)
    : MasterNode(detail::with_transparency_inputs(detail::pbr_inputs(), transparency_mode_)),
      transparency_mode(transparency_mode_)
{
}

ShaderGraph::stage ShaderGraph::MasterNodePBR::output_to_input_stage(stage, std::size_t input) const
{
    // The bound of 10 is reached in alpha cutoff mode; the shorter modes stop at 8 or 9.
    return detail::master_input_stage(input, 2, 10);
}

void ShaderGraph::MasterNodePBR::add_code(StageCodes& code, stage)
{
    code[VERTEX].declarations.push_back(detail::lit_vertex_declaration());
    code[FRAGMENT].declarations.push_back(detail::lit_fragment_inputs());
    code[VERTEX].statements.push_back(detail::lit_vertex_statement(input_name(0), input_name(1), input_name(2)));
    // Limits albedo, metallic, roughness and occlusion in the source variables themselves. This
    // has to precede the lighting code, which copies them into locals. Emission, slot 5, is
    // skipped and may exceed 1.
    code[FRAGMENT].statements.push_back(input_name(4) + " = clamp(" + input_name(4) + ", vec3(0.), vec3(1.));\n    " +
                                        clamped_scalar(input_name(6)) + ";\n    " + clamped_scalar(input_name(7)) +
                                        ";\n    " + clamped_scalar(input_name(8)));
    add_lighting_code(code[FRAGMENT]);
}

void ShaderGraph::MasterNodePBR::add_lighting_code(StageCode& fragment) const
{
    // Takes just the struct of each light type, as the reflection model comes from brdf_functions.
    // The structs must be declared before the uniform arrays that use them.
    fragment.declarations.push_back(DirectionalLight::glsl_struct());
    fragment.declarations.push_back(PointLight::glsl_struct());
    fragment.declarations.push_back("uniform vec3 " + uniform_names::camera_pos);
    // At most 1 directional and 20 point lights fit, so the count uniforms must stay within those
    // sizes.
    fragment.declarations.push_back(
        "out vec4 fragColor;\n" +
        detail::light_uniform_pair(DirectionalLight::count_uniform_name(), DirectionalLight::struct_name(),
                                   DirectionalLight::array_uniform_name(), 1) +
        ";\n" +
        detail::light_uniform_pair(PointLight::count_uniform_name(), PointLight::struct_name(),
                                   PointLight::array_uniform_name(), 20));
    fragment.declarations.push_back(brdf_functions);

    // A fragment whose alpha equals the threshold is kept; one below it is dropped before the
    // light loops.
    if (transparency_mode == ALPHA_CUTOFF)
        fragment.statements.push_back("if (" + input_name(9) + " < " + input_name(10) + ")\n        discard");

    const std::string point = PointLight::array_uniform_name() + "[i]";
    const std::string directional = DirectionalLight::array_uniform_name() + "[i]";
    // F0 is 0.04 for a metallic value of 0 and the albedo for a value of 1, with a linear mix
    // between. The point loop skips lights farther away than their radius and divides the colour
    // of the others by constant + linear * d + quadratic * d * d: factors 1, 0 and 1 at distance 2
    // give 1/5. Directional lights have no falloff, and their direction is negated so that L
    // points from the surface to the light.
    fragment.statements.push_back(
        "vec3 albedo     = " + input_name(4) + ";\n    float metallic  = " + input_name(6) +
        ";\n    float roughness = " + input_name(7) + ";\n    float ao        = " + input_name(8) +
        ";\n\n    vec3 N = " + detail::lit_shading_normal(input_name(3)) + ";\n    vec3 V = normalize(" +
        uniform_names::camera_pos +
        " - position);\n\n    vec3 F0 = vec3(0.04);\n    F0 = mix(F0, albedo, "
        "metallic);\n\n    vec3 Lo = "
        "vec3(0.0);\n    for(int i = 0; i < " +
        PointLight::count_uniform_name() + "; ++i) {\n        float distance = length(" + point +
        PointLight::position_member_name() + " - position);\n        if (distance > " + point +
        PointLight::radius_member_name() + ")\n            continue;\n\n        float attenuation = 1.0 / (" + point +
        PointLight::atten_const_member_name() + " + " + point + PointLight::atten_lin_member_name() + " * distance + " +
        point + PointLight::atten_quad_member_name() + " * distance * distance);\n        vec3 radiance = " + point +
        PointLight::color_member_name() + " * attenuation;\n\n        vec3 L = normalize(" + point +
        PointLight::position_member_name() + point_light_body() + DirectionalLight::count_uniform_name() +
        "; ++i) {\n        vec3 L = normalize(-" + directional + DirectionalLight::direction_member_name() +
        ");\n        vec3 H = normalize(V + L);\n        vec3 radiance = " + directional +
        DirectionalLight::color_member_name() + directional_light_body() + input_name(5));

    // The variable color comes from the end of the statement above, so this one must follow it.
    // Blending takes its alpha from slot 9, unclamped.
    switch (transparency_mode) {
    case OPAQUE:
    case ALPHA_CUTOFF:
        fragment.statements.push_back("fragColor = vec4(color, 1.)");
        break;
    case BLENDED:
        fragment.statements.push_back("fragColor = vec4(color, " + input_name(9) + ")");
        break;
    default:
        UNREACHABLE();
    }
}

} // namespace gfx
