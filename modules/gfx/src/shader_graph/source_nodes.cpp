/*
 * Provides the nodes that feed values into a shader graph from outside: uniforms, vertex
 * attributes and constants. None of them has an input; each has one output, which add_code()
 * declares in the stage that asks for it. Attributes are described by a single table that supplies
 * slot, location and GLSL name, and they need extra work in the fragment stage because only the
 * vertex stage can read them. Uniforms get a separate name per stage, and constants are turned
 * into GLSL text when they are constructed.
 */
#include "gfx/shader_graph/source_nodes.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace gfx {

namespace {

using DataType = ShaderGraph::Node::DataType;

// One attribute of the vertex layout: its slot, location and GLSL name.
struct VaryingRow {
    // Name, description and type form the output slot, while the location and the attribute name
    // go into the GLSL declaration.
    const char* name;
    const char* description;
    DataType type;
    std::uint8_t location;
    const char* attribute;
};

// Used as an index into varying_rows, so the order here and the order of the rows must stay the
// same.
enum VaryingKind { POSITION, NORMAL, TANGENT, TEXCOORD, WEIGHT, COLOR, BONE };

// The locations have to match those at which the vertex data is bound. The bone row is an unsigned
// integer vector, which GL feeds through the integer attribute calls, not the float ones.
const std::array<VaryingRow, 7> varying_rows = {{
    {"position", "The model-space position of the currently processed vertex.", DataType::VEC3, 0, "vertex_position"},
    {"normal", "The model-space normal of the currently processed vertex.", DataType::VEC3, 1, "vertex_normal"},
    {"tangent", "The model-space tangent of the currently processed vertex.", DataType::VEC3, 2, "vertex_tangent"},
    {"texcoord", "The texture coordinates of the currently processed vertex.", DataType::VEC2, 3, "texture_coord"},
    {"weight",
     "The weight vector (for bones of an associated skeleton) of the currently "
     "processed vertex.",
     DataType::VEC4, 4, "vertex_weight"},
    {"color", "The color of the currently processed vertex.", DataType::VEC3, 5, "vertex_color"},
    {"bone", "The IDs of bones associated with the currently processed vertex.", DataType::UVEC4, 6, "vertex_bones"},
}};

// A free function, so that constructors can call it while their base class is still being
// initialised.
ShaderGraph::Node::SlotDefinition varying_slot(VaryingKind kind)
{
    const VaryingRow& row = varying_rows[kind];
    return {row.name, row.description, row.type};
}

std::uint8_t varying_location(VaryingKind kind) { return varying_rows[kind].location; }
std::string varying_attribute(VaryingKind kind) { return varying_rows[kind].attribute; }

ShaderGraph::Node::SlotDefinition constant_slot(DataType type) { return {"Constant", "A constant value.", type}; }

} // namespace

namespace detail {

// Fixed notation keeps the decimal point, so GLSL reads the literal as a float: 1.0f becomes
// 1.000000. Six decimals are kept, so 0.0000001f becomes 0.000000.
std::string glsl_fixed(float value) { return fmt::format("{:.6f}", value); }

} // namespace detail

ShaderGraph::InputNode::InputNode(const SlotDefinition& output) : Node(output.name, output.description, {}, {output}) {}

// The uniform's name serves as both the slot name and its description.
ShaderGraph::UniformNode::UniformNode(const std::string& uniform, DataType type)
    : InputNode(SlotDefinition{uniform, uniform, type})
{
}

// A uniform read in both stages is declared once in each under its own name, so setting its value
// means reaching both names. Any stage other than VERTEX gets the fragment suffix.
std::string ShaderGraph::UniformNode::uniform_name(stage in_stage) const
{
    return variable_name(0) + (in_stage == VERTEX ? "_vert" : "_frag");
}

void ShaderGraph::UniformNode::add_code(StageCodes& code, stage in_stage)
{
    const std::string uniform = uniform_name(in_stage);
    code[in_stage].declarations.push_back("uniform " + DataType::to_string(outputs[0].type) + " " + uniform);
    code[in_stage].statements.push_back(declare_output(0, uniform));
}

ShaderGraph::InputVaryingNode::InputVaryingNode(const SlotDefinition& output, std::uint8_t attribute_location)
    : InputNode(output), location(attribute_location)
{
}

// The attribute is declared in the vertex stage even when the fragment stage asks for it. For
// VERTEX the output is simply assigned from the attribute; otherwise pass_to_fragment() takes it
// across.
void ShaderGraph::InputVaryingNode::add_code(StageCodes& code, stage in_stage)
{
    // Comes from the subclass through a virtual call, which is why it is asked for here and not in
    // the constructor.
    const std::string attribute = attribute_name();
    const std::string declaration = "layout(location = " + std::to_string(location) + ") in " +
        DataType::to_string(outputs[0].type) + " " + attribute;
    std::vector<std::string>& vertex_declarations = code[VERTEX].declarations;
    // Two nodes for the same attribute, or one node used in both stages, produce identical text,
    // and GLSL does not allow the same input to be declared twice.
    if (std::find(vertex_declarations.begin(), vertex_declarations.end(), declaration) == vertex_declarations.end())
        vertex_declarations.push_back(declaration);
    if (in_stage == VERTEX)
        code[VERTEX].statements.push_back(declare_output(0, attribute));
    else
        pass_to_fragment(code, 0, attribute);
}

// This node and its siblings below differ only in the table row they name; constructor and
// attribute_name() must name the same row.
ShaderGraph::VaryingPositionNode::VaryingPositionNode()
    : InputVaryingNode(varying_slot(POSITION), varying_location(POSITION))
{
}
std::string ShaderGraph::VaryingPositionNode::attribute_name() const { return varying_attribute(POSITION); }

ShaderGraph::VaryingNormalNode::VaryingNormalNode() : InputVaryingNode(varying_slot(NORMAL), varying_location(NORMAL))
{
}
std::string ShaderGraph::VaryingNormalNode::attribute_name() const { return varying_attribute(NORMAL); }

ShaderGraph::VaryingTangentNode::VaryingTangentNode()
    : InputVaryingNode(varying_slot(TANGENT), varying_location(TANGENT))
{
}
std::string ShaderGraph::VaryingTangentNode::attribute_name() const { return varying_attribute(TANGENT); }

ShaderGraph::VaryingTexcoordNode::VaryingTexcoordNode()
    : InputVaryingNode(varying_slot(TEXCOORD), varying_location(TEXCOORD))
{
}
std::string ShaderGraph::VaryingTexcoordNode::attribute_name() const { return varying_attribute(TEXCOORD); }

ShaderGraph::VaryingWeightNode::VaryingWeightNode() : InputVaryingNode(varying_slot(WEIGHT), varying_location(WEIGHT))
{
}
std::string ShaderGraph::VaryingWeightNode::attribute_name() const { return varying_attribute(WEIGHT); }

ShaderGraph::VaryingColorNode::VaryingColorNode() : InputVaryingNode(varying_slot(COLOR), varying_location(COLOR)) {}
std::string ShaderGraph::VaryingColorNode::attribute_name() const { return varying_attribute(COLOR); }

ShaderGraph::VaryingBoneNode::VaryingBoneNode() : InputVaryingNode(varying_slot(BONE), varying_location(BONE)) {}
std::string ShaderGraph::VaryingBoneNode::attribute_name() const { return varying_attribute(BONE); }

// The whole statement is composed here, so add_code() can push the same text in either stage. For
// (0.5, 0.5, 1) the right-hand side is vec3(0.500000, 0.500000, 1.000000).
ShaderGraph::ConstantNode::ConstantNode(const glm::vec3& value)
    : Node("Constant", "A constant value.", {}, {constant_slot(DataType::VEC3)})
{
    statement = "vec3 " + variable_name(0) + " = vec3(" + detail::glsl_fixed(value.x) + ", " +
        detail::glsl_fixed(value.y) + ", " + detail::glsl_fixed(value.z) + ")";
}

ShaderGraph::ConstantNode::ConstantNode(float value)
    : Node("Constant", "A constant value.", {}, {constant_slot(DataType::FLOAT)})
{
    statement = "float " + variable_name(0) + " = " + detail::glsl_fixed(value);
}

void ShaderGraph::ConstantNode::add_code(StageCodes& code, stage in_stage)
{
    code[in_stage].statements.push_back(statement);
}

} // namespace gfx
