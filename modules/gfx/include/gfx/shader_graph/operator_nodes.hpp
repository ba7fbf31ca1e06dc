#pragma once

// Arithmetic between two values, and vectors built from, taken into or widened by components. Each
// node emits one statement per output in the stage that needs it.

#include <string>

#include "gfx/shader_graph/node.hpp"

namespace gfx {

// Inputs 0 left and 1 right, output 0 result; the kind says which operator joins them.
struct ShaderGraph::BinaryOperatorNode : ShaderGraph::Node {
    BinaryOperatorNode(std::string name, std::string description, const SlotDefinition& left,
                       const SlotDefinition& right, const SlotDefinition& result, std::string glsl_operator);

    void add_code(StageCodes& code, stage in_stage) override;

    // Blank, operator, blank.
    const std::string joined_by;
};

// Component by component (matrix product for matrices); all three slots of the one type.
struct ShaderGraph::MultiplyNode : ShaderGraph::BinaryOperatorNode {
    explicit MultiplyNode(DataType type);
};
struct ShaderGraph::SubtractNode : ShaderGraph::BinaryOperatorNode {
    explicit SubtractNode(DataType type);
};
struct ShaderGraph::DivideNode : ShaderGraph::BinaryOperatorNode {
    explicit DivideNode(DataType type);
};
struct ShaderGraph::AddNode : ShaderGraph::BinaryOperatorNode {
    explicit AddNode(DataType type);
};
// A vector or matrix times a float.
struct ShaderGraph::ScaleNode : ShaderGraph::BinaryOperatorNode {
    explicit ScaleNode(DataType type);
};
// A square matrix (mat2, mat3, mat4) times a vector of its size.
struct ShaderGraph::TransformNode : ShaderGraph::BinaryOperatorNode {
    explicit TransformNode(DataType matrix_type);
};

// Float (or uint for the unsigned twin) components x, y, then z and w as the size asks, into output
// 0 of the vector type.
struct ShaderGraph::ComposeVectorNode : ShaderGraph::Node {
    // vec2, vec3 or vec4 (assumption failure otherwise).
    explicit ComposeVectorNode(DataType type);
    void add_code(StageCodes& code, stage in_stage) override;
    const DataType vector_type;

protected:
    ComposeVectorNode(DataType type, DataType component_type);
};
struct ShaderGraph::ComposeUnsignedVectorNode : ShaderGraph::ComposeVectorNode {
    // uvec2, uvec3 or uvec4; components are uint expressions fed from int slots.
    explicit ComposeUnsignedVectorNode(DataType type);
};

// Input 0 of the vector type into its components; only connected outputs are emitted.
struct ShaderGraph::DecomposeVectorNode : ShaderGraph::Node {
    explicit DecomposeVectorNode(DataType type);
    void add_code(StageCodes& code, stage in_stage) override;
    const DataType vector_type;

protected:
    DecomposeVectorNode(DataType type, DataType component_type);
};
struct ShaderGraph::DecomposeUnsignedVectorNode : ShaderGraph::DecomposeVectorNode {
    explicit DecomposeUnsignedVectorNode(DataType type);
};

// Input 0 widened by one constant component into output 0: vec2 -> vec3, vec3 -> vec4.
struct ShaderGraph::ExtendVectorNode : ShaderGraph::Node {
    ExtendVectorNode(DataType input_type, float component);
    void add_code(StageCodes& code, stage in_stage) override;
    const float component;

protected:
    ExtendVectorNode(DataType input_type, DataType output_type, float component);
};
// uvec2 -> uvec3, uvec3 -> uvec4.
struct ShaderGraph::ExtendUnsignedVectorNode : ShaderGraph::ExtendVectorNode {
    ExtendUnsignedVectorNode(DataType input_type, float component);
};

} // namespace gfx
