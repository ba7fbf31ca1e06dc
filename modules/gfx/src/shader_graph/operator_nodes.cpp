/*
 * Builds the nodes that compute on values: arithmetic between two inputs, and composing,
 * decomposing and extending vectors. The constructors turn a data type into typed input and output
 * slots, and add_code later writes one declaration per result into the stage being generated. The
 * arithmetic kinds differ in their slot types and operator and share a single add_code. The vector
 * kinds derive their slot count or result type from the vector type, and float and unsigned
 * vectors are kept apart by separate classes.
 */
#include "gfx/shader_graph/operator_nodes.hpp"

#include <utility>
#include <vector>

#include "gfx/shader_graph/source_nodes.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

using Node = ShaderGraph::Node;
using DataType = Node::DataType;
using Slot = Node::SlotDefinition;

// The name doubles as the description.
Slot operand(const char* name, DataType type) { return {name, name, type}; }

// The number of components of a vector type; 0 for any other type.
int component_count(DataType type)
{
    // The 0 for scalars and matrices lets checked_components refuse them, and makes
    // component_slots return an empty list instead of reading past the name tables.
    switch (type.value) {
    case DataType::VEC2:
    case DataType::UVEC2:
        return 2;
    case DataType::VEC3:
    case DataType::UVEC3:
        return 3;
    case DataType::VEC4:
    case DataType::UVEC4:
        return 4;
    default:
        return 0;
    }
}

bool is_unsigned(DataType type)
{
    return type == DataType::UVEC2 || type == DataType::UVEC3 || type == DataType::UVEC4;
}

constexpr const char* component_names[] = {"x", "y", "z", "w"};
constexpr const char* component_descriptions[] = {"First component.", "Second component.", "Third component.",
                                                  "Fourth component."};

// The component slots of a vector of `count` components.
std::vector<Slot> component_slots(int count, DataType component_type)
{
    // A count of 3 gives x, y and z; count may not exceed 4, the length of the name tables.
    std::vector<Slot> slots;
    for (int i = 0; i < count; ++i)
        slots.push_back({component_names[i], component_descriptions[i], component_type});
    return slots;
}

// Components of an accepted vector type; assumption failure for any other.
int checked_components(DataType type, bool unsigned_family)
{
    const int count = component_count(type);
    // Both conditions matter: VEC3 passes with unsigned_family false and fails with true, while
    // FLOAT fails either way because its count is 0.
    ASSUMPTION(count != 0 && is_unsigned(type) == unsigned_family);
    return count;
}

// The vector one component longer.
DataType extended(DataType type)
{
    // A four-component vector has no longer form, so VEC4 and UVEC4 fail the assumption, as do
    // scalars and matrices.
    switch (type.value) {
    case DataType::VEC2:
        return DataType::VEC3;
    case DataType::VEC3:
        return DataType::VEC4;
    case DataType::UVEC2:
        return DataType::UVEC3;
    case DataType::UVEC3:
        return DataType::UVEC4;
    default:
        ASSUMPTION(false);
        return type;
    }
}

DataType matrix_column(DataType matrix)
{
    // GLSL multiplies a square matrix by a vector with as many components as the matrix has
    // columns, so MAT3 pairs with VEC3.
    switch (matrix.value) {
    case DataType::MAT2:
        return DataType::VEC2;
    case DataType::MAT3:
        return DataType::VEC3;
    case DataType::MAT4:
        return DataType::VEC4;
    default:
        ASSUMPTION(false);
        return matrix;
    }
}

} // namespace

// The operator is stored with a space on both sides, ready to be placed between two names.
ShaderGraph::BinaryOperatorNode::BinaryOperatorNode(std::string name, std::string description, const Slot& left,
                                                    const Slot& right, const Slot& result, std::string glsl_operator)
    : Node(std::move(name), std::move(description), {left, right}, {result}),
      joined_by(" " + std::move(glsl_operator) + " ")
{
}

void ShaderGraph::BinaryOperatorNode::add_code(StageCodes& code, stage in_stage)
{
    // Operands are variable names and not expressions, so no parentheses are needed: inputs a_1_0
    // and b_2_0 with "*" give a_1_0 * b_2_0 on the right of the declaration.
    code[in_stage].statements.push_back(declare_output(0, input_name(0) + joined_by + input_name(1)));
}

// The operator has GLSL's meaning for the type: component by component for vectors, the linear
// algebra product for matrices.
ShaderGraph::MultiplyNode::MultiplyNode(DataType type)
    : BinaryOperatorNode("multiply", "multiply", operand("left", type), operand("right", type), operand("result", type),
                         "*")
{
}

ShaderGraph::SubtractNode::SubtractNode(DataType type)
    : BinaryOperatorNode("subtract", "subtract", operand("left", type), operand("right", type), operand("result", type),
                         "-")
{
}

ShaderGraph::DivideNode::DivideNode(DataType type)
    : BinaryOperatorNode("divide", "divide", operand("left", type), operand("right", type), operand("result", type),
                         "/")
{
}

ShaderGraph::AddNode::AddNode(DataType type)
    : BinaryOperatorNode("add", "add", operand("left", type), operand("right", type), operand("result", type), "+")
{
}

// The factor is a float whatever the left type is, so a VEC3 is scaled evenly and the result stays
// a VEC3.
ShaderGraph::ScaleNode::ScaleNode(DataType type)
    : BinaryOperatorNode("scale", "scale", operand("left", type), operand("right", DataType::FLOAT),
                         operand("result", type), "*")
{
}

// The matrix is the left operand, which makes the right one a column vector; swapping them would
// multiply by the transpose. A type that is not a matrix fails in matrix_column while the slots
// are being built.
ShaderGraph::TransformNode::TransformNode(DataType matrix_type)
    : BinaryOperatorNode("transform", "transform", operand("left", matrix_type),
                         operand("right", matrix_column(matrix_type)), operand("result", matrix_column(matrix_type)),
                         "*")
{
}

// Each public constructor checks its type once the node is whole, so a refused type hands out
// nothing.
ShaderGraph::ComposeVectorNode::ComposeVectorNode(DataType type) : ComposeVectorNode(type, DataType::FLOAT)
{
    checked_components(type, false);
}

// The component type also selects the accepted family: FLOAT asks for a float vector, anything
// else for an unsigned one.
ShaderGraph::ComposeVectorNode::ComposeVectorNode(DataType type, DataType component_type)
    : Node("Compose", "Constructs a vector out of components.", component_slots(component_count(type), component_type),
           {{"vector", "Composed vector.", type}}),
      vector_type(type)
{
    // Checked once the node is whole, so that a refused type hands out nothing.
    checked_components(type, component_type != DataType::FLOAT);
}

// The components are INT inputs, and the GLSL vector constructor converts them to uint.
ShaderGraph::ComposeUnsignedVectorNode::ComposeUnsignedVectorNode(DataType type)
    : ComposeVectorNode(type, DataType::INT)
{
}

void ShaderGraph::ComposeVectorNode::add_code(StageCodes& code, stage in_stage)
{
    // Each accepted type has at least two components, so slots 0 and 1 exist. Slot 2 is read from
    // three components up and slot 3 for four; reading a slot the node lacks would fail the
    // assumption in input_name. A VEC3 gives vec3(a, b, c).
    std::string arguments = input_name(0) + ", " + input_name(1);
    if (component_count(vector_type) > 2)
        arguments += ", " + input_name(2);
    if (component_count(vector_type) == 4)
        arguments += ", " + input_name(3);
    code[in_stage].statements.push_back(declare_output(0, DataType::to_string(vector_type) + "(" + arguments + ")"));
}

ShaderGraph::DecomposeVectorNode::DecomposeVectorNode(DataType type) : DecomposeVectorNode(type, DataType::FLOAT)
{
    // Runs after the delegated constructor, which for a type that is not a vector has made a node
    // without outputs.
    checked_components(type, false);
}

ShaderGraph::DecomposeVectorNode::DecomposeVectorNode(DataType type, DataType component_type)
    : Node("Decompose", "Decomposes vector components.", {{"vector", "Vector to decompose.", type}},
           component_slots(component_count(type), component_type)),
      vector_type(type)
{
}

// uint components read into floats: GLSL converts uint to float implicitly, not to int.
ShaderGraph::DecomposeUnsignedVectorNode::DecomposeUnsignedVectorNode(DataType type)
    : DecomposeVectorNode(type, DataType::FLOAT)
{
}

void ShaderGraph::DecomposeVectorNode::add_code(StageCodes& code, stage in_stage)
{
    const int count = component_count(vector_type);
    // Output k is the component named component_names[k], so output 2 reads .z. Outputs that
    // nothing is connected to get no declaration, and a consumer must be connected before
    // generation for its variable to exist.
    for (int k = 0; k < count; ++k)
        if (!outputs[k].connections.empty())
            code[in_stage].statements.push_back(declare_output(k, input_name(0) + "." + component_names[k]));
}

// The longer type is worked out before the node is built, so VEC4 already fails in extended. An
// unsigned type such as UVEC2 gets through that step and is refused by the check in the body.
ShaderGraph::ExtendVectorNode::ExtendVectorNode(DataType input_type, float component)
    : ExtendVectorNode(input_type, extended(input_type), component)
{
    ASSUMPTION(!is_unsigned(input_type));
}

ShaderGraph::ExtendVectorNode::ExtendVectorNode(DataType input_type, DataType output_type, float component)
    : Node("Extend", "Extends a vector by one constant component.", {{"vector", "Vector to extend.", input_type}},
           {{"vector", "Extended vector.", output_type}}),
      component(component)
{
}

// The constant is a float here as well; the uvec constructor in the generated code converts it to
// uint.
ShaderGraph::ExtendUnsignedVectorNode::ExtendUnsignedVectorNode(DataType input_type, float component)
    : ExtendVectorNode(input_type, extended(input_type), component)
{
    ASSUMPTION(is_unsigned(input_type));
}

void ShaderGraph::ExtendVectorNode::add_code(StageCodes& code, stage in_stage)
{
    // The output slot's type serves as the constructor name, so a VEC3 input produces vec4(input,
    // constant), with the constant as the last component.
    code[in_stage].statements.push_back(declare_output(
        0, DataType::to_string(outputs[0].type) + "(" + input_name(0) + ", " + detail::glsl_fixed(component) + ")"));
}

} // namespace gfx
