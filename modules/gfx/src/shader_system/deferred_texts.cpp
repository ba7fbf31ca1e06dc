/*
 * Builds the GLSL texts of the deferred lighting passes by joining literal code with names taken
 * from the light classes and uniform_names, so the shader text and the uploading code share one
 * spelling. Two vertex texts feed four fragment texts: the full-screen triangle hands tex_coord to
 * the deferred_* pair, and the instanced volume hands the VertexData block to the light_volume_*
 * pair. Small helpers return declarations or steps of main that rely on variables the surrounding
 * text has already declared, so the order of pasting matters. Nothing is compiled here, and a
 * mistake in a text shows up when the shader is built.
 */
#include "shader_system/deferred_texts.hpp"

#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/point_light.hpp"
#include "gfx/shader.hpp"

namespace gfx::detail {

namespace {

// The upload fills at most this many lights of each kind; the arrays are declared that long.
constexpr const char* ambient_capacity = "1";
// Held as text because array_uniform pastes it between the brackets. The generated loops run up to
// the count uniform and do not check this capacity, so the uploaded count must stay within it;
// with 1, i = 0 is the sole valid index.
constexpr const char* directional_capacity = "1";
// Sizes the light array of the fragment texts as well as positions and radii in the volume vertex
// text. Instance numbers index these arrays, so a draw may have at most 20 instances, 0 to 19.
constexpr const char* point_capacity = "20";

// The element of the point light a light-volume instance draws.
std::string volume_light() { return PointLight::array_uniform_name() + "[in_data.light_idx]"; }

// Where no object was drawn the full-screen passes show the background.
std::string background_step()
{
    // The return leaves the shader's main, so whatever is pasted after this step runs for drawn
    // texels alone. The alpha of gPosition serves as the coverage mark: 0 takes the background
    // colour, 1 goes on to lighting. The host text must declare gPosition, tex_coord, fragColor
    // and the background uniform.
    return "    if (texture(gPosition, tex_coord).a < 0.01) {\n"
           "        fragColor = vec4(" +
        uniform_names::background_color +
        ", 1.);\n"
        "        return;\n"
        "    }\n";
}

// Background texels and those beyond the light's radius get nothing of it.
std::string volume_discard()
{
    // Member names are appended to the element with no dot between them, so the strings from the
    // member-name functions must bring their own.
    const std::string light = volume_light();
    // Reads the local variable position, so it has to be pasted after the line that fetches it
    // from gPosition. The volume covers pixels on the screen whatever their depth, hence the
    // distance test: with radius 5, a surface 6 away from the light is discarded and one 4 away is
    // lit.
    return "    if (texture(gPosition, in_data.tex_coord).a < 0.01 ||\n"
           "        length(" +
        light + PointLight::position_member_name() + " - position) > " + light + PointLight::radius_member_name() +
        ")\n"
        "        discard;\n";
}

// Gives no binding, so the texture unit each sampler reads is the value set on its uniform.
std::string sampler(const char* name) { return std::string("uniform sampler2D ") + name + ";\n"; }

std::string uniform(const std::string& type, const std::string& name) { return "uniform " + type + " " + name + ";\n"; }

std::string array_uniform(const std::string& type, const std::string& name, const char* capacity)
{
    // For example "float", "radii" and "20" give "uniform float radii[20];".
    return "uniform " + type + " " + name + "[" + capacity + "];\n";
}

std::string volume_input_block()
{
    // Must agree with the out block in light_volume_vertex_source: GLSL matches the two by block
    // name and members, while the instance names in_data and out_data may differ. The index is
    // flat because integers cannot be interpolated. The coordinate is noperspective because the
    // vertex stage has already divided it by w, and perspective interpolation would bend the
    // lookup.
    return "in VertexData {\n"
           "    noperspective vec2 tex_coord;\n"
           "    flat int light_idx;\n"
           "} in_data;\n";
}

// PI comes first because DistributionGGX reads it and GLSL needs a declaration before its use.
std::string pi_and_pbr_functions() { return "const float PI = 3.14159265359;\n" + pbr_functions_source(); }

// One light's Cook-Torrance contribution, added to Lo; L, H and radiance are set before.
std::string pbr_light_step()
{
    // Also needs N, V, F0, albedo, metallic, roughness and Lo in scope. It declares its own
    // locals, so it is pasted inside a braced block. The added 0.0001 keeps the division defined
    // when N is at a right angle to V or L and the product is 0. Light that is reflected (kS) is
    // taken from the diffuse share, and metallic 1 removes the diffuse share altogether.
    return "        float NDF = DistributionGGX(N, H, roughness);\n"
           "        float G = GeometrySmith(N, V, L, roughness);\n"
           "        vec3 F = fresnelSchlick(max(dot(H, V), 0.0), F0);\n"
           "        vec3 numerator = NDF * G * F;\n"
           "        float denominator = 4.0 * max(dot(N, V), 0.0) * max(dot(N, L), 0.0) + 0.0001;\n"
           "        vec3 specular = numerator / denominator;\n"
           "        vec3 kS = F;\n"
           "        vec3 kD = vec3(1.0) - kS;\n"
           "        kD *= 1.0 - metallic;\n"
           "        float NdotL = max(dot(N, L), 0.0);\n"
           "        Lo += (kD * albedo / PI + specular) * radiance * NdotL;\n";
}

} // namespace

std::string fullscreen_triangle_vertex_source()
{
    // Needs no vertex buffer, just a draw of three vertices. The coordinates 0 and 2 become clip
    // positions (-1,-1), (3,-1) and (-1,3), a triangle whose long edge passes through (1,1), so it
    // covers the whole screen. Inside the visible square tex_coord runs from 0 to 1.
    return Shader::version_header() +
        "const vec2 tex_coords[3] = vec2[3] (\n"
        "    vec2(0., 0.),\n"
        "    vec2(2., 0.),\n"
        "    vec2(0., 2.)\n"
        ");\n"
        "out vec2 tex_coord;\n"
        "void main()\n"
        "{\n"
        "    tex_coord = tex_coords[gl_VertexID];\n"
        "    gl_Position = vec4(tex_coord * 2. - 1., 0., 1.);\n"
        "}\n";
}

std::string light_volume_vertex_source()
{
    // Scales the mesh by the light's radius and moves it to the light: vertex (1,0,0) with radius
    // 3 and centre (2,0,0) lands on (5,0,0). gl_InstanceID travels on as light_idx, so positions
    // and radii must be uploaded in the same order as the fragment text's light array. Dividing by
    // w and mapping -1..1 to 0..1 gives the G-buffer coordinate under the vertex.
    return Shader::version_header() + "layout (location = 0) in vec3 position;\n" +
        array_uniform("vec3", "positions", point_capacity) + array_uniform("float", "radii", point_capacity) +
        "out VertexData {\n"
        "    noperspective vec2 tex_coord;\n"
        "    flat int light_idx;\n"
        "} out_data;\n" +
        uniform("mat4", uniform_names::view) + uniform("mat4", uniform_names::projection) +
        "void main()\n"
        "{\n"
        "    vec3 pos_ws = position.xyz * radii[gl_InstanceID] + positions[gl_InstanceID].xyz;\n"
        "    vec4 pos_cs = " +
        uniform_names::projection + " * " + uniform_names::view +
        " * vec4(pos_ws, 1.0);\n"
        "    out_data.light_idx = gl_InstanceID;\n"
        "    out_data.tex_coord = pos_cs.xy / pos_cs.w * 0.5 + 0.5;\n"
        "    gl_Position = pos_cs;\n"
        "}\n";
}

std::string deferred_phong_fragment_source()
{
    // The index i is the loop variable of the generated GLSL; both loops use that name, so each
    // element text fits its own loop.
    const std::string ambient_element = AmbientLight::array_uniform_name() + "[i]";
    const std::string directional_element = DirectionalLight::array_uniform_name() + "[i]";
    // Each light's GLSL definition stands before the array of its struct type, as GLSL requires.
    // The sum starts from emission and each light adds to it, so with both counts at 0 a drawn
    // pixel shows emission alone.
    return Shader::version_header() + "out vec4 fragColor;\nin vec2 tex_coord;\n" + sampler("gPosition") +
        sampler("gNormal") + sampler("gAmbient") + sampler("gDiffuse") + sampler("gSpecular") + sampler("gEmission") +
        uniform("vec3", uniform_names::background_color) + AmbientLight::glsl_definition() + "\n" +
        DirectionalLight::glsl_definition() + "\n" + uniform("vec3", uniform_names::camera_pos) +
        uniform("int", AmbientLight::count_uniform_name()) +
        array_uniform(AmbientLight::struct_name(), AmbientLight::array_uniform_name(), ambient_capacity) +
        uniform("int", DirectionalLight::count_uniform_name()) +
        array_uniform(DirectionalLight::struct_name(), DirectionalLight::array_uniform_name(), directional_capacity) +
        "void main()\n"
        "{\n"
        "    vec3 ambient = texture(gAmbient, tex_coord).rgb;\n"
        "    vec3 diffuse = texture(gDiffuse, tex_coord).rgb;\n"
        "    vec3 specular = texture(gSpecular, tex_coord).rgb;\n"
        "    vec3 emission = texture(gEmission, tex_coord).rgb;\n"
        "    vec3 position = texture(gPosition, tex_coord).rgb;\n"
        "    vec3 normal = texture(gNormal, tex_coord).rgb;\n"
        "    vec3 viewDir = normalize(" +
        uniform_names::camera_pos + " - position);\n" + background_step() +
        "    vec3 result = emission;\n"
        "    for (int i = 0; i < " +
        AmbientLight::count_uniform_name() +
        "; ++i)\n        result += " + AmbientLight::glsl_call(ambient_element, "ambient") +
        ";\n"
        "    for (int i = 0; i < " +
        DirectionalLight::count_uniform_name() + "; ++i)\n        result += " +
        DirectionalLight::glsl_call(directional_element, "diffuse", "specular", "normal", "viewDir") +
        ";\n"
        "    fragColor = vec4(result, 1.);\n"
        "}\n";
}

std::string light_volume_phong_fragment_source()
{
    const std::string light = volume_light();
    // Leaves out emission and ambient light: the full-screen pass adds them once, and repeating
    // them here would count them again for each volume covering the pixel.
    return Shader::version_header() + "out vec4 fragColor;\n" + volume_input_block() + sampler("gPosition") +
        sampler("gNormal") + sampler("gDiffuse") + sampler("gSpecular") + PointLight::glsl_definition() + "\n" +
        uniform("vec3", uniform_names::camera_pos) +
        array_uniform(PointLight::struct_name(), PointLight::array_uniform_name(), point_capacity) +
        "void main()\n"
        "{\n"
        "    vec3 diffuse = texture(gDiffuse, in_data.tex_coord).rgb;\n"
        "    vec3 specular = texture(gSpecular, in_data.tex_coord).rgb;\n"
        "    vec3 position = texture(gPosition, in_data.tex_coord).rgb;\n"
        "    vec3 normal = texture(gNormal, in_data.tex_coord).rgb;\n"
        "    vec3 viewDir = normalize(" +
        uniform_names::camera_pos + " - position);\n" + volume_discard() +
        "    vec3 result = " + PointLight::glsl_call(light, "diffuse", "specular", "normal", "position", "viewDir") +
        ";\n"
        "    fragColor = vec4(result, 1.);\n"
        "}\n";
}

std::string pbr_functions_source()
{
    // Roughness is squared twice: 0.5 gives a = 0.25 and a2 = 0.0625, so with N equal to H the
    // distribution is 1 / (PI * 0.0625), about 5.09. In the geometry term roughness 1 gives k =
    // 0.5, and NdotV 0.5 then yields about 0.67. Fresnel returns F0 looking straight on and 1 at a
    // grazing angle; the clamp matters because pow is undefined for a negative base.
    return "float DistributionGGX(vec3 N, vec3 H, float roughness)\n"
           "{\n"
           "    float a = roughness * roughness;\n"
           "    float a2 = a * a;\n"
           "    float NdotH = max(dot(N, H), 0.0);\n"
           "    float denom = NdotH * NdotH * (a2 - 1.0) + 1.0;\n"
           "    return a2 / (PI * denom * denom);\n"
           "}\n"
           "float GeometrySchlickGGX(float NdotV, float roughness)\n"
           "{\n"
           "    float r = roughness + 1.0;\n"
           "    float k = (r * r) / 8.0;\n"
           "    return NdotV / (NdotV * (1.0 - k) + k);\n"
           "}\n"
           "float GeometrySmith(vec3 N, vec3 V, vec3 L, float roughness)\n"
           "{\n"
           "    return GeometrySchlickGGX(max(dot(N, L), 0.0), roughness) *\n"
           "           GeometrySchlickGGX(max(dot(N, V), 0.0), roughness);\n"
           "}\n"
           "vec3 fresnelSchlick(float cosTheta, vec3 F0)\n"
           "{\n"
           "    return F0 + (1.0 - F0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);\n"
           "}\n";
}

std::string deferred_pbr_fragment_source()
{
    const std::string light = DirectionalLight::array_uniform_name() + "[i]";
    // The struct text gets its closing semicolon here. gMetRoughAo carries metallic in r,
    // roughness in g and ambient occlusion in b. F0 blends from 0.04 to albedo: metallic 0.5 with
    // albedo 0.8 gives 0.42. L is the negated light direction, so the stored direction points from
    // the light towards the scene. Ambient is a fixed 0.03 of albedo scaled by occlusion and does
    // not read AmbientLight.
    return Shader::version_header() + "out vec4 fragColor;\nin vec2 tex_coord;\n" + DirectionalLight::glsl_struct() +
        ";\n" + uniform("vec3", uniform_names::background_color) + uniform("vec3", uniform_names::camera_pos) +
        uniform("int", DirectionalLight::count_uniform_name()) +
        array_uniform(DirectionalLight::struct_name(), DirectionalLight::array_uniform_name(), directional_capacity) +
        sampler("gPosition") + sampler("gNormal") + sampler("gAlbedo") + sampler("gMetRoughAo") + sampler("gEmission") +
        pi_and_pbr_functions() +
        "void main()\n"
        "{\n" +
        background_step() +
        "    vec3 position = texture(gPosition, tex_coord).rgb;\n"
        "    vec3 albedo = texture(gAlbedo, tex_coord).rgb;\n"
        "    vec3 emission = texture(gEmission, tex_coord).rgb;\n"
        "    float metallic = texture(gMetRoughAo, tex_coord).r;\n"
        "    float roughness = texture(gMetRoughAo, tex_coord).g;\n"
        "    float ao = texture(gMetRoughAo, tex_coord).b;\n"
        "    vec3 N = texture(gNormal, tex_coord).rgb;\n"
        "    vec3 V = normalize(" +
        uniform_names::camera_pos +
        " - position);\n"
        "    vec3 F0 = vec3(0.04);\n"
        "    F0 = mix(F0, albedo, metallic);\n"
        "    vec3 Lo = vec3(0.0);\n"
        "    for (int i = 0; i < " +
        DirectionalLight::count_uniform_name() +
        "; ++i) {\n"
        "        vec3 L = normalize(-" +
        light + DirectionalLight::direction_member_name() +
        ");\n"
        "        vec3 H = normalize(V + L);\n"
        "        vec3 radiance = " +
        light + DirectionalLight::color_member_name() + ";\n" + pbr_light_step() +
        "    }\n"
        "    vec3 ambient = vec3(0.03) * albedo * ao;\n"
        "    fragColor = vec4(ambient + Lo + emission, 1.);\n"
        "}\n";
}

std::string light_volume_pbr_fragment_source()
{
    const std::string light = volume_light();
    const std::string light_position = light + PointLight::position_member_name();
    // The bare braces in main stand where the full-screen text has its loop body, giving
    // pbr_light_step a scope for its locals. Radiance falls with distance: constant 1, linear 0
    // and quadratic 1 at distance 2 give 1 / (1 + 0 + 4) = 0.2. As in the Phong volume text, the
    // output is this one light's share without ambient or emission.
    return Shader::version_header() + "out vec4 fragColor;\n" + volume_input_block() + sampler("gPosition") +
        sampler("gNormal") + sampler("gAlbedo") + sampler("gMetRoughAo") + PointLight::glsl_struct() + ";\n" +
        uniform("vec3", uniform_names::camera_pos) +
        array_uniform(PointLight::struct_name(), PointLight::array_uniform_name(), point_capacity) +
        pi_and_pbr_functions() +
        "void main()\n"
        "{\n"
        "    vec3 position = texture(gPosition, in_data.tex_coord).rgb;\n"
        "    vec3 albedo = texture(gAlbedo, in_data.tex_coord).rgb;\n"
        "    float metallic = texture(gMetRoughAo, in_data.tex_coord).r;\n"
        "    float roughness = texture(gMetRoughAo, in_data.tex_coord).g;\n"
        "    float ao = texture(gMetRoughAo, in_data.tex_coord).b;\n" +
        volume_discard() +
        "    vec3 N = texture(gNormal, in_data.tex_coord).rgb;\n"
        "    vec3 V = normalize(" +
        uniform_names::camera_pos +
        " - position);\n"
        "    vec3 F0 = mix(vec3(0.04), albedo, metallic);\n"
        "    vec3 Lo = vec3(0.0);\n"
        "    {\n"
        "        vec3 L = normalize(" +
        light_position +
        " - position);\n"
        "        vec3 H = normalize(V + L);\n"
        "        float distance = length(" +
        light_position +
        " - position);\n"
        "        float attenuation = 1.0 / (" +
        light + PointLight::atten_const_member_name() + " + " + light + PointLight::atten_lin_member_name() +
        " * distance + " + light + PointLight::atten_quad_member_name() +
        " * distance * distance);\n"
        "        vec3 radiance = " +
        light + PointLight::color_member_name() + " * attenuation;\n" + pbr_light_step() +
        "    }\n"
        "    fragColor = vec4(Lo, 1.);\n"
        "}\n";
}

} // namespace gfx::detail
