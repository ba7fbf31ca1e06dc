// The G-buffer writers: position (w = 1) and normal (w = 0) for the float attachments, the material
// values clamped for the 8-bit ones, emission as given.

#include "gfx/shader_graph/master_nodes.hpp"

namespace gfx {

namespace {

// The result has no closing semicolon, because the callers put one between assignments. The clamp
// sits inside the expression, so the source node's variable keeps its own value: output g_diffuse
// and value c give g_diffuse = vec4(clamp(c, vec3(0.), vec3(1.)), 1.).
std::string clamped_color(const std::string& output, const std::string& value)
{
    return output + " = vec4(clamp(" + value + ", vec3(0.), vec3(1.)), 1.)";
}

// Position and normal, the start of both writers' statement.
std::string surface_outputs(const std::string& tangent_space_normal)
{
    // The position read here is the world-space varying written by the lit vertex statement, so
    // the fragment declarations must include lit_fragment_inputs.
    return "g_position = vec4(position, 1.);\n    g_normal = vec4(" + detail::lit_shading_normal(tangent_space_normal) +
        ", 0.)";
}

// Shared by both writers because slots 0 to 2 hold position, normal and tangent in either input
// list.
void add_lit_vertex_code(ShaderGraph::StageCodes& code, const ShaderGraph::Node& node)
{
    code[ShaderGraph::VERTEX].declarations.push_back(detail::lit_vertex_declaration());
    code[ShaderGraph::VERTEX].statements.push_back(
        detail::lit_vertex_statement(node.input_name(0), node.input_name(1), node.input_name(2)));
}

} // namespace

ShaderGraph::MasterNodeDeferred::MasterNodeDeferred() : MasterNode(detail::phong_inputs()) {}

ShaderGraph::stage ShaderGraph::MasterNodeDeferred::output_to_input_stage(stage, std::size_t input) const
{
    // Slots 0 to 2 are evaluated in the vertex shader and 3 to 7 in the fragment shader. The 7 is
    // the last index of phong_inputs and has to move with that list.
    return detail::master_input_stage(input, 2, 7);
}

void ShaderGraph::MasterNodeDeferred::add_code(StageCodes& code, stage)
{
    add_lit_vertex_code(code, *this);
    // The locations must agree with the order of the colour attachments that the pass draws into.
    code[FRAGMENT].declarations.push_back(detail::lit_fragment_inputs() +
                                          ";\nlayout (location = 0) out vec4 g_position;\n"
                                          "layout (location = 1) out vec4 g_normal;\n"
                                          "layout (location = 2) out vec4 g_ambient;\n"
                                          "layout (location = 3) out vec4 g_diffuse;\n"
                                          "layout (location = 4) out vec4 g_specular;\n"
                                          "layout (location = 5) out vec4 g_emission");
    code[FRAGMENT].statements.push_back(
        surface_outputs(input_name(3)) + ";\n    " + clamped_color("g_ambient", input_name(4)) + ";\n    " +
        clamped_color("g_diffuse", input_name(5)) + ";\n    " + clamped_color("g_specular", input_name(6)) +
        ";\n    g_emission = vec4(" + input_name(7) + ", 1.)");
}

ShaderGraph::MasterNodeDeferredPBR::MasterNodeDeferredPBR() : MasterNode(detail::pbr_inputs()) {}

ShaderGraph::stage ShaderGraph::MasterNodeDeferredPBR::output_to_input_stage(stage, std::size_t input) const
{
    // The PBR list has one slot more than the Phong one, hence 8 as the last index.
    return detail::master_input_stage(input, 2, 8);
}

void ShaderGraph::MasterNodeDeferredPBR::add_code(StageCodes& code, stage)
{
    add_lit_vertex_code(code, *this);
    // Location 4 is left out, which keeps emission at location 5 in both writers.
    code[FRAGMENT].declarations.push_back(detail::lit_fragment_inputs() +
                                          ";\nlayout (location = 0) out vec4 g_position;\n"
                                          "layout (location = 1) out vec4 g_normal;\n"
                                          "layout (location = 2) out vec4 g_albedo;\n"
                                          "layout (location = 3) out vec4 g_met_rough_ao;\n"
                                          "layout (location = 5) out vec4 g_emission");
    // Slot order differs from output order: emission is slot 5, while metallic, roughness and
    // occlusion are slots 6, 7 and 8, packed into x, y and z of one attachment. Emission is
    // written without a clamp.
    code[FRAGMENT].statements.push_back(
        surface_outputs(input_name(3)) + ";\n    " + clamped_color("g_albedo", input_name(4)) +
        ";\n    g_met_rough_ao = clamp(vec4(" + input_name(6) + ", " + input_name(7) + ", " + input_name(8) +
        ", 1.), vec4(0.), vec4(1.));\n    g_emission = vec4(" + input_name(5) + ", 1.)");
}

} // namespace gfx
