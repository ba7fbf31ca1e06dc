/*
 * Turns a graph of connected nodes into shader text. Generation starts at a node and walks
 * backwards through its inputs, so the code of the sources is added before the code that uses
 * them. The stage passed along can change at an input, which is how one graph fills both the
 * vertex and the fragment shader. Nodes refer to each other's results through variable names built
 * from the node's name, a process-wide token and the output index, so two nodes with the same name
 * do not clash.
 */
#include "gfx/shader_graph/node.hpp"

#include <array>
#include <atomic>
#include <stdexcept>

#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// Starts at 1, while a node under construction holds 0 until it has its own token.
std::atomic<std::uint64_t> next_token{1};

// The slots start without a source node, and generate_code refuses a slot left that way.
std::vector<ShaderGraph::Node::InputSlot> make_inputs(const std::vector<ShaderGraph::Node::SlotDefinition>& slots)
{
    std::vector<ShaderGraph::Node::InputSlot> made;
    made.reserve(slots.size());
    for (const auto& slot : slots)
        made.push_back({slot.name, slot.description, slot.type, nullptr, 0});
    return made;
}

std::vector<ShaderGraph::Node::OutputSlot> make_outputs(const std::vector<ShaderGraph::Node::SlotDefinition>& slots)
{
    std::vector<ShaderGraph::Node::OutputSlot> made;
    made.reserve(slots.size());
    for (const auto& slot : slots)
        made.push_back({slot.name, slot.description, slot.type, {}});
    return made;
}

bool identifier_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

namespace detail {

// Replaces other characters byte by byte and prefixes v where GLSL forbids the start: "master
// node" becomes master_node, "2d map" becomes v2d_map and "gl_x" becomes vgl_x. Different names
// can give the same identifier; the token added by variable_name separates them.
std::string glsl_identifier(const std::string& name)
{
    std::string identifier = name;
    for (char& c : identifier)
        if (!identifier_character(c))
            c = '_';
    const bool digit_first = !identifier.empty() && identifier.front() >= '0' && identifier.front() <= '9';
    if (digit_first || identifier.starts_with("gl_"))
        identifier.insert(identifier.begin(), 'v');
    return identifier;
}

} // namespace detail

const std::string& ShaderGraph::Node::DataType::to_string(DataType type)
{
    // The order must match the numeric values of DataType, because the value is used as the index.
    // The array is static, so the returned reference stays valid.
    static const std::array<std::string, 12> names = {"bool",  "int",   "float", "vec2", "vec3", "vec4",
                                                      "uvec2", "uvec3", "uvec4", "mat2", "mat3", "mat4"};
    const auto index = static_cast<std::int32_t>(type.value);
    if (index < 0 || index >= static_cast<std::int32_t>(names.size()))
        UNREACHABLE();
    return names[static_cast<std::size_t>(index)];
}

ShaderGraph::Node::Node(std::string name_, std::string description_, const std::vector<SlotDefinition>& input_slots,
                        const std::vector<SlotDefinition>& output_slots)
    : name(std::move(name_)),
      description(std::move(description_)),
      inputs(make_inputs(input_slots)),
      outputs(make_outputs(output_slots)),
      token(0)
{
    ASSUMPTION(!name.empty());
    // Relaxed order is enough, since uniqueness of the number is all that is needed and no other
    // data is published through it.
    token = next_token.fetch_add(1, std::memory_order_relaxed);
}

ShaderGraph::Node::~Node() = default;

ShaderGraph::stage ShaderGraph::Node::output_to_input_stage(stage in_stage, std::size_t) const { return in_stage; }

std::string ShaderGraph::Node::variable_name(std::size_t output) const
{
    ASSUMPTION(output < outputs.size());
    // Output 0 of a node named "multiply" with token 7 gives multiply_7_0.
    return detail::glsl_identifier(name) + "_" + std::to_string(token) + "_" + std::to_string(output);
}

std::string ShaderGraph::Node::input_name(std::size_t input) const
{
    ASSUMPTION(input < inputs.size());
    const InputSlot& slot = inputs[input];
    // An unconnected slot has no variable to name, so code generators may call this only for
    // connected inputs.
    ASSUMPTION(slot.connected());
    return slot.node->variable_name(slot.output);
}

std::string ShaderGraph::Node::declare_output(std::size_t output, const std::string& expression) const
{
    ASSUMPTION(output < outputs.size());
    return DataType::to_string(outputs[output].type) + " " + variable_name(output) + " = " + expression;
}

std::string ShaderGraph::Node::interpolated_name() const { return variable_name(0) + "_inter"; }

// For values available just in the vertex shader. The vertex side writes the expression to a
// varying, and the fragment side copies it into the ordinary output variable, so consumers there
// use variable_name as usual.
void ShaderGraph::Node::pass_to_fragment(StageCodes& code, std::size_t output, const std::string& expression) const
{
    ASSUMPTION(output < outputs.size());
    const std::string carried = interpolated_name();
    const std::string& type = DataType::to_string(outputs[output].type);
    code[VERTEX].declarations.push_back("out " + type + " " + carried);
    code[VERTEX].statements.push_back(carried + " = " + expression);
    code[FRAGMENT].declarations.push_back("in " + type + " " + carried);
    code[FRAGMENT].statements.push_back(declare_output(output, carried));
}

void ShaderGraph::Node::generate_code(StageCodes& code, stage in_stage, GeneratedNodes& generated)
{
    // Marked before the inputs are visited, so a path leading back to this node in the same stage
    // does not recurse into it again.
    generated[in_stage].insert(this);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputSlot& slot = inputs[i];
        // The exception leaves code partly filled, with the sources of the earlier inputs already
        // added.
        if (!slot.connected())
            throw std::logic_error("The input \"" + slot.name + "\" in node \"" + name + "\" is not connected.");
        const stage source_stage = output_to_input_stage(in_stage, i);
        // A source shared by several inputs is emitted once per stage, as a second declaration of
        // its variable would not compile. If both stages need it, it is generated in each.
        if (!generated[source_stage].contains(slot.node))
            slot.node->generate_code(code, source_stage, generated);
    }
    add_code(code, in_stage);
}

} // namespace gfx
