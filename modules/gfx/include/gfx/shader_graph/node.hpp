#pragma once

// The node base of shader graphs: typed input and output slots, their connections, the GLSL names
// of a node's values and the depth-first walk that lets every reachable node write its code into
// the vertex or the fragment stage.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gfx/shader_graph/shader_graph.hpp"

namespace gfx {

struct ShaderGraph::Node {
    // The type of a slot, stored as a 32-bit integer.
    struct DataType {
        enum Value : std::int32_t {
            BOOL = 0,
            INT = 1,
            FLOAT = 2,
            VEC2 = 3,
            VEC3 = 4,
            VEC4 = 5,
            UVEC2 = 6,
            UVEC3 = 7,
            UVEC4 = 8,
            MAT2 = 9,
            MAT3 = 10,
            MAT4 = 11
        };
        constexpr DataType(Value type) noexcept : value(type) {}
        friend constexpr bool operator==(DataType, DataType) noexcept = default;

        // The GLSL name ("vec3" ...); invariant failure outside the twelve values.
        static const std::string& to_string(DataType type);

        Value value;
    };

    struct SlotDefinition {
        std::string name;
        std::string description;
        DataType type;
    };

    struct InputSlot {
        std::string name;
        std::string description;
        DataType type;
        Node* node = nullptr; // the source, null while unconnected
        std::size_t output = 0;

        bool connected() const noexcept { return node != nullptr; }
    };

    struct OutputSlot {
        std::string name;
        std::string description;
        DataType type;
        // (destination node, its input index), in the order the connections were made.
        std::vector<std::pair<Node*, std::size_t>> connections;
    };

    // The name must not be empty.
    Node(std::string name, std::string description, const std::vector<SlotDefinition>& input_slots,
         const std::vector<SlotDefinition>& output_slots);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    virtual bool skip_in_material() const { return false; }
    // Appends the node's declarations and statements for the stage.
    virtual void add_code(StageCodes& code, stage in_stage) = 0;
    // The stage in which the source of the input is generated when this node is generated for the
    // given one.
    virtual stage output_to_input_stage(stage in_stage, std::size_t input) const;

    const std::string& get_name() const noexcept { return name; }
    std::vector<InputSlot>& get_inputs() noexcept { return inputs; }
    const std::vector<InputSlot>& get_inputs() const noexcept { return inputs; }
    std::vector<OutputSlot>& get_outputs() noexcept { return outputs; }
    const std::vector<OutputSlot>& get_outputs() const noexcept { return outputs; }

    // The GLSL variable of the output: the name made an identifier, the node's token, the index.
    std::string variable_name(std::size_t output) const;
    // The variable of the output that feeds the input; the input must be connected.
    std::string input_name(std::size_t input) const;
    // "<type> <variable> = <expression>".
    std::string declare_output(std::size_t output, const std::string& expression) const;
    // The variable that carries output 0 from the vertex to the fragment stage.
    std::string interpolated_name() const;
    // Computes the expression in the vertex stage and declares the output from it in the fragment
    // stage.
    void pass_to_fragment(StageCodes& code, std::size_t output, const std::string& expression) const;
    // Generates every source first (each node once per stage), then this node.
    void generate_code(StageCodes& code, stage in_stage, GeneratedNodes& generated);

    std::string name;
    std::string description;
    std::vector<InputSlot> inputs;
    std::vector<OutputSlot> outputs;

private:
    // Unique among all nodes of the process and fixed for the node's life: a serial number, so that
    // generated texts repeat from run to run.
    std::uint64_t token;
};

namespace detail {
// The name with every character outside [A-Za-z0-9_] replaced by "_", and "v" in front of a name
// GLSL would not take as the start of an identifier (a digit first, the "gl_" prefix).
std::string glsl_identifier(const std::string& name);
} // namespace detail

} // namespace gfx
