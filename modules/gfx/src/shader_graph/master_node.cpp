// The master node base, the inputs and vertex code shared by the lit kinds, and the unlit kind.

#include "gfx/shader_graph/master_nodes.hpp"

#include "utils/assumptions.hpp"

namespace gfx {

namespace {
using DataType = ShaderGraph::Node::DataType;
} // namespace

namespace detail {

// Appends to the caller's list, so the indices of the existing slots stay put and alpha comes
// right after them. The master nodes read alpha and threshold by fixed index, so the order of the
// two matters: after three unlit slots they are 3 and 4, after eight Phong slots 8 and 9.
MasterSlots with_transparency_inputs(MasterSlots slots, ShaderGraph::transparency transparency_mode)
{
    const ShaderGraph::Node::SlotDefinition alpha{"alpha", "Material alpha value.", DataType::FLOAT};
    const ShaderGraph::Node::SlotDefinition threshold{"alpha threshold", "Determines alpha cutoff.", DataType::FLOAT};
    switch (transparency_mode) {
    case ShaderGraph::OPAQUE:
        break;
    case ShaderGraph::BLENDED:
        slots.push_back(alpha);
        break;
    case ShaderGraph::ALPHA_CUTOFF:
        slots.push_back(alpha);
        slots.push_back(threshold);
        break;
    default:
        UNREACHABLE();
    }
    return slots;
}

// These four slots come first in both lit lists, at indices 0 to 3. Two of them are named
// "normal", so the name alone does not tell the vertex normal, 1, from the tangent-space one, 3.
MasterSlots lit_surface_inputs()
{
    return {{"position", "Vertex position in object space.", DataType::VEC3},
            {"normal", "Vertex normal in object space.", DataType::VEC3},
            {"tangent", "Vertex tangent in object space.", DataType::VEC3},
            {"normal", "Fragment normal in tangent space in the range [0,1].", DataType::VEC3}};
}

// Continues the shared slots with ambient at 4, diffuse at 5, specular at 6 and emission at 7. The
// code generators use these numbers directly, so reordering the list would silently swap material
// values.
MasterSlots phong_inputs()
{
    MasterSlots slots = lit_surface_inputs();
    slots.push_back({"ambient color", "Material ambient color.", DataType::VEC3});
    slots.push_back({"diffuse color", "Material diffuse color.", DataType::VEC3});
    slots.push_back({"specular color", "Material specular color.", DataType::VEC3});
    slots.push_back({"emission", "Material emissive color.", DataType::VEC3});
    return slots;
}

// Here emission is slot 5, ahead of metallic, roughness and occlusion at 6, 7 and 8, unlike the
// Phong list, where it comes last.
MasterSlots pbr_inputs()
{
    MasterSlots slots = lit_surface_inputs();
    slots.push_back({"albedo", "Material albedo color.", DataType::VEC3});
    slots.push_back({"emission", "Material emissive color.", DataType::VEC3});
    slots.push_back({"metallic", "Material metallic value.", DataType::FLOAT});
    slots.push_back({"roughness", "Material roughness value.", DataType::FLOAT});
    slots.push_back({"ambient occlusion", "Material ambient occlusion value.", DataType::FLOAT});
    return slots;
}

// Splits the slots at one index: with vertex_last 2 and last 7, slot 2 goes to the vertex shader
// and slot 3 to the fragment shader. The node traversal uses the answer to choose the shader in
// which a slot's source is generated.
ShaderGraph::stage master_input_stage(std::size_t input, std::size_t vertex_last, std::size_t last)
{
    if (input > last)
        UNREACHABLE();
    return input <= vertex_last ? ShaderGraph::VERTEX : ShaderGraph::FRAGMENT;
}

// The two out variables must match lit_fragment_inputs in name and type, or the shader program
// will not link.
std::string lit_vertex_declaration()
{
    return "uniform mat4 " + uniform_names::model + ";\nuniform mat4 " + uniform_names::view + ";\nuniform mat4 " +
        uniform_names::projection + ";\nuniform mat4 " + uniform_names::normal_matrix +
        ";\nout vec3 position;\nout mat3 TBN";
}

std::string lit_vertex_statement(const std::string& position, const std::string& normal, const std::string& tangent)
{
    // TBN has to keep the column order T, B, N, because the fragment side multiplies it by a
    // tangent-space vector whose z runs along N. The world-space position is stored first and then
    // reused for gl_Position, so the model matrix is applied once.
    return "vec3 N = normalize(mat3(" + uniform_names::normal_matrix + ") * " + normal +
        ");\n    vec3 T = normalize(mat3(" + uniform_names::normal_matrix + ") * " + tangent +
        ");\n    vec3 B = cross(N, T);\n    TBN = mat3(T, B, N);\n    "
        "position = vec3(" +
        uniform_names::model + " * vec4(" + position + ", 1.));\n    gl_Position = " + uniform_names::projection +
        " * " + uniform_names::view + " * vec4(position, 1.)";
}

std::string lit_fragment_inputs() { return "in vec3 position;\nin mat3 TBN"; }

std::string lit_shading_normal(const std::string& tangent_space_normal)
{
    // Maps the stored range [0,1] to [-1,1] and rotates the result to world space. For example,
    // (0.5, 0.5, 1) becomes (0, 0, 1), which yields the vertex normal itself. Normalizing comes
    // last because interpolation changes the lengths of the TBN columns.
    return "normalize(TBN * (" + tangent_space_normal + " * 2. - 1.))";
}

std::string light_uniform_pair(const std::string& count, const std::string& type, const std::string& array, int size)
{
    return "uniform int " + count + ";\nuniform " + type + " " + array + "[" + std::to_string(size) + "]";
}

} // namespace detail

// The empty output list leaves no slot from which another node could read.
ShaderGraph::MasterNode::MasterNode(const std::vector<SlotDefinition>& input_slots)
    : Node("master node", "Master output node (root) in the shader graph.", input_slots, {})
{
}

ShaderGraph::MasterNodeUnlit::MasterNodeUnlit(transparency transparency_mode_)
    : MasterNode(detail::with_transparency_inputs({{"position", "Vertex position in object space.", DataType::VEC3},
                                                   {"color", "Material ambient color.", DataType::VEC3},
                                                   {"emission", "Material emissive color.", DataType::VEC3}},
                                                  transparency_mode_)),
      transparency_mode(transparency_mode_)
{
}

ShaderGraph::stage ShaderGraph::MasterNodeUnlit::output_to_input_stage(stage, std::size_t input) const
{
    // Only slot 0, the position, belongs to the vertex shader. The bound of 4 is the threshold
    // slot in alpha cutoff mode.
    return detail::master_input_stage(input, 0, 4);
}

void ShaderGraph::MasterNodeUnlit::add_code(StageCodes& code, stage)
{
    code[VERTEX].declarations.push_back("uniform mat4 " + uniform_names::model + ";\nuniform mat4 " +
                                        uniform_names::view + ";\nuniform mat4 " + uniform_names::projection);
    code[VERTEX].statements.push_back("gl_Position = " + uniform_names::projection + " * " + uniform_names::view +
                                      " * " + uniform_names::model + " * vec4(" + input_name(0) + ", 1.)");
    code[FRAGMENT].declarations.push_back("out vec4 fragColor");
    // The sum needs no parentheses, as it is placed as a whole argument of vec4.
    const std::string color = input_name(1) + " + " + input_name(2);
    switch (transparency_mode) {
    case OPAQUE:
        code[FRAGMENT].statements.push_back("fragColor = vec4(" + color + ", 1.)");
        break;
    case BLENDED:
        code[FRAGMENT].statements.push_back("fragColor = vec4(" + color + ", " + input_name(3) + ")");
        break;
    case ALPHA_CUTOFF:
        // The test and the colour go out as one statement string, so it carries its own inner
        // semicolon.
        code[FRAGMENT].statements.push_back("if (" + input_name(3) + " < " + input_name(4) +
                                            ")\n        discard;\n    fragColor = vec4(" + color + ", 1.)");
        break;
    default:
        UNREACHABLE();
    }
}

} // namespace gfx
