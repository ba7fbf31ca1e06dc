#pragma once

// Derived values inside a graph: sine and cosine, a threshold step, a choice between two values
// by a comparison, the elapsed time, the vertex's world position, classic Perlin noise, and a
// node around a GLSL function body of the user's.

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/shader_graph/node.hpp"

namespace gfx {

// Input 0 and output 0 of one type (float or a float vector).
struct ShaderGraph::SineNode : ShaderGraph::Node {
    explicit SineNode(DataType type);
    void add_code(StageCodes& code, stage in_stage) override;
};
struct ShaderGraph::CosineNode : ShaderGraph::Node {
    explicit CosineNode(DataType type);
    void add_code(StageCodes& code, stage in_stage) override;
};

// Floats: 1 when input 1 (value) is strictly greater than input 0 (threshold), else 0.
struct ShaderGraph::StepNode : ShaderGraph::Node {
    StepNode();
    void add_code(StageCodes& code, stage in_stage) override;
};

// Inputs 0 and 1 (of the compared type) are compared; output 0 is input 2 when the comparison
// holds, else input 3 (both of the value type).
struct ShaderGraph::ConditionNode : ShaderGraph::Node {
    enum Comparison : std::int32_t {
        EQUAL = 0,
        NOT_EQUAL = 1,
        LESS_EQUAL = 2,
        GREATER_EQUAL = 3,
        LESS = 4,
        GREATER = 5
    };

    // A code outside 0 to 5 fails when the graph is built.
    ConditionNode(std::int32_t comparison, DataType compared_type, DataType value_type);
    // "Unreachable location reached." for an unknown comparison.
    void add_code(StageCodes& code, stage in_stage) override;

    const std::int32_t comparison;
};

// The stage's millisecond counter times `scale`, a float.
struct ShaderGraph::TimeNode : ShaderGraph::Node {
    explicit TimeNode(float scale);
    void add_code(StageCodes& code, stage in_stage) override;

    const float scale;
};

// The vertex position carried into world space by the model matrix (vec3); in the fragment
// stage interpolated from the vertex stage.
struct ShaderGraph::WorldPositionNode : ShaderGraph::Node {
    WorldPositionNode();
    void add_code(StageCodes& code, stage in_stage) override;
};

// Noise at ((coordinate + offset) * scale, z) mapped to about [0, 1]: inputs 0 coordinate
// (vec2), 1 offset (vec2), 2 scale (float), 3 z (float); output 0 float.
struct ShaderGraph::PerlinNoise3DNode : ShaderGraph::Node {
    PerlinNoise3DNode();
    void add_code(StageCodes& code, stage in_stage) override;

    // The functions the nodes call, declared once per stage.
    static const std::string& library();
};

// Calls a function of the inputs, named by slot, whose body returns the output's type.
struct ShaderGraph::FunctionNode : ShaderGraph::Node {
    // Slot names must be GLSL identifiers.
    FunctionNode(std::string name, const std::vector<SlotDefinition>& input_slots, DataType output_type,
                 std::string body);
    void add_code(StageCodes& code, stage in_stage) override;

    const std::string body;
};

} // namespace gfx
