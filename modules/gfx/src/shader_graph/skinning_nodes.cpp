/*
 * Generates the GLSL that moves vertices with their bones, blending four bone matrices per vertex
 * by weight. The lit variant builds one blended matrix and applies it to position, normal and
 * tangent, while the unlit one calls a GLSL helper for the position alone. Both work in the vertex
 * stage only, and both make sure the uniform buffers are large enough before they emit code that
 * reads them. Bone indices and weights arrive through input slots, so the graph must connect them
 * like any other input.
 */
#include "gfx/shader_graph/skinning_nodes.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gfx/detail/skinning_ubos_gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

using DataType = ShaderGraph::Node::DataType;
using Slots = std::vector<ShaderGraph::Node::SlotDefinition>;

// This slot and the next are defined ahead of the lists that copy them: within one source file,
// globals are initialised in order of definition.
const ShaderGraph::Node::SlotDefinition weights_slot{"weights", "Weights of the four bones affecting this vertex.",
                                                     DataType::VEC4};
const ShaderGraph::Node::SlotDefinition bones_slot{"bone_indices", "IDs of the four bones affecting this vertex.",
                                                   DataType::UVEC4};

// The order sets the slot indices, so it must agree with the POSITION, NORMAL, TANGENT, WEIGHTS
// and BONE_INDICES constants used to connect and read these inputs.
const Slots lit_inputs = {{"position", "Vertex position.", DataType::VEC3},
                          {"normal", "Vertex normal.", DataType::VEC3},
                          {"tangent", "Vertex tangent.", DataType::VEC3},
                          weights_slot,
                          bones_slot};
// add_code() declares outputs 0, 1 and 2 in this order, which is also the order of the first three
// inputs of a lit master node.
const Slots lit_outputs = {{"position", "Vertex position with skinning applied.", DataType::VEC3},
                           {"normal", "Vertex normal with skinning applied.", DataType::VEC3},
                           {"tangent", "Vertex tangent with skinning applied.", DataType::VEC3}};

// A GLSL comment line that doubles as a flag: finding it among the declarations tells a lit
// skinning node that the blocks are already there.
const std::string blocks_marker = "// bone matrix UBO declarations";

// Writes both blocks with the same array length, so one bone index is valid in both. Under std140
// a mat4 takes 64 bytes, so 100 bones need 6400 bytes in each block. The doubled braces are fmt
// escapes for literal ones.
std::string uniform_blocks(std::uint64_t bone_count)
{
    return fmt::format("layout(std140, binding = {0}) uniform BoneMatrices {{\n    mat4 bones[{2}];\n}};\n"
                       "layout(std140, binding = {1}) uniform InverseMatrices {{\n"
                       "    mat4 inverseBindMatrices[{2}];\n}};\n",
                       detail::SkinningUbosGL::bone_binding, detail::SkinningUbosGL::inverse_binding, bone_count);
}

// Matches the whole text exactly; a block with another bone count counts as a different
// declaration.
bool declares(const ShaderGraph::StageCode& code, const std::string& text)
{
    return std::find(code.declarations.begin(), code.declarations.end(), text) != code.declarations.end();
}

// The blocks are about to be read up to `bone_count` matrices: the bound buffers must hold them.
void reserve_bones(std::uint64_t bone_count)
{
    detail::SkinningUbosGL::initialize_ubos();
    detail::SkinningUbosGL::ensure_capacity(bone_count);
}

} // namespace

ShaderGraph::SkinningNode::SkinningNode(std::uint64_t bone_count)
    : Node("skinning lit",
           "Abstract parent node for skinning algorithms taking normals and tangents into consideration as well",
           lit_inputs, lit_outputs),
      bone_count(bone_count)
{
}

ShaderGraph::LinearBlendSkinningNode::LinearBlendSkinningNode(std::uint64_t bone_count) : SkinningNode(bone_count) {}

// Appends the blocks once, then the matrix, then the three outputs that use it, so the order of
// the statements matters.
void ShaderGraph::LinearBlendSkinningNode::add_code(StageCodes& code, stage in_stage)
{
    INVARIANT(in_stage == VERTEX);
    reserve_bones(bone_count);
    StageCode& vertex = code[VERTEX];
    if (!declares(vertex, blocks_marker)) {
        vertex.declarations.push_back(blocks_marker);
        vertex.declarations.push_back(uniform_blocks(bone_count));
    }
    // Each term first takes the vertex into the bone's space with the inverse bind matrix, then
    // out again with the current bone matrix. With weights (0.75, 0.25, 0, 0) the result is three
    // quarters of the first bone's transform and one quarter of the second's. The final statement
    // carries no semicolon, like the other statements pushed here.
    vertex.statements.push_back(fmt::format("mat4 skinMatrix =\n"
                                            "        {0}.x * bones[{1}.x] * inverseBindMatrices[{1}.x] +\n"
                                            "        {0}.y * bones[{1}.y] * inverseBindMatrices[{1}.y] +\n"
                                            "        {0}.z * bones[{1}.z] * inverseBindMatrices[{1}.z] +\n"
                                            "        {0}.w * bones[{1}.w] * inverseBindMatrices[{1}.w];\n"
                                            "    mat3 skinMatrix3x3 = mat3(skinMatrix)",
                                            input_name(WEIGHTS), input_name(BONE_INDICES)));
    vertex.statements.push_back(declare_output(0, "vec3(skinMatrix * vec4(" + input_name(POSITION) + ", 1.0))"));
    // The 3x3 part leaves out translation, which must not affect directions. Blending and scaling
    // can change the length, hence the normalisation.
    vertex.statements.push_back(declare_output(1, "normalize(skinMatrix3x3 * " + input_name(NORMAL) + ")"));
    vertex.statements.push_back(declare_output(2, "normalize(skinMatrix3x3 * " + input_name(TANGENT) + ")"));
}

ShaderGraph::LinearBlendSkinningUnlitNode::LinearBlendSkinningUnlitNode(std::uint64_t bone_count)
    : Node("skinning unlit", "Linear blend skinning of the vertex position alone.",
           {{"position", "Vertex position.", DataType::VEC3}, weights_slot, bones_slot},
           {{"position", "Vertex position with skinning applied.", DataType::VEC3}}),
      bone_count(bone_count)
{
}

void ShaderGraph::LinearBlendSkinningUnlitNode::add_code(StageCodes& code, stage in_stage)
{
    INVARIANT(in_stage == VERTEX);
    reserve_bones(bone_count);
    // Blocks and helper function form a single string, so the duplicate check covers both, and a
    // second node with the same bone count adds only its call.
    const std::string declaration = uniform_blocks(bone_count) +
        "\nvec3 get_skinned_position(vec3 position, vec4 weights, uvec4 bone_indices) {\n"
        "    vec3 result = vec3(0);\n"
        "    for (int i = 0; i < 4; ++i) // We assume 4 weights per vertex.\n"
        "        result += vec3(weights[i] * bones[bone_indices[i]] * inverseBindMatrices[bone_indices[i]] * "
        "vec4(position, 1));\n"
        "    return result;\n"
        "}";
    StageCode& vertex = code[VERTEX];
    if (!declares(vertex, declaration))
        vertex.declarations.push_back(declaration);
    vertex.statements.push_back(
        declare_output(0, "get_skinned_position(" + input_name(0) + ", " + input_name(1) + ", " + input_name(2) + ")"));
}

} // namespace gfx
