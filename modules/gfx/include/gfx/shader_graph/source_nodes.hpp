#pragma once

// Nodes without inputs that bring one value into a graph: vertex attributes (varyings), uniforms
// that a material sets, and constants.

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "gfx/shader_graph/node.hpp"

namespace gfx {

struct ShaderGraph::InputNode : ShaderGraph::Node {
    // Named and described after its one output slot.
    explicit InputNode(const SlotDefinition& output);
};

struct ShaderGraph::UniformNode : ShaderGraph::InputNode {
    UniformNode(const std::string& uniform, DataType type);

    // The uniform of the stage: the output's variable with "_vert" or "_frag".
    std::string uniform_name(stage in_stage) const;
    void add_code(StageCodes& code, stage in_stage) override;

    ShaderGraph* graph = nullptr; // set by the graph that inserts it
};

// Reads one vertex attribute; every kind reads its attribute at a fixed location, declared once per
// graph however many nodes read it.
struct ShaderGraph::InputVaryingNode : ShaderGraph::InputNode {
    InputVaryingNode(const SlotDefinition& output, std::uint8_t attribute_location);

    virtual std::string attribute_name() const = 0;
    void add_code(StageCodes& code, stage in_stage) override;

    std::uint8_t location;
};

struct ShaderGraph::VaryingPositionNode : ShaderGraph::InputVaryingNode {
    VaryingPositionNode();
    std::string attribute_name() const override;
};

struct ShaderGraph::VaryingNormalNode : ShaderGraph::InputVaryingNode {
    VaryingNormalNode();
    std::string attribute_name() const override;
};

struct ShaderGraph::VaryingTangentNode : ShaderGraph::InputVaryingNode {
    VaryingTangentNode();
    std::string attribute_name() const override;
};

struct ShaderGraph::VaryingTexcoordNode : ShaderGraph::InputVaryingNode {
    VaryingTexcoordNode();
    std::string attribute_name() const override;
};

struct ShaderGraph::VaryingWeightNode : ShaderGraph::InputVaryingNode {
    VaryingWeightNode();
    std::string attribute_name() const override;
};

struct ShaderGraph::VaryingColorNode : ShaderGraph::InputVaryingNode {
    VaryingColorNode();
    std::string attribute_name() const override;
};

struct ShaderGraph::VaryingBoneNode : ShaderGraph::InputVaryingNode {
    VaryingBoneNode();
    std::string attribute_name() const override;
};

// A value fixed at creation, written in fixed notation with six decimals.
struct ShaderGraph::ConstantNode : ShaderGraph::Node {
    explicit ConstantNode(const glm::vec3& value);
    explicit ConstantNode(float value);

    void add_code(StageCodes& code, stage in_stage) override;

    std::string statement;
};

namespace detail {
// The float in fixed notation, six digits after the point, never an exponent.
std::string glsl_fixed(float value);
} // namespace detail

} // namespace gfx
